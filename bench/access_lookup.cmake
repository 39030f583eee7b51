# Address resolution: a test-network resolution (read, parse, validate, find,
# picture) at two display scales; the lookup document check beside libxml2
# reading the same bytes; a whole resolution through a loopback name server.
find_package(LibXml2 REQUIRED)
include(${PROJECT_SOURCE_DIR}/tools/fontpack/fontpack.cmake)
zprt_bench(access_lookup SOURCES ${CMAKE_CURRENT_LIST_DIR}/access_lookup.cpp
  DEPENDS callstr callout blist nlist mstring mstream bmp ustring stringconv srvrootpaths hash callfile callfileext
  unorm manizap xmlsource xmlerr xmlref xmlmarkup xmlnode xmltree xmlpa c14n libft packfile libftext libicu libicuext
  gen zsdlerr znslerr zpuit callnet ucsrswitch ucsrtoolbox ucsrva ucsrfields ucsrip ucsrdns ucsrhttp ucsrtcp manucsr
  manucsr4fr0 ucsranswer manucsr4idthr0 znslva manznsl genznsl
  LIBS LibXml2::LibXml2)
target_compile_definitions(bench_access_lookup PRIVATE GENZTEST_RESOURCE_DIR="${ZPRT_RESOURCE_DIR}")
add_dependencies(bench_access_lookup zprt_fontpack)
