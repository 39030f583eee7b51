// Rendering a parsed slide: every resource and set prepared once and freed
// after its last use, every layer rendered and composed into the lead and
// vignette, the pre-authored image rules checked while decoding pictures and
// the on-screen usability rules on the result; and the render's queries.
#include "decimage/decimage.h"
#include "layer/layer.h"
#include "manzsdl/manzsdl.h"
#include "manzsdl/manzsdl_fonts.h"
#include "manzsdl/manzsdl_internal.h"
#include "representation/representation.h"
#include "resdraw/resdraw.h"
#include "resimage/resimage.h"
#include "resmerge/resmerge.h"
#include "respath/respath.h"
#include "respixels/respixels.h"
#include "restext/restext.h"
#include "setfilter/setfilter.h"
#include "setrelief/setrelief.h"
#include "setshadow/setshadow.h"
#include "zpuit/zpuit.h"

using namespace manzsdl_internal;

namespace {

// Copies red, green and blue only. Opacity travels as a value of its own wherever the callers need
// it.
bmp_color_t internal_colour(zsdlelem_color_t c) { return bmp_color_t{c.red, c.green, c.blue}; }

// Picks the destroyer that matches the creator make_set used for the same `kind`, so the two
// switches must stay in step. In both, the default branch serves set_shadow, and a new set kind
// without a case of its own would be treated as a shadow set.
void internal_destroy_set(int32_t kind, rootclass_object_t object) {
  switch (kind) {
    case set_font: restext_setfont_object_destroy(object); break;
    case set_filter: setfilter_object_destroy(object); break;
    case set_relief: setrelief_object_destroy(object); break;
    default: setshadow_object_destroy(object); break;
  }
}

// Works on demand: a resource or set is built at its first reference and kept in the record.
// Getting it with prepare or obtain_set does not count as a use; the caller reports the use with
// consume once the library has finished with it. The record owns what is built here, so an
// instance needs no clean-up of its own, and whatever a failed render leaves behind is freed by
// render_reset.
class internal_render {
 public:
  explicit internal_render(record_t* r) : r_(r) {}

  // The prepared picture of the resource named by `ref`.
  int32_t prepare(ustring_object_t ref, int depth, int32_t* index);
  // The object of the set named by `ref`; 0 for an empty reference.
  int32_t obtain_set(int32_t kind, ustring_object_t ref, int32_t* index, rootclass_object_t* object);
  // `sets` is indexed by set kind, with -1 where no set was used.
  void consume(int32_t resource, const int32_t sets[set_kinds]);
  void consume_set(int32_t kind, int32_t index);

 private:
  int32_t make_set(int32_t kind, set_t& s);
  int32_t fill(resource_t& res, bmp_rgba_object_t picture, int depth);
  int32_t fill_image(resource_t& res, bmp_rgba_object_t picture);
  int32_t fill_text(resource_t& res, bmp_rgba_object_t picture);
  int32_t fill_merge(resource_t& res, bmp_rgba_object_t picture, int depth);
  int32_t decode(aux_t& a);

