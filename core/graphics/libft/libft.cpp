/*
 * Binds FreeType to the runtime's heap and to a registered set of stream operations. Takeoff
 * builds one shared library on a static memory record and publishes both through globals, which
 * landing clears. FreeType's allocations come back through that record's callbacks, which try the
 * heap first and then the calling thread's reserve, if a scope is open. A face opened by name gets
 * a stream record whose callbacks lead to the stored operations, so these must be registered
 * before the first such open and kept until the last such face is closed. The plain forwards pass
 * their arguments on unchanged.
 */
#include "libft/libft.h"

#include FT_MODULE_H
#include FT_SYSTEM_H

#include "callmem/callmem.h"
#include "platform/unit.h"

// Both globals are written together as the last step of a successful takeoff, so a failed one
// leaves them null.
FT_Memory libft_memory_manager = nullptr;
FT_Library libft_raster_library = nullptr;

namespace {

// Larger requests are refused before the size is narrowed to uint32_t for callmem, so the cast
// cannot cut a size short.
constexpr long internal_max_block = 0x7FFFFFFE;

// The modules the runtime uses: the sfnt tables, TrueType and CFF outlines
// (with the glyph names CFF needs) and the anti-aliasing renderer. Others may
// be present.
constexpr const char* internal_required_modules[] = {"sfnt", "truetype", "cff", "psnames", "smooth"};

// The wrappers test `stored` before they touch a pointer, so a cleared table is never called
// through.
struct internal_io_ops {
  libft_fopen_fn open;
  libft_fclose_fn close;
  libft_fseek_fn seek;
  libft_ftell_fn tell;
  libft_fread_fn read;
  libft_fview_fn view;  // may be null
  bool stored;
};

unit_flag internal_flag;
internal_io_ops internal_io = {};

// The calling thread's reserve while a scope is open.
struct internal_reserve {
  // Null means no scope is open on this thread; the memory itself belongs to whoever called
  // libft_reserve_enter.
  uint8_t* base;
  size_t size;
  // Stays a multiple of 16 and never exceeds `size`, so `size - used` cannot wrap.
  size_t used;
  // Once set it stays set until the scope closes, even if the carved blocks are freed in the
  // meantime.
  bool carved;
};
thread_local internal_reserve internal_thread_reserve = {};

// Tells by address alone whether a block came from the reserve or the heap. It knows only the
// scope now open on this thread, which is why carved blocks must be released before the scope is
// left: afterwards they would be taken for heap blocks. A null block gives false.
bool internal_in_reserve(const void* block) {
  const internal_reserve& r = internal_thread_reserve;
  const auto* p = static_cast<const uint8_t*>(block);
  return r.base != nullptr && p >= r.base && p < r.base + r.size;
}

// `size` bytes of the open reserve, or null (no scope, or not enough left).
void* internal_carve(size_t size) {
  internal_reserve& r = internal_thread_reserve;
  // Rounds up to a multiple of 16 so that the next block keeps the alignment of the base. With a
  // reserve of 256, a request for 100 takes 112 and leaves 144; a following request for 150 needs
  // 160 and gets null.
  const size_t rounded = (size + 15) & ~size_t{15};
  // `rounded < size` catches a size so close to the top of size_t that adding 15 wrapped around.
  if (r.base == nullptr || rounded < size || rounded > r.size - r.used) return nullptr;
  void* block = r.base + r.used;
  r.used += rounded;
  r.carved = true;
  return block;
}

void* internal_memory_manager_alloc(FT_Memory, long size) {
  // Tested while still signed, because a negative long would turn into a huge size_t.
  if (size <= 0) return nullptr;
  void* block = libft_wrapper_malloc(static_cast<size_t>(size));
  return block != nullptr ? block : internal_carve(static_cast<size_t>(size));
}

void internal_memory_manager_free(FT_Memory, void* block) {
  // A carved block is simply left where it is: the reserve only moves forward, and its space is
  // not reused within the scope.
  if (!internal_in_reserve(block)) libft_wrapper_free(block);
}

// Moves a block between heap and reserve as needed. A heap block is resized by the heap if
// possible and otherwise copied into the reserve; a reserved block tries a new heap block first,
// then a new carve. When null is returned the old block is still valid and still the caller's.
void* internal_memory_manager_realloc(FT_Memory, long cur_size, long new_size, void* block) {
  if (new_size <= 0) return nullptr;
  const bool reserved = internal_in_reserve(block);
  if (!reserved) {
    // A refused heap resize keeps the old block intact, so its content can still be copied below.
    if (void* moved = libft_wrapper_realloc(block, static_cast<size_t>(new_size))) return moved;
  }
  // The heap must not be asked to resize a block it did not hand out, so a reserved one gets a
  // fresh allocation instead.
  void* fresh = reserved ? libft_wrapper_malloc(static_cast<size_t>(new_size)) : nullptr;
  if (fresh == nullptr) fresh = internal_carve(static_cast<size_t>(new_size));
  if (fresh == nullptr) return nullptr;
  if (block != nullptr && cur_size > 0) {
    // Copies the smaller of the two sizes: growing from 100 to 300 copies 100 bytes, and so does
    // shrinking from 300 to 100.
    platform_memcpy(fresh, block, static_cast<size_t>(cur_size < new_size ? cur_size : new_size));
  }
  // Freed only after the copy has read it.
  if (!reserved) libft_wrapper_free(block);
  return fresh;
}

// Has static storage, so it outlives every library that points to it. The callbacks ignore their
// FT_Memory argument, hence the null user pointer.
FT_MemoryRec_ internal_memory_record = {nullptr, internal_memory_manager_alloc, internal_memory_manager_free,
                                        internal_memory_manager_realloc};

bool internal_has_required_modules(FT_Library library) {
  for (const char* name : internal_required_modules) {
    if (FT_Get_Module(library, name) == nullptr) return false;
  }
  return true;
}

// A library on `memory` with the default modules, or null when one the runtime
// needs is missing (FT_Add_Default_Modules drops a module it cannot add).
FT_Library internal_new_library(FT_Memory memory) {
  FT_Library library = nullptr;
  if (FT_New_Library(memory, &library) != 0) return nullptr;
  FT_Add_Default_Modules(library);
  if (!internal_has_required_modules(library)) {
    // The library may already hold some modules, so it is torn down as a whole.
    FT_Done_Library(library);
    return nullptr;
  }
  return library;
}

// FreeType's read callback: a count of 0 is a seek, answered 0 on success.
unsigned long internal_stream_read(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                                   unsigned long count) {
  void* file = stream->descriptor.pointer;
  // An offset equal to the size is allowed. Beyond it the two kinds of call fail differently: a
  // seek answers nonzero, a read answers 0 bytes.
  if (offset > stream->size) return count == 0 ? 1 : 0;
  // Reads that continue where the last one ended skip the seek. This relies on stream->pos
  // matching the file's real position, so nothing else may move the file.
  if (stream->pos != offset && libft_wrapper_fseek(file, static_cast<long>(offset), 0) != 0) {
    return count == 0 ? 1 : 0;
  }
  if (count == 0) return 0;
  // With an element size of 1 the result is a byte count, which is what FreeType expects.
  return libft_wrapper_fread(buffer, 1, count, file);
}

// Called by FreeType exactly once, when the face is done or its open failed;
// the stream record is ours (FT_OPEN_STREAM) and FreeType leaves it alone after.
void internal_stream_close(FT_Stream stream) {
  // The handle lives in the record, so the file is closed before the record is freed. The
  // operations must still be stored here, or the close never reaches the file.
  libft_wrapper_fclose(stream->descriptor.pointer);
  callmem_deallocate(stream);
}

}  // namespace

