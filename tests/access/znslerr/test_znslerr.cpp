/*
 * Binds the shared docerr cases to znslerr through macros defined before their include.
 */
#include "znslerr/znslerr.h"

#define DOCERR_FN(name) znslerr_##name
#define DOCERR_SUITE Znslerr
#define DOCERR_NO_ERROR 300000
#define DOCERR_TESTKIT_UNIT TESTKIT_UNIT(znslerr)
#include "../../foundation/docerr/docerr_cases.inc"
