# Library start-up: initialise, controller start and the run event with its
# font-pack check, with the pack in the page cache and dropped from it, beside
# OpenSSL's SHA-1 of the same pack (the check's floor).
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
include(${PROJECT_SOURCE_DIR}/tools/fontpack/fontpack.cmake)
zprt_bench(controller_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/controller_startup.cpp
  LIBS zprt_interface OpenSSL::Crypto)
target_compile_definitions(bench_controller_startup PRIVATE BENCH_RESOURCE_DIR="${ZPRT_RESOURCE_DIR}")
add_dependencies(bench_controller_startup zprt_fontpack)
