/*
 * Generates the slide-language error record's functions from the shared docerr definition.
 */
#include "zsdlerr/zsdlerr.h"

#include "docerr/docerr.h"

ZPRT_DOCERR_DEFINE(zsdlerr)
