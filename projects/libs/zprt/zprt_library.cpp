// The library's entry points. The controller interface grows here; for now the
// library takes its units off and lands them.
#include "fleet.h"

extern "C" {

__attribute__((visibility("default"))) int zprt_runtime_takeoff() { return fleet_takeoff(0); }
__attribute__((visibility("default"))) void zprt_runtime_landing() { fleet_landing(); }

}
