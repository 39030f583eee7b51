# Whole-file reads and writes through path objects, beside plain stdio on the same files.
zprt_bench(files SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_bench.cpp DEPENDS callfileext)
# A small whole-file read keeping the exact case beside folders of 3 to 100,000 files.
zprt_bench(files_exactcase SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_exactcase.cpp DEPENDS callfileext)
