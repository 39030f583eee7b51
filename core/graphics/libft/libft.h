// The facade between the runtime and the font library FreeType, and the glue
// that binds FreeType to the runtime: its memory comes from the runtime heap
// and it reads font files through five stream operations registered at run
// time (the font-pack windows), so a face is opened by a name that FreeType
// never resolves itself.
//
// Every library instance the runtime makes goes through
// libft_FT_Init_FreeType, whose memory record is libft_memory_manager. The
// records below are written at takeoff and landing only and read in between.
// Threads may share a library instance when its faces are opened and closed
// under one lock, each face used by one thread at a time (FreeType's rule).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H
#include FT_TRUETYPE_TABLES_H

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

ZPRT_UNIT_DECLARE(libft);

// The five stream operations, with the shapes and results of fopen, fclose,
// fseek (whence 0 set, 1 current, 2 end), ftell and fread; a stream is opaque.
using libft_fopen_fn = void* (*)(const char* name, const char* mode);
using libft_fclose_fn = int (*)(void* stream);
using libft_fseek_fn = int (*)(void* stream, long offset, int whence);
using libft_ftell_fn = long (*)(void* stream);
using libft_fread_fn = size_t (*)(void* buffer, size_t size, size_t count, void* stream);
// An optional sixth operation: the stream's whole content in memory, valid and
// unchanged until the stream is closed, with its byte count in *size; null
// when the stream has to be read through the read operation.
using libft_fview_fn = const uint8_t* (*)(void* stream, size_t* size);

// FreeType's memory record on the runtime heap (user data null). Set at
// takeoff, null otherwise.
extern FT_Memory libft_memory_manager;

// A library instance made at takeoff for the stroker and the anti-aliasing
// rasteriser (FT_Stroker_New, FT_Outline_Render, FT_Outline_Get_Bitmap), which
// use only its memory record and its renderer and keep no per-call state in
// it, so any thread may pass it. Opens no faces. Null while the unit is down.
extern FT_Library libft_raster_library;

// 1 when a linked FreeType of version major.minor.patch can serve code
// compiled against this build's headers: the same major version, and minor
// and patch not older. Takeoff asks it about FT_Library_Version.
int libft_version_is_compatible(FT_Int major, FT_Int minor, FT_Int patch);

// --- forwards -----------------------------------------------------------------
// Each takes and returns what the FreeType function of the same name does,
// except where its comment says otherwise.

// A new library instance with FreeType's default modules, its memory on the
// runtime heap; FREETYPE_PROPERTIES is not read. Fails (Invalid_Library_Handle)
// while the unit is down and (Out_Of_Memory) when a module the runtime needs
// could not be added. Release it with libft_FT_Done_FreeType only.
FT_Error libft_FT_Init_FreeType(FT_Library* alibrary);
FT_Error libft_FT_Done_FreeType(FT_Library library);

// Opens face `face_index` of the font named `pathname` through the stored
// stream operations: open with mode "rb" (none stored, or null: Cannot_Open_
// Resource), size from a seek to the end and tell (0 or less: Cannot_Open_
// Stream), back to 0. When the view operation shows the whole stream in
// memory, FreeType reads those bytes in place; otherwise it reads through the
// read operation. The stream is closed with the face, or at once when the
// open fails. *aface is null on failure.
FT_Error libft_FT_New_Face(FT_Library library, const char* pathname, FT_Long face_index, FT_Face* aface);
FT_Error libft_FT_Done_Face(FT_Face face);
FT_Error libft_FT_New_Memory_Face(FT_Library library, const FT_Byte* file_base, FT_Long file_size,
                                  FT_Long face_index, FT_Face* aface);
FT_Error libft_FT_Open_Face(FT_Library library, const FT_Open_Args* args, FT_Long face_index, FT_Face* aface);
FT_Error libft_FT_Set_Char_Size(FT_Face face, FT_F26Dot6 char_width, FT_F26Dot6 char_height, FT_UInt horz_resolution,
                                FT_UInt vert_resolution);
FT_Error libft_FT_Set_Pixel_Sizes(FT_Face face, FT_UInt pixel_width, FT_UInt pixel_height);
void libft_FT_Set_Transform(FT_Face face, FT_Matrix* matrix, FT_Vector* delta);
FT_UInt libft_FT_Get_Char_Index(FT_Face face, FT_ULong charcode);
FT_ULong libft_FT_Get_First_Char(FT_Face face, FT_UInt* agindex);
FT_ULong libft_FT_Get_Next_Char(FT_Face face, FT_ULong char_code, FT_UInt* agindex);
FT_Error libft_FT_Load_Glyph(FT_Face face, FT_UInt glyph_index, FT_Int32 load_flags);
FT_Error libft_FT_Render_Glyph(FT_GlyphSlot slot, FT_Render_Mode render_mode);
FT_Error libft_FT_Load_Sfnt_Table(FT_Face face, FT_ULong tag, FT_Long offset, FT_Byte* buffer, FT_ULong* length);
void libft_FT_Matrix_Multiply(const FT_Matrix* a, FT_Matrix* b);
FT_Long libft_FT_MulFix(FT_Long a, FT_Long b);

// The face's OS/2 table as FreeType holds it in the face; null for a null face
// or a face without one. Stands in for a version field of 0xFFFF: callers treat
// null and that version alike. libft_FT_private_digttos2 forwards to it.
TT_OS2* FT_private_digttos2(FT_Face face);
TT_OS2* libft_FT_private_digttos2(FT_Face face);

