# Laying out and drawing paragraphs through the text engine, beside HarfBuzz
# and FreeType called directly on the same font files.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TEXT_BENCH_HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
find_package(Freetype REQUIRED)
zprt_bench(text SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_layout.cpp
  DEPENDS callstr callout blist mstring bmp ustring stringconv srvrootpaths hash callfile libft packfile libftext
  libicu libicuext
  LIBS PkgConfig::TEXT_BENCH_HARFBUZZ Freetype::Freetype)
target_compile_definitions(bench_text PRIVATE TEXT_RESOURCE_DIR="${ZPRT_RESOURCE_DIR}"
  TEXT_FONT_DIR="${ZPRT_FONT_DIR}")