  // Borrowed; the record must outlive this object.
  record_t* r_;
};

// Counts one use and destroys the object at the last. `created` stays 1 afterwards, so a further
// obtain_set answers 103050 instead of building the set again. The index -1, which obtain_set
// gives for an empty reference, is ignored.
void internal_render::consume_set(int32_t kind, int32_t index) {
  if (index < 0) return;
  set_t& s = r_->sets[kind][index];
  if (s.remaining > 0 && --s.remaining == 0) {
    internal_destroy_set(kind, s.object);
    s.object = 0;
  }
}

// Counts one use of a resource and of its filter, relief and shadow sets. Modes 3 and 4 skip the
// picture's count, which keeps it alive for manzsdl_render_get_prepared_resource; the sets are
// released in every mode.
void internal_render::consume(int32_t resource, const int32_t sets[set_kinds]) {
  if (resource >= 0 && r_->render_mode <= 2) {
    resource_t& res = r_->resources[resource];
    if (res.remaining > 0 && --res.remaining == 0) {
      bmp_rgba_object_destroy(res.picture);
      res.picture = 0;
    }
  }
  // Starts after set_font because fill_text does the counting for font sets itself.
  for (int32_t k = set_filter; k < set_kinds; ++k) consume_set(k, sets[k]);
}

// Builds the whole set in the local handle `o` and stores it in `s` only when every child was
// added. A failure destroys the partial object and leaves `s` as it was, with `created` still 0.
int32_t internal_render::make_set(int32_t kind, set_t& s) {
  const int32_t fails[set_kinds] = {103037, 103032, 103033, 103034};
  rootclass_object_t o = 0;
  switch (kind) {
    case set_font: o = restext_setfont_object_create(); break;
    case set_filter: o = setfilter_object_create(); break;
    case set_relief: o = setrelief_object_create(); break;
    default: o = setshadow_object_create(); break;
  }
  if (o == 0) return 103021;
  int32_t code = 0;
  if (kind == set_font) {
    // fill_font_set may leave the object partly filled when it fails; the common exit below
    // destroys it.
    code = fill_font_set(o, s.element);
  } else if (kind == set_filter) {
    const int32_t n = zsdlelem_setfilter_get_child_count(s.element);
    if (n < 0) code = 103024;
    // Effects are added in the order of the child elements. A negative count has already set
    // `code`, so the loop does not run then.
    for (int32_t i = 0; i < n && code == 0; ++i) {
      zsdlelem_filter_data_t d{};
      if (!zsdlelem_filter_get_data(zsdlelem_setfilter_get_child(s.element, i), &d)) {
        code = 103024;
        break;
      }
      const bmp_color_t c = internal_colour(d.color);
      int ok = 0;
      // Each effect reads only its own fields of `d`: 503 takes the angle, 508 and 509 the
      // tolerance, and 507, 510 and 511 nothing at all.
      switch (d.effect) {
        case 500: ok = setfilter_add_light(o, d.level); break;
        case 501: ok = setfilter_add_contrast(o, d.level); break;
        case 502: ok = setfilter_add_saturation(o, d.level); break;
        case 503: ok = setfilter_add_hue(o, d.angle); break;
        case 504: ok = setfilter_add_solarize(o, d.level); break;
        case 505: ok = setfilter_add_addcolor(o, d.level, &c); break;
        case 506: ok = setfilter_add_mixcolor(o, d.level, &c); break;
        case 507: ok = setfilter_add_negative(o); break;
        case 508: ok = setfilter_add_lumakey(o, d.tolerance, &c); break;
        case 509: ok = setfilter_add_chromakey(o, d.tolerance, &c); break;
        case 510: ok = setfilter_add_lumatoalpha(o); break;
        case 511: ok = setfilter_add_alphatoluma(o); break;
        default: code = 103050; break;
      }
      // An unknown effect also leaves `ok` at 0, so `code` is tested first to let its 103050 stand
      // instead of 103032.
      if (code == 0 && !ok) code = 103032;
    }
  } else {
    // Reliefs and shadows share this branch because their elements read into the same data record
    // and their add functions take the same arguments; only the functions called and the failure
    // code differ.
    const bool relief = kind == set_relief;
    const int32_t n = relief ? zsdlelem_setrelief_get_child_count(s.element) : zsdlelem_setshadow_get_child_count(s.element);
    if (n < 0) code = 103024;
    for (int32_t i = 0; i < n && code == 0; ++i) {
      zsdlelem_relief_data_t d{};
      const int got = relief ? zsdlelem_relief_get_data(zsdlelem_setrelief_get_child(s.element, i), &d)
                             : zsdlelem_shadow_get_data(zsdlelem_setshadow_get_child(s.element, i), &d);
      if (!got) {
        code = 103024;
        break;
      }
      const bmp_pos_t offset{d.rpos_x, d.rpos_y};
      const bmp_color_t c = internal_colour(d.color);
      const bmp_blur_amounts_t blur{static_cast<uint32_t>(d.blur_x), static_cast<uint32_t>(d.blur_y)};
      const uint32_t opacity = static_cast<uint32_t>(d.opacity);
      if (relief ? !setrelief_add_relief(o, &offset, &c, &blur, opacity)
                 : !setshadow_add_shadow(o, &offset, &c, &blur, opacity)) {
        // Setting `code` ends the loop through its condition. `fails` gives 103033 for a relief
        // and 103034 for a shadow.
        code = fails[kind];
      }
    }
  }
  if (code != 0) {
    internal_destroy_set(kind, o);
    return code;
  }
  // From here the record owns the object, until consume_set, fill_text or render_reset destroys
  // it.
  s.object = o;
  s.created = 1;
  return 0;
}

// Tells three cases apart: a null reference is a read failure (103024), an empty one means that no
// set is wanted and succeeds with index -1 and object 0, and a name that matches no set is 103050.
// The object handed out is lent; the caller must not destroy it.
int32_t internal_render::obtain_set(int32_t kind, ustring_object_t ref, int32_t* index, rootclass_object_t* object) {
  *index = -1;
  *object = 0;
  if (ref == 0) return 103024;
  if (ustring_length(ref) == 0) return 0;
  const int32_t i = find_set(r_, kind, ref);
  if (i < 0) return 103050;
  set_t& s = r_->sets[kind][i];
  // Built at most once per render, since only render_reset sets `created` back to 0.
  if (!s.created) {
    if (const int32_t code = make_set(kind, s)) return code;
  }
  if (s.object == 0) return 103050;  // used beyond its count
  *index = i;
  *object = s.object;
  return 0;
}

// Decodes one auxiliary file and checks the image rules on it. A broken rule records its number
// and the file's identifier for manzsdl_render_get_pre_authored_images_error_info and returns
// 103007. The picture is stored in `a` only when all rules hold.
int32_t internal_render::decode(aux_t& a) {
  const bmp_rgba_object_t picture = bmp_rgba_object_create();
  if (picture == 0) return 103021;
  const bmp_dim_t max{manzsdl_max_image_side, manzsdl_max_image_side};
  int32_t format = 0, code = 0;
  int32_t rule = 0;
  if (!decimage_decode_image_from_stream(picture, a.content, 0, &max, &format, &code)) {
    // Decoder code 103 is rule 1 and any other decoding failure is rule 2; rule 3 is the pixel
    // total below.
    rule = code == 103 ? 1 : 2;
  } else {
    bmp_dim_t size{};
    uint32_t count = 0;
    bmp_rgba_get_data(picture, &size, &count, nullptr, nullptr, nullptr, nullptr);
    // The total runs over all files decoded in this render, so a file that is small enough alone
    // can still break rule 3. As each file is decoded once, several resources using it add its
    // pixels once. The failing file is included in the total that the error query reports.
    r_->images_total += count;
    if (r_->images_total > manzsdl_max_image_pixels) rule = 3;
  }
  if (rule != 0) {
    bmp_rgba_object_destroy(picture);
    // Set before the identifier is copied, so the failure stays recorded even when the copy fails
    // and 103021 is returned.
    r_->images_failed = 1;
    r_->images_rule = rule;
    if (!ustring_full_copy(r_->images_file, a.id)) return 103021;
    return 103007;
  }
  a.picture = picture;
  a.decoded = 1;
  return 0;
}

// Draws an image resource from its auxiliary file's decoded picture. Two counts are involved:
// `a.remaining` counts the image resources still to be made from the file, while `res.remaining`
// counts the uses of the finished resource and is handled by consume.
int32_t internal_render::fill_image(resource_t& res, bmp_rgba_object_t picture) {
  const ustring_object_t ref = zsdlelem_resimage_get_att_fileref_ref(res.element);
  if (ref == 0 || ustring_length(ref) == 0) return 103027;
  // `res.aux` is an index stored earlier, so it is checked against the table's range first and
  // then against the identifier the element names. The range test must come first, as the
  // comparison reads the table.
  if (res.aux < 0 || res.aux >= static_cast<int32_t>(r_->aux_count) || !ustring_same_value(ref, r_->aux[res.aux].id)) {
    return 103050;
  }
  aux_t& a = r_->aux[res.aux];
  if (!a.decoded) {
    if (const int32_t code = decode(a)) return code;
  }
  // Decoded but no longer held means that the file's counted uses are already spent.
  if (a.picture == 0) return 103050;
  zsdlelem_resimage_data_t d{};
  if (!zsdlelem_resimage_get_data(res.element, &d)) return 103024;
  const resimage_object_t o = resimage_object_create();
  if (o == 0) return 103021;
  const bmp_dim_t size{d.width, d.height};
  const bmp_pos_t origin{d.origin_x, d.origin_y};
  const bmp_area_t bounds{d.bounds_left, d.bounds_top, d.bounds_right, d.bounds_bottom};
  // map_code moves the element's values into the library's range: aspect 200 to 204 becomes 101 to
  // 105 and anything else 100; selection 1700 and 1701 become 201 and 202 and anything else 200.
  const int ok = resimage_init(o, &size, map_code(d.aspect, 200, 5, 101, 100), d.adjust, &origin,
                               map_code(d.selection, 1700, 2, 201, 200), &bounds, a.picture) &&
                 resimage_render(o, picture);
  resimage_object_destroy(o);
  if (!ok) return 103027;
  // Done after resimage_render, which still needs the source picture. A failure above returns
  // without counting, and the picture then waits for render_reset.
  if (a.remaining > 0 && --a.remaining == 0) {
    bmp_rgba_object_destroy(a.picture);
    a.picture = 0;
  }
  return 0;
}

// Adds each child text with its font set to one text object, then renders them together. The font
// sets must stay alive until that object is destroyed, so uses are counted in the loop but nothing
// is freed there.
int32_t internal_render::fill_text(resource_t& res, bmp_rgba_object_t picture) {
  zsdlelem_restext_data_t d{};
  if (!zsdlelem_restext_get_data(res.element, &d)) return 103024;
  const int32_t n = zsdlelem_restext_get_child_count(res.element);
  const restext_object_t o = restext_object_create();
  if (o == 0) return 103021;
  const bmp_dim_t size{d.width, d.height};
  // A negative child count is caught before it can reach restext_init; it also keeps the loop from
  // running.
  int32_t code = n < 0 || !restext_init(o, &size, text_orientation(d.orientation), n) ? 103037 : 0;
  for (int32_t i = 0; i < n && code == 0; ++i) {
    const element_t text = zsdlelem_restext_get_child(res.element, i);
    zsdlelem_text_data_t t{};
    if (!zsdlelem_text_get_data(text, &t)) {
      code = 103024;
      break;
    }
    int32_t set = -1;
    rootclass_object_t font = 0;
    const ustring_object_t ref = zsdlelem_text_get_att_fontref_ref(text);
    // Unlike filters, reliefs and shadows, a font set is required, so the empty reference that
    // obtain_set would accept is refused here.
    if (ref == 0 || ustring_length(ref) == 0) {
      code = 103050;
      break;
    }
    if (const int32_t c = obtain_set(set_font, ref, &set, &font)) {
      // Keeps 103050 and 103024 and turns every other failure, including 103021 from a failed
      // creation, into 103037.
      code = c == 103050 ? 103050 : (c == 103024 ? 103024 : 103037);
      break;
    }
    const ustring_object_t content = zsdlelem_text_get_freetext_content_ref(text);
    if (!restext_add(o, content, font, text_align(t.talign), t.linespace, text_vstyle(t.vstyle), text_join(t.join))) {
      code = 103037;
      break;
    }
    // Lowers the count without consume_set, which would destroy the set at zero while the text
    // object may still refer to it. With two texts sharing a set that has two uses left, the count
    // goes 2, 1, 0 and the object survives until the sweep below.
    --r_->sets[set_font][set].remaining;
  }
  if (code == 0 && !restext_render(o, picture)) code = 103037;
  // Comes before the sweep so that the text object is gone before the fonts it was given. Both
  // steps also run after a failure.
  restext_object_destroy(o);
  // Font sets used up by this text go now.
  for (uint32_t i = 0; i < r_->set_count[set_font]; ++i) {
    set_t& s = r_->sets[set_font][i];
    if (s.created && s.object != 0 && s.remaining <= 0) {
      restext_setfont_object_destroy(s.object);
      s.object = 0;
    }
  }
  return code;
}

// Combines the pictures of other resources into one. Each part goes through prepare, so a part may
// itself be a merge and this method can re-enter itself. `res` stays valid meanwhile because the
// resources sit in a fixed array.
int32_t internal_render::fill_merge(resource_t& res, bmp_rgba_object_t picture, int depth) {
  zsdlelem_resmerge_data_t d{};
  if (!zsdlelem_resmerge_get_data(res.element, &d)) return 103024;
  const int32_t n = zsdlelem_resmerge_get_child_count(res.element);
  const resmerge_object_t o = resmerge_object_create();
  if (o == 0) return 103021;
  const bmp_dim_t size{d.width, d.height};
  int32_t code = n < 0 || !resmerge_init(o, &size, n) ? 103031 : 0;
  for (int32_t i = 0; i < n && code == 0; ++i) {
    const element_t part = zsdlelem_resmerge_get_child(res.element, i);
    zsdlelem_merge_data_t m{};
    if (!zsdlelem_merge_get_data(part, &m)) {
      code = 103024;
      break;
    }
    int32_t sub = -1;
    // `depth` grows by one for each nested merge. A resource is marked created only after it is
    // filled, so a merge that contains itself would not be found ready; the depth limit in prepare
    // is what ends such a cycle.
    if ((code = prepare(zsdlelem_merge_get_att_resref_ref(part), depth + 1, &sub)) != 0) break;
    int32_t sets[set_kinds] = {-1, -1, -1, -1};
    rootclass_object_t objects[set_kinds] = {};
    // The first entry stands for the font kind and is not read, because the loop starts at
    // set_filter.
    const ustring_object_t refs[set_kinds] = {0, zsdlelem_merge_get_att_filterref_ref(part),
                                              zsdlelem_merge_get_att_reliefref_ref(part),
                                              zsdlelem_merge_get_att_shadowref_ref(part)};
    for (int32_t k = set_filter; k < set_kinds && code == 0; ++k) code = obtain_set(k, refs[k], &sets[k], &objects[k]);
    if (code != 0) break;
    resmerge_item_param_t p{};
    p.x = m.pos_x;
    p.y = m.pos_y;
    p.align = map_code(m.align, 100, 9, 1, 0);
    // 800 becomes 24, while 801, 802 and 803 become 21, 22 and 23; anything else gives 0. The
    // inner map_code is the fallback of the outer one. internal_render_layers uses the same scheme
    // with 14 and 11 to 13.
    p.flip = static_cast<resmerge_flip_t>(map_code(m.flip, 800, 1, 24, map_code(m.flip, 801, 3, 21, 0)));
    p.filters = objects[set_filter];
    p.reliefs = objects[set_relief];
    p.angle = m.angle;
    p.blur_x = static_cast<uint32_t>(m.blur_x);
    p.blur_y = static_cast<uint32_t>(m.blur_y);
    p.sharpness = static_cast<uint32_t>(m.sharpness);
    p.opacity = static_cast<uint32_t>(m.opacity);
    p.shadows = objects[set_shadow];
    p.combine = static_cast<resmerge_combine_t>(map_code(m.combine, 300, 4, 11, 0));
    if (!resmerge_add(o, r_->resources[sub].picture, &p)) {
      code = 103031;
      break;
    }
    // May free the part's picture and sets before resmerge_render runs, so this relies on
    // resmerge_add needing them no longer once it returns. A part used again later keeps its
    // picture, as its count has not reached zero.
    consume(sub, sets);
  }
  if (code == 0 && !resmerge_render(o, picture)) code = 103029;
  resmerge_object_destroy(o);
  return code;
}

// Draws into `picture`, which prepare owns and destroys on failure; no branch stores it. Each
// branch destroys its own library object whether or not the drawing worked, and reports failure
// with a code for its resource type.
int32_t internal_render::fill(resource_t& res, bmp_rgba_object_t picture, int depth) {
  switch (res.type) {
    case type_image: return fill_image(res, picture);
    case type_text: return fill_text(res, picture);
    case type_merge: return fill_merge(res, picture, depth);
    case type_pixels: {
      zsdlelem_respixels_data_t d{};
      if (!zsdlelem_respixels_get_data(res.element, &d)) return 103024;
      const respixels_object_t o = respixels_object_create();
      if (o == 0) return 103021;
      const bmp_dim_t size{d.width, d.height};
      const bmp_color_t colour = internal_colour(d.color);
      // The formats are not in the same order as the element's values: 1600 to 1604 give 1, 2, 5,
      // 4 and 3. The last is also the result for any value out of range, which the test in the
      // next statement rejects.
      const int32_t format = d.pix == 1600 ? 1 : d.pix == 1601 ? 2 : d.pix == 1602 ? 5 : d.pix == 1603 ? 4 : 3;
      int ok = d.pix >= 1600 && d.pix <= 1604 && respixels_init(o, &size, d.columns, d.rows, format, &colour, d.alpha);
      // `ok` is part of the condition, so the first pixel refused ends the loop and the rendering
      // is skipped.
      for (int32_t i = 0; ok && i < d.pixel_count; ++i) {
        const zsdlelem_pixel_t& px = d.pixels[i];
        const bmp_color_t c{px.red, px.green, px.blue};
        switch (format) {
          case 1: ok = respixels_add_rgba(o, &c, px.alpha); break;
          case 2: ok = respixels_add_rgb(o, &c); break;
          case 3: ok = respixels_add_ya(o, px.luma, px.alpha); break;
          case 4: ok = respixels_add_y(o, px.luma); break;
          default: ok = respixels_add_a(o, px.alpha); break;
        }
      }
      // A missing pixel array counts as a failure even when the pixel count is 0.
      ok = ok && d.pixels != nullptr && respixels_render(o, picture);
      respixels_object_destroy(o);
      return ok ? 0 : 103029;
    }
    case type_drawing: {
      zsdlelem_resdraw_data_t d{};
      if (!zsdlelem_resdraw_get_data(res.element, &d)) return 103024;
      const resdraw_object_t o = resdraw_object_create();
      if (o == 0) return 103021;
      const bmp_dim_t size{d.width, d.height};
      const bmp_dim_t rounding{d.round_first, d.round_second};
      const bmp_color_t colour = internal_colour(d.color);
      // The figures 600, 601 and 602 become 1, 2 and 3, and any other value becomes 0.
      const int ok = resdraw_init(o, &size, map_code(d.figure, 600, 3, 1, 0), d.stroke, d.thick, &rounding,
                                  &colour) &&
                     resdraw_render(o, picture);
      resdraw_object_destroy(o);
      return ok ? 0 : 103028;
    }
    case type_path: {
      zsdlelem_respath_data_t d{};
      if (!zsdlelem_respath_get_data(res.element, &d)) return 103024;
      const respath_object_t o = respath_object_create();
      if (o == 0) return 103021;
      const bmp_dim_t size{d.width, d.height};
      const bmp_area_t corners{d.corners_left, d.corners_top, d.corners_right, d.corners_bottom};
      const bmp_color_t colour = internal_colour(d.color);
      // The number of items is announced here, before they are added. Crop 400 to 402 becomes 1 to
      // 3 and fill 700 and 701 become 1 and 2, with 0 for anything else.
      int ok = respath_init(o, &size, map_code(d.crop, 400, 3, 1, 0), &corners, d.stroke, d.spread, d.thick,
                            d.close, map_code(d.fill, 700, 2, 1, 0), d.adjust, &colour, d.item_count);
      for (int32_t i = 0; ok && i < d.item_count; ++i) {
        const zsdlelem_path_item_t& it = d.items[i];
        // The kind decides which coordinate array of the item is read. Items are added in document
        // order, and an unknown kind fails the whole path.
        switch (it.kind) {
          case 1: ok = respath_add_jump_to(o, it.jump[0], it.jump[1]); break;
          case 2: ok = respath_add_line_to(o, it.line[0], it.line[1]); break;
          case 3: ok = respath_add_conic_to(o, it.conic[0], it.conic[1], it.conic[2], it.conic[3]); break;
          case 4:
            ok = respath_add_cubic_to(o, it.cubic[0], it.cubic[1], it.cubic[2], it.cubic[3], it.cubic[4], it.cubic[5]);
            break;
          default: ok = 0; break;
        }
      }
      ok = ok && respath_render(o, picture);
      respath_object_destroy(o);
      return ok ? 0 : 103030;
    }
    default: return 103050;
  }
}

// Finds the resource by its exact identifier and draws it unless this render has already done so.
// On success the picture is in the record at `*index`; on failure `*index` is not written, so
// callers start it at -1. An absent, empty or unknown reference gives 103050.
int32_t internal_render::prepare(ustring_object_t ref, int depth, int32_t* index) {
  const int32_t i = find_resource(r_, ref);
  if (i < 0 || depth > manzsdl_max_resources) return 103050;
  resource_t& res = r_->resources[i];
  if (res.type < type_image || res.type > type_merge) return 103050;
  if (res.created) {
    if (res.picture == 0) return 103050;  // used beyond its count
    *index = i;
    return 0;
  }
  const bmp_rgba_object_t picture = bmp_rgba_object_create();
  if (picture == 0) return 103021;
  // The new picture stays local until it is completely drawn, so a failure leaves the resource
  // unmade.
  if (const int32_t code = fill(res, picture, depth)) {
    bmp_rgba_object_destroy(picture);
    return code;
  }
  res.picture = picture;
  res.created = 1;
  res.remaining = res.uses;
  *index = i;
  return 0;
}

// The composers and the layer object of one render, destroyed on every way out.
struct internal_workers {
  representation_object_t lead = representation_object_create();
  representation_object_t vignette = representation_object_create();
  layer_object_t layer = layer_object_create();
  ~internal_workers() {
    representation_object_destroy(lead);
    representation_object_destroy(vignette);
    layer_object_destroy(layer);
  }
};

// Frees the composed results but leaves the prepared pictures and sets alone. Zeroing each handle
// matters because this runs after a failed render and again from the next render_reset.
void internal_drop_results(record_t* r) {
  xrepresentation_object_destroy(r->lead);
  xrepresentation_object_destroy(r->vignette);
  r->lead = 0;
  r->vignette = 0;
  for (uint32_t i = 0; i < r->layer_count; ++i) {
    xlayer_object_destroy(r->layers[i].xlayer);
    r->layers[i].xlayer = 0;
  }
}

// Takes the layers in table order: prepare the picture, obtain the sets, render the layer, release
// what it used, then add it to the lead, the vignette or a button. After a failure the caller
// drops the partial results.
int32_t internal_render_layers(record_t* r) {
  internal_workers w;
  if (w.lead == 0 || w.vignette == 0 || w.layer == 0) return 103021;
  r->lead = xrepresentation_object_create();
  r->vignette = xrepresentation_object_create();
  if (r->lead == 0 || r->vignette == 0) return 103021;
  // The layer counts are fixed here from the parsed record. Only the lead is given buttons.
  if (!representation_init(w.lead, r->lead_layers, static_cast<int32_t>(r->button_count)) ||
      !representation_init(w.vignette, r->vignette_layers, 0)) {
    return 103039;
  }
  internal_render render(r);
  for (uint32_t i = 0; i < r->layer_count; ++i) {
    const layer_t& l = r->layers[i];
    // One layer object serves all layers, so what the previous one left is cleared first.
    if (!layer_clear(w.layer)) return 103026;
    zsdlelem_layer_data_t d{};
    if (!zsdlelem_layer_get_data(l.element, &d)) return 103024;
    int32_t res = -1;
    if (const int32_t code = render.prepare(zsdlelem_layer_get_att_resref_ref(l.element), 0, &res)) return code;
    // Entries left at -1 tell consume that no set of that kind was used.
    int32_t sets[set_kinds] = {-1, -1, -1, -1};
    rootclass_object_t objects[set_kinds] = {};
    const ustring_object_t refs[set_kinds] = {0, zsdlelem_layer_get_att_filterref_ref(l.element),
                                              zsdlelem_layer_get_att_reliefref_ref(l.element),
                                              zsdlelem_layer_get_att_shadowref_ref(l.element)};
    for (int32_t k = set_filter; k < set_kinds; ++k) {
      if (const int32_t code = render.obtain_set(k, refs[k], &sets[k], &objects[k])) return code;
    }
    layer_param_t p{};
    p.inside_button = static_cast<uint32_t>(l.in_button);
    p.x = d.pos_x;
    p.y = d.pos_y;
    p.align = map_code(d.align, 100, 9, 1, 0);
    p.flip = static_cast<layer_flip_t>(map_code(d.flip, 800, 1, 14, map_code(d.flip, 801, 3, 11, 0)));
    p.filters = objects[set_filter];
    p.reliefs = objects[set_relief];
    p.angle = d.angle;
    p.blur_x = static_cast<uint32_t>(d.blur_x);
    p.blur_y = static_cast<uint32_t>(d.blur_y);
    p.sharpness = static_cast<uint32_t>(d.sharpness);
    p.opacity = static_cast<uint32_t>(d.opacity);
    p.shadows = objects[set_shadow];
    p.combine = static_cast<layer_combine_t>(map_code(d.combine, 300, 4, 21, 0));
    // The order is reversed: 2000 becomes 33, 2001 becomes 32 and 2002 becomes 31, with 0 for
    // anything else.
    p.visible = static_cast<layer_visible_t>(d.visible == 2000 ? 33 : d.visible == 2001 ? 32 : d.visible == 2002 ? 31 : 0);
    p.reactivity = d.reactivity;
    // A picture at its last use is handed to the layer instead of copied.
    resource_t& used = r->resources[res];
    // With three uses, the first two layers see 3 and 2 remaining and get layer_init, and the
    // third sees 1 and takes the picture. In modes 3 and 4 the picture is not taken, because it
    // must still be there for the prepared-resource query.
    const bool last = r->render_mode <= 2 && used.remaining == 1;
    // The handle's address is passed when taking, so that the call can change the record's own
    // handle; consume still runs on that resource below.
    if (!(last ? layer_init_take(w.layer, &used.picture, &p) : layer_init(w.layer, used.picture, &p)) ||
        !layer_render(w.layer)) {
      return 103026;
    }
    // Must follow layer_render, since it may free the picture and the sets the layer was given.
    render.consume(res, sets);
    if (l.in_button) {
      if (l.button < 0 || l.button >= static_cast<int32_t>(r->button_count)) return 103039;
      const button_t& b = r->buttons[l.button];
      // The layer's position opens and closes the button. With three layers, position 0 begins it
      // and position 2 ends it; with a single layer, begin, add and end all happen in this one
      // pass. The order of the calls is essential, and && and || keep it. A button's layers go to
      // the lead only.
      if ((l.position == 0 && !representation_begin_button(w.lead, l.button, b.layer_count)) ||
          !representation_add_layer_of_button(w.lead, l.button, w.layer) ||
          (l.position == b.layer_count - 1 && !representation_end_button(w.lead, l.button))) {
        return 103039;
      }
    } else {
      // The two tests are independent, so one layer can go into both the lead and the vignette.
      if ((l.in_lead && !representation_add_layer(w.lead, w.layer)) ||
          (l.in_vignette && !representation_add_layer(w.vignette, w.layer))) {
        return 103039;
      }
    }
    // Must happen in this pass, because the shared layer object is cleared for the next layer. The
    // record owns the exchange layer, and manzsdl_render_get_layer lends it out.
    if (r->render_mode >= 3) {
      r->layers[i].xlayer = xlayer_object_create();
      if (r->layers[i].xlayer == 0 || !layer_fill_xlayer(w.layer, r->layers[i].xlayer)) return 103039;
    }
  }
  // The record's representations receive their content only here, so the usability rules have to
  // run after this function.
  if (!representation_hand_xrepresentation(w.lead, r->lead) ||
      !representation_hand_xrepresentation(w.vignette, r->vignette)) {
    return 103039;
  }
  return 0;
}

// The state checks of the rendered-slide queries (base ...01).
int32_t internal_rendered_state(const record_t* r, int32_t base) {
  if (r->state == manzsdl_state_empty) return base + 2;
  if (r->state == manzsdl_state_parse_failed) return base + 3;
  if (r->kind != manzsdl_kind_slide) return base + 4;
  if (r->state != manzsdl_state_rendered) return base + 5;
  return 0;
}

}  // namespace

