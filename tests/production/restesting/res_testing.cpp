/*
 * Reads and writes RGBA images through libpng's simplified API and compares a rendered bitmap with
 * a stored one, pixel by pixel. The comparison first gathers the bitmap's four channel planes into
 * px values, then writes them out if the environment variable starts with 1, or else loads the
 * golden and counts the differences. Pixel vectors go to libpng as raw bytes, so px must stay four
 * bytes in the order r, g, b, a.
 */
#include "res_testing.h"

#include <png.h>

#include <cstdlib>

bool res_read_png(const std::string& path, int32_t* w, int32_t* h, std::vector<px>* pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  image.format = PNG_FORMAT_RGBA;
  *w = static_cast<int32_t>(image.width);
  *h = static_cast<int32_t>(image.height);
  pixels->assign(static_cast<size_t>(*w) * static_cast<size_t>(*h), px{});
  // A row stride of 0 tells libpng that the rows are packed without gaps.
  if (png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return false;
  }
  return true;
}

bool res_write_png(const std::string& path, int32_t w, int32_t h, const std::vector<px>& pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

void res_expect_golden(bmp_rgba_object_t bitmap, const std::string& folder, const std::string& name) {
  bmp_dim_t size{};
  uint32_t n = 0;
  uint8_t *r = nullptr, *g = nullptr, *b = nullptr, *a = nullptr;
  ASSERT_EQ(bmp_rgba_get_data(bitmap, &size, &n, &r, &g, &b, &a), 1) << name;
  std::vector<px> pixels(n);
  for (uint32_t k = 0; k < n; ++k) pixels[k] = px{r[k], g[k], b[k], a[k]};
  const std::string path = folder + "/" + name + ".png";
  const char* rewrite = std::getenv("ZPRT_RESOURCES_REWRITE_GOLDENS");
  if (rewrite != nullptr && rewrite[0] == '1') {
    EXPECT_TRUE(res_write_png(path, size.width, size.height, pixels)) << path;
    return;
  }
  int32_t w = 0, h = 0;
  std::vector<px> golden;
  ASSERT_TRUE(res_read_png(path, &w, &h, &golden)) << "missing golden " << path;
  // Both sides must match before the loop below, which indexes the golden by the bitmap's pixel
  // count.
  ASSERT_EQ(w, size.width) << name;
  ASSERT_EQ(h, size.height) << name;
  size_t differing = 0;
  for (size_t k = 0; k < pixels.size(); ++k) differing += golden[k] == pixels[k] ? 0 : 1;
  EXPECT_EQ(differing, 0u) << name << ": pixels differ from the golden";
}
