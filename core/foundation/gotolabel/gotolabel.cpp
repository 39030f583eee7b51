/*
 * Holds no logic beyond the unit definition the macro supplies.
 */
#include "gotolabel/gotolabel.h"

#include "platform/unit.h"

ZPRT_DEFINE_FLAG_ONLY_UNIT(gotolabel)