int libft_unit_takeoff() {
  return internal_flag.takeoff([] {
    FT_Library library = internal_new_library(&internal_memory_record);
    if (library == nullptr) return false;
    FT_Int major = 0, minor = 0, patch = 0;
    FT_Library_Version(library, &major, &minor, &patch);
    // The linked library can differ from the headers compiled against, so its own reported version
    // is checked before anything is published.
    if (!libft_version_is_compatible(major, minor, patch)) {
      FT_Done_Library(library);
      return false;
    }
    libft_memory_manager = &internal_memory_record;
    libft_raster_library = library;
    return true;
  });
}

void libft_unit_landing() {
  internal_flag.landing([] {
    // Goes first, since the library is still reached through the global cleared next.
    FT_Done_Library(libft_raster_library);
    libft_raster_library = nullptr;
    libft_memory_manager = nullptr;
  });
}

int libft_unit_is_cruising() { return internal_flag.is_cruising(); }

// A newer minor is accepted whatever its patch. If the headers had minor 5 and patch 3, minor 6
// patch 0 would pass, minor 5 patch 2 would fail, and a different major would fail either way.
int libft_version_is_compatible(FT_Int major, FT_Int minor, FT_Int patch) {
  if (major != FREETYPE_MAJOR) return 0;
  if (minor != FREETYPE_MINOR) return minor > FREETYPE_MINOR ? 1 : 0;
  return patch >= FREETYPE_PATCH ? 1 : 0;
}