namespace manzsdl_internal {

// On failure the set may already hold some fonts; the caller still owns it and must destroy it.
int32_t fill_font_set(restext_setfont_object_t set, zsdlelem_element_object_t setfont) {
  const int32_t n = zsdlelem_setfont_get_child_count(setfont);
  if (n < 0 || !restext_setfont_init(set, n)) return 103037;
  for (int32_t i = 0; i < n; ++i) {
    zsdlelem_font_data_t d{};
    if (!zsdlelem_font_get_data(zsdlelem_setfont_get_child(setfont, i), &d)) return 103024;
    int32_t scripts[16];
    int32_t count = 0;
    // The list ends at the first 0 or after 16 entries, so a full list needs no terminator.
    while (count < 16 && d.scripts[count] != 0) {
      const int32_t k = d.scripts[count];
      // Script numbers count from 1: number 2 gives font_scripts[1], which is 100010. A number
      // outside 1 to 53 is passed on as 0.
      scripts[count] = k >= 1 && k <= 53 ? font_scripts[k - 1] : 0;
      ++count;
    }
    const bmp_color_t colour{d.color.red, d.color.green, d.color.blue};
    // physical_font walks the families: 1402 is offset 2, one is used up by family 101, and offset
    // 1 in family 102 gives 210202. A number outside the pack gives 0.
    if (!restext_setfont_add(set, scripts, count, physical_font(d.pfont), d.height, d.spacing, d.stretching,
                             static_cast<uint32_t>(d.xbold), d.xitalic, d.underline, d.strikeout,
                             static_cast<uint32_t>(d.opacity), &colour)) {
      return 103037;
    }
  }
  return 0;
}

// Brings the record back to its state before any render. The `created` and `decoded` flags must be
// cleared along with the handles, or the next render would take the entries for used up and answer
// 103050. Handles that the queries lent out from an earlier render are no longer valid after this.
void render_reset(record_t* r) {
  for (uint32_t i = 0; i < r->aux_count; ++i) {
    aux_t& a = r->aux[i];
    bmp_rgba_object_destroy(a.picture);
    a.picture = 0;
    a.decoded = 0;
    a.remaining = a.uses;
  }
  for (uint32_t i = 0; i < r->resource_count; ++i) {
    resource_t& res = r->resources[i];
    bmp_rgba_object_destroy(res.picture);
    res.picture = 0;
    res.created = 0;
    res.remaining = res.uses;
  }
  for (int32_t k = 0; k < set_kinds; ++k) {
    for (uint32_t i = 0; i < r->set_count[k]; ++i) {
      set_t& s = r->sets[k][i];
      if (s.object != 0) internal_destroy_set(k, s.object);
      s.object = 0;
      s.created = 0;
      s.remaining = s.uses;
    }
  }
  internal_drop_results(r);
}

}  // namespace manzsdl_internal

