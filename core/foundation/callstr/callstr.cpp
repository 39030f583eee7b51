/*
 * Copies, compares, classifies and parses C strings, and turns numbers into text in a buffer the
 * caller owns. The string functions turn away null pointers, then pass the work to the platform's
 * routines, or to a local loop for the case-insensitive compares. Formatters check the buffer
 * first, build the text in an internal_text on the stack and copy it out in one step, so a refused
 * call changes nothing. The copy does no bounds check, so the minimum size given to the first
 * check must cover the longest text that formatter can build. The floating-point formatters split
 * the raw bits and settle special values before they treat a number as normal.
 */
#include "callstr/callstr.h"

#include <type_traits>

#include "libma/libma.h"
#include "platform/unit.h"

ZPRT_DEFINE_FLAG_ONLY_UNIT(callstr)

namespace {

constexpr char internal_hex[] = "0123456789ABCDEF";

// Reduces a comparison result to -1, 0 or 1, which keeps -2 free to mean a null argument.
int internal_sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

uint8_t internal_fold(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

// ASCII-only folding, so that no locale can change a comparison.
int internal_casecmp(const char* a, const char* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t x = internal_fold(static_cast<uint8_t>(a[i]));
    const uint8_t y = internal_fold(static_cast<uint8_t>(b[i]));
    // Both bytes are unsigned, so 0x80 and above sort after all ASCII. Folding goes to lower case,
    // so '_' (95) sorts before 'A', which counts as 97.
    if (x != y) return x < y ? -1 : 1;
    // The bytes are equal here, so both strings end together. This stop is what lets
    // callstr_casecmp pass SIZE_MAX as its count.
    if (x == 0) return 0;
  }
  return 0;
}

// A small text built on the stack and copied once into the caller's buffer.
class internal_text {
 public:
  void put(char c) {
    // Characters beyond the array are dropped silently. The longest text built here is 25
    // characters, so the 80 bytes leave ample room.
    if (length_ < sizeof text_) text_[length_++] = c;
  }
  void put(const char* s) {
    while (*s != '\0') put(*s++);
  }
  void put_decimal(uint64_t magnitude) {
    // The largest 64-bit value, 18446744073709551615, has exactly 20 digits.
    char digits[20];
    uint32_t n = 0;
    // The body runs at least once so that 0 gives "0". Remainders arrive lowest digit first: 407
    // is stored as 7, 0, 4 and then written out backwards.
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    while (n > 0) put(digits[--n]);
  }
  void put_signed(int64_t value) {
    // The magnitude in the unsigned type, so that the most negative value
    // needs no special case.
    uint64_t magnitude = static_cast<uint64_t>(value);
    if (value < 0) {
      put('-');
      // Unsigned arithmetic wraps: -5 was converted to 2^64 - 5, and 0 minus that is 5.
      magnitude = 0 - magnitude;
    }
    put_decimal(magnitude);
  }
  void put_hex(uint64_t value, uint32_t digits) {
    // Takes four bits at a time from the top digit down: 0xAB with 2 digits shifts by 4 for 'A',
    // then by 0 for 'B'. Digits must not exceed 16, or the shift would reach the width of the
    // type.
    for (uint32_t i = digits; i-- > 0;) put(internal_hex[(value >> (4 * i)) & 15]);
  }
  // The caller must already have made sure that the buffer holds length_ + 1 bytes.
  char* copy_to(char* buffer, uint32_t* length) const {
    platform_memcpy(buffer, text_, length_);
    buffer[length_] = '\0';
    if (length != nullptr) *length = length_;
    return buffer;
  }