// --- forwards -----------------------------------------------------------------

FT_Error libft_FT_Init_FreeType(FT_Library* alibrary) {
  if (alibrary == nullptr) return FT_Err_Invalid_Argument;
  *alibrary = nullptr;
  // The null record doubles as the sign that the unit is down.
  if (libft_memory_manager == nullptr) return FT_Err_Invalid_Library_Handle;
  *alibrary = internal_new_library(libft_memory_manager);
  return *alibrary == nullptr ? FT_Err_Out_Of_Memory : FT_Err_Ok;
}

// FT_Done_FreeType would also free the memory record, which is not FreeType's.
FT_Error libft_FT_Done_FreeType(FT_Library library) { return FT_Done_Library(library); }

// Until FT_Open_Face is called, each failing exit here must close the file itself; after that,
// internal_stream_close does it.
FT_Error libft_FT_New_Face(FT_Library library, const char* pathname, FT_Long face_index, FT_Face* aface) {
  if (aface == nullptr) return FT_Err_Invalid_Argument;
  *aface = nullptr;
  if (library == nullptr) return FT_Err_Invalid_Library_Handle;
  if (pathname == nullptr) return FT_Err_Invalid_Argument;
  void* file = libft_wrapper_fopen(pathname, "rb");
  if (file == nullptr) return FT_Err_Cannot_Open_Resource;
  long size = -1;
  // A failed seek leaves the size at -1, which the next test rejects.
  if (libft_wrapper_fseek(file, 0, 2) == 0) size = libft_wrapper_ftell(file);
  // The rewind matters: the zeroed record starts with pos 0, so internal_stream_read would skip
  // the seek for a first read at offset 0 and read from the end.
  if (size <= 0 || libft_wrapper_fseek(file, 0, 0) != 0) {
    libft_wrapper_fclose(file);
    return FT_Err_Cannot_Open_Stream;
  }
  auto* stream = callmem_allocate_array<FT_StreamRec>(1);
  if (stream == nullptr) {
    libft_wrapper_fclose(file);
    return FT_Err_Out_Of_Memory;
  }
  callmem_set(stream, 0, sizeof(FT_StreamRec));
  stream->size = static_cast<unsigned long>(size);
  stream->descriptor.pointer = file;
  size_t held = 0;
  const uint8_t* bytes = libft_wrapper_fview(file, &held);
  // A view whose length differs from the measured size is ignored, and the stream is read
  // normally.
  if (bytes != nullptr && held == static_cast<size_t>(size)) {
    // Without a read function FreeType takes its frames straight from the
    // bytes, as it does for the font files it maps itself.
    stream->base = const_cast<unsigned char*>(bytes);
    stream->read = nullptr;
  } else {
    stream->read = internal_stream_read;
  }
  // Set for the in-memory case too: the file stays open as long as the face, which keeps the
  // viewed bytes valid.
  stream->close = internal_stream_close;
  FT_Open_Args args = {};
  args.flags = FT_OPEN_STREAM;
  args.stream = stream;
  // From here FreeType owns the stream: it calls close on failure or with the face.
  return FT_Open_Face(library, &args, face_index, aface);
}

