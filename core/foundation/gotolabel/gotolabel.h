// An empty unit: it only keeps its place in the takeoff order.
#pragma once

#include "platform/platform.h"

ZPRT_UNIT_DECLARE(gotolabel);
