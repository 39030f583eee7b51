/*
 * Builds the two pages of an error slide, a message page and a details page, from one template and
 * returns them as UTF-8 or UTF-16 byte strings. Each public builder checks its arguments, looks up
 * the row of its code, hands both to internal_build as a cause and turns the outcome into a status
 * code. internal_build gathers labels and caller texts in working strings of its own, expands the
 * template into one string per page, and encodes only once both pages are complete. The two pages
 * share one internal_page and one set of text strings, so the message page has to be expanded
 * before the details page puts its values in. Expansion runs twice over the same code, first to
 * measure and then to write, with the texts cut shorter until the page fits.
 */
#include "errslide/errslide.h"

#include "platform/unit.h"
#include "stringconv/stringconv.h"
#include "xmlsource/xmlsource.h"

ZPRT_DEFINE_FLAG_ONLY_UNIT(errslide)

namespace {

#include "errslide_template.inc"

// --- what the template's places take ------------------------------------------------

// Places of the template and its fragments, written "@NAME@". A markup place
// takes one of our own fragments, which may hold places in turn; a text place
// takes a text, escaped and never read again.
enum internal_place : int {
  // The order carries meaning: the values index internal_place_names, and everything from
  // place_address on is treated as text. A new markup place must go before place_address and a new
  // text place after it, with its name added at the same position in the table.
  place_encoding,
  place_address_font,
  place_vignette_font,
  place_zsdl_document,
  place_lead_address,
  place_lead_message,
  place_go_back_button,
  place_switch_file,
  // text places from here on
  place_address,
  place_try_again,
  place_go_back,
  place_switch_text,
  place_user_error,
  place_user_action,
  place_text,
  place_zsdl_file,
  place_network,
  place_component,
  place_component_version,
  place_component_issue,
  place_hints,
  place_count,
};
// Text places are stored from index 0 in their own arrays, so this is subtracted from a place
// first: place_hints is 20 and place_address 8, which puts the hints at index 12 of 13.
constexpr int internal_first_text_place = place_address;
constexpr int internal_text_place_count = place_count - internal_first_text_place;

// Names as they stand between the two "@", in the order of internal_place. internal_expand reads
// only capital letters and "_" as part of a name, so a name with a digit or a small letter would
// never be matched.
constexpr const char* internal_place_names[place_count] = {
    "ENCODING",   "ADDRESS_FONT", "VIGNETTE_FONT", "ZSDL_DOCUMENT",  "LEAD_ADDRESS",      "LEAD_MESSAGE",
    "GO_BACK_BUTTON", "SWITCH_FILE", "ADDRESS",   "TRY_AGAIN",       "GO_BACK",           "SWITCH_TEXT",
    "USER_ERROR", "USER_ACTION",  "TEXT",          "ZSDL_FILE",      "UCSR_NETWORK",      "UCSR_COMPONENT",
    "UCSR_COMP_VERSION", "UCSR_COMP_ISSUE", "UCSR_HINTS",
};

// --- fragments ---------------------------------------------------------------------

constexpr char internal_go_back_fragment[] =
    "<file fileid='fil_go_back' nature='static' name='/go_back'/>\n"
    "<restext resid='txt_back' size='462,100' orientation='h-ttb-ltr' fontref='fnt_bt' "
    "talign='center'><text>@GO_BACK@</text></restext>\n"
    "<restext resid='txt_back_select' size='462,100' orientation='h-ttb-ltr' fontref='fnt_bt_select' "
    "talign='center'><text>@GO_BACK@</text></restext>\n"
    "<button buttonid='b_back' goto='slide' fileref='fil_go_back'>\n"
    "  <layer layerid='lay_back' leapout='lead' resref='drw_button' pos='220,415' align='center-middle' "
    "combine='clip' visible='not-selected'/>\n"
    "  <layer layerid='lay_back_txt' leapout='lead' resref='txt_back' pos='220,447' align='center-middle' "
    "combine='clip' visible='not-selected'/>\n"
    "  <layer layerid='lay_back_sel' leapout='lead' resref='drw_button_select' pos='220,415' "
    "align='center-middle' combine='clip' visible='selected'/>\n"
    "  <layer layerid='lay_back_sel_txt' leapout='lead' resref='txt_back_select' pos='220,447' "
    "align='center-middle' combine='clip' visible='selected'/>\n"
    "</button>\n";

// The slide document's name, on the details pages that concern a document.
constexpr char internal_document_fragment[] =
    "<setfont fontid='fnt_doc_title_l'><font scripts='default' pfont='112-2-sans-r' height='9.0' "
    "color='#001C46'/></setfont>\n"
    "<setfont fontid='fnt_doc_file_l'><font scripts='default' pfont='110-1-mono-r' height='8.0' "
    "color='#001C46'/></setfont>\n"
    "<restext resid='txt_doc_file_l' size='450,80' orientation='h-ttb-ltr' fontref='fnt_doc_title_l'>"
    "<text>ZSDL document</text><text fontref='fnt_doc_file_l'>@ZSDL_FILE@</text></restext>\n"
    "<layer layerid='lay_doc_file_l' leapout='lead' resref='txt_doc_file_l' pos='185,55' align='left-top' "
    "combine='add'/>\n";

// The site's address, where the message page has room for it.
constexpr char internal_address_fragment[] =
    "<restext resid='txt_address_l' size='450,80' orientation='h-ttb-ltr' fontref='fnt_address'>"
    "<text>@ADDRESS@</text></restext>\n"
    "<layer layerid='lay_address_l' leapout='lead' resref='txt_address_l' pos='185,55' align='left-top' "
    "combine='add'/>\n";

// Its places are text places, reached at the second level: the template's LEAD_MESSAGE place
// brings in this fragment, and the fragment's own places bring in the labels.
constexpr char internal_message_lead[] =
    "<text fontref='fnt_err_msg_bold_l'>@USER_ERROR@</text><text linespace='-80'/><text>@USER_ACTION@</text>";
constexpr char internal_details_lead[] = "<text>@TEXT@</text>";
// One line per filled label. The hints line is always part of the block; internal_network_block
// puts a single blank there for components that have no hint.
constexpr char internal_network_lead[] =
    "<text></text><text>@UCSR_NETWORK@</text><text>@UCSR_COMPONENT@</text><text>@UCSR_COMP_VERSION@</text>"
    "<text>@UCSR_COMP_ISSUE@</text><text></text><text>@UCSR_HINTS@</text>";

// The address's second font by address style: attributes of a font element,
// rows for scripts served by several fonts closing it and opening the next.
#define ERRSLIDE_INK " color='#001C46'/><font "
// Indexed by address style minus 1, so style 7 takes the Japanese row with its three fonts. Styles
// 9 and 10 have the same row. The last font of a row is left without its closing, which has to
// come from the markup around the place.
constexpr const char* internal_lead_rows[10] = {
    "scripts='Arabic' pfont='102-4-serif-r' height='10.0'",
    "scripts='Han:Chinese_Simplified' pfont='105-1-serif-r' height='13.5' xbold='50'",
    "scripts='Cyrillic' pfont='128-4-serif-r' height='12.7'",
    "scripts='Devanagari' pfont='104-2-serif-r' height='11.0'",
    "scripts='Greek' pfont='106-1-serif-r' height='10.5' xbold='100'",
    "scripts='Hebrew' pfont='106-1-serif-r' height='11.5'",
    "scripts='Han:Japanese' pfont='105-1-serif-r' height='13.0' xbold='50'" ERRSLIDE_INK
    "scripts='Hiragana' pfont='105-1-serif-r' height='13.0' xbold='50'" ERRSLIDE_INK
    "scripts='Katakana' pfont='105-1-serif-r' height='13.0'",
    "scripts='Han:Korean' pfont='122-6-sans-r' height='11.5'" ERRSLIDE_INK
    "scripts='Hangul' pfont='122-6-sans-r' height='11.5'",
    "scripts='Thai' pfont='106-1-serif-r' height='11.0'",
    "scripts='Thai' pfont='106-1-serif-r' height='11.0'",
};
// Same order and same open ending as internal_lead_rows, with other sizes; a style added to one
// table needs its row in the other.
constexpr const char* internal_vignette_rows[10] = {
    "scripts='Arabic' pfont='102-4-serif-r' height='21.0'",
    "scripts='Han:Chinese_Simplified' pfont='105-1-serif-r' height='28.0' xbold='50'",
    "scripts='Cyrillic' pfont='128-4-serif-r' height='30.0'",
    "scripts='Devanagari' pfont='104-2-serif-r' height='24.0'",
    "scripts='Greek' pfont='112-8-serif-r' height='30.0' xbold='50'",
    "scripts='Hebrew' pfont='106-1-serif-r' height='24.0'",
    "scripts='Han:Japanese' pfont='105-1-serif-r' height='25.0' xbold='50'" ERRSLIDE_INK
    "scripts='Hiragana' pfont='105-1-serif-r' height='25.0' xbold='50'" ERRSLIDE_INK
    "scripts='Katakana' pfont='105-1-serif-r' height='25.0' xbold='50'",
    "scripts='Han:Korean' pfont='122-6-sans-r' height='25.5'" ERRSLIDE_INK
    "scripts='Hangul' pfont='122-6-sans-r' height='25.5'",
    "scripts='Thai' pfont='106-1-serif-r' height='24.5'",
    "scripts='Thai' pfont='106-1-serif-r' height='24.5'",
};
#undef ERRSLIDE_INK

// --- causes ------------------------------------------------------------------------

struct internal_component {
  // Copied as is into the component label; the issue names go into the issue label. Issues are
  // numbered from 1 by the caller, so the array order is part of the interface: issue 2 of DNS is
  // DNS_DOMAIN_NOT_FOUND.
  const char* name;
  const char* const* issues;
  int32_t issue_count;
};
constexpr const char* internal_ip_issues[] = {"IP_ADDRESS_NOT_PUBLIC", "IP_ADDRESS_NOT_PRIVATE",
                                              "IP_ADDRESS_NOT_LOOPBACK"};
constexpr const char* internal_dns_issues[] = {"DNS_NOT_AVAILABLE", "DNS_DOMAIN_NOT_FOUND"};
constexpr const char* internal_tcp_issues[] = {
    "TCP_CONNECTION_FAILED",      "TCP_CONNECTION_LOST",        "TCP_SOCKS_CONNECTION_FAILED",
    "TCP_SOCKS_CONNECTION_LOST",  "TCP_SOCKS_DETECTED",         "TCP_SOCKS_VERSION_MISMATCH",
    "TCP_SOCKS_RESPONSE_INVALID", "TCP_SOCKS_NO_COMPATIBLE_AUTH_METHOD"};
constexpr const char* internal_tls_issues[] = {
    "TLS_HANDSHAKE_FAILED",
    "TLS_DATA_INVALID",
    "TLS_CIPHERSUITE_INVALID",
    "TLS_CERTIFICATE_FINGERPRINT_INVALID",
    "TLS_CERTIFICATE_CURVE_INVALID",
    "TLS_CERTIFICATE_KEY_SIZE_INVALID",
    "TLS_CERTIFICATE_NOTAFTER_DATE_INVALID",
    "TLS_CERTIFICATE_NOTBEFORE_DATE_INVALID"};
constexpr const char* internal_http_issues[] = {
    "HTTP_PROXY_DETECTED",         "HTTP_PROXY_NO_COMPATIBLE_AUTH_METHOD", "HTTP_PROXY_CREDENTIALS_REFUSED",
    "HTTP_PROXY_CONNEXION_FAILED", "HTTP_TARGET_NOT_FOUND",                "HTTP_CONTENT_SIZE_EXCEEDED",
    "HTTP_RESPONSE_INVALID"};
constexpr const char* internal_fs_issues[] = {"FS_FOLDER_NOT_FOUND", "FS_TARGET_FOLDER_NOT_FOUND",
                                              "FS_TARGET_NAME_NOT_FOUND", "FS_READ_ERROR",
                                              "FS_CONTENT_SIZE_EXCEEDED"};
// Takes the array by reference so that its length is deduced: issue_count follows the table when
// an issue is added, and the range check in internal_failure_ok follows with it.
template <int n>
constexpr internal_component internal_make_component(const char* name, const char* const (&issues)[n]) {
  return {name, issues, n};
}
// Indexed by the component number minus 1, so the order must stay that of the
// errslide_component_ip to errslide_component_fs values.
constexpr internal_component internal_components[] = {
    internal_make_component("IP", internal_ip_issues),   internal_make_component("DNS", internal_dns_issues),
    internal_make_component("TCP", internal_tcp_issues), internal_make_component("TLS", internal_tls_issues),
    internal_make_component("HTTP", internal_http_issues), internal_make_component("FS", internal_fs_issues),
};

// What the details page says, by code.
enum class internal_details { label, label_with_file, message, network };
// What both pages say for one code. label stays 0 for the message and network kinds, which take
// their text from the caller or from the failure record instead.
struct internal_code_row {
  int32_t code;
  internal_details details;
  uint32_t label;         // for label and label_with_file
  bool names_document;    // the details page shows the slide document's name
  uint32_t user_error;    // message page
  uint32_t user_action;   // without the go-back button; 1817 becomes 1818 with it
};
// Holds a row for every code of the three ranges the builders accept, 1001 to 1007, 2001 to 2009
// and 3001 to 3007. For 1001 the details page fills label 913 with the auxiliary file name, and
// the message page shows label 1816 with 1817, or with 1818 when the go-back button is there.
constexpr internal_code_row internal_codes[] = {
    {1001, internal_details::label_with_file, 913, true, 1816, 1817},
    {1002, internal_details::label_with_file, 911, true, 1816, 1817},
    {1003, internal_details::label, 906, true, 1816, 1817},
    {1004, internal_details::label_with_file, 912, true, 1816, 1817},
    {1005, internal_details::label, 903, true, 1816, 1817},
    {1006, internal_details::label, 909, false, 1819, 1821},
    {1007, internal_details::label, 910, true, 1819, 1821},
    {2001, internal_details::label, 904, true, 1816, 1817},
    {2002, internal_details::label, 905, true, 1816, 1817},
    {2003, internal_details::label, 907, true, 1816, 1817},
    {2004, internal_details::label, 908, true, 1816, 1817},
    {2005, internal_details::message, 0, true, 1816, 1817},
    {2006, internal_details::message, 0, true, 1816, 1817},
    {2007, internal_details::message, 0, true, 1816, 1817},
    {2008, internal_details::message, 0, true, 1816, 1817},
    {2009, internal_details::message, 0, true, 1816, 1817},
    {3001, internal_details::label_with_file, 911, true, 1816, 1817},
    {3002, internal_details::label, 914, true, 1816, 1817},
    {3003, internal_details::label, 902, true, 1816, 1817},
    {3004, internal_details::label, 905, true, 1816, 1817},
    {3005, internal_details::network, 0, false, 1816, 1817},
    {3006, internal_details::network, 0, false, 1819, 1820},
    {3007, internal_details::network, 0, false, 1819, 1821},
};

// Null for a code without a row. The builders use the result unchecked, which holds only while
// each code that passes the range test of internal_check has its row; widening a range means
// adding rows first.
const internal_code_row* internal_find_code(int32_t code) {
  for (const internal_code_row& row : internal_codes) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

// Why a build failed, for the builders' own status codes.
enum class internal_failure { none, strings, fill, build };

// --- working strings ---------------------------------------------------------------

// The strings of one call, freed on every way out.
class internal_strings {
 public:
  static constexpr int scratch_count = 4;
  // 13 texts, 2 pages and 4 scratch strings make 19. The accessors below rely on that order:
  // indices 0 to 12 are texts, 13 and 14 pages, 15 to 18 scratch.
  static constexpr int count = internal_text_place_count + 2 + scratch_count;  // texts, two pages, scratch
  // A failed creation does not stop the loop; it leaves a 0 in its slot and clears ok_. The
  // destructor skips such slots, and internal_build must ask ok() before it uses any string.
  internal_strings() {
    for (ustring_object_t& s : strings_) {
      s = ustring_object_create();
      ok_ = ok_ && s != 0;
    }
  }
  ~internal_strings() {
    for (ustring_object_t s : strings_) {
      if (s != 0) ustring_object_destroy(s);
    }
  }
  // A copy would hold the same handles, and both destructors would destroy them.
  internal_strings(const internal_strings&) = delete;
  internal_strings& operator=(const internal_strings&) = delete;
  bool ok() const { return ok_; }
  // Takes a text place only; a markup place would give a negative index.
  ustring_object_t text(int place) const { return strings_[place - internal_first_text_place]; }
  ustring_object_t page(int which) const { return strings_[internal_text_place_count + which]; }
  ustring_object_t scratch(int which = 0) const { return strings_[internal_text_place_count + 2 + which]; }

 private:
  ustring_object_t strings_[count] = {};
  bool ok_ = true;
};

// --- texts -------------------------------------------------------------------------

struct internal_value {
  const char* name;  // as in "{%name%}"
  ustring_object_t text;
};

// True only when both end together: "hint" does not match "hints", nor the other way round. The
// length is needed because the items point into the middle of a label.
bool internal_same_ascii(const uint32_t* items, int32_t length, const char* ascii) {
  int32_t i = 0;
  for (; i < length && ascii[i] != '\0'; ++i) {
    if (items[i] != static_cast<uint8_t>(ascii[i])) return false;
  }
  return i == length && ascii[i] == '\0';
}

// `out` becomes label `label` with its "{%name%}" places filled from `values`
// in one pass over the label: a value is copied, never searched. A place the
// values do not name stays as written.
bool internal_fill_label(zpuit_object_t labels, uint32_t label, const internal_value* values, int count,
                         ustring_object_t scratch, ustring_object_t out) {
  // The raw label goes to scratch and the result to out, so the two must be different strings, and
  // no value may live in scratch either.
  if (!zpuit_get_label_text_value(labels, label, scratch) || !ustring_clear(out)) return false;
  int32_t length = 0;
  const uint32_t* items = ustring_get_data(scratch, &length);
  if (items == nullptr) return false;
  // Traced for "A {%hints%}!": the place starts at 2 and its closing "%}" at 9, so two characters
  // are copied, then the value, and copied becomes 11. The last call then adds the "!" from there.
  int32_t copied = 0;  // label characters up to here are in `out`
  for (int32_t i = 0; i + 1 < length; ++i) {
    if (items[i] != '{' || items[i + 1] != '%') continue;
    int32_t end = i + 2;
    while (end + 1 < length && !(items[end] == '%' && items[end + 1] == '}')) ++end;
    // A place that is never closed ends the search; the rest of the label, its "{%" included, is
    // copied as it stands by the final call.
    if (end + 1 >= length) break;
    for (int v = 0; v < count; ++v) {
      if (!internal_same_ascii(items + i + 2, end - i - 2, values[v].name)) continue;
      // Start positions count from 1 here while copied counts from 0, hence the + 1. A value
      // handle of 0 adds nothing, so the place simply disappears from the text.
      if (!ustring_concat_copy(out, scratch, copied + 1, i - copied) ||
          (values[v].text != 0 && !ustring_concat(out, values[v].text))) {
        return false;
      }
      copied = end + 2;
      break;
    }
    // Skips to the closing "}", and the loop's own step moves past it. For a name that was not
    // found, copied has not moved, so the place is still copied with the text that follows it.
    i = end + 1;
  }
  return ustring_concat_copy(out, scratch, copied + 1, length - copied) == 1;
}

bool internal_label(zpuit_object_t labels, uint32_t label, ustring_object_t out) {
  return zpuit_get_label_text_value(labels, label, out) == 1;
}

// A file name or message given by the caller: 0 counts as empty.
bool internal_copy_or_empty(ustring_object_t out, ustring_object_t text) {
  return text == 0 ? ustring_clear(out) == 1 : ustring_full_copy(out, text) == 1;
}

// --- filling the template ----------------------------------------------------------

// What one page puts in every place.
struct internal_page {
  // A null entry is a place left blank: internal_expand writes a single space for it.
  const char* markup[internal_first_text_place] = {};
  ustring_object_t text[internal_text_place_count] = {};
};

// Takes the page's code points: counts them and the bytes they encode to,
// and stores them when given room.
class internal_sink {
 public:
  // Null items make a sink that only counts. A writing sink drops what is beyond its room but goes
  // on counting, so the caller can tell from count() that the two passes differed.
  internal_sink(uint32_t* items, uint32_t room) : items_(items), room_(room) {}
  void put(uint32_t c) {
    if (items_ != nullptr && count_ < room_) items_[count_] = c;
    ++count_;
    // Sizes for the default encodings: U+20AC counts 3 bytes in UTF-8 and 2 in UTF-16, U+1F600
    // counts 4 in both.
    utf8_ += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    utf16_ += c < 0x10000 ? 2 : 4;
  }
  void put_ascii(const char* s) { put_ascii(s, __builtin_strlen(s)); }
  // A run of our own markup, ASCII only.
  void put_ascii(const char* s, size_t n) {
    if (items_ != nullptr) {
      // Worked out in 64 bits and held at 0 once the sink is full, so that the subtraction cannot
      // wrap round and let the loop write past the array.
      const uint64_t room = count_ < room_ ? room_ - count_ : 0;
      for (size_t i = 0; i < n && i < room; ++i) items_[count_ + i] = static_cast<uint8_t>(s[i]);
    }
    count_ += n;
    utf8_ += n;
    utf16_ += 2 * n;
  }
  uint64_t count() const { return count_; }
  // The UTF-16 size is two bytes more than the code units themselves take; the UTF-8 size has no
  // such addition.
  uint64_t bytes(int32_t encoding) const { return encoding == errslide_encoding_utf16 ? utf16_ + 2 : utf8_; }

 private:
  uint32_t* items_;
  uint32_t room_;
  uint64_t count_ = 0, utf8_ = 0, utf16_ = 0;
};

// A text as the page shows it: "&", "<" and ">" as entities, characters that
// slide documents may not hold (controls, bidirectional overrides, ...) as
// U+FFFD, cut to `limit` characters, the last of them an ellipsis when cut.
void internal_put_text(internal_sink& sink, ustring_object_t text, int32_t limit) {
  int32_t length = 0;
  const uint32_t* items = text == 0 ? nullptr : ustring_get_data(text, &length);
  if (items == nullptr) return;
  // The limit counts characters of the source, before escaping: one "&" counts as 1 but puts five
  // characters on the page. With a limit of 24, a text of 24 is shown whole, and one of 25 gives
  // 23 characters and the ellipsis.
  const bool cut = length > limit;
  const int32_t kept = cut ? limit - 1 : length;
  for (int32_t i = 0; i < kept; ++i) {
    switch (items[i]) {
      case '&': sink.put_ascii("&amp;"); break;
      case '<': sink.put_ascii("&lt;"); break;
      case '>': sink.put_ascii("&gt;"); break;
      // A replaced character still takes one position, so the cut does not depend on how many were
      // replaced.
      default: sink.put(xmlsource_is_xml_nonsuitable_char(items[i]) ? 0xFFFD : items[i]);
    }
  }
  if (cut) sink.put(0x2026);
}

// The name is not terminated, so its length is given. The whole name must match: "ADDRESS" is not
// taken for "ADDRESS_FONT". An empty name, as in "@@", gives -1.
int internal_place_of(const char* name, int length) {
  for (int p = 0; p < place_count; ++p) {
    const char* n = internal_place_names[p];
    int i = 0;
    while (i < length && n[i] == name[i]) ++i;
    if (i == length && n[i] == '\0') return p;
  }
  return -1;
}

// One pass over `markup`; fragments put in a place are walked in turn (our
// own, two levels at most), texts are only copied.
void internal_expand(internal_sink& sink, const char* markup, const internal_page& page, int32_t limit,
                     int depth) {
  const char* c = markup;
  while (*c != '\0') {
    const char* at = __builtin_strchr(c, '@');
    if (at == nullptr) {
      sink.put_ascii(c);
      return;
    }
    sink.put_ascii(c, static_cast<size_t>(at - c));
    const char* end = at + 1;
    while ((*end >= 'A' && *end <= 'Z') || *end == '_') ++end;
    // A run of name characters that does not end at another "@" is no place, and neither is an
    // unknown name.
    const int place = *end == '@' ? internal_place_of(at + 1, static_cast<int>(end - at - 1)) : -1;
    if (place >= internal_first_text_place) {
      // The text goes straight to the sink and reading resumes behind the place, so a caller's
      // message that contains "@ADDRESS@" shows just those characters.
      internal_put_text(sink, page.text[place - internal_first_text_place], limit);
      c = end + 1;
    } else if (place >= 0 && depth < 3) {
      internal_expand(sink, page.markup[place] == nullptr ? " " : page.markup[place], page, limit, depth + 1);
      c = end + 1;
    } else {
      // Only the "@" is written and reading resumes right behind it, because the next "@" may open
      // a real place: in "@FOO@ADDRESS@" the first "@" and "FOO" are copied, then ADDRESS is
      // filled. Markup nested too deep also ends here, which bounds the recursion.
      sink.put('@');
      c = at + 1;
    }
  }
}

// The filled page in `out`, its texts cut so that it fits the byte limit in
// its encoding.
bool internal_fill(const internal_page& page, int32_t encoding, ustring_object_t out) {
  // Each halving takes a few thousand bytes off the worst page; 24
  // characters a text always fit.
  for (int32_t limit = errslide_max_text_chars; limit >= 24; limit /= 2) {
    // Measures with the same walk that will write, so escapes and replacements are counted as they
    // will appear. Starting from 200, say, the limits tried would be 200, 100, 50 and 25; 12 is
    // below 24 and ends the loop with a failure.
    internal_sink measure(nullptr, 0);
    internal_expand(measure, internal_errslide_template, page, limit, 0);
    if (measure.bytes(encoding) > static_cast<uint64_t>(errslide_max_page_bytes)) continue;
    uint32_t* items = nullptr;
    // Narrowed only after the size test: each code point takes at least one byte, so the count
    // cannot exceed the byte limit just checked.
    const int32_t count = static_cast<int32_t>(measure.count());
    if (!ustring_resize_for_write(out, count, &items)) return false;
    internal_sink write(items, static_cast<uint32_t>(count));
    internal_expand(write, internal_errslide_template, page, limit, 0);
    // The string was sized for exactly the measured count, so a different count in the second pass
    // means the page is not whole.
    return write.count() == measure.count();
  }
  return false;
}

bool internal_encode(mstring_object_t bytes, ustring_object_t page, int32_t encoding) {
  return encoding == errslide_encoding_utf16 ? stringconv_mstring_utf16_from_ustring(bytes, page, 0, 1) == 1
                                             : stringconv_mstring_utf8_from_ustring(bytes, page, 0) == 1;
}

// --- the builders ------------------------------------------------------------------

struct internal_cause {
  // Never null when built by the public functions, given the full code table. Of message and
  // failure, only the one that the row's kind of details calls for is read.
  const internal_code_row* row;
  const errslide_request_t* request;
  ustring_object_t message;              // 2005..2009
  const errslide_failure_t* failure;     // 3005..3007
};

// Everything here ends in one status for the caller (103, 203 or 303). The address style is not
// tested here but in internal_common, where a bad one fails as a fill error.
bool internal_request_ok(const errslide_request_t* r) {
  if (r == nullptr) return false;
  if (r->encoding != errslide_encoding_utf8 && r->encoding != errslide_encoding_utf16) return false;
  if (r->page_mode != 1 && r->page_mode != 2) return false;
  for (ustring_object_t s : {r->address, r->network, r->site}) {
    if (ustring_length(s) <= 0) return false;
  }
  // Both file names are optional: 0 is accepted and shown as empty text, but a handle that is
  // given must be a live string.
  for (ustring_object_t s : {r->slide_file, r->auxiliary_file}) {
    if (s != 0 && !ustring_object_is(s)) return false;
  }
  return zpuit_object_is(r->labels) == 1;
}

// internal_network_block indexes the component and issue tables without a test of its own, so this
// must have passed first. An absent network name (0) is accepted and leaves its place in the label
// empty.
bool internal_failure_ok(const errslide_failure_t* f) {
  if (f->network_id != 0 && !ustring_object_is(f->network_id)) return false;
  if (f->component < errslide_component_ip || f->component > errslide_component_fs) return false;
  return f->issue >= 1 && f->issue <= internal_components[f->component - 1].issue_count;
}

// The texts both pages share, and the markup of the request's choices.
internal_failure internal_common(const internal_cause& cause, const internal_strings& s, internal_page& page) {
  const errslide_request_t& r = *cause.request;
  // Must come before the two table accesses below, which subtract 1 from the style.
  if (r.address_style < 1 || r.address_style > 10) return internal_failure::fill;
  page.markup[place_encoding] = r.encoding == errslide_encoding_utf16 ? "utf-16" : "utf-8";
  page.markup[place_address_font] = internal_lead_rows[r.address_style - 1];
  page.markup[place_vignette_font] = internal_vignette_rows[r.address_style - 1];
  if (r.go_back == 1) page.markup[place_go_back_button] = internal_go_back_fragment;
  // Stores handles, not contents: a string filled later, by either page function, is seen by the
  // next expansion. Strings a page does not fill stay empty.
  for (int p = internal_first_text_place; p < place_count; ++p) {
    page.text[p - internal_first_text_place] = s.text(p);
  }
  const bool ok = ustring_full_copy(s.text(place_address), r.address) &&
                  internal_label(r.labels, 1810, s.text(place_try_again)) &&
                  internal_label(r.labels, 1808, s.text(place_go_back));
  return ok ? internal_failure::none : internal_failure::fill;
}

internal_failure internal_message_page(const internal_cause& cause, const internal_strings& s,
                                       internal_page& page) {
  const errslide_request_t& r = *cause.request;
  page.markup[place_switch_file] = "details";
  page.markup[place_lead_address] = internal_address_fragment;
  page.markup[place_zsdl_document] = nullptr;
  page.markup[place_lead_message] = internal_message_lead;
  // 1817 and 1818 differ by the go-back button, so only 1817 is exchanged; the actions 1820 and
  // 1821 stay the same with or without it. With go_back at 1, code 3005 shows 1818 and code 3006
  // still shows 1820.
  const uint32_t action = cause.row->user_action == 1817 && r.go_back == 1 ? 1818 : cause.row->user_action;
  if (!internal_label(r.labels, 1807, s.text(place_switch_text))) return internal_failure::fill;
  // Failing here counts as build, whereas the switch text above counts as fill; only
  // errslide_build_from_manucsr reports the two apart, as 356 and 355.
  const bool ok = internal_label(r.labels, cause.row->user_error, s.text(place_user_error)) &&
                  internal_label(r.labels, action, s.text(place_user_action));
  return ok ? internal_failure::none : internal_failure::build;
}

internal_failure internal_network_block(const internal_cause& cause, const internal_strings& s) {
  const zpuit_object_t labels = cause.request->labels;
  const errslide_failure_t& f = *cause.failure;
  // Component and issue numbers start at 1, the tables at 0.
  const internal_component& component = internal_components[f.component - 1];
  const ustring_object_t scratch = s.scratch();
  // scratch(0) is left out of these names because each internal_fill_label call overwrites it with
  // the raw label.
  const ustring_object_t name = s.scratch(1), issue = s.scratch(2), version = s.scratch(3);
  if (!ustring_from_string(name, component.name, 0) || !ustring_from_string(issue, component.issues[f.issue - 1], 0) ||
      !ustring_from_uint32(version, f.component_version, 0)) {
    return internal_failure::build;
  }
  const internal_value network[] = {{"network_id", f.network_id}};
  const internal_value comp[] = {{"component", name}};
  const internal_value ver[] = {{"component_version", version}};
  const internal_value iss[] = {{"component_issue", issue}};
  bool ok = internal_fill_label(labels, 1812, network, 1, scratch, s.text(place_network)) &&
            internal_fill_label(labels, 1813, comp, 1, scratch, s.text(place_component)) &&
            internal_fill_label(labels, 1814, ver, 1, scratch, s.text(place_component_version)) &&
            internal_fill_label(labels, 1815, iss, 1, scratch, s.text(place_component_issue));
  const bool dns = f.component == errslide_component_dns;
  const bool tcp = f.component == errslide_component_tcp;
  if (ok && (dns || tcp)) {
    // Reuses the string that held the component name, which is possible only because label 1813
    // has been filled by now; moving this above that call would put the hint in the component's
    // line.
    const ustring_object_t hints = s.scratch(1);
    const internal_value value[] = {{"hints", hints}};
    // Two labels deep: the hint is read first, then placed in label 1822. TCP issue 3,
    // TCP_SOCKS_CONNECTION_FAILED, has its own hint, 1824; the other TCP issues and all DNS issues
    // share 1823.
    ok = internal_label(labels, tcp && f.issue == 3 ? 1824 : 1823, hints) &&
         internal_fill_label(labels, 1822, value, 1, scratch, s.text(place_hints));
  } else if (ok) {
    ok = ustring_from_string(s.text(place_hints), " ", 0) == 1;
  }
  return ok ? internal_failure::none : internal_failure::build;
}

internal_failure internal_details_page(const internal_cause& cause, const internal_strings& s,
                                       internal_page& page) {
  const errslide_request_t& r = *cause.request;
  const internal_code_row& row = *cause.row;
  // The page record still holds the message page's markup, so each place that function set is set
  // again here, with null where this page has nothing. The encoding, fonts and go-back button from
  // internal_common stay.
  page.markup[place_switch_file] = "message";
  page.markup[place_lead_address] = nullptr;
  page.markup[place_zsdl_document] = row.names_document ? internal_document_fragment : nullptr;
  page.markup[place_lead_message] =
      row.details == internal_details::network ? internal_network_lead : internal_details_lead;
  // Overwrites the switch text of the message page, which must therefore have been expanded
  // already.
  if (!internal_label(r.labels, 1809, s.text(place_switch_text))) return internal_failure::fill;
  if (!internal_copy_or_empty(s.text(place_zsdl_file), r.slide_file)) return internal_failure::build;
  switch (row.details) {
    case internal_details::label:
      return internal_label(r.labels, row.label, s.text(place_text)) ? internal_failure::none
                                                                      : internal_failure::build;
    case internal_details::label_with_file: {
      // The handle may be 0, in which case the label is shown with nothing in place of the file
      // name.
      const internal_value file[] = {{"auxiliary_file", r.auxiliary_file}};
      return internal_fill_label(r.labels, row.label, file, 1, s.scratch(), s.text(place_text))
                 ? internal_failure::none
                 : internal_failure::build;
    }
    case internal_details::message:
      return internal_copy_or_empty(s.text(place_text), cause.message) ? internal_failure::none
                                                                        : internal_failure::build;
    case internal_details::network:
      return internal_network_block(cause, s);
  }
  return internal_failure::build;
}

// Builds both pages, then writes them: a failure while building leaves the
// caller's byte strings as they were.
internal_failure internal_build(mstring_object_t message, mstring_object_t details, const internal_cause& cause) {
  // Owns every intermediate string, so each early return below releases them without further code.
  internal_strings s;
  if (!s.ok()) return internal_failure::strings;
  const int32_t encoding = cause.request->encoding;
  internal_page page;
  internal_failure f = internal_common(cause, s, page);
  if (f == internal_failure::none) f = internal_message_page(cause, s, page);
  if (f != internal_failure::none) return f;
  // Has to stand before internal_details_page, which changes the shared markup and switch text;
  // the finished message page is kept apart in page(0).
  if (!internal_fill(page, encoding, s.page(0))) return internal_failure::fill;
  f = internal_details_page(cause, s, page);
  if (f != internal_failure::none) return f;
  if (!internal_fill(page, encoding, s.page(1))) return internal_failure::fill;
  // The caller's strings are first touched here, when no label or template step can fail any more.
  if (!internal_encode(message, s.page(0), encoding) || !internal_encode(details, s.page(1), encoding)) {
    return internal_failure::fill;
  }
  return internal_failure::none;
}

int internal_done(int32_t* status, int32_t code) {
  *status = code;
  // Only status 1 gives a return value of 1; every refusal and failure code gives 0.
  return code == 1 ? 1 : 0;
}

// The checks every builder shares, with its own codes from `base` on (100,
// 200, 300): the two byte strings, the code, the request.
int32_t internal_check(mstring_object_t message, mstring_object_t details, int32_t code, int32_t first,
                       int32_t last, const errslide_request_t* request, int32_t base) {
  // The first check that fails decides the code: with base 200, a bad message string gives 200
  // even if the request is bad too, and a code out of range gives 202.
  if (!mstring_object_is(message)) return base;
  if (!mstring_object_is(details)) return base + 1;
  if (code < first || code > last) return base + 2;
  if (!internal_request_ok(request)) return base + 3;
  return 0;
}

}  // namespace

int errslide_build_from_genzsdl(mstring_object_t message, mstring_object_t details, int32_t code,
                                const errslide_request_t* request, int32_t* status) {
  if (status == nullptr) return 0;
  const int32_t refused = internal_check(message, details, code, 1001, 1007, request, 100);
  if (refused != 0) return internal_done(status, refused);
  // No message and no failure record are needed: the rows 1001 to 1007 use only labels, with or
  // without the file name.
  const internal_cause cause{internal_find_code(code), request, 0, nullptr};
  // Any failure inside the build is reported as 350, whichever step it came from.
  return internal_done(status, internal_build(message, details, cause) == internal_failure::none ? 1 : 350);
}

int errslide_build_from_manzsdl(mstring_object_t message, mstring_object_t details, int32_t code,
                                const errslide_request_t* request, ustring_object_t text, int32_t* status) {
  if (status == nullptr) return 0;
  const int32_t refused = internal_check(message, details, code, 2001, 2009, request, 200);
  if (refused != 0) return internal_done(status, refused);
  // Required for all codes of this builder, although only 2005 to 2009 show the text; 2001 to 2004
  // have labels of their own.
  if (!ustring_object_is(text)) return internal_done(status, 204);
  const internal_cause cause{internal_find_code(code), request, text, nullptr};
  return internal_done(status, internal_build(message, details, cause) == internal_failure::none ? 1 : 350);
}

int errslide_build_from_manucsr(mstring_object_t message, mstring_object_t details, int32_t code,
                                const errslide_request_t* request, const errslide_failure_t* failure,
                                int32_t* status) {
  if (status == nullptr) return 0;
  const int32_t refused = internal_check(message, details, code, 3001, 3007, request, 300);
  if (refused != 0) return internal_done(status, refused);
  // The record must be given for every code here, but its contents are checked and read only for
  // 3005 to 3007.
  if (failure == nullptr) return internal_done(status, 304);
  const internal_code_row* row = internal_find_code(code);
  // An unknown component or issue fails before anything is written.
  if (row->details == internal_details::network && !internal_failure_ok(failure)) return internal_done(status, 356);
  const internal_cause cause{row, request, 0, failure};
  // Unlike the two builders above, this one keeps the causes apart: 351 when the working strings
  // could not be created, 355 for a fill failure and 356 for a build failure, the same code as an
  // unknown component or issue.
  switch (internal_build(message, details, cause)) {
    case internal_failure::none: return internal_done(status, 1);
    case internal_failure::strings: return internal_done(status, 351);
    case internal_failure::fill: return internal_done(status, 355);
    case internal_failure::build: break;
  }
  return internal_done(status, 356);
}