FT_Error libft_FT_Done_Face(FT_Face face) { return FT_Done_Face(face); }

FT_Error libft_FT_New_Memory_Face(FT_Library library, const FT_Byte* file_base, FT_Long file_size,
                                  FT_Long face_index, FT_Face* aface) {
  return FT_New_Memory_Face(library, file_base, file_size, face_index, aface);
}

FT_Error libft_FT_Open_Face(FT_Library library, const FT_Open_Args* args, FT_Long face_index, FT_Face* aface) {
  return FT_Open_Face(library, args, face_index, aface);
}

FT_Error libft_FT_Set_Char_Size(FT_Face face, FT_F26Dot6 char_width, FT_F26Dot6 char_height, FT_UInt horz_resolution,
                                FT_UInt vert_resolution) {
  return FT_Set_Char_Size(face, char_width, char_height, horz_resolution, vert_resolution);
}

FT_Error libft_FT_Set_Pixel_Sizes(FT_Face face, FT_UInt pixel_width, FT_UInt pixel_height) {
  return FT_Set_Pixel_Sizes(face, pixel_width, pixel_height);
}

void libft_FT_Set_Transform(FT_Face face, FT_Matrix* matrix, FT_Vector* delta) {
  FT_Set_Transform(face, matrix, delta);
}

FT_UInt libft_FT_Get_Char_Index(FT_Face face, FT_ULong charcode) { return FT_Get_Char_Index(face, charcode); }

FT_ULong libft_FT_Get_First_Char(FT_Face face, FT_UInt* agindex) { return FT_Get_First_Char(face, agindex); }

FT_ULong libft_FT_Get_Next_Char(FT_Face face, FT_ULong char_code, FT_UInt* agindex) {
  return FT_Get_Next_Char(face, char_code, agindex);
}

FT_Error libft_FT_Load_Glyph(FT_Face face, FT_UInt glyph_index, FT_Int32 load_flags) {
  return FT_Load_Glyph(face, glyph_index, load_flags);
}

FT_Error libft_FT_Render_Glyph(FT_GlyphSlot slot, FT_Render_Mode render_mode) {
  return FT_Render_Glyph(slot, render_mode);
}

FT_Error libft_FT_Load_Sfnt_Table(FT_Face face, FT_ULong tag, FT_Long offset, FT_Byte* buffer, FT_ULong* length) {
  return FT_Load_Sfnt_Table(face, tag, offset, buffer, length);
}

void libft_FT_Matrix_Multiply(const FT_Matrix* a, FT_Matrix* b) { FT_Matrix_Multiply(a, b); }

FT_Long libft_FT_MulFix(FT_Long a, FT_Long b) { return FT_MulFix(a, b); }

TT_OS2* FT_private_digttos2(FT_Face face) {
  if (face == nullptr) return nullptr;
  // The table belongs to the face, so the pointer must not be freed or used after the face is
  // done.
  return static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
}

TT_OS2* libft_FT_private_digttos2(FT_Face face) { return FT_private_digttos2(face); }

FT_Error libft_FT_Outline_New(FT_Library library, FT_UInt num_points, FT_Int num_contours, FT_Outline* anoutline) {
  return FT_Outline_New(library, num_points, num_contours, anoutline);
}

FT_Error libft_FT_Outline_Done(FT_Library library, FT_Outline* outline) { return FT_Outline_Done(library, outline); }

FT_Error libft_FT_Outline_Embolden(FT_Outline* outline, FT_Pos strength) {
  return FT_Outline_Embolden(outline, strength);
}

