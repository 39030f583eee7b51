// The conformance test of the Unicode 7.0 character database
// (NormalizationTest.txt): every line, for every form the unit offers, and
// every other assigned code point normalising to itself.
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "unorm_testing.h"

namespace {

// One data line of the test file. number counts from 1 over the whole file, comments included, so
// a failure message points at the real line; part1 is set for lines under the @Part1 heading.
struct test_line {
  int number;
  bool part1;
  codes column[5];  // source, NFC, NFD, NFKC, NFKD
};

// Appends the hex numbers in text to out, so "00C5 0301" adds two code points. A field without any
// number gives false.
bool parse_codes(const std::string& text, codes* out) {
  std::istringstream s(text);
  std::string hex;
  while (s >> hex) out->push_back(static_cast<int32_t>(std::stol(hex, nullptr, 16)));
  return !out->empty();
}

std::vector<test_line> read_test_file(const std::string& path) {
  std::vector<test_line> lines;
  std::ifstream f(path);
  std::string line;
  std::string part;
  int number = 0;
  while (std::getline(f, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '@') {
      // Keeps the heading up to its first space, so a trailing remark does not disturb the
      // comparison with "@Part1" below. Without a space, find gives npos and the whole line is
      // kept.
      part = line.substr(0, line.find(' '));
      continue;
    }
    test_line t{number, part == "@Part1", {}};
    // Cutting at '#' keeps the remark out of the fields, so a line with too few columns fails
    // instead of having its remark read as code points.
    std::istringstream fields(line.substr(0, line.find('#')));
    std::string field;
    for (int i = 0; i < 5; ++i) {
      if (!std::getline(fields, field, ';') || !parse_codes(field, &t.column[i])) {
        ADD_FAILURE() << "unreadable line " << number;
        // An empty result also trips the size check in both tests, so neither goes on with half a
        // file.
        return {};
      }
    }
    lines.push_back(t);
  }
  return lines;
}

// The code points the character database assigns (ranges given by their
// First and Last lines).
std::vector<int32_t> read_assigned(const std::string& path) {
  std::vector<int32_t> assigned;
  std::ifstream f(path);
  std::string line;
  // -1 means that no range is open.
  int32_t range_start = -1;
  while (std::getline(f, line)) {
    const size_t semicolon = line.find(';');
    if (semicolon == std::string::npos) continue;
    const int32_t c = static_cast<int32_t>(std::stol(line.substr(0, semicolon), nullptr, 16));
    if (line.find(", First>") != std::string::npos) {
      range_start = c;
    } else if (line.find(", Last>") != std::string::npos && range_start >= 0) {
      // The First line only opens the range; the Last line adds it with both ends, so First 3400
      // and Last 3402 give 3400, 3401 and 3402.
      for (int32_t r = range_start; r <= c; ++r) assigned.push_back(r);
      range_start = -1;
    } else {
      assigned.push_back(c);
    }
  }
  return assigned;
}

std::string show(const codes& c) {
  std::ostringstream s;
  s << std::hex << std::uppercase;
  for (size_t i = 0; i < c.size(); ++i) s << (i ? " " : "") << c[i];
  return s.str();
}

class UnormConformance : public UnormTest {
 protected:
  // NFKD is not an operation of the unit; its two steps are.
  codes nfkd(const codes& input) {
    const codes decomposed = run(unorm_compatibility_decompose, input);
    // {-1} is how run() reports a refusal. It is handed on as it is, since ordering it would treat
    // the marker as a code point.
    return decomposed == codes{-1} ? decomposed : run(unorm_canonical_order, decomposed);
  }
  codes apply(char form, const codes& input) {
    switch (form) {
      case 'C': return run(unorm_normalize_nfc, input);
      case 'D': return run(unorm_normalize_nfd, input);
      case 'K': return run(unorm_normalize_nfkc, input);
      default: return nfkd(input);
    }
  }
};

TEST_F(UnormConformance, EveryLineOfTheTestFile) {
  const std::vector<test_line> lines = read_test_file(std::string(ZPRT_UNORM_UCD_DIR) + "/NormalizationTest.txt");
  // A missing file reads as no lines, and the loops below would then pass without checking
  // anything.
  ASSERT_GT(lines.size(), 18000u) << "NormalizationTest.txt not found or short";
  // form, expected column, columns it must come from (0-based)
  struct invariant {
    char form;
    int expected;
    std::vector<int> from;
  };
  // {'C', 3, {3, 4}} says that NFC of the fourth and fifth columns must both equal the fourth. The
  // six rows make 20 comparisons for a line.
  const invariant invariants[] = {
      {'C', 1, {0, 1, 2}}, {'C', 3, {3, 4}},          {'D', 2, {0, 1, 2}}, {'D', 4, {3, 4}},
      {'K', 3, {0, 1, 2, 3, 4}}, {'k', 4, {0, 1, 2, 3, 4}},
  };
  int failures = 0;
  for (const test_line& t : lines) {
    for (const invariant& inv : invariants) {
      for (int from : inv.from) {
        const codes got = apply(inv.form, t.column[from]);
        // The increment runs for each mismatch, so the total stays right while only the first 20
        // are printed.
        if (got != t.column[inv.expected] && ++failures <= 20) {
          ADD_FAILURE() << "line " << t.number << ": form " << inv.form << " of column " << from + 1 << " ("
                        << show(t.column[from]) << ") gave " << show(got) << ", expected "
                        << show(t.column[inv.expected]);
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST_F(UnormConformance, EveryOtherAssignedCodePointIsItsOwnNormalForm) {
  const std::vector<test_line> lines = read_test_file(std::string(ZPRT_UNORM_UCD_DIR) + "/NormalizationTest.txt");
  ASSERT_GT(lines.size(), 18000u);
  std::set<int32_t> listed;
  for (const test_line& t : lines) {
    // A part 1 line has a single code point as its source, so the first element identifies it.
    if (t.part1) listed.insert(t.column[0][0]);
  }
  std::vector<int32_t> others;
  for (int32_t c : read_assigned(std::string(ZPRT_UNORM_UCD_DIR) + "/UnicodeData.txt")) {
    if (listed.count(c) == 0) others.push_back(c);
  }
  ASSERT_GT(others.size(), 100000u);
  // Code points in batches, each between spaces: a space neither composes nor
  // reorders with anything, so each code point is normalised on its own.
  constexpr int32_t batch = 4096;
  // Holds the result between the two steps of NFKD. The test owns it and must destroy it before
  // TearDown compares the heap with the baseline.
  const nlist_int32_object_t decomposed = nlist_int32_object_create();
  int failures = 0;
  for (size_t first = 0; first < others.size(); first += batch) {
    codes input;
    for (size_t i = first; i < first + batch && i < others.size(); ++i) {
      input.push_back(others[i]);
      input.push_back(0x20);
    }
    fill(in_, input);
    bool same = true;
    for (unorm_operation op : {unorm_normalize_nfc, unorm_normalize_nfd, unorm_normalize_nfkc}) {
      nlist_int32_clear(out_);
      // Once one form differs, same short-circuits the remaining operations of this batch.
      same = same && op(out_, in_) == 1 && items_of(out_) == input;
    }
    nlist_int32_clear(decomposed);
    nlist_int32_clear(out_);
    same = same && unorm_compatibility_decompose(decomposed, in_) == 1 &&
           unorm_canonical_order(out_, decomposed) == 1 && items_of(out_) == input;
    // Only a batch that differs pays for the slow search, one code point at a time.
    if (same) continue;
    // Steps of two skip the spaces. apply() overwrites in_ and out_, which is fine because the
    // next batch refills them.
    for (size_t i = 0; i < input.size(); i += 2) {  // find the culprit
      const codes one = {input[i]};
      for (char form : {'C', 'D', 'K', 'k'}) {
        if (apply(form, one) != one && ++failures <= 20) {
          ADD_FAILURE() << "form " << form << " changes U+" << show(one);
        }
      }
    }
  }
  nlist_int32_object_destroy(decomposed);
  EXPECT_EQ(failures, 0);
}

}  // namespace
