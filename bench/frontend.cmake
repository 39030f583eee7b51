# The front-end's per-frame work beside Qt doing the same job: a sprite's paint
# beside a bare QPainter::drawImage, a glide tick beside a QVariantAnimation
# step, the input mask beside QRegion from Qt's own alpha mask. Built when the
# front-end is.
if(TARGET zprt_frontend)
  zprt_bench(frontend SOURCES ${CMAKE_CURRENT_LIST_DIR}/frontend_sprites.cpp LIBS zprt_frontend)
endif()
