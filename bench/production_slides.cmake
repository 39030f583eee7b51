# Slide documents parsed and rendered, and the square search of the usability
# rules beside its naive form.
include(${PROJECT_SOURCE_DIR}/tools/fontpack/fontpack.cmake)
find_package(PNG REQUIRED)
zprt_bench(production_slides SOURCES ${CMAKE_CURRENT_LIST_DIR}/production_slides.cpp DEPENDS manzsdl LIBS PNG::PNG)
target_include_directories(bench_production_slides PRIVATE ${PROJECT_SOURCE_DIR}/tests/production/manzsdl)
target_compile_definitions(bench_production_slides PRIVATE MANZSDL_RESOURCE_DIR="${ZPRT_RESOURCE_DIR}"
  MANZSDL_DEMO_DIR="${PROJECT_SOURCE_DIR}/demo/site")
add_dependencies(bench_production_slides zprt_fontpack)
