# Validating a slide document beside libxml2 reading the same bytes (the
# floor: a parse with no validation) and beside our own parse alone.
find_package(LibXml2 REQUIRED)
zprt_bench(language_validate SOURCES ${CMAKE_CURRENT_LIST_DIR}/language_validate.cpp
  DEPENDS blist nlist mstring mstream ustring stringconv hash unorm manizap xmlsource xmlerr xmlref xmlmarkup xmlnode xmltree xmlpa idset
    zsdlerr zsdlelem
  LIBS LibXml2::LibXml2)
# The documents of every kind come from the element tests.
if(TARGET bench_language_validate)
  target_include_directories(bench_language_validate PRIVATE ${PROJECT_SOURCE_DIR}/tests/language/zsdlelem)
endif()
