// libzprt is the interface archive and every unit's archive, whole; the
// linker's version script, made from the interface table, keeps the table's
// functions and nothing else visible.
#include "zprt.h"
