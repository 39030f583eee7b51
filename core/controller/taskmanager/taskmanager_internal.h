// The task manager's own copies of generator start records.
#pragma once

#include <cstdint>

// A deep copy of a start record of the generator type (1 genznsl_input_t, 2
// genzsdl_input_t) on the heap; null when the record is missing, a text that
// must be present is not a live string, or a copy fails (nothing left).
void* internal_taskmanager_copy_start_record(int32_t generator_type, const void* record);
// Frees a copy and every object it made; null is ignored.
void internal_taskmanager_free_start_record(int32_t generator_type, void* copy);
