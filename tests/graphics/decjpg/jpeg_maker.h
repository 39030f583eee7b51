// JPEG files made in memory with the JPEG library's compressor, for the cases
// a fixture file cannot hold (CMYK, exact flat colours of any layout).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

// `samples` holds width x height x components bytes in `space` (JCS_GRAYSCALE,
// JCS_RGB or JCS_CMYK); quality 100, every component at full resolution
// unless `first_sampling` (1 or 2) gives the first component (grey or luma)
// that factor both ways, which halves the others.
inline std::vector<uint8_t> make_jpeg(int width, int height, J_COLOR_SPACE space, int components,
                                      const std::vector<uint8_t>& samples, bool progressive = false,
                                      int first_sampling = 1) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = components;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = first_sampling;
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + size_t(c.next_scanline) * width * components);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> file(out, out + size);
  jpeg_destroy_compress(&c);
  free(out);
  return file;
}
