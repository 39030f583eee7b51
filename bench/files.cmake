# Whole-file reads and writes through path objects, beside plain stdio on the same files.
zprt_bench(files SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_bench.cpp DEPENDS callfileext)
