// A processor: one worker thread that runs a generator in slices. The
// front-end's thread starts a generator on it, reads its flags and progress
// while it runs, takes its result once it has finished and stops it to make
// the processor idle again. The thread is made with the processor, started
// by its first start, sleeps on its condition while idle (a start or the end
// of the processor wakes it) and calls the generator's zone back to back
// while a run lasts.
//
// Every function but the worker's own loop runs on the thread that took the
// library off (threads are made and started only there). The processor has
// no lock of its own: it hands over to its worker under the thread record's
// lock, and in a child forked from the host, which has no worker, that record
// reads as finished and not succeeded.
#pragma once

#include <cstdint>

#include "gen/gen.h"
#include "rootclass/rootclass.h"

ZPRT_UNIT_DECLARE(processor);

using processor_object_t = rootclass_object_t;

constexpr uint32_t processor_max_instances = 1024;

// A new idle processor with its worker thread made but not started; 0 when
// the object or the thread cannot be made (nothing left behind).
processor_object_t processor_object_create();
// Ends the worker thread (waiting for it), destroys a generator object still
// held, frees the progress record, the thread record and the object. 1/0.
int processor_object_destroy(processor_object_t p);
// 1 for a live processor.
int processor_object_is(rootclass_object_t handle);
// Ends a started worker thread and waits for it, destroys a generator object
// still held and frees the progress record; the processor is then as newly
// made, with a fresh parked thread, and can start again. 1; 0 for a bad
// handle or when no new thread can be made (the processor then has none).
int processor_clear(processor_object_t p);

// Starts a run: copies the twelve operations, makes the generator object,
// allocates a zeroed progress record of `progress_size` bytes and starts the
// generator with `start_record`, then lets the worker thread go if it never
// ran. 0, nothing kept, when an operation or the start record is missing, the
// size is 0, the processor is already started, or the object, the record or
// the generator's start fails.
int processor_start(processor_object_t p, const gen_interface_t* table, uint32_t progress_size,
                    const void* start_record);
// 1 while a run is started (until processor_stop).
int processor_is_started(processor_object_t p);
// Asks the started run to abort; the worker passes it on before its next
// slice. 1; 0 when not started.
int processor_abort(processor_object_t p);
// Asks the started run to abort and waits until it has finished (the worker
// wakes the caller). 1; 0 when not started.
int processor_abort_and_wait(processor_object_t p);
// The run's flags: each 1 only while started.
int processor_is_aborted(processor_object_t p);
int processor_is_finished(processor_object_t p);
// Finished with its last slice done (not cut short by a failed slice).
int processor_is_achieved(processor_object_t p);
// Copies the progress record (progress_size bytes) into `record`. 1; 0 when
// not started or for a null record.
int processor_get_progress(processor_object_t p, void* record);
// The generator's answers, asked only of a run that is achieved and was not
// aborted; 0 otherwise.
int processor_is_succeeded(processor_object_t p);
int processor_get_error(processor_object_t p, void* record);
int processor_get_result(processor_object_t p, void* record);
// Ends a finished run: the generator's stop, the progress record freed, the
// generator object destroyed, and the processor idle again (its thread waits
// for the next start). 1 when stop and destroy both succeeded; 0 when not
// started or not finished (nothing done), or when either failed (the
// processor is idle all the same).
int processor_stop(processor_object_t p);
