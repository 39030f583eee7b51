#include "zsdlerr/zsdlerr.h"

#include "zsdlerr/docerr.h"

ZPRT_DOCERR_DEFINE(zsdlerr)
