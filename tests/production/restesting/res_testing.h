// Shared by the resource renderers' tests: the painting tests' fixture, and
// golden images.
//
// Goldens: expect_golden(bitmap, "name") compares with data/name.png of the
// test's own folder, exactly. After a deliberate change of a renderer, run the
// tests with ZPRT_RESOURCES_REWRITE_GOLDENS=1 to rewrite them, look at the new
// images and commit them.
#pragma once

#include <string>
#include <vector>

#include "../../graphics/paintfixture/paint_fixture.h"

// Reads / writes an RGBA PNG (straight alpha) of w x h pixels.
bool res_read_png(const std::string& path, int32_t* w, int32_t* h, std::vector<px>* pixels);
bool res_write_png(const std::string& path, int32_t w, int32_t h, const std::vector<px>& pixels);

// Compares `bitmap` with the golden `folder`/`name`.png, or rewrites it.
void res_expect_golden(bmp_rgba_object_t bitmap, const std::string& folder, const std::string& name);
