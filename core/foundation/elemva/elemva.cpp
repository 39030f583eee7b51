/*
 * Tests string values against character classes, number formats and a small set of URI forms, and
 * also copies text without its white space and maps a text index to a line and column. Public
 * functions reduce what the helpers find to 1 or 0 plus out values. The URI check works on one
 * array of code points: internal_elemva_string_parser cuts it into spans, which go down from
 * scheme to host, port, path, query, fragment or mail address. The first verdict with a non-zero
 * code ends the check, so the order of the tests decides which error is reported. Nothing is kept
 * between calls.
 */
#include "elemva/elemva.h"

#include "callmem/callmem.h"
#include "platform/unit.h"
#include "xmlsource/xmlsource.h"

ZPRT_DEFINE_FLAG_ONLY_UNIT(elemva)

namespace {

// Largest magnitude internal_scan_decimal accepts. It is 64 bits wide like the magnitude, so the
// comparison comes before the narrowing in elemva_value_is_num.
constexpr int64_t internal_int32_max = 2147483647;

// The code points of a live string; false for a bad handle.
bool internal_data(ustring_object_t value, const uint32_t** items, int32_t* length) {
  *items = ustring_get_data(value, length);
  return *items != nullptr;
}

// --- character classes -----------------------------------------------------------

constexpr bool internal_is_letter(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool internal_is_digit(uint32_t c) { return c >= '0' && c <= '9'; }
constexpr bool internal_is_hex(uint32_t c) {
  return internal_is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
constexpr bool internal_is_alnum(uint32_t c) { return internal_is_letter(c) || internal_is_digit(c); }

// The non-ASCII characters accepted in hosts, paths, local parts and subjects. The gap from 0xD800
// to 0xF8FF keeps out surrogates and private-use characters.
constexpr bool internal_is_ucschar(uint32_t c) {
  if ((c >= 0xA0 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFEF)) return true;
  // The mask drops the last two code points of each plane: 0x1FFFE and 0x1FFFF both give 0xFFFE
  // and are refused, while 0x1FFFD gives 0xFFFC and passes.
  return c >= 0x10000 && c <= 0xEFFFD && (c & 0xFFFE) != 0xFFFE;
}
// Private-use characters. Only the query check in internal_check_http adds this class; in a path
// or a fragment they are refused.
constexpr bool internal_is_iprivate(uint32_t c) {
  return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}
// The loop stops at the terminating NUL before comparing it, so a code point of 0 matches no set.
constexpr bool internal_is_one_of(uint32_t c, const char* set) {
  for (; *set != '\0'; ++set) {
    if (c == static_cast<unsigned char>(*set)) return true;
  }
  return false;
}

// '%' counts as a character of the classes that take percent escapes: by the
// time a part is checked, every '%' of the value is known to be followed by
// two hexadecimal digits, which belong to these classes anyway.
constexpr bool internal_is_pchar(uint32_t c) {
  return internal_is_alnum(c) || internal_is_ucschar(c) || internal_is_one_of(c, "!$&'()*+,-.:;=@_~%");
}
// '.' is left out because internal_check_local_part treats it as the separator of atoms. '%' is
// left out too, so a percent escape in a local part is refused even when it is well formed.
constexpr bool internal_is_atext(uint32_t c) {
  return internal_is_alnum(c) || internal_is_ucschar(c) || internal_is_one_of(c, "!$'*+-^_`{|}~");
}
// Compared with internal_is_pchar this lacks '&' and '=', so a second header field cannot follow
// the subject: "subject=a&cc=b" is refused at the '&'.
constexpr bool internal_is_subject_char(uint32_t c) {
  return internal_is_alnum(c) || internal_is_ucschar(c) || internal_is_one_of(c, "!$'()*+,-.:;@_~%");
}
// '.' is absent because internal_elemva_value_is_hostname has already cut the host at the dots.
constexpr bool internal_is_label_char(uint32_t c) {
  return internal_is_alnum(c) || internal_is_ucschar(c) || c == '-';
}

// --- splitting ---------------------------------------------------------------------

// A part of the value: indexes [start, end) into the value's code points, so
// every position reported is an index into the whole value.
struct internal_span {
  int32_t start;
  int32_t end;
  int32_t length() const { return end - start; }
  bool empty() const { return end <= start; }
};

enum internal_split_outcome {
  internal_split_empty = 1,   // the rest is empty
  internal_split_none = 2,    // no separator
  internal_split_first = 3,   // separator first, more follows
  internal_split_only = 4,    // the rest is the separator alone
  internal_split_last = 5,    // separator last
  internal_split_inside = 6,  // separator inside
};

// Looks for the first `separator` in `rest`. When there is one, `head` gets
// what comes before it, `rest` keeps what follows it and `separator_position`
// its index; otherwise nothing changes. Returns the outcome.
internal_split_outcome internal_elemva_string_parser(const uint32_t* items, internal_span* head, uint32_t separator,
                                                     internal_span* rest, int32_t* separator_position) {
  // Tested before the scan so that callers can tell an empty rest from one that lacks the
  // separator.
  if (rest->empty()) return internal_split_empty;
  int32_t at = rest->start;
  while (at < rest->end && items[at] != separator) ++at;
  // `head` is untouched here, so a caller that accepts a missing separator must fill it itself, as
  // internal_check_authority does with the host.
  if (at == rest->end) return internal_split_none;
  internal_split_outcome outcome = internal_split_inside;
  // A lone separator is both first and last, so this case has to be tested before the other two.
  if (rest->length() == 1) outcome = internal_split_only;
  else if (at == rest->start) outcome = internal_split_first;
  else if (at == rest->end - 1) outcome = internal_split_last;
  *head = {rest->start, at};
  *rest = {at + 1, rest->end};
  *separator_position = at;
  return outcome;
}

// Index of the first `c` in `span`, or -1.
int32_t internal_find(const uint32_t* items, internal_span span, uint32_t c) {
  for (int32_t i = span.start; i < span.end; ++i) {
    if (items[i] == c) return i;
  }
  return -1;
}

// --- verdicts ------------------------------------------------------------------------

struct internal_verdict {
  // The value is one of the elemva_uri_ codes in the URI checks, and a plain 1 in
  // internal_class_check.
  int32_t code;  // 0: passed
  // Index into the whole value, which may be one past its end when something is missing there. It
  // carries no meaning when `code` is 0.
  int32_t position;
};
constexpr internal_verdict internal_pass{0, 0};

// The first character of `span` that `allowed` refuses, as a verdict with `code`.
template <class Allowed>
internal_verdict internal_check_chars(const uint32_t* items, internal_span span, int32_t code, Allowed allowed) {
  // An empty span passes, so callers that need at least one character test for that themselves.
  for (int32_t i = span.start; i < span.end; ++i) {
    if (!allowed(items[i])) return {code, i};
  }
  return internal_pass;
}

// A label of a host name; `top` for the last one, which may not begin with a
// digit (so dotted IPv4 addresses are refused). The index at fault, or -1.
int32_t internal_elemva_value_is_domainlabel(const uint32_t* items, internal_span label, bool top) {
  // This test also protects the reads of the first and last character below.
  if (label.empty()) return label.start;
  const uint32_t first = items[label.start];
  const bool first_ok = internal_is_letter(first) || internal_is_ucschar(first) || (!top && internal_is_digit(first));
  if (!first_ok) return label.start;
  for (int32_t i = label.start + 1; i < label.end; ++i) {
    if (!internal_is_label_char(items[i])) return i;
  }
  // Tested after the loop, so a forbidden character earlier in the label is reported first. A
  // label that is just "-" has already failed the first-character test.
  if (items[label.end - 1] == '-') return label.end - 1;
  return -1;
}

// Labels separated by single dots; an empty label (leading, doubled or
// trailing dot) is reported where it should start. The index at fault, or -1.
int32_t internal_elemva_value_is_hostname(const uint32_t* items, internal_span host) {
  int32_t label_start = host.start;
  // The loop runs one step past the last character so that the end of the host closes the last
  // label as a dot would. For "a..b" the second label is empty and starts at index 2, which is
  // returned.
  for (int32_t i = host.start; i <= host.end; ++i) {
    // The bound is tested first, because at host.end there may be no character to read.
    if (i < host.end && items[i] != '.') continue;
    const int32_t fault = internal_elemva_value_is_domainlabel(items, {label_start, i}, i == host.end);
    if (fault >= 0) return fault;
    label_start = i + 1;
  }
  return -1;
}

// host [":" port]
internal_verdict internal_check_authority(const uint32_t* items, internal_span authority) {
  // `port` begins as the whole authority because the parser searches its `rest` argument and
  // shortens it to what follows the colon.
  internal_span host{}, port = authority;
  int32_t colon = -1;
  const internal_split_outcome outcome = internal_elemva_string_parser(items, &host, ':', &port, &colon);
  if (outcome == internal_split_first || outcome == internal_split_only) return {elemva_uri_empty_host, colon};
  if (outcome == internal_split_none) host = authority;
  // The host is judged before the port, so "a_b:" is reported as a bad host at the '_' and not as
  // an empty port.
  const int32_t fault = internal_elemva_value_is_hostname(items, host);
  if (fault >= 0) return {elemva_uri_bad_host, fault};
  if (outcome == internal_split_none) return internal_pass;
  if (outcome == internal_split_last) return {elemva_uri_empty_port, colon};
  // Digits without a leading zero ("0" alone passes here) that fit 32 bits.
  uint64_t number = 0;
  // A value past 32 bits is a bad port and a smaller one above 65535 is too high: 4294967296 gives
  // elemva_uri_bad_port, 70000 gives elemva_uri_port_too_high. Port faults are placed at the first
  // digit, wherever the offending character is.
  for (int32_t i = port.start; i < port.end; ++i) {
    const uint32_t c = items[i];
    // The length condition lets a lone "0" through to the separate elemva_uri_port_zero verdict,
    // while "080" fails here.
    if (!internal_is_digit(c) || (i == port.start && c == '0' && port.length() > 1)) {
      return {elemva_uri_bad_port, port.start};
    }
    number = number * 10 + (c - '0');
    // Testing after each digit keeps `number` from wrapping, however many digits the port has.
    if (number > 0xFFFFFFFFu) return {elemva_uri_bad_port, port.start};
  }
  if (number == 0) return {elemva_uri_port_zero, port.start};
  if (number > 65535) return {elemva_uri_port_too_high, port.start};
  return internal_pass;
}

// Segments separated by '/', empty ones allowed; no segment of dots only.
internal_verdict internal_check_path(const uint32_t* items, internal_span path) {
  int32_t segment_start = path.start;
  // The step at path.end closes the last segment. The path is either empty or begins with '/', so
  // its first segment is empty, and an empty path passes.
  for (int32_t i = path.start; i <= path.end; ++i) {
    if (i < path.end && items[i] != '/') {
      if (!internal_is_pchar(items[i])) return {elemva_uri_bad_path, i};
      continue;
    }
    // Starting from "not empty" lets doubled slashes pass. In "/a/../b" the segment ".." is
    // refused at index 3 of the path, while ".a" passes because the scan stops at the 'a'.
    bool dots_only = i > segment_start;
    for (int32_t j = segment_start; j < i && dots_only; ++j) dots_only = items[j] == '.';
    if (dots_only) return {elemva_uri_bad_path, segment_start};
    segment_start = i + 1;
  }
  return internal_pass;
}

// Everything after "http:" or "https:".
internal_verdict internal_check_http(const uint32_t* items, internal_span rest) {
  internal_span hier = rest;
  internal_span query{0, 0}, fragment{0, 0};
  bool has_query = false, has_fragment = false;
  const int32_t question = internal_find(items, rest, '?');
  const int32_t hash = internal_find(items, rest, '#');
  // A '?' after the first '#' belongs to the fragment: "//h#a?b" has the fragment "a?b" and no
  // query.
  if (hash >= 0 && (question < 0 || hash < question)) {
    hier = {rest.start, hash};
    fragment = {hash + 1, rest.end};
    has_fragment = true;
  } else if (question >= 0) {
    hier = {rest.start, question};
    query = {question + 1, rest.end};
    has_query = true;
    // The query ends at the first '#' behind it. A further '#' falls into the fragment, whose
    // check refuses it.
    const int32_t hash_after = internal_find(items, query, '#');
    if (hash_after >= 0) {
      fragment = {hash_after + 1, rest.end};
      query.end = hash_after;
      has_fragment = true;
    }
  }

  if (hier.empty()) return {elemva_uri_empty_hier_part, hier.start};
  if (items[hier.start] != '/') return {elemva_uri_no_double_slash, hier.start};
  // The length is tested first so that the second character is read only when it exists. For
  // "http:/x" the position is 6, where the second slash should be.
  if (hier.length() < 2 || items[hier.start + 1] != '/') return {elemva_uri_no_double_slash, hier.start + 1};
  internal_span authority{hier.start + 2, hier.end};
  const int32_t slash = internal_find(items, authority, '/');
  // The slash stays out of the authority and becomes the first character of the path. Without one,
  // authority.end equals hier.end and the path is empty.
  if (slash >= 0) authority.end = slash;
  if (authority.empty()) return {elemva_uri_empty_authority, authority.start};
  internal_verdict v = internal_check_authority(items, authority);
  if (v.code != 0) return v;
  v = internal_check_path(items, {authority.end, hier.end});
  if (v.code != 0) return v;
  if (has_query) {
    v = internal_check_chars(items, query, elemva_uri_bad_query, [](uint32_t c) {
      return internal_is_pchar(c) || c == '/' || c == '?' || internal_is_iprivate(c);
    });
    if (v.code != 0) return v;
  }
  if (has_fragment) {
    v = internal_check_chars(items, fragment, elemva_uri_bad_fragment,
                             [](uint32_t c) { return internal_is_pchar(c) || c == '/' || c == '?'; });
  }
  // Without a fragment this is still the passing verdict of the last check made.
  return v;
}

// Dot-separated atoms of atext, none empty; an empty atom is reported at the
// dot that ends it, a trailing one at the place after the last dot.
internal_verdict internal_check_local_part(const uint32_t* items, internal_span local) {
  int32_t atom_start = local.start;
  for (int32_t i = local.start; i < local.end; ++i) {
    if (items[i] == '.') {
      // In "a..b" the dot at 1 moves atom_start to 2, and the dot at 2 then finds an empty atom
      // there.
      if (i == atom_start) return {elemva_uri_bad_local_part, i};
      atom_start = i + 1;
    } else if (!internal_is_atext(items[i])) {
      return {elemva_uri_bad_local_part, i};
    }
  }
  // Reached with a trailing dot: for "ab." atom_start is 3, which is the index of the '@'.
  if (atom_start == local.end) return {elemva_uri_bad_local_part, local.end};
  return internal_pass;
}

// Everything after "mailto:"; `colon` is the index of that ':'.
internal_verdict internal_check_mailto(const uint32_t* items, internal_span rest, int32_t colon) {
  // The header part begins after the first '?' that follows the first '@'.
  internal_span address = rest;
  internal_span header{0, 0};
  int32_t question = -1;
  const int32_t at_sign = internal_find(items, rest, '@');
  if (at_sign >= 0) {
    // A '?' before the '@' is not taken as the start of a header. It stays in the address and is
    // refused later as a character of the local part.
    question = internal_find(items, {at_sign, rest.end}, '?');
    if (question >= 0) {
      address.end = question;
      header = {question + 1, rest.end};
    }
  }

  if (address.empty()) return {elemva_uri_empty_address, colon};
  if (address.length() < 6) return {elemva_uri_address_too_short, address.start};
  if (address.length() > 128) return {elemva_uri_address_too_long, address.start};
  internal_span local{}, domain = address;
  int32_t at = -1;
  // Only the first '@' splits. A second one lands in the domain, where the host name check refuses
  // it.
  switch (internal_elemva_string_parser(items, &local, '@', &domain, &at)) {
    case internal_split_none:
    case internal_split_empty:
      return {elemva_uri_no_at, address.start};
    case internal_split_first:
    case internal_split_only:
      return {elemva_uri_empty_local_part, address.start};
    case internal_split_last:
      return {elemva_uri_empty_domain, at};
    case internal_split_inside:
      break;
  }
  internal_verdict v = internal_check_local_part(items, local);
  if (v.code != 0) return v;
  const int32_t fault = internal_elemva_value_is_hostname(items, domain);
  if (fault >= 0) return {elemva_uri_bad_domain, fault};
  if (question < 0) return internal_pass;

  // Here the '?' is the last character of the value, so the fault is placed on it.
  if (header.empty()) return {elemva_uri_empty_header, question};
  internal_span name{}, subject = header;
  int32_t equals = -1;
  const internal_split_outcome outcome = internal_elemva_string_parser(items, &name, '=', &subject, &equals);
  if (outcome == internal_split_none) return {elemva_uri_header_without_equals, question};
  static constexpr char internal_subject_name[] = "subject";
  // The length must match before the loop runs, which keeps its seven reads inside the name. The
  // comparison is case-sensitive, so "Subject" is refused.
  bool is_subject = name.length() == 7;
  for (int32_t i = 0; i < 7 && is_subject; ++i) {
    is_subject = items[name.start + i] == static_cast<uint32_t>(internal_subject_name[i]);
  }
  if (!is_subject) return {elemva_uri_header_not_subject, header.start};
  if (outcome == internal_split_last) return {elemva_uri_empty_subject, equals};
  // Counts code points as written, so a percent escape counts as three.
  if (subject.length() > 78) return {elemva_uri_subject_too_long, subject.start};
  return internal_check_chars(items, subject, elemva_uri_bad_subject, internal_is_subject_char);
}

internal_verdict internal_check_uri(const uint32_t* items, int32_t length, int32_t* kind) {
  // Placed first so that the scans below run only over values of limited length.
  if (length > elemva_uri_max_length) return {elemva_uri_too_long, 0};
  const internal_span whole{0, length};
  const int32_t space = internal_find(items, whole, ' ');
  if (space >= 0) return {elemva_uri_space, space};
  for (int32_t i = 0; i < length; ++i) {
    // The bound is tested before the two reads: in a value ending in "%4" the '%' is at length -
    // 2, and the value is refused without reading past the end. The part checks rely on this pass
    // when they accept '%' as an ordinary character.
    if (items[i] == '%' && (i + 2 >= length || !internal_is_hex(items[i + 1]) || !internal_is_hex(items[i + 2]))) {
      return {elemva_uri_bad_percent, i};
    }
  }

  internal_span scheme{}, rest = whole;
  int32_t colon = -1;
  // Only the first ':' splits, so the one before a port stays in `rest` for
  // internal_check_authority.
  switch (internal_elemva_string_parser(items, &scheme, ':', &rest, &colon)) {
    case internal_split_empty:
      return {elemva_uri_empty, 0};
    case internal_split_none:
      return {elemva_uri_no_colon, 0};
    case internal_split_first:
    case internal_split_only:
      return {elemva_uri_colon_first, 0};
    case internal_split_last:
      return {elemva_uri_nothing_after_colon, colon};
    case internal_split_inside:
      break;
  }
  if (scheme.length() >= 25) return {elemva_uri_unknown_scheme, 0};
  // The inside outcome guarantees at least one character on each side of the colon, so items[0]
  // exists and belongs to the scheme.
  if (!internal_is_letter(items[0])) return {elemva_uri_bad_scheme_char, 0};
  const internal_verdict v = internal_check_chars(items, {1, scheme.end}, elemva_uri_bad_scheme_char, [](uint32_t c) {
    return internal_is_alnum(c) || c == '+' || c == '-' || c == '.';
  });
  if (v.code != 0) return v;

  static constexpr struct {
    const char* name;
    int32_t kind;
  } internal_schemes[] = {{"http", elemva_uri_http}, {"https", elemva_uri_https}, {"mailto", elemva_uri_mailto}};
  for (const auto& s : internal_schemes) {
    int32_t i = 0;
    while (s.name[i] != '\0' && i < scheme.length() && items[i] == static_cast<uint32_t>(s.name[i])) ++i;
    // Both ends must be reached together. For "https" against "http" the name ends at 4 but the
    // scheme is 5 long, so the search goes on to the next entry.
    if (s.name[i] != '\0' || i != scheme.length()) continue;
    *kind = s.kind;
    return s.kind == elemva_uri_mailto ? internal_check_mailto(items, rest, colon) : internal_check_http(items, rest);
  }
  return {elemva_uri_unknown_scheme, 0};
}

// The scan both number checks share: an optional "-" first, digits without a
// leading zero, and with `max_decimals` above 0 one "." followed by at most
// that many digits, the digits within the 32-bit range. The first fault's
// position, or -1 with the sign, the digits as a whole number and the power
// of ten to divide them by. Inlined, so each check keeps its own loop.
[[gnu::always_inline]] inline int32_t internal_scan_decimal(const uint32_t* items, int32_t length,
                                                            uint32_t max_decimals, bool* negative, int64_t* magnitude,
                                                            int64_t* divisor) {
  // The out values are only updated, never set up here: callers pass `negative` false, `magnitude`
  // 0 and `divisor` 1.
  bool point = false;
  uint32_t decimals = 0;
  for (int32_t j = 0; j < length; ++j) {
    const uint32_t c = items[j];
    int32_t fault = -1;
    if (c == '-') {
      if (j == 0 && length > 1) *negative = true;
      else fault = j;
    } else if (c == '.') {
      if (j == 0) fault = 0;
      else if (j == 1 && *negative) fault = 1;
      else if (j == length - 1) fault = length - 1;
      else if (max_decimals == 0 || point) fault = j;
      else point = true;
    } else if (!internal_is_digit(c)) {
      fault = j;
    } else if (c == '0' && j == 0 && length > 1) {
      fault = 0;
    } else if (c == '0' && j == 1 && *negative) {
      fault = 1;
    } else {
      *magnitude = *magnitude * 10 + (c - '0');
      // With two decimals allowed, "12.34" leaves magnitude 1234 and divisor 100.
      if (point) {
        ++decimals;
        *divisor *= 10;
      }
      // The limit applies to all digits together, decimals included: "21474836.48" gives
      // 2147483648 and fails at its last digit. Testing after each digit also keeps the 64-bit
      // product from overflowing.
      if (*magnitude > internal_int32_max || decimals > max_decimals) fault = j;
    }
    if (fault >= 0) return fault;
  }
  return -1;
}

// Shared body of the character-class checks.
template <class Allowed>
int internal_class_check(ustring_object_t value, int32_t* position, Allowed allowed) {
  const uint32_t* items;
  int32_t length;
  if (position == nullptr || !internal_data(value, &items, &length)) return 0;
  // The code 1 only marks a failure. An empty value has no character to refuse and passes, with
  // `position` left unwritten.
  const internal_verdict v = internal_check_chars(items, {0, length}, 1, allowed);
  if (v.code == 0) return 1;
  *position = v.position;
  return 0;
}

}  // namespace

int elemva_value_check_length(ustring_object_t value, uint32_t minimum, uint32_t maximum) {
  const int32_t length = ustring_length(value);
  // A negative length must be caught before the casts, which would turn it into a huge unsigned
  // number.
  if (length < 0) return 0;
  return minimum <= static_cast<uint32_t>(length) && static_cast<uint32_t>(length) <= maximum;
}

int elemva_value_is_empty(ustring_object_t value) {
  const uint32_t* items;
  int32_t length;
  if (!internal_data(value, &items, &length)) return 0;
  // A value with no characters counts as empty, and so does one made only of XML white space.
  for (int32_t i = 0; i < length; ++i) {
    if (!xmlsource_is_xml_space_char(items[i])) return 0;
  }
  return 1;
}

int elemva_value_is_ascii(ustring_object_t value, int32_t* position) {
  return internal_class_check(value, position, [](uint32_t c) { return c < 0x80; });
}
int elemva_value_is_alpha(ustring_object_t value, int32_t* position) {
  return internal_class_check(value, position, internal_is_letter);
}
int elemva_value_is_alpha_num(ustring_object_t value, int32_t* position) {
  return internal_class_check(value, position, internal_is_alnum);
}
int elemva_value_is_in_range(ustring_object_t value, uint32_t low, uint32_t high, int32_t* position) {
  // Both bounds are inclusive. If `low` is above `high`, every character is refused and only an
  // empty value passes.
  return internal_class_check(value, position, [low, high](uint32_t c) { return low <= c && c <= high; });
}

int elemva_value_is_num(ustring_object_t value, int32_t* number, int32_t* position) {
  const uint32_t* items;
  int32_t length;
  if (number == nullptr || position == nullptr || !internal_data(value, &items, &length)) return 0;
  // This returns 0 without writing `position`, since there is no character to point at.
  if (length == 0) return 0;
  // The longest value that can pass is a sign and ten digits, 11 characters.
  if (length >= 12) {
    *position = length - 1;
    return 0;
  }
  bool negative = false;
  int64_t magnitude = 0, divisor = 1;
  // With no decimals allowed, '.' is a fault wherever it stands, and `divisor` stays 1.
  const int32_t fault = internal_scan_decimal(items, length, 0, &negative, &magnitude, &divisor);
  if (fault >= 0) {
    *position = fault;
    return 0;
  }
  *number = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return 1;
}

int elemva_value_is_float(ustring_object_t value, uint32_t max_decimals, double* number, int32_t* position) {
  const uint32_t* items;
  int32_t length;
  if (number == nullptr || position == nullptr || !internal_data(value, &items, &length)) return 0;
  if (length >= 26) {
    *position = length - 1;
    return 0;
  }
  bool negative = false;
  int64_t magnitude = 0, divisor = 1;
  const int32_t fault = internal_scan_decimal(items, length, max_decimals, &negative, &magnitude, &divisor);
  if (fault >= 0) {
    *position = fault;
    return 0;
  }
  // Both operands are whole numbers small enough for a double to hold exactly, so the division is
  // the only step that rounds: "12.34" becomes 1234 / 100.
  const double result = static_cast<double>(magnitude) / static_cast<double>(divisor);
  *number = negative ? -result : result;
  return 1;
}

int elemva_value_is_hexanum(ustring_object_t value, uint32_t* number, int32_t* position) {
  const uint32_t* items;
  int32_t length;
  if (number == nullptr || position == nullptr || !internal_data(value, &items, &length)) return 0;
  // Eight digits fill the 32 bits of the result; one more would shift the top digit out.
  if (length > 8) {
    *position = length - 1;
    return 0;
  }
  uint32_t result = 0;
  for (int32_t j = 0; j < length; ++j) {
    if (!internal_is_hex(items[j])) {
      *position = j;
      return 0;
    }
    // Each digit moves the earlier ones up by four bits: "1aF" goes 0x1, 0x1A, 0x1AF, which is
    // 431.
    result = (result << 4) | static_cast<uint32_t>(ustring_hexadecimal_char_to_int(items[j]));
  }
  *number = result;
  return 1;
}

int elemva_value_is_uri(ustring_object_t value, int32_t* kind, int32_t* code, int32_t* position) {
  const uint32_t* items;
  int32_t length;
  if (kind == nullptr || code == nullptr || position == nullptr || !internal_data(value, &items, &length)) return 0;
  // internal_check_uri sets the kind as soon as the scheme matches, before the rest is checked.
  // The local keeps the caller's `kind` unchanged when a later part fails.
  int32_t found = 0;
  const internal_verdict v = internal_check_uri(items, length, &found);
  if (v.code != 0) {
    *code = v.code;
    *position = v.position;
    return 0;
  }
  *kind = found;
  return 1;
}

int elemva_value_trim_concat(ustring_object_t destination, ustring_object_t source) {
  const uint32_t* items;
  int32_t length;
  // The destination is tested up front because a source of white space alone returns 1 below
  // without using it.
  if (destination == source || !ustring_object_is(destination) || !internal_data(source, &items, &length)) return 0;
  uint32_t kept = 0;
  // White space is dropped everywhere, not just at the ends: "a b " keeps 2 characters. This first
  // pass gives the exact size of the buffer, so it must use the same test as the copying pass.
  for (int32_t i = 0; i < length; ++i) kept += xmlsource_is_xml_space_char(items[i]) ? 0 : 1;
  if (kept == 0) return 1;
  callmem_ptr<uint32_t> buffer(callmem_allocate_array<uint32_t>(kept));
  if (buffer == nullptr) return 0;
  uint32_t n = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (!xmlsource_is_xml_space_char(items[i])) buffer.get()[n++] = items[i];
  }
  return ustring_load_from_buffer(destination, {kept, buffer.get()}, 1);
}

int elemva_get_freetext_content_pos_from_index(ustring_object_t text, const elemva_line_record_t* records,
                                               uint32_t count, int32_t index, elemva_pos_t* out) {
  const uint32_t* items;
  int32_t length;
  // An index equal to the length is accepted and gives the place just after the last character.
  if (records == nullptr || count == 0 || out == nullptr || index < 0 || !internal_data(text, &items, &length) ||
      index > length) {
    return 0;
  }
  // The last record in array order that starts at or before `index` is used, so the records should
  // be in ascending order of index. If none qualifies, record 0 is used, and its own line and
  // column are returned because the walk below makes no step.
  uint32_t chosen = 0;
  for (uint32_t i = 1; i < count; ++i) {
    if (records[i].index <= index) chosen = i;
  }
  int32_t line = records[chosen].line;
  int32_t column = records[chosen].column;
  // Positions from 1: the record's own character is at position index + 1,
  // so walking up to `index` lands on the wanted character.
  for (int64_t p = static_cast<int64_t>(records[chosen].index) + 1; p <= index; ++p) {
    if (p < 1 || p > length) return 0;
    if (items[p - 1] == 0x0A) {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  out->line = line;
  out->column = column;
  return 1;
}