// Modes 1 and 2 free each picture after its last use; modes 3 and 4 keep the pictures and a copy
// of each layer for the queries. Modes 1 and 3 fail a slide that breaks a usability rule, while 2
// and 4 accept it. The checks down to the document kind return before anything changes, so a
// refused call leaves an earlier render's results in place.
int manzsdl_render_perform(manzsdl_object_t h, int32_t mode, int32_t* status) {
  if (status == nullptr) return 0;
  record_t* r = get(h);
  if (r == nullptr) return done(status, 103001);
  if (mode < 1 || mode > 4) return done(status, 103002);
  if (r->state == manzsdl_state_empty) return done(status, 103003);
  if (r->state == manzsdl_state_parse_failed) return done(status, 103004);
  // Adds the document's length and the size of every auxiliary file, in 64 bits so that the sum
  // does not overflow before it is compared.
  int64_t bytes = r->length;
  for (uint32_t i = 0; i < r->aux_count; ++i) bytes += mstream_get_size(r->aux[i].content);
  if (bytes > manzsdl_max_render_bytes) return done(status, 103005);
  if (r->kind != manzsdl_kind_slide) return done(status, 103006);

  // Set before the work starts, so that every early return below leaves the render marked as
  // failed; only the last step changes it to rendered.
  r->state = manzsdl_state_render_failed;
  r->render_mode = mode;
  // Must come before the layers are rendered, because it restores the use counts that decide when
  // pictures and sets are freed.
  render_reset(r);
  r->images_failed = 0;
  r->usability_failed = 0;
  r->usability_passed = 0;
  r->first_broken_rule = 0;
  r->first_failing_button = -1;
  for (int32_t& u : r->usability) u = 0;
  for (manzsdl_button_result_t& b : r->button_results) b = manzsdl_button_result_t{};
  r->images_max_side = manzsdl_max_image_side;
  r->images_total = 0;
  r->images_limit = manzsdl_max_image_pixels;
  r->images_rule = 0;
  // The record owns both strings. They are replaced by new, empty ones, which ends the life of any
  // handle an error query lent out before.
  ustring_object_destroy(r->images_file);
  ustring_object_destroy(r->first_failing_id);
  r->images_file = ustring_object_create();
  r->first_failing_id = ustring_object_create();
  if (r->images_file == 0 || r->first_failing_id == 0) return done(status, 103021);

  if (const int32_t code = internal_render_layers(r)) {
    internal_drop_results(r);
    return done(status, code);
  }
  if (const int32_t code = usability_rules(r)) return done(status, code);
  // In modes 2 and 4 a broken rule leaves `usability_passed` at 0 but the render still succeeds.
  // In modes 1 and 3 the composed results stay in the record, yet the queries refuse them because
  // the state is still failed.
  if (!r->usability_passed && (mode == 1 || mode == 3)) {
    r->usability_failed = 1;
    return done(status, 103008);
  }
  r->state = manzsdl_state_rendered;
  return done(status, 0);
}

