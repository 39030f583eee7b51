# Address to pixels: the open event to the popped first slide of the demo
# site, over its folder (test*demo) and over loopback HTTP through a name
# server (lighttpd), turns back to back and paced as the front-end paces them;
# beside libcurl fetching the same files from the same server and a plain
# read of them from the folder. Linked with the library's archives for the
# name-server and resolver seams.
include(${PROJECT_SOURCE_DIR}/tools/fontpack/fontpack.cmake)
find_package(CURL REQUIRED)
find_package(GTest REQUIRED)
find_package(PNG REQUIRED)
zprt_bench(controller_latency SOURCES ${CMAKE_CURRENT_LIST_DIR}/controller_latency.cpp
  ${PROJECT_SOURCE_DIR}/tests/controller/zprt_headless/headless_client.cpp
  LIBS zprt_interface CURL::libcurl GTest::gtest PNG::PNG)
target_compile_options(bench_controller_latency PRIVATE -fexceptions -frtti)
target_compile_definitions(bench_controller_latency PRIVATE
  ZPRT_HEADLESS_RESOURCES="${ZPRT_RESOURCE_DIR}" ZPRT_HEADLESS_SITE="${PROJECT_SOURCE_DIR}/demo/site"
  ZPRT_HEADLESS_GOLDENS="${PROJECT_SOURCE_DIR}/tests/controller/zprt_headless/data"
  GENZTEST_RESOURCE_DIR="${ZPRT_RESOURCE_DIR}"
  ZNSLTEST_FIXTURES="${PROJECT_SOURCE_DIR}/tests/access/manznsl/fixtures")
add_dependencies(bench_controller_latency zprt_fontpack)