 private:
  // Left uninitialised; only the first length_ bytes have meaning, and there is no terminator
  // until copy_to adds one to the caller's buffer.
  char text_[80];
  uint32_t length_ = 0;
};

bool internal_refused(const char* buffer, uint32_t size, uint32_t minimum) {
  return buffer == nullptr || size < minimum;
}

// The decimal formatters: `minimum` is the longest text of the type with its
// terminator.
template <class Integer>
char* internal_format_decimal(Integer value, uint32_t minimum, char* buffer, uint32_t size, uint32_t* length) {
  if (internal_refused(buffer, size, minimum)) return nullptr;
  internal_text t;
  // The two paths must stay apart: through put_signed, the largest uint64_t would turn into -1.
  if constexpr (std::is_signed_v<Integer>) {
    t.put_signed(value);
  } else {
    t.put_decimal(value);
  }
  return t.copy_to(buffer, length);
}

// The hexadecimal formatters: exactly `digits` upper-case digits, refused below
// a buffer of `minimum` bytes.
char* internal_format_hex(uint64_t value, uint32_t digits, uint32_t minimum, char* buffer, uint32_t size,
                          uint32_t* length) {
  if (internal_refused(buffer, size, minimum)) return nullptr;
  internal_text t;
  t.put_hex(value, digits);
  return t.copy_to(buffer, length);
}

// Special values shared by the exact and approximate forms; false for a
// normal number.
bool internal_special(bool negative, bool exponent_all_ones, bool exponent_zero, bool fraction_zero,
                      bool approximate, internal_text* t) {
  // An exponent of all ones is an infinity when the fraction is zero, else a NaN, whose sign is
  // not shown.
  if (exponent_all_ones) {
    t->put(fraction_zero ? (negative ? "-Inf" : "+Inf") : "NaN");
    return true;
  }
  if (exponent_zero) {
    if (!fraction_zero) {
      t->put("[IEEE 754 unnormalized]");
    } else {
      t->put(negative ? '-' : '+');
      t->put(approximate ? "0.00000000e+00" : "0");
    }
    return true;
  }
  return false;
}

// Expects a normal number with the hidden bit already in the mantissa. For -0.5f the text is
// -8388608*2^-24.
void internal_exact(bool negative, uint64_t mantissa, int64_t exponent, internal_text* t) {
  if (negative) t->put('-');
  t->put_decimal(mantissa);
  t->put("*2^");
  t->put_signed(exponent);
}

// Letters count up to 35 whatever the base, so the caller must still compare the result with its
// base. The terminator gives -1, which ends a digit loop.
int internal_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

}  // namespace

// --- string wrappers ---------------------------------------------------------

char* callstr_cpy(char* destination, const char* source) {
  if (destination == nullptr || source == nullptr) return nullptr;
  // The destination must have room for the source and its terminator; no size is checked here.
  return platform_strcpy(destination, source);
}

char* callstr_ncpy(char* destination, const char* source, size_t count) {
  if (destination == nullptr || source == nullptr) return nullptr;
  // As with strncpy, no terminator is written when the source has `count` bytes or more.
  return platform_strncpy(destination, source, count);
}

char* callstr_cat(char* destination, const char* source) {
  if (destination == nullptr || source == nullptr) return nullptr;
  return platform_strcat(destination, source);
}

char* callstr_ncat(char* destination, const char* source, size_t count) {
  if (destination == nullptr || source == nullptr) return nullptr;
  // `count` limits the bytes taken from the source, not the destination's size: room is needed for
  // the present text, up to `count` bytes more and a terminator.
  return platform_strncat(destination, source, count);
}

int64_t callstr_len(const char* text) {
  if (text == nullptr) return -1;
  return static_cast<int64_t>(platform_strlen(text));
}

int callstr_cmp(const char* a, const char* b) {
  // Two null pointers also give -2, so they do not compare as equal.
  if (a == nullptr || b == nullptr) return -2;
  return internal_sign(platform_strcmp(a, b));
}

int callstr_ncmp(const char* a, const char* b, size_t count) {
  if (a == nullptr || b == nullptr) return -2;
  return internal_sign(platform_strncmp(a, b, count));
}

int callstr_casecmp(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return -2;
  return internal_casecmp(a, b, SIZE_MAX);
}

int callstr_ncasecmp(const char* a, const char* b, size_t count) {
  if (a == nullptr || b == nullptr) return -2;
  return internal_casecmp(a, b, count);
}

const char* callstr_chr(const char* text, int c) {
  if (text == nullptr) return nullptr;
  return platform_strchr(text, c);
}

const char* callstr_rchr(const char* text, int c) {
  if (text == nullptr) return nullptr;
  return platform_strrchr(text, c);
}

const char* callstr_str(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return nullptr;
  return platform_strstr(text, pattern);
}

// --- character classes -------------------------------------------------------

