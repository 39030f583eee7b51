# Opening faces and rendering glyphs through the font objects, beside FreeType
# called directly on the same font files.
zprt_bench(fonts SOURCES ${CMAKE_CURRENT_LIST_DIR}/fonts_glyphs.cpp DEPENDS list libftext)
target_compile_definitions(bench_fonts PRIVATE FONTS_RESOURCE_DIR="${ZPRT_RESOURCE_DIR}"
  FONTS_FONT_DIR="${ZPRT_FONT_DIR}")
