# Resource paths: a whole fetch from a local folder beside open/read/close of
# the same file, and the check of a path block beside libxml2 reading the same
# bytes.
find_package(LibXml2 REQUIRED)
zprt_bench(access_paths SOURCES ${CMAKE_CURRENT_LIST_DIR}/access_paths.cpp
  DEPENDS blist mstring mstream ustring stringconv srvrootpaths callfile callfileext xmlsource xmlerr xmlref xmlmarkup
  xmlnode xmltree xmlpa c14n ucsrswitch ucsrtoolbox ucsrva ucsrfields manucsr manucsr4fr0
  LIBS LibXml2::LibXml2)
