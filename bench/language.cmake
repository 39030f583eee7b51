# Validating a slide document beside libxml2 reading the same bytes (the
# floor: a parse with no validation) and beside our own parse alone.
find_package(LibXml2 REQUIRED)
zprt_bench(language_validate SOURCES ${CMAKE_CURRENT_LIST_DIR}/language_validate.cpp
  DEPENDS blist mstring mstream ustring stringconv xmlsource xmlerr xmlref xmlmarkup xmlnode xmltree xmlpa idset
    zsdlerr zsdlelem
  LIBS LibXml2::LibXml2)