// Lends both representations: the record keeps them and destroys them at the next render_reset, so
// the caller must not. Nothing is written to the outputs on failure. The two queries below lend
// one of them each under the same rules.
int manzsdl_render_get_rendered_slide(manzsdl_object_t h, xrepresentation_object_t* lead,
                                      xrepresentation_object_t* vignette, int32_t* status) {
  // Without a place for the status there is no way to report an error, so the call only returns 0.
  // The other queries do the same.
  if (status == nullptr) return 0;
  record_t* r = get(h);
  if (r == nullptr) return done(status, 103701);
  if (lead == nullptr || vignette == nullptr) return done(status, 103702);
  if (const int32_t s = internal_rendered_state(r, 103701)) return done(status, s);
  *lead = r->lead;
  *vignette = r->vignette;
  return done(status, 0);
}

int manzsdl_render_get_lead_representation(manzsdl_object_t h, xrepresentation_object_t* lead, int32_t* status) {
  if (status == nullptr) return 0;
  record_t* r = get(h);
  if (r == nullptr) return done(status, 103501);
  if (lead == nullptr) return done(status, 103502);
  if (const int32_t s = internal_rendered_state(r, 103501)) return done(status, s);
  *lead = r->lead;
  return done(status, 0);
}

int manzsdl_render_get_vignette_representation(manzsdl_object_t h, xrepresentation_object_t* vignette,
                                               int32_t* status) {
  if (status == nullptr) return 0;
  record_t* r = get(h);
  if (r == nullptr) return done(status, 103601);
  if (vignette == nullptr) return done(status, 103602);
  if (const int32_t s = internal_rendered_state(r, 103601)) return done(status, s);
  *vignette = r->vignette;
  return done(status, 0);
}

