# The front-end's per-frame work beside Qt doing the same job: a sprite's paint
# beside a bare QPainter::drawImage, a glide tick beside a QVariantAnimation
# step, the input mask beside QRegion from Qt's own alpha mask. Built when the
# front-end is.
if(TARGET zprt_frontend)
  zprt_bench(frontend SOURCES ${CMAKE_CURRENT_LIST_DIR}/frontend_sprites.cpp LIBS zprt_frontend)
  # The program's start-up to the end of its first turn beside Qt's start-up alone.
  zprt_bench(frontend_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/frontend_startup.cpp LIBS zprt_frontend)
  target_compile_definitions(bench_frontend_startup PRIVATE PLAYER_PATH="$<TARGET_FILE:player>")
  add_dependencies(bench_frontend_startup player)
endif()
