/*
 * Each object is turned into printable text and handed to callout_string as one piece. Unicode and
 * byte strings go through internal_log, which measures, allocates, saves and traces in that order.
 * A stream is first copied into a temporary byte string, and a date-time is formatted in a stack
 * buffer. String and date failures trace a bracketed text instead, while a failed stream copy
 * shows only in the return value.
 */
#include "calloutext/calloutext.h"

#include "callmem/callmem.h"
#include "callout/callout.h"
#include "platform/unit.h"

ZPRT_DEFINE_FLAG_ONLY_UNIT(calloutext)

namespace {

constexpr char internal_input_error[] = "[calloutext: input error]";
constexpr char internal_memory_error[] = "[calloutext: memory error]";
constexpr char internal_process_error[] = "[calloutext: process error]";

constexpr const char* internal_months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The object log output: asks for the size of the log form, has the object
// write it into one heap block, and traces it when it came out whole.
// `size` gives -1 for a bad handle; `save` writes up to n bytes and the count.
template <class Size, class Save>
void internal_log(Size size, Save save, int end_of_line) {
  const int32_t wanted = size();
  if (wanted == 0) {
    // An empty object has no piece that could carry the flag, so the line end is sent by itself.
    if (end_of_line) callout_eol();
    return;
  }
  if (wanted < 0) {
    callout_string(internal_input_error, end_of_line);
    return;
  }
  // The measured size leaves out the terminator: a log form of 6 characters gets a block of 7
  // bytes. Casting before the addition keeps the largest int32_t size from overflowing.
  callmem_ptr<char> block(static_cast<char*>(callmem_allocate(static_cast<uint32_t>(wanted) + 1, 1)));
  if (block == nullptr) {
    callout_string(internal_memory_error, end_of_line);
    return;
  }
  uint32_t count = 0;
  // A count that differs from the measured size counts as a failure too, so a partial text is
  // never traced as if it were whole.
  if (!save(static_cast<uint32_t>(wanted), block.get(), &count) || count != static_cast<uint32_t>(wanted)) {
    callout_string(internal_process_error, end_of_line);
    return;
  }
  block.get()[count] = '\0';
  callout_string(block.get(), end_of_line);
}

void internal_mstring_log(mstring_object_t string, int text, int end_of_line) {
  // Both calls must get the same `text` value, since the two forms differ in length: byte 0x41
  // takes two characters as digits but one as text.
  internal_log([&] { return mstring_ascii_log_buffer_size(string, text); },
               [&](uint32_t n, char* buffer, uint32_t* count) {
                 return mstring_ascii_log_save_to_buffer(n, buffer, string, text, count);
               },
               end_of_line);
}

// Two (or, for the year, four) digits of a value, as the last digits of the
// value plus 100 (10000).
void internal_put_fixed(char* out, uint32_t* o, uint32_t value, uint32_t digits) {
  // The added 100 or 10000 does not alter the digits taken below. A value of 7 becomes 107, which
  // gives '7' and then '0', stored from the back as "07".
  uint32_t v = value + (digits == 4 ? 10000 : 100);
  char tmp[5];
  for (uint32_t i = 0; i < digits; ++i) {
    tmp[digits - 1 - i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  for (uint32_t i = 0; i < digits; ++i) out[(*o)++] = tmp[i];
}

void internal_put(char* out, uint32_t* o, const char* text) {
  while (*text != '\0') out[(*o)++] = *text++;
}

}  // namespace

void calloutext_ustring(ustring_object_t string, int end_of_line) {
  internal_log([&] { return ustring_ascii_log_buffer_size(string); },
               [&](uint32_t n, char* buffer, uint32_t* count) {
                 return ustring_ascii_log_save_to_buffer(n, buffer, string, count);
               },
               end_of_line);
}

void calloutext_mstring_bit_str(mstring_object_t string, int end_of_line) {
  // With two digits per byte and a piece limit of 1,024, only the first 512 bytes of the string
  // pass callout_string.
  internal_mstring_log(string, 0, end_of_line);
}

void calloutext_mstring_ascii_text(mstring_object_t string, int end_of_line) {
  internal_mstring_log(string, 1, end_of_line);
}

void calloutext_mstring_hex_str(mstring_object_t string, int end_of_line) {
  if (!mstring_is_hex_str(string)) {
    callout_string(internal_input_error, end_of_line);
    return;
  }
  // The digits are ASCII already, so the text form shows them unchanged; form 0 would spell the
  // digit '4' as 34.
  internal_mstring_log(string, 1, end_of_line);
}

int calloutext_mstream_ascii_text(mstream_object_t stream, int end_of_line) {
  if (!mstream_object_is(stream)) return 0;
  const mstring_object_t copy = mstring_object_create();
  if (copy == 0) return 0;
  // The copy takes the whole content whatever the position, which it leaves
  // alone.
  const int copied = mstream_save_to_mstring(copy, 0, stream);
  // The result tells only whether the copy worked: an error text traced by this call still returns
  // 1.
  if (copied) internal_mstring_log(copy, 1, end_of_line);
  mstring_object_destroy(copy);
  return copied;
}

int calloutext_format_datetime(const calltime_datetime_t* datetime, int utc, char* buffer, uint32_t size,
                               uint32_t* length) {
  // The longest text is 20 characters of date and time plus " (Local)", 28 in all and 29 with the
  // terminator, so the writes below need no bounds checks. Validity is tested first because month
  // - 1 indexes the name table.
  if (datetime == nullptr || buffer == nullptr || size < 32 || !calltime_datetime_is_valid(datetime)) return 0;
  uint32_t o = 0;
  internal_put_fixed(buffer, &o, datetime->day, 2);
  buffer[o++] = '-';
  internal_put(buffer, &o, internal_months[datetime->month - 1]);
  buffer[o++] = '-';
  internal_put_fixed(buffer, &o, datetime->year, 4);
  buffer[o++] = ' ';
  internal_put_fixed(buffer, &o, datetime->hour, 2);
  buffer[o++] = ':';
  internal_put_fixed(buffer, &o, datetime->minute, 2);
  buffer[o++] = ':';
  internal_put_fixed(buffer, &o, datetime->second, 2);
  internal_put(buffer, &o, utc ? " (UTC)" : " (Local)");
  buffer[o] = '\0';
  if (length != nullptr) *length = o;
  return 1;
}

void calloutext_datetime(const calltime_datetime_t* datetime, int utc, int end_of_line) {
  char text[32];
  // The buffer and its size always pass here, so a 0 can only mean a null or invalid record.
  if (!calloutext_format_datetime(datetime, utc, text, sizeof text, nullptr)) {
    callout_string(internal_input_error, end_of_line);
    return;
  }
  callout_string(text, end_of_line);
}
