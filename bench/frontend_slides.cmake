# A slide window's work per slide, per focus change, per frame and per mouse
# move, beside a bare QPainter::drawImage of the same picture. Built when the
# front-end is.
if(TARGET zprt_frontend)
  zprt_bench(frontend_slides SOURCES ${CMAKE_CURRENT_LIST_DIR}/frontend_slides.cpp LIBS zprt_frontend)
endif()
