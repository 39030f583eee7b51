// The drawn shapes: rectangle, ellipse and rounded rectangle, as an area or
// as a perimeter of a given thickness, painted as coverage into an alpha
// bitmap whose whole extent is the figure's bounding box. Every function
// writes every pixel (255 inside, 0 outside, fractions on an ellipse's edge),
// so the bitmap's earlier content does not matter. The module holds no
// objects.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

ZPRT_UNIT_DECLARE(draw);

// Each returns 1, or 0 with the bitmap unchanged when the handle is not a live
// alpha bitmap, the bitmap has no pixels, a corner size is null or a
// temporary bitmap cannot be made. A thickness of 0 or less makes a perimeter
// empty (every pixel 0). A corner size is the width and height of the
// ellipse whose quarters round the corners; one of 0 or less gives the plain
// rectangle, and each is held to the bitmap's size.
int draw_rect_area_bmp_a(bmp_a_object_t bitmap);
int draw_rect_perimeter_bmp_a(bmp_a_object_t bitmap, int32_t thickness);
int draw_elli_area_bmp_a(bmp_a_object_t bitmap);
int draw_elli_perimeter_bmp_a(bmp_a_object_t bitmap, int32_t thickness);
int draw_rrec_area_bmp_a(bmp_a_object_t bitmap, const bmp_dim_t* corner);
int draw_rrec_perimeter_bmp_a(bmp_a_object_t bitmap, const bmp_dim_t* corner, int32_t thickness);
