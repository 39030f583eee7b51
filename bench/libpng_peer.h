// libpng writing RGBA rows into memory with our PNG writer's settings (no
// filter, zlib level 9): the peer of the PNG writer's benchmark and of the
// interface's PNG pop (images_png.cpp, controller_interface.cpp).
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// libpng's write callback appending to the std::vector<uint8_t> of its io pointer.
inline void libpng_write_to_vector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// The size of the file libpng writes of `height` rows of `width` RGBA pixels.
inline size_t libpng_write_rgba_rows(png_bytepp rows, int width, int height) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, libpng_write_to_vector, nullptr);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out.size();
}
