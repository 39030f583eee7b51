# Recents and favourites: loading and saving full lists (200 recents, 500
# favourites) beside libxml2 reading and writing the same files.
find_package(LibXml2 REQUIRED)
zprt_bench(controller_lists SOURCES ${CMAKE_CURRENT_LIST_DIR}/controller_lists.cpp
  DEPENDS vuirecents vuifavorites
  LIBS LibXml2::LibXml2)
