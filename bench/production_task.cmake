# The slide task per slide of the demo site, over a local folder and over
# loopback HTTP, and its fetches alone beside libcurl (bench only) fetching
# the same files from the same loopback server.
include(${PROJECT_SOURCE_DIR}/tools/fontpack/fontpack.cmake)
find_package(CURL REQUIRED)
zprt_bench(production_task SOURCES ${CMAKE_CURRENT_LIST_DIR}/production_task.cpp
  DEPENDS gotolabel libma callstr callout libmm callmem calltime callthrd callseed random rootclass mempool list blist
  nlist mstring mstream bmp bmpconv ustring stringconv srvrootpaths libz libzext hash calloutext callfile callfileext
  unorm manizap xmlsource xmlerr xmlref xmlmarkup xmlnode xmltree xmlpa idset c14n elemva libft packfile libftext
  libicu libicuext makepng maketiff draw path decgif libjpg decjpg decpng decimage bilinear gen setfilter entry
  setrelief setshadow setdata resdraw resimage respath respixels restext resmerge xrepresentation xlayer xbutton
  zsdlerr zpuit callnet ucsrswitch ucsrtoolbox ucsrva ucsrfields ucsrip ucsrdns ucsrhttp ucsrtcp manucsr manucsr4fr0
  ucsranswer manucsr4idthr0 layer zsdlelem zsdlreq representation manzsdl errslide genzsdl
  LIBS CURL::libcurl)
target_compile_definitions(bench_production_task PRIVATE GENZSDLTEST_RESOURCE_DIR="${ZPRT_RESOURCE_DIR}"
  GENZSDLTEST_DEMO_DIR="${PROJECT_SOURCE_DIR}/demo/site")
add_dependencies(bench_production_task zprt_fontpack)
