# The XML parser and the canonical writer, each beside expat, libxml2 and
# pugixml on the same bytes.
find_package(EXPAT REQUIRED)
find_package(LibXml2 REQUIRED)
find_package(pugixml REQUIRED)
zprt_bench(xml_parse SOURCES ${CMAKE_CURRENT_LIST_DIR}/xml_parse.cpp
  DEPENDS stringconv xmlpa c14n LIBS EXPAT::EXPAT LibXml2::LibXml2 pugixml::pugixml)
zprt_bench(xml_c14n SOURCES ${CMAKE_CURRENT_LIST_DIR}/xml_c14n.cpp
  DEPENDS xmlpa c14n LIBS LibXml2::LibXml2 pugixml::pugixml)