// Lends the picture of a resource together with its size, under the same ownership as the
// representations.
int manzsdl_render_get_prepared_resource(manzsdl_object_t h, ustring_object_t resource_identifier,
                                         manzsdl_prepared_resource_t* record, int32_t* status) {
  if (status == nullptr) return 0;
  record_t* r = get(h);
  if (r == nullptr || !ustring_object_is(resource_identifier)) return done(status, 103301);
  if (record == nullptr) return done(status, 103302);
  if (const int32_t s = internal_rendered_state(r, 103301)) return done(status, s);
  // Modes 1 and 2 free or give away the pictures during the render, so there is nothing dependable
  // to lend.
  if (r->render_mode < 3) return done(status, 103307);
  const int32_t i = find_resource(r, resource_identifier);
  // An existing resource that no layer reached, directly or through a merge, was not prepared and
  // gives 103308, just like an unknown identifier.
  if (i < 0 || r->resources[i].picture == 0) return done(status, 103308);
  bmp_dim_t size{};
  if (!bmp_rgba_get_data(r->resources[i].picture, &size, nullptr, nullptr, nullptr, nullptr, nullptr)) {
    return done(status, 103340);
  }
  *record = manzsdl_prepared_resource_t{size.width, size.height, r->resources[i].picture};
  return done(status, 0);
}

