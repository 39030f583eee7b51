# Error slides: both pages built by our builders, beside the same template
# filled by plain find-and-replace with libxml2's escaping and UTF-16 encoder;
# and the message page parsed and rendered by the slide document manager,
# beside librsvg (bench only) drawing an SVG of ours of the same page.
include(${PROJECT_SOURCE_DIR}/tools/fontpack/fontpack.cmake)
find_package(LibXml2 REQUIRED)
find_package(PNG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ERRSLIDE_RSVG REQUIRED IMPORTED_TARGET librsvg-2.0 cairo)
zprt_bench(production_errslide SOURCES ${CMAKE_CURRENT_LIST_DIR}/production_errslide.cpp
  DEPENDS manzsdl errslide
  LIBS LibXml2::LibXml2 PNG::PNG PkgConfig::ERRSLIDE_RSVG)
# The peers read the same template, generated beside the unit.
if(TARGET bench_production_errslide)
  add_dependencies(bench_production_errslide zprt_errslide zprt_fontpack)
  target_include_directories(bench_production_errslide PRIVATE ${PROJECT_BINARY_DIR}/core/production/errslide
    ${PROJECT_SOURCE_DIR}/tests/production/manzsdl)
  target_compile_definitions(bench_production_errslide PRIVATE ERRSLIDE_RESOURCE_DIR="${ZPRT_RESOURCE_DIR}")
endif()
