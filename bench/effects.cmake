# Blur and filters over a slide-sized colour-and-alpha bitmap.
zprt_bench(effects_pixels SOURCES ${CMAKE_CURRENT_LIST_DIR}/effects_pixels.cpp DEPENDS bmp setfilter)