void libft_FT_Outline_Transform(const FT_Outline* outline, const FT_Matrix* matrix) {
  FT_Outline_Transform(outline, matrix);
}

void libft_FT_Outline_Translate(const FT_Outline* outline, FT_Pos x_offset, FT_Pos y_offset) {
  FT_Outline_Translate(outline, x_offset, y_offset);
}

FT_Error libft_FT_Outline_Decompose(FT_Outline* outline, const FT_Outline_Funcs* func_interface, void* user) {
  return FT_Outline_Decompose(outline, func_interface, user);
}

FT_StrokerBorder libft_FT_Outline_GetInsideBorder(FT_Outline* outline) { return FT_Outline_GetInsideBorder(outline); }

FT_StrokerBorder libft_FT_Outline_GetOutsideBorder(FT_Outline* outline) {
  return FT_Outline_GetOutsideBorder(outline);
}

// The const covers only the FT_Bitmap record; the pixels it points to are written.
FT_Error libft_FT_Outline_Get_Bitmap(FT_Library library, FT_Outline* outline, const FT_Bitmap* abitmap) {
  return FT_Outline_Get_Bitmap(library, outline, abitmap);
}

FT_Error libft_FT_Outline_Render(FT_Library library, FT_Outline* outline, FT_Raster_Params* params) {
  return FT_Outline_Render(library, outline, params);
}

FT_Error libft_FT_Stroker_New(FT_Library library, FT_Stroker* astroker) { return FT_Stroker_New(library, astroker); }

void libft_FT_Stroker_Set(FT_Stroker stroker, FT_Fixed radius, FT_Stroker_LineCap line_cap,
                          FT_Stroker_LineJoin line_join, FT_Fixed miter_limit) {
  FT_Stroker_Set(stroker, radius, line_cap, line_join, miter_limit);
}

void libft_FT_Stroker_Rewind(FT_Stroker stroker) { FT_Stroker_Rewind(stroker); }

FT_Error libft_FT_Stroker_ParseOutline(FT_Stroker stroker, FT_Outline* outline, FT_Bool opened) {
  return FT_Stroker_ParseOutline(stroker, outline, opened);
}

FT_Error libft_FT_Stroker_BeginSubPath(FT_Stroker stroker, FT_Vector* to, FT_Bool open) {
  return FT_Stroker_BeginSubPath(stroker, to, open);
}

FT_Error libft_FT_Stroker_EndSubPath(FT_Stroker stroker) { return FT_Stroker_EndSubPath(stroker); }

FT_Error libft_FT_Stroker_LineTo(FT_Stroker stroker, FT_Vector* to) { return FT_Stroker_LineTo(stroker, to); }

FT_Error libft_FT_Stroker_ConicTo(FT_Stroker stroker, FT_Vector* control, FT_Vector* to) {
  return FT_Stroker_ConicTo(stroker, control, to);
}

FT_Error libft_FT_Stroker_CubicTo(FT_Stroker stroker, FT_Vector* control1, FT_Vector* control2, FT_Vector* to) {
  return FT_Stroker_CubicTo(stroker, control1, control2, to);
}

FT_Error libft_FT_Stroker_GetBorderCounts(FT_Stroker stroker, FT_StrokerBorder border, FT_UInt* anum_points,
                                          FT_UInt* anum_contours) {
  return FT_Stroker_GetBorderCounts(stroker, border, anum_points, anum_contours);
}

// Appends to the outline, which must already have room for the counts reported by
// libft_FT_Stroker_GetBorderCounts.
void libft_FT_Stroker_ExportBorder(FT_Stroker stroker, FT_StrokerBorder border, FT_Outline* outline) {
  FT_Stroker_ExportBorder(stroker, border, outline);
}

FT_Error libft_FT_Stroker_GetCounts(FT_Stroker stroker, FT_UInt* anum_points, FT_UInt* anum_contours) {
  return FT_Stroker_GetCounts(stroker, anum_points, anum_contours);
}

