/*
 * Builds the shared docerr cases for zsdlerr, through macros defined before their include.
 */
#include "zsdlerr/zsdlerr.h"

#define DOCERR_FN(name) zsdlerr_##name
#define DOCERR_SUITE Zsdlerr
#define DOCERR_NO_ERROR 200000
#define DOCERR_TESTKIT_UNIT TESTKIT_UNIT(zsdlerr)
#include "../docerr/docerr_cases.inc"
