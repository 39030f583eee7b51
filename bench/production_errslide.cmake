# Error slides: both pages of an error slide built by our builders, beside the
# same template filled by plain find-and-replace with libxml2's escaping and
# UTF-16 encoder.
find_package(LibXml2 REQUIRED)
zprt_bench(production_errslide SOURCES ${CMAKE_CURRENT_LIST_DIR}/production_errslide.cpp
  DEPENDS blist nlist mstring mstream ustring stringconv xmlsource xmlerr xmlref xmlmarkup xmlnode xmltree xmlpa
    zsdlerr zpuit errslide
  LIBS LibXml2::LibXml2)
# The peer reads the same template, generated beside the unit.
if(TARGET bench_production_errslide)
  add_dependencies(bench_production_errslide zprt_errslide)
  target_include_directories(bench_production_errslide PRIVATE ${PROJECT_BINARY_DIR}/core/production/errslide)
endif()