void libft_FT_Stroker_Export(FT_Stroker stroker, FT_Outline* outline) { FT_Stroker_Export(stroker, outline); }

void libft_FT_Stroker_Done(FT_Stroker stroker) { FT_Stroker_Done(stroker); }

// --- stream operations ----------------------------------------------------------

int libft_initialize_io(libft_fopen_fn open, libft_fclose_fn close, libft_fseek_fn seek, libft_ftell_fn tell,
                        libft_fread_fn read, libft_fview_fn view) {
  return libft_wrapper_initialize_io(open, close, seek, tell, read, view);
}

int libft_finalize_io() { return libft_wrapper_finalize_io(); }

int libft_wrapper_initialize_io(libft_fopen_fn open, libft_fclose_fn close, libft_fseek_fn seek,
                                libft_ftell_fn tell, libft_fread_fn read, libft_fview_fn view) {
  if (open == nullptr || close == nullptr || seek == nullptr || tell == nullptr || read == nullptr) return 0;
  // A second set is refused rather than swapped in, since open streams hold handles made by the
  // first.
  if (internal_io.stored) return 0;
  internal_io = {open, close, seek, tell, read, view, true};
  return 1;
}

int libft_wrapper_finalize_io() {
  if (!internal_io.stored) return 0;
  // Clears `stored` along with the pointers, so the wrappers go back to their failure results.
  internal_io = {};
  return 1;
}

void* libft_wrapper_fopen(const char* name, const char* mode) {
  return internal_io.stored ? internal_io.open(name, mode) : nullptr;
}

int libft_wrapper_fclose(void* stream) { return internal_io.stored ? internal_io.close(stream) : -1; }

int libft_wrapper_fseek(void* stream, long offset, int whence) {
  return internal_io.stored ? internal_io.seek(stream, offset, whence) : -1;
}

// libft_FT_New_Face treats the -1 as an unusable stream through its `size <= 0` test.
long libft_wrapper_ftell(void* stream) { return internal_io.stored ? internal_io.tell(stream) : -1; }

size_t libft_wrapper_fread(void* buffer, size_t size, size_t count, void* stream) {
  return internal_io.stored ? internal_io.read(buffer, size, count, stream) : 0;
}

const uint8_t* libft_wrapper_fview(void* stream, size_t* size) {
  // On the null path `*size` is not written, so the caller has to initialise it.
  return internal_io.stored && internal_io.view != nullptr ? internal_io.view(stream, size) : nullptr;
}

// --- memory ---------------------------------------------------------------------

void* libft_wrapper_malloc(size_t size) {
  if (size == 0 || size > static_cast<size_t>(internal_max_block)) return nullptr;
  return callmem_allocate(1, static_cast<uint32_t>(size));
}

void* libft_wrapper_realloc(void* block, size_t size) {
  if (size == 0 || size > static_cast<size_t>(internal_max_block)) return nullptr;
  return callmem_reallocate(block, 1, static_cast<uint32_t>(size));
}

void libft_wrapper_free(void* block) { callmem_deallocate(block); }

int libft_reserve_enter(void* block, uint32_t size) {
  // Opening a second scope would make blocks of the first look like heap blocks when freed, so it
  // is refused. Only sizes are rounded when carving, so the alignment of `block` itself carries
  // over to each carved block.
  if (block == nullptr || size < 256 || internal_thread_reserve.base != nullptr) return 0;
  internal_thread_reserve = {static_cast<uint8_t*>(block), size, 0, false};
  return 1;
}

// Lets the caller learn of a carve while the scope is still open, in time to release the affected
// objects.
int libft_reserve_carved() { return internal_thread_reserve.carved ? 1 : 0; }

int libft_reserve_leave() {
  // Read before the reset below wipes it.
  const bool carved = internal_thread_reserve.carved;
  internal_thread_reserve = {};
  return carved ? 1 : 0;
}
