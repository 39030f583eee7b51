// Pictures, masks, slide representations and button actions copied into an
// argument pool in the formats the client chose.
#include "bmpconv/bmpconv.h"
#include "ctxlib/ctxlib.h"
#include "makepng/makepng.h"
#include "maketiff/maketiff.h"
#include "manizap/manizap.h"
#include "mstream/mstream.h"
#include "stringconv/stringconv.h"
#include "zprt_interface.h"

namespace {

// The layouts of the raw formats 3003003 to 3003010, in order.
constexpr int32_t internal_layouts[] = {
    bmpconv_layout_rgba,
    bmpconv_layout_abgr,
    bmpconv_layout_argb,
    bmpconv_layout_bgra,
    bmpconv_layout_rgba_premultiplied,
    bmpconv_layout_abgr_premultiplied,
    bmpconv_layout_argb_premultiplied,
    bmpconv_layout_bgra_premultiplied,
};

constexpr int32_t internal_format_tiff = 3003000;
constexpr int32_t internal_format_png = 3003001;
constexpr int32_t internal_format_raw_first = 3003003;
constexpr int32_t internal_format_raw_last = 3003010;

// The range matches the layout table, which is indexed by format minus 3003003: 3003006 picks
// entry 3, BGRA. Format 3003002 lies between PNG and the raw formats and is refused as
// unsupported.
constexpr bool internal_is_raw(int32_t format) {
  return format >= internal_format_raw_first && format <= internal_format_raw_last;
}

// A slide's pieces are exposed this many at a time, their masks' and
// pictures' blocks asked of the pool in one call.
constexpr int32_t internal_piece_batch = 32;

// TIFF has no alpha: pictures are flattened onto 10 x 10 squares, white first.
constexpr bmp_pattern_t internal_checkerboard = {2, {255, 255, 255}, {0, 0, 0}, 10, 10, 0, 0};

// The stream's bytes in a new pool block.
bool internal_copy_stream(mstream_object_t stream, int32_t pool, upil_buffer* out) {
  const int32_t size = mstream_get_size(stream);
  // Writing leaves the position behind the data, so the stream is rewound before it is read. An
  // empty stream counts as a failure, since an encoded picture has at least some bytes.
  if (size <= 0 || !mstream_set_position(stream, 0)) return false;
  auto* block = static_cast<uint8_t*>(ctxlib_mempool_allocate(pool, static_cast<uint32_t>(size)));
  uint32_t count = 0;
  if (block == nullptr || !mstream_read_to_buffer(stream, static_cast<uint32_t>(size), block, &count) ||
      count != static_cast<uint32_t>(size)) {
    return false;
  }
  *out = upil_buffer{count, block};
  return true;
}

// Allocates zeroed records, so fields that are not filled later read as empty buffers with length
// 0 and a null pointer. Null comes back for a count of 0 as well as for a failed allocation; the
// caller has to look at the count to tell them apart.
template <class Record>
Record* internal_pool_array(int32_t pool, int32_t count) {
  if (count <= 0) return nullptr;
  auto* items = static_cast<Record*>(
      ctxlib_mempool_allocate(pool, static_cast<uint32_t>(count) * static_cast<uint32_t>(sizeof(Record))));
  if (items != nullptr) platform_memset(items, 0, static_cast<size_t>(count) * sizeof(Record));
  return items;
}

// Maps the piece kinds to their public numbers; a kind that is not known here gives 2000.
constexpr int32_t internal_piece_kind(int32_t kind) {
  return kind == xrepresentation_piece_not_selected ? 2001
         : kind == xrepresentation_piece_selected   ? 2002
         : kind == xrepresentation_piece_always     ? 2003
                                                    : 2000;
}

// The picture in `format` in a new pool block.
int internal_expose_image(int32_t format, bitmap_record* out, bmp_rgba_object_t rgba, int32_t pool) {
  // The size and the four colour planes come from the picture, and the record is written only at
  // the very end, so a failure leaves it untouched. A block already taken stays in the pool and is
  // freed with it.
  bmp_dim_t size{};
  uint32_t pixels = 0;
  uint8_t* planes[4] = {};
  if (out == nullptr || !bmp_rgba_get_data(rgba, &size, &pixels, &planes[0], &planes[1], &planes[2], &planes[3])) {
    return 0;
  }
  upil_buffer data{0, nullptr};
  if (internal_is_raw(format)) {
    // Four bytes a pixel: a 10 x 10 picture has 100 pixels and takes 400 bytes.
    const uint32_t bytes = pixels * 4;
    auto* block = static_cast<uint8_t*>(ctxlib_mempool_allocate(pool, bytes));
    if (block == nullptr ||
        !bmpconv_buffer_from_planes(internal_layouts[format - internal_format_raw_first], pixels, planes, bytes, block)) {
      return 0;
    }
    data = upil_buffer{bytes, block};
  } else if (format == internal_format_png || format == internal_format_tiff) {
    // The encoded size is not known beforehand, so the picture is written to a temporary stream
    // first and the pool block is made to fit.
    const mstream_object_t stream = mstream_object_create();
    if (stream == 0) return 0;
    const int written = format == internal_format_png
                            ? makepng_mstream_from_bmp_rgba(stream, rgba, nullptr, 0)
                            : maketiff_mstream_from_bmp_rgba(stream, rgba, &internal_checkerboard);
    // The copy is tried only when the encoder succeeded, and the stream is destroyed before either
    // failure is reported.
    const bool copied = written && internal_copy_stream(stream, pool, &data);
    mstream_object_destroy(stream);
    if (!copied) return 0;
  } else {
    return 0;
  }
  out->width = size.width;
  out->height = size.height;
  out->data = data;
  return 1;
}

// Pieces first to first + n - 1 (n at most a batch) of a rollover into `out`:
// every piece's bitmaps are looked up once and all their blocks allocated
// together before any is filled.
bool internal_expose_pieces(int32_t format, xrepresentation_object_t xr, int32_t rollover, int32_t first, int32_t n,
                            piece_record* out, int32_t pool) {
  // What the first pass learns about a piece and the second pass needs to fill its blocks. The
  // mask and plane pointers refer to the bitmaps' own memory; nothing here is freed.
  struct source {
    bmp_rgba_object_t image;
    const uint8_t* mask;
    uint32_t mask_bytes;  // the mask's own, at most its block's
    bmp_dim_t size;
    uint32_t pixels;
    const uint8_t* planes[4];
  };
  source sources[internal_piece_batch];
  // Two entries a piece: piece p has its mask at 2p and its picture at 2p + 1, so piece 3 uses 6
  // and 7. The blocks below follow the same order.
  uint32_t sizes[2 * internal_piece_batch] = {};  // mask, picture; 0 for none
  const bool raw = internal_is_raw(format);
  for (int32_t p = 0; p < n; ++p) {
    xrepresentation_piece_data_t piece{};
    if (!xrepresentation_get_piece_data(xr, rollover, first + p, &piece)) return false;
    piece_record& o = out[p];
    o.x = piece.x;
    o.y = piece.y;
    o.width = piece.width;
    o.height = piece.height;
    o.kind = internal_piece_kind(piece.kind);
    o.mask.width = piece.width;
    o.mask.height = piece.height;
    source& s = sources[p];
    // A piece that is always shown has its picture dropped here, so it goes out with its mask only
    // and its image record stays as it was.
    s = source{piece.kind == xrepresentation_piece_always ? 0 : piece.image, nullptr, 0, {}, 0, {}};
    uint8_t* bits = nullptr;
    // A piece whose mask cannot be read is not an error: its size stays 0 and its bits stay unset.
    if (bmp_m_get_data(piece.mask, nullptr, &s.mask_bytes, &bits)) {
      const uint64_t pixels = static_cast<uint64_t>(piece.width) * static_cast<uint64_t>(piece.height);
      // Rounds up to whole bytes over the entire mask, as rows are not padded: 10 x 3 gives 30
      // bits and 4 bytes.
      sizes[2 * p] = static_cast<uint32_t>((pixels + 7) / 8);
      // Refuses a piece without area, and a mask larger than its block, which the copy in the
      // second pass would otherwise write past.
      if (sizes[2 * p] == 0 || s.mask_bytes > sizes[2 * p]) return false;
      s.mask = bits;
    }
    if (s.image == 0 || !raw) continue;  // mask only, or a picture encoded on its own below
    uint8_t* planes[4] = {};
    if (!bmp_rgba_get_data(s.image, &s.size, &s.pixels, &planes[0], &planes[1], &planes[2], &planes[3])) return false;
    for (int c = 0; c < 4; ++c) s.planes[c] = planes[c];
    // Only raw pictures can be sized in advance. For PNG and TIFF the entry stays 0 and the
    // encoder's path takes its own block later.
    sizes[2 * p + 1] = s.pixels * 4;
  }
  // Not initialised: an entry may be read only where the matching size was set, which the tests on
  // the mask, the image and the raw format ensure below.
  void* blocks[2 * internal_piece_batch];
  if (!ctxlib_mempool_allocate_blocks(pool, static_cast<uint32_t>(2 * n), sizes, blocks)) return false;
  for (int32_t p = 0; p < n; ++p) {
    const source& s = sources[p];
    piece_record& o = out[p];
    if (s.mask != nullptr) {
      auto* bits = static_cast<uint8_t*>(blocks[2 * p]);
      platform_memcpy(bits, s.mask, s.mask_bytes);
      o.mask.bits = upil_buffer{sizes[2 * p], bits};
    }
    if (s.image == 0) continue;
    if (!raw) {
      // Writes straight into the piece's record, so nothing is left to do for this piece.
      if (!internal_expose_image(format, &o.image, s.image, pool)) return false;
      continue;
    }
    auto* block = static_cast<uint8_t*>(blocks[2 * p + 1]);
    if (!bmpconv_buffer_from_planes(internal_layouts[format - internal_format_raw_first], s.pixels, s.planes,
                                    sizes[2 * p + 1], block)) {
      return false;
    }
    // Width and height are those of the picture itself, not those of the piece.
    o.image = bitmap_record{s.size.width, s.size.height, upil_buffer{sizes[2 * p + 1], block}};
  }
  return true;
}

}  // namespace