int manzsdl_render_get_layer(manzsdl_object_t h, ustring_object_t layer_identifier, xlayer_object_t* layer,
                             int32_t* status) {
  if (status == nullptr) return 0;
  record_t* r = get(h);
  if (r == nullptr || !ustring_object_is(layer_identifier)) return done(status, 103401);
  if (layer == nullptr) return done(status, 103402);
  if (const int32_t s = internal_rendered_state(r, 103401)) return done(status, s);
  if (r->render_mode < 3) return done(status, 103407);
  // An empty identifier is refused here so that it cannot match a layer whose own identifier is
  // empty. If several layers share an identifier, the first one with an exchange layer is
  // returned.
  if (ustring_length(layer_identifier) > 0) {
    for (uint32_t i = 0; i < r->layer_count; ++i) {
      if (ustring_same_value(layer_identifier, zsdlelem_layer_get_att_layerid_ref(r->layers[i].element)) == 1 &&
          r->layers[i].xlayer != 0) {
        *layer = r->layers[i].xlayer;
        return done(status, 0);
      }
    }
  }
  return done(status, 103408);
}

// Answers only when the last render failed on an image rule. `message` and `record` are both
// optional: with message 0 no text is built, and the record is filled only if the message, when
// asked for, succeeded. The file identifier in the record is lent.
int manzsdl_render_get_pre_authored_images_error_info(manzsdl_object_t h, ustring_object_t message,
                                                      manzsdl_pre_authored_images_record_t* record,
                                                      int32_t* status) {
  if (status == nullptr) return 0;
  record_t* r = get(h);
  if (r == nullptr) return done(status, 103101);
  if (message != 0 && !ustring_object_is(message)) return done(status, 103102);
  if (r->state == manzsdl_state_empty) return done(status, 103103);
  if (r->state == manzsdl_state_parse_failed) return done(status, 103104);
  if (r->kind != manzsdl_kind_slide) return done(status, 103105);
  if (r->state == manzsdl_state_rendered) return done(status, 103106);
  if (!r->images_failed) return done(status, 103107);
  // The running total has 64 bits but the record's field has 32, so a larger total is reported as
  // INT32_MAX.
  const int32_t total = static_cast<int32_t>(r->images_total > INT32_MAX ? INT32_MAX : r->images_total);
  const int32_t code = build_message(message, 103111, 103128, [&](zpuit_object_t labels) {
    const zpuit_pre_authored_images_record_t rec{static_cast<uint32_t>(r->images_max_side),
                                                 static_cast<uint32_t>(total),
                                                 static_cast<uint32_t>(r->images_limit), r->images_file};
    // Rules 1, 2 and 3 become labels 1700, 1701 and 1702.
    return zpuit_get_pre_authored_images_message_value(labels, &rec, 1699 + static_cast<uint32_t>(r->images_rule),
                                                       message);
  });
  if (code == 0 && record != nullptr) {
    *record = manzsdl_pre_authored_images_record_t{r->images_max_side, total, r->images_limit, r->images_file, 0,
                                                   r->images_rule};
  }
  return done(status, code);
}

