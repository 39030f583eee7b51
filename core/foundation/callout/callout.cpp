/*
 * Turns strings, numbers and pointers into printable trace pieces and hands them to internal_emit,
 * which drops them. Numbers are first written into a stack buffer by a callstr formatter, then
 * take the same path as strings: internal_piece escapes the text through callout_format_piece and
 * passes on the result with its end-of-line flag. No state is kept between calls.
 */
#include "callout/callout.h"

#include "callstr/callstr.h"
#include "platform/unit.h"

ZPRT_DEFINE_FLAG_ONLY_UNIT(callout)

namespace {

// Indexed by a 4-bit value when a byte is escaped.
constexpr char internal_hex[] = "0123456789ABCDEF";

// Where a formatted piece would go. This build has no sink: the piece is
// dropped here, and nothing of the trace is observable outside.
void internal_emit(const char* area, uint32_t length, int end_of_line) {
  (void)area;
  (void)length;
  (void)end_of_line;
}

void internal_piece(const char* text, int raw, int end_of_line) {
  char area[callout_area_size];
  const uint32_t length = callout_format_piece(text, raw, area);
  // A null or empty text gives length 0 and is not passed on, and its end-of-line flag is lost
  // with it.
  if (length > 0) internal_emit(area, length, end_of_line);
}

// Formats a number with its callstr formatter into a stack buffer of the
// given size, then traces it as a piece.
template <uint32_t Size, class Value, class Format>
void internal_number(Value value, Format format, int end_of_line) {
  // The sizes given below leave room for the longest decimal value and its NUL: -32768 takes 7
  // bytes of 8, -2147483648 takes 12 of 16, and the lowest int64 takes 21 of 32. When the
  // formatter returns null, nothing is traced.
  char buffer[Size];
  if (format(value, buffer, Size, nullptr) != nullptr) internal_piece(buffer, 0, end_of_line);
}

}  // namespace

// Reads at most callout_piece_max bytes and cuts off the rest. One byte can become five
// characters, so area must hold 5 × callout_piece_max; no NUL is added, and the returned length
// marks the end.
uint32_t callout_format_piece(const char* text, int raw, char* area) {
  if (text == nullptr || area == nullptr) return 0;
  uint32_t out = 0;
  for (uint32_t i = 0; i < callout_piece_max && text[i] != '\0'; ++i) {
    // Made unsigned first: a byte above 0x7F may be negative as a char, and the shift below would
    // then index outside the hex table.
    const uint8_t b = static_cast<uint8_t>(text[i]);
    // A nonzero raw escapes more, not less: tab and newline are kept only when it is 0.
    const bool kept = (b >= 0x20 && b <= 0x7E) || (!raw && (b == 0x09 || b == 0x0A));
    if (kept) {
      area[out++] = static_cast<char>(b);
    } else {
      // Writes the byte as 'xHH' with the quotes: 0x1B becomes 'x1B'. A UTF-8 character is escaped
      // byte by byte, so C3 A9 becomes 'xC3''xA9'.
      area[out++] = '\'';
      area[out++] = 'x';
      area[out++] = internal_hex[b >> 4];
      area[out++] = internal_hex[b & 15];
      area[out++] = '\'';
    }
  }
  return out;
}

void callout_string(const char* text, int end_of_line) { internal_piece(text, 0, end_of_line); }
void callout_string_raw(const char* text) { internal_piece(text, 1, 0); }

void callout_int16(int16_t value, int end_of_line) { internal_number<8>(value, callstr_format_int16, end_of_line); }
void callout_uint16(uint16_t value, int end_of_line) {
  internal_number<8>(value, callstr_format_uint16, end_of_line);
}
void callout_int32(int32_t value, int end_of_line) { internal_number<16>(value, callstr_format_int32, end_of_line); }
void callout_uint32(uint32_t value, int end_of_line) {
  internal_number<16>(value, callstr_format_uint32, end_of_line);
}
void callout_int64(int64_t value, int end_of_line) { internal_number<32>(value, callstr_format_int64, end_of_line); }
void callout_uint64(uint64_t value, int end_of_line) {
  internal_number<32>(value, callstr_format_uint64, end_of_line);
}
void callout_size(uint64_t value, int end_of_line) { internal_number<32>(value, callstr_format_size, end_of_line); }
void callout_pvoid(void* value, int end_of_line) { internal_number<32>(value, callstr_format_pvoid, end_of_line); }
void callout_cpvoid(const void* value, int end_of_line) {
  internal_number<32>(value, callstr_format_cpvoid, end_of_line);
}
void callout_bool(int value, int end_of_line) { internal_number<8>(value, callstr_format_bool, end_of_line); }
void callout_float(float value, int end_of_line) { internal_number<64>(value, callstr_format_float, end_of_line); }
void callout_double(double value, int end_of_line) {
  internal_number<64>(value, callstr_format_double_approx, end_of_line);
}

void callout_char(char, int) {}
void callout_byte(uint8_t, int) {}
void callout_quote() {}
void callout_space() {}
void callout_eol() {}
void callout_sequence_enter() {}
void callout_sequence_leave() {}

void callout_critical_error(const char* module, const char* function, const char* message) {
  // Checked before the first piece, so a null argument cannot leave half a line behind.
  if (module == nullptr || function == nullptr || message == nullptr) return;
  internal_piece("[ERROR in ", 0, 0);
  // Sent as separate pieces, so the length limit applies to each one and a long module name does
  // not shorten the message. Only the last piece ends the line.
  internal_piece(module, 0, 0);
  internal_piece("::", 0, 0);
  internal_piece(function, 0, 0);
  internal_piece("()] ", 0, 0);
  internal_piece(message, 0, 1);
}