// A nonzero slide selects the format the client chose for slide pictures, otherwise the one for
// ordinary pictures.
int internal_zprt_expose_image_from_bmp_rgba(manzprt_object_t manager, bitmap_record* out, bmp_rgba_object_t rgba,
                                             int slide, int32_t pool) {
  const int32_t format = slide ? manzprt_controller_get_gui_representation_bitmap_format(manager)
                               : manzprt_controller_get_gui_bitmap_format(manager);
  return internal_expose_image(format, out, rgba, pool);
}

// Copies the geometry, then the main picture, then the rollovers with their pieces. On failure the
// record may be partly filled, but the rollover count and pointer are set last, so they never
// refer to an unfinished list.
int internal_zprt_expose_xrepresentation(manzprt_object_t manager, representation_record* out,
                                         xrepresentation_object_t xr, int32_t pool) {
  xrepresentation_raw_data_t raw{};
  if (out == nullptr || !xrepresentation_get_raw_data(xr, &raw)) return 0;
  out->width = raw.width;
  out->height = raw.height;
  out->visible_x = raw.visible_x;
  out->visible_y = raw.visible_y;
  out->visible_width = raw.visible_width;
  out->visible_height = raw.visible_height;
  out->centre_x = raw.centre_x;
  out->centre_y = raw.centre_y;
  // Read once, so that the main picture and the pieces all go out in the same format.
  const int32_t format = manzprt_controller_get_gui_representation_bitmap_format(manager);
  if (!internal_expose_image(format, &out->image, raw.image, pool)) return 0;
  const int32_t count = xrepresentation_get_rollover_count(xr);
  if (count < 0) return 0;
  // The rollover fields are not written here; the record must arrive zeroed for them to read as
  // none.
  if (count == 0) return 1;
  rollover_record* rollovers = internal_pool_array<rollover_record>(pool, count);
  if (rollovers == nullptr) return 0;
  for (int32_t i = 0; i < count; ++i) {
    xrepresentation_rollover_data_t area{};
    const int32_t pieces = xrepresentation_get_piece_count(xr, i);
    if (!xrepresentation_get_rollover_data(xr, i, &area) || pieces < 0) return 0;
    rollover_record& r = rollovers[i];
    r = {area.x, area.y, area.width, area.height, pieces, internal_pool_array<piece_record>(pool, pieces)};
    // A rollover without pieces rightly has a null pointer, so null means a failed allocation only
    // when the count is positive.
    if (pieces > 0 && r.pieces == nullptr) return 0;
    for (int32_t first = 0; first < pieces; first += internal_piece_batch) {
      // The last batch takes the rest: 70 pieces go in steps of 32, 32 and 6, which keeps each
      // within the fixed arrays of the piece function.
      const int32_t n = pieces - first < internal_piece_batch ? pieces - first : internal_piece_batch;
      if (!internal_expose_pieces(format, xr, i, first, n, &r.pieces[first], pool)) return 0;
    }
  }
  out->rollover_count = count;
  out->rollovers = rollovers;
  return 1;
}

