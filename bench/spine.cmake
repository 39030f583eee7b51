zprt_bench(spine SOURCES ${CMAKE_CURRENT_LIST_DIR}/spine_bench.cpp)
