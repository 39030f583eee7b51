# The exported interface: a full slide popped in raw premultiplied RGBA beside
# memcpy of the same bytes and in PNG beside libpng writing the same pictures,
# 1 MiB of text handed out in UTF-16 beside ICU's converter, an idle turn, and
# initialisation with a controller start, over the build's resource folder.
find_package(PNG REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc)
include(${PROJECT_SOURCE_DIR}/tools/fontpack/fontpack.cmake)
zprt_bench(controller_interface SOURCES ${CMAKE_CURRENT_LIST_DIR}/controller_interface.cpp
  LIBS zprt_interface PNG::PNG ICU::uc)
target_compile_definitions(bench_controller_interface PRIVATE BENCH_RESOURCE_DIR="${ZPRT_RESOURCE_DIR}")
add_dependencies(bench_controller_interface zprt_fontpack)
