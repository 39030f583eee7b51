# Slide production: the resource renderers beside pixman (bench only) doing
# the same job on the same pictures.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
zprt_bench(production_resources SOURCES ${CMAKE_CURRENT_LIST_DIR}/production_resources.cpp
  DEPENDS bmp bilinear resimage LIBS PkgConfig::PIXMAN)