// Answers only after a render in mode 1 or 3 that failed on a usability rule. When a record is
// passed, its `buttons` must already point to an array of the caller's with room for one result
// per counted button, up to manzsdl_max_buttons.
int manzsdl_render_get_on_screen_usability_rules_error_info(manzsdl_object_t h, ustring_object_t message,
                                                            manzsdl_usability_record_t* record, int32_t* status) {
  if (status == nullptr) return 0;
  record_t* r = get(h);
  if (r == nullptr) return done(status, 103201);
  if ((message != 0 && !ustring_object_is(message)) || (record != nullptr && record->buttons == nullptr)) {
    return done(status, 103202);
  }
  if (r->state == manzsdl_state_empty) return done(status, 103203);
  if (r->state == manzsdl_state_parse_failed) return done(status, 103204);
  if (r->kind != manzsdl_kind_slide) return done(status, 103205);
  if (r->state == manzsdl_state_rendered) return done(status, 103206);
  if (!r->usability_failed) return done(status, 103207);
  const int32_t rollovers = r->usability[8];
  const int32_t b = r->first_failing_button;
  // The failing index must lie within both the evaluated results and the parsed buttons before it
  // is used to read an identifier; -1 means no button failed.
  const bool known = b >= 0 && b < rollovers && b < static_cast<int32_t>(r->button_count);
  // Cleared on every call, so that the identifier is empty when no button is known. The string is
  // the record's own and is lent through the result.
  if (!ustring_clear(r->first_failing_id) ||
      (known && !ustring_full_copy(r->first_failing_id, r->buttons[b].id))) {
    return done(status, 103211);
  }
  // Indexed by rule number: rule 2 gives 1601 and rule 5 gives 1603. A 0 marks a rule without a
  // label, for which a requested message fails with 103228; a call without a message still fills
  // the record.
  static constexpr uint32_t labels_of_rule[8] = {0, 1600, 1601, 1602, 0, 1603, 1604, 1605};
  const int32_t rule = r->first_broken_rule;
  const int32_t code = build_message(message, 103211, 103228, [&](zpuit_object_t labels) {
    const int32_t* u = r->usability;
    zpuit_on_screen_usability_rules_record_t rec{};
    rec.lead_total_pixel_visible = static_cast<uint32_t>(u[0]);
    rec.lead_pixel_visible_threshold_min = static_cast<uint32_t>(u[1]);
    rec.vignette_total_pixel_visible = static_cast<uint32_t>(u[2]);
    rec.vignette_pixel_visible_threshold_min = static_cast<uint32_t>(u[3]);
    rec.lead_rollover_collective_power_threshold_min = static_cast<uint32_t>(u[4]);
    rec.lead_move_area_edge_size_threshold_min = static_cast<uint32_t>(u[5]);
    rec.vignette_move_area_edge_size_threshold_min = static_cast<uint32_t>(u[6]);
    rec.lead_rollover_area_edge_size_threshold_min = static_cast<uint32_t>(u[7]);
    // The field is unsigned, so an absent button is given as index 0 here, while the caller's
    // record below keeps the -1.
    rec.lead_first_invalid_rollover_index = b >= 0 ? static_cast<uint32_t>(b) : 0;
    rec.lead_first_invalid_rollover_collective_power =
        b >= 0 && b < rollovers ? static_cast<uint32_t>(r->button_results[b].score) : 0;
    rec.lead_first_invalid_buttonid = r->first_failing_id;
    return rule >= 1 && rule <= 7 && labels_of_rule[rule] != 0 &&
           zpuit_get_on_screen_usability_rules_message_value(labels, &rec, labels_of_rule[rule], message);
  });
  if (code == 0 && record != nullptr) {
    const int32_t* u = r->usability;
    // Saved first because the assignment below overwrites the whole record, including the caller's
    // pointer, which is then put back.
    manzsdl_button_result_t* buttons = record->buttons;
    *record = manzsdl_usability_record_t{u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], buttons,
                                         b, r->first_failing_id, r->usability_passed, rule};
    // Bounded by the array's capacity as well as by the stored count.
    for (int32_t i = 0; i < rollovers && i < manzsdl_max_buttons; ++i) buttons[i] = r->button_results[i];
  }
  return done(status, code);
}