int internal_zprt_expose_button(manzprt_object_t manager, rollover_info_record* out, xbutton_object_t button,
                                int32_t pool) {
  xbutton_data_t data{};
  if (out == nullptr || !xbutton_get_data(button, &data)) return 0;
  // Set before the kind is known, so buttons that are not links carry 4000 as well.
  out->way_out_scheme = 4000;
  switch (data.kind) {
    case 101:
      // This kind has no text, so the text buffer is left as the caller prepared it.
      out->button_kind = 3001;
      return 1;
    case 102: {
      out->button_kind = 3002;
      const nlist_int32_object_t reference = nlist_int32_object_create();
      const ustring_object_t text = ustring_object_create();
      manizap_zivaron_address_data_t address{};
      address.reference = reference;
      int32_t status = 0;
      // The chain stops at the first failure, so neither temporary is used unless both were
      // created. It turns the address into a list, the list into a text and the text into bytes in
      // the pool.
      const int ok = reference != 0 && text != 0 &&
                     manizap_zivaron_address_get_data(data.address, &address, &status) &&
                     stringconv_ustring_from_nlist(text, reference) &&
                     internal_zprt_expose_ustring(manager, &out->text, text, pool);
      // The client's bytes are a copy in the pool, so both temporaries are destroyed whatever the
      // outcome.
      if (reference != 0) nlist_int32_object_destroy(reference);
      if (text != 0) ustring_object_destroy(text);
      return ok;
    }
    case 103:
      out->button_kind = 3003;
      // The kinds 301, 302 and 303 become 4001, 4002 and 4003; any other keeps 4000 and its text
      // is still handed out.
      out->way_out_scheme = data.uri_kind == 301 ? 4001 : data.uri_kind == 302 ? 4002 : data.uri_kind == 303 ? 4003 : 4000;
      return internal_zprt_expose_ustring(manager, &out->text, data.uri, pool);
    default:
      return 0;  // an action of no kind cannot be handed out
  }
}