FT_Error libft_FT_Outline_New(FT_Library library, FT_UInt num_points, FT_Int num_contours, FT_Outline* anoutline);
FT_Error libft_FT_Outline_Done(FT_Library library, FT_Outline* outline);
FT_Error libft_FT_Outline_Embolden(FT_Outline* outline, FT_Pos strength);
void libft_FT_Outline_Transform(const FT_Outline* outline, const FT_Matrix* matrix);
void libft_FT_Outline_Translate(const FT_Outline* outline, FT_Pos x_offset, FT_Pos y_offset);
FT_Error libft_FT_Outline_Decompose(FT_Outline* outline, const FT_Outline_Funcs* func_interface, void* user);
FT_StrokerBorder libft_FT_Outline_GetInsideBorder(FT_Outline* outline);
FT_StrokerBorder libft_FT_Outline_GetOutsideBorder(FT_Outline* outline);
FT_Error libft_FT_Outline_Get_Bitmap(FT_Library library, FT_Outline* outline, const FT_Bitmap* abitmap);
FT_Error libft_FT_Outline_Render(FT_Library library, FT_Outline* outline, FT_Raster_Params* params);

FT_Error libft_FT_Stroker_New(FT_Library library, FT_Stroker* astroker);
void libft_FT_Stroker_Set(FT_Stroker stroker, FT_Fixed radius, FT_Stroker_LineCap line_cap,
                          FT_Stroker_LineJoin line_join, FT_Fixed miter_limit);
void libft_FT_Stroker_Rewind(FT_Stroker stroker);
FT_Error libft_FT_Stroker_ParseOutline(FT_Stroker stroker, FT_Outline* outline, FT_Bool opened);
FT_Error libft_FT_Stroker_BeginSubPath(FT_Stroker stroker, FT_Vector* to, FT_Bool open);
FT_Error libft_FT_Stroker_EndSubPath(FT_Stroker stroker);
FT_Error libft_FT_Stroker_LineTo(FT_Stroker stroker, FT_Vector* to);
FT_Error libft_FT_Stroker_ConicTo(FT_Stroker stroker, FT_Vector* control, FT_Vector* to);
FT_Error libft_FT_Stroker_CubicTo(FT_Stroker stroker, FT_Vector* control1, FT_Vector* control2, FT_Vector* to);
FT_Error libft_FT_Stroker_GetBorderCounts(FT_Stroker stroker, FT_StrokerBorder border, FT_UInt* anum_points,
                                          FT_UInt* anum_contours);
void libft_FT_Stroker_ExportBorder(FT_Stroker stroker, FT_StrokerBorder border, FT_Outline* outline);
FT_Error libft_FT_Stroker_GetCounts(FT_Stroker stroker, FT_UInt* anum_points, FT_UInt* anum_contours);
void libft_FT_Stroker_Export(FT_Stroker stroker, FT_Outline* outline);
void libft_FT_Stroker_Done(FT_Stroker stroker);

// --- stream operations ----------------------------------------------------------

// Forward to libft_wrapper_initialize_io and libft_wrapper_finalize_io.
int libft_initialize_io(libft_fopen_fn open, libft_fclose_fn close, libft_fseek_fn seek, libft_ftell_fn tell,
                        libft_fread_fn read, libft_fview_fn view = nullptr);
int libft_finalize_io();

// Stores the five operations every later face open reads through, and the
// optional view (may be null). 1, or 0 (nothing changed) when any of the five
// is null or operations are already stored. Call before any thread opens a
// face.
int libft_wrapper_initialize_io(libft_fopen_fn open, libft_fclose_fn close, libft_fseek_fn seek,
                                libft_ftell_fn tell, libft_fread_fn read, libft_fview_fn view = nullptr);
// Forgets the stored operations: 1, or 0 when none were stored. Call after
// every face opened through them is closed.
int libft_wrapper_finalize_io();

// Call the stored operation; without stored operations they return null, -1,
// -1, -1 and 0.
void* libft_wrapper_fopen(const char* name, const char* mode);
int libft_wrapper_fclose(void* stream);
int libft_wrapper_fseek(void* stream, long offset, int whence);
long libft_wrapper_ftell(void* stream);
size_t libft_wrapper_fread(void* buffer, size_t size, size_t count, void* stream);
// Calls the stored view; null without stored operations or without a view.
const uint8_t* libft_wrapper_fview(void* stream, size_t* size);

// --- memory ---------------------------------------------------------------------
// FreeType's allocations on the runtime heap: a block of `size` bytes (null for
// 0, more than 0x7FFFFFFE, or exhaustion), resized (null with the block kept on
// failure; a null block allocates), and freed (null ignored).
void* libft_wrapper_malloc(size_t size);
void* libft_wrapper_realloc(void* block, size_t size);
void libft_wrapper_free(void* block);

// FreeType's glyph loads do not all survive an allocation failing part-way (a
// CFF load goes on to write through an array it could not make). Between
// enter and leave, on the calling thread, an allocation the heap refuses is
// carved from `block` (`size` bytes, 16-aligned, the caller's) instead, and
// blocks carved there are never given back to the heap. When anything was
// carved, the caller must release, before leaving, every FreeType object the
// calls in between worked on (for a glyph load: the face), and treat those
// calls as failed. Enter refuses (0) a null or tiny block or a scope already
// open on the thread.
int libft_reserve_enter(void* block, uint32_t size);
// 1 when the open scope has carved anything from its reserve, else 0.
int libft_reserve_carved();
// Closes the thread's scope; 1 when anything was carved from its reserve.
int libft_reserve_leave();
