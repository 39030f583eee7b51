# Layers, merges and the slide composer beside memcpy of the same bytes and
# pixman's OVER composite (bench only) of the same pictures.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LAYERS_PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
zprt_bench(production_layers SOURCES ${CMAKE_CURRENT_LIST_DIR}/production_layers.cpp
  DEPENDS bmp setfilter setrelief setshadow resmerge xrepresentation xlayer layer representation
  LIBS PkgConfig::LAYERS_PIXMAN)
target_include_directories(bench_production_layers PRIVATE ${PROJECT_SOURCE_DIR}/tests/production/layer)
