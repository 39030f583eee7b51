// What the text engine's source files share and nobody else sees.
#pragma once

#include <cstdint>

#include "libicuext/libicuext.h"

namespace libicuext_private {

// One trace line: the source path and the number of the failure site.
void internal_trace(int32_t site);

// The record behind a logical font handle; null when it does not resolve.
struct internal_logicalfont {
  int32_t initialised;
  int32_t script_code;
  int32_t physical_font_id;
  libicuext_logicalfont_props_t properties;
};
internal_logicalfont* internal_logicalfont_get(libicuext_logicalfont_object_t font);

struct internal_string {
  int32_t initialised;
  ustring_object_t characters;
  blist_object_t fonts;
  int32_t join;
  int32_t align;
  int32_t line_spacing;
  int32_t vertical_style;
};
internal_string* internal_string_get(libicuext_string_object_t string);


}  // namespace libicuext_private