int callstr_isspace(uint32_t code) { return code == ' ' || (code >= 0x09 && code <= 0x0D) ? 1 : 0; }
int callstr_isdigit(uint32_t code) { return code >= '0' && code <= '9' ? 1 : 0; }
int callstr_isxdigit(uint32_t code) {
  return callstr_isdigit(code) || (code >= 'a' && code <= 'f') || (code >= 'A' && code <= 'F') ? 1 : 0;
}
int callstr_isalpha(uint32_t code) { return (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') ? 1 : 0; }
int callstr_isalnum(uint32_t code) { return callstr_isalpha(code) || callstr_isdigit(code) ? 1 : 0; }
int callstr_isprint(uint32_t code) { return code >= 0x20 && code <= 0x7E ? 1 : 0; }
int callstr_isupper(uint32_t code) { return code >= 'A' && code <= 'Z' ? 1 : 0; }
uint32_t callstr_tolower(uint32_t code) { return callstr_isupper(code) ? code + 32 : code; }

// --- string to integer -------------------------------------------------------

int32_t callstr_tolong(const char* text, const char** end, int base) {
  // Tested before `end` is used, so a refused call leaves it as it was.
  if (text == nullptr || base > 36 || (base <= 1 && base != 0)) return 0;
  const char* p = text;
  while (callstr_isspace(static_cast<uint8_t>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  bool converted = false;
  if ((base == 0 || base == 16) && *p == '0') {
    // Reading p[1] stays within the text: *p is '0', so the next byte is at worst the terminator.
    if (p[1] == 'x' || p[1] == 'X') {
      // The prefix is not counted as a digit: if no hexadecimal digit follows, `converted` stays
      // false and *end goes back to `text`.
      p += 2;
      base = 16;
    } else {
      ++p;
      if (base == 0) {
        // The zero just skipped is a digit in its own right, so "0" is a complete number. "017"
        // goes on in octal and gives 15, while "08" gives 0 with *end at the 8.
        base = 8;
        converted = true;
      }
    }
  } else if (base == 0) {
    base = 10;
  }
  // Kept in 64 bits: the value is within the 32-bit range before each step, so multiplying by at
  // most 36 and adding a digit cannot overflow.
  int64_t value = 0;
  for (;; ++p) {
    const int digit = internal_digit_value(*p);
    if (digit < 0 || digit >= base) break;
    // Negative numbers are built downwards, so INT32_MIN is reached without first forming a
    // positive value outside the 32-bit range.
    const int64_t next = negative ? value * base - digit : value * base + digit;
    if (next > INT32_MAX || next < INT32_MIN) {
      // For "2147483648" in base 10 the first nine digits give 214748364; the tenth would pass
      // INT32_MAX, so *end stays on the final 8.
      if (end != nullptr) *end = p;
      return negative ? INT32_MIN : INT32_MAX;
    }
    value = next;
    converted = true;
  }
  if (end != nullptr) *end = converted ? p : text;
  return converted ? static_cast<int32_t>(value) : 0;
}

// --- formatters --------------------------------------------------------------

char* callstr_format_int16(int16_t value, char* buffer, uint32_t size, uint32_t* length) {
  // Each minimum below is the longest text plus its terminator; here "-32768" takes 6 + 1 bytes.
  return internal_format_decimal(value, 7, buffer, size, length);
}
char* callstr_format_uint16(uint16_t value, char* buffer, uint32_t size, uint32_t* length) {
  return internal_format_decimal(value, 6, buffer, size, length);
}
char* callstr_format_int32(int32_t value, char* buffer, uint32_t size, uint32_t* length) {
  return internal_format_decimal(value, 12, buffer, size, length);
}
char* callstr_format_uint32(uint32_t value, char* buffer, uint32_t size, uint32_t* length) {
  return internal_format_decimal(value, 11, buffer, size, length);
}
char* callstr_format_int64(int64_t value, char* buffer, uint32_t size, uint32_t* length) {
  return internal_format_decimal(value, 21, buffer, size, length);
}
char* callstr_format_uint64(uint64_t value, char* buffer, uint32_t size, uint32_t* length) {
  return internal_format_decimal(value, 21, buffer, size, length);
}

char* callstr_format_size(uint64_t value, char* buffer, uint32_t size, uint32_t* length) {
  return callstr_format_uint64(value, buffer, size, length);
}

char* callstr_format_uint32_hex(uint32_t value, char* buffer, uint32_t size, uint32_t* length) {
  return internal_format_hex(value, 8, 11, buffer, size, length);
}

char* callstr_format_uint64_hex(uint64_t value, char* buffer, uint32_t size, uint32_t* length) {
  return internal_format_hex(value, 16, 21, buffer, size, length);
}

char* callstr_format_cpvoid(const void* value, char* buffer, uint32_t size, uint32_t* length) {
  // The longest text, "0x" and 16 digits, takes 19 bytes with its terminator, within the 21
  // required.
  if (internal_refused(buffer, size, 21)) return nullptr;
  internal_text t;
  if (value == nullptr) {
    t.put("NULL");
  } else {
    t.put("0x");
    t.put_hex(reinterpret_cast<uintptr_t>(value), 16);
  }
  return t.copy_to(buffer, length);
}

char* callstr_format_pvoid(void* value, char* buffer, uint32_t size, uint32_t* length) {
  return callstr_format_cpvoid(value, buffer, size, length);
}

char* callstr_format_byte(uint8_t value, char* buffer, uint32_t size, uint32_t* length) {
  return internal_format_hex(value, 2, 3, buffer, size, length);
}

char* callstr_format_char(uint8_t value, char* buffer, uint32_t size, uint32_t* length) {
  if (internal_refused(buffer, size, 4)) return nullptr;
  internal_text t;
  // A backslash is itself printable and comes out unescaped; a line feed (10) becomes \0A.
  if (callstr_isprint(value)) {
    t.put(static_cast<char>(value));
  } else {
    t.put('\\');
    t.put_hex(value, 2);
  }
  return t.copy_to(buffer, length);
}

char* callstr_format_bool(int value, char* buffer, uint32_t size, uint32_t* length) {
  if (internal_refused(buffer, size, 6)) return nullptr;
  internal_text t;
  t.put(value == 0 ? "False" : (value == 1 ? "True" : "?"));
  return t.copy_to(buffer, length);
}

char* callstr_format_float(float value, char* buffer, uint32_t size, uint32_t* length) {
  // Set by the subnormal message, 23 characters and a terminator; the longest exact float text has
  // only 16 characters.
  if (internal_refused(buffer, size, 24)) return nullptr;
  uint32_t bits = 0;
  static_assert(sizeof bits == sizeof value);
  // Copying the bytes reads the representation without breaking the aliasing rules or converting
  // the value.
  platform_memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 31) != 0;
  const uint32_t exponent = (bits >> 23) & 0xFF;
  const uint32_t fraction = bits & 0x7FFFFF;
  internal_text t;
  if (!internal_special(negative, exponent == 0xFF, exponent == 0, fraction == 0, false, &t)) {
    // 150 is the exponent bias 127 plus the 23 fraction bits, since the mantissa is written as a
    // whole number.
    internal_exact(negative, (1u << 23) | fraction, static_cast<int64_t>(exponent) - 150, &t);
  }
  return t.copy_to(buffer, length);
}

char* callstr_format_double(double value, char* buffer, uint32_t size, uint32_t* length) {
  // The longest text, such as -9007199254740991*2^-1074, has 25 characters.
  if (internal_refused(buffer, size, 26)) return nullptr;
  uint64_t bits = 0;
  static_assert(sizeof bits == sizeof value);
  platform_memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const uint32_t exponent = static_cast<uint32_t>((bits >> 52) & 0x7FF);
  const uint64_t fraction = bits & 0xFFFFFFFFFFFFFull;
  internal_text t;
  if (!internal_special(negative, exponent == 0x7FF, exponent == 0, fraction == 0, false, &t)) {
    // 1075 is the bias 1023 plus the 52 fraction bits.
    internal_exact(negative, (1ull << 52) | fraction, static_cast<int64_t>(exponent) - 1075, &t);
  }
  return t.copy_to(buffer, length);
}

char* callstr_format_double_approx(double value, char* buffer, uint32_t size, uint32_t* length) {
  if (internal_refused(buffer, size, 26)) return nullptr;
  uint64_t bits = 0;
  platform_memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const uint32_t exponent = static_cast<uint32_t>((bits >> 52) & 0x7FF);
  const uint64_t fraction = bits & 0xFFFFFFFFFFFFFull;
  internal_text t;
  // Zeros, infinities and NaN must leave before the logarithm below, which needs a finite positive
  // number.
  if (internal_special(negative, exponent == 0x7FF, exponent == 0, fraction == 0, true, &t)) {
    return t.copy_to(buffer, length);
  }
  const double a = negative ? -value : value;
  // Floor rather than truncation, so that numbers below 1 get the right exponent: log10(0.05) is
  // about -1.3, which gives -2 and a leading digit of 5.
  int32_t e = static_cast<int32_t>(libma_floor(libma_log10(a)));
  // Below 1e-307 the power of ten would be subnormal: divide in two steps.
  double m = e < -307 ? a / libma_pow(10.0, e + 307) * libma_pow(10.0, 307) : a / libma_pow(10.0, e);
  // log10 may land one off next to a power of ten; the leading digit must be 1 to 9.
  if (m < 1.0) {
    m *= 10.0;
    --e;
  }
  // Adds half a unit of the eighth decimal, so that cutting off the digits below amounts to
  // rounding.
  m += 0.5e-8;
  // Rounding can carry into a second leading digit: 9.999999996 becomes 10.000000001, so it is
  // scaled back to about 1 and the exponent goes up by one.
  if (m >= 10.0) {
    m /= 10.0;
    ++e;
  }
  t.put(negative ? '-' : '+');
  int digit = static_cast<int>(m);
  t.put(static_cast<char>('0' + digit));
  t.put('.');
  double rest = m - digit;
  for (int i = 0; i < 8; ++i) {
    rest *= 10.0;
    digit = static_cast<int>(rest);
    // Rounding errors in `rest` could bring the product up to 10, which would print as ':' instead
    // of a digit.
    if (digit > 9) digit = 9;
    t.put(static_cast<char>('0' + digit));
    rest -= digit;
  }
  t.put('e');
  t.put(e >= 0 ? '+' : '-');
  const uint32_t magnitude = static_cast<uint32_t>(e >= 0 ? e : -e);
  // Pads the exponent to two digits: 5 gives "05", while 123 is written as it is.
  if (magnitude < 10) t.put('0');
  t.put_decimal(magnitude);
  return t.copy_to(buffer, length);
}
