# The pastille's animation step (one frame decoded from the pictures drawn at
# build time) beside libspng decoding the same frames to RGBA.
include(${PROJECT_SOURCE_DIR}/tools/artwork/window_art.cmake)
zprt_window_art(pastille bench_pastille_art)
zprt_bench(controller_pastille SOURCES ${CMAKE_CURRENT_LIST_DIR}/controller_pastille.cpp ${bench_pastille_art}
  DEPENDS vuipastille LIBS spng)
target_include_directories(bench_controller_pastille PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
