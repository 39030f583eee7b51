# Image codecs and bitmap composition on 640 x 480 pictures, each codec beside
# the well-known library for the same job on the same file: libpng and libspng
# (PNG decoding and writing), giflib (GIF), libjpeg-turbo called directly (JPEG).
find_package(PNG REQUIRED)
zprt_bench(images_png SOURCES ${CMAKE_CURRENT_LIST_DIR}/images_png.cpp DEPENDS decpng makepng LIBS PNG::PNG spng)
zprt_bench(images_gif SOURCES ${CMAKE_CURRENT_LIST_DIR}/images_gif.cpp DEPENDS decgif LIBS gif)
zprt_bench(images_jpeg SOURCES ${CMAKE_CURRENT_LIST_DIR}/images_jpeg.cpp DEPENDS decjpg LIBS jpeg)
zprt_bench(images_compose SOURCES ${CMAKE_CURRENT_LIST_DIR}/images_compose.cpp DEPENDS bmp bilinear)
