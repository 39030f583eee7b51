/*
 * Supplies the znslerr functions through the shared document error record macro.
 */
#include "znslerr/znslerr.h"

#include "docerr/docerr.h"

ZPRT_DOCERR_DEFINE(znslerr)
