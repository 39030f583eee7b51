# The network back-end: fetches over loopback from an in-process server beside
# libcurl fetching the same bytes from the same server, and the parse of a
# chunked response beside memcpy of its bytes.
find_package(CURL REQUIRED)
zprt_bench(access_net SOURCES ${CMAKE_CURRENT_LIST_DIR}/access_net.cpp
  DEPENDS blist mstring mstream ustring stringconv hash xmlsource xmlerr xmlref xmlmarkup xmlnode xmltree xmlpa c14n
  callnet ucsrswitch ucsrtoolbox ucsrva ucsrfields manucsr ucsrip ucsrdns ucsrhttp ucsrtcp manucsr4idthr0
  LIBS CURL::libcurl)
