#include "znslerr/znslerr.h"

#include "zsdlerr/docerr.h"

ZPRT_DOCERR_DEFINE(znslerr)
