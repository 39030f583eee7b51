// The list file's writer and reader on their own: numbers written and read
// back whole, an entry the writer cannot take, and the names a damaged file
// is kept under.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "callmem/callmem.h"
#include "vuilistfile_fixture.h"

namespace {

const char* const file_name = "list.xml";

// The entries handed to the writer; the callback refuses the entry at `refused`.
struct given_list {
  std::vector<vuilistfile_item_t> items;
  int64_t refused = -1;
};

bool given_item(const void* list, uint32_t index, vuilistfile_item_t* out) {
  const auto* l = static_cast<const given_list*>(list);
  if (index == l->refused || index >= l->items.size()) return false;
  *out = l->items[index];
  return true;
}

// An entry's attributes as the file holds them: name, text of the value.
using attributes_t = std::vector<std::pair<std::string, std::string>>;

class ListFile : public vuilistfile_test {
 protected:
  int write(const given_list& list, int32_t* written) {
    return vuilistfile_write(&state_, file_name, "list", static_cast<uint32_t>(list.items.size()), given_item, &list,
                             written);
  }
  static std::string text(const xmlsource_span_t& span) {
    std::string out;
    for (uint32_t i = 0; i < span.count; ++i) out += static_cast<char>(span.items[i]);
    return out;
  }
  // Reads the file back: each entry's attributes, and its values as numbers.
  int32_t read(std::vector<attributes_t>* entries, std::vector<std::vector<uint32_t>>* values) {
    const xmltree_object_t tree = xmltree_object_create();
    EXPECT_NE(tree, 0u);
    const int32_t result = vuilistfile_read(&state_, file_name, "list", tree);
    if (result == vuilistfile_parsed) {
      const xmlnode_object_t top = xmltree_explore_root(tree);
      for (int32_t i = 0; i < xmlnode_explore_get_child_count(top); ++i) {
        const xmlnode_object_t child = xmlnode_explore_get_child(top, i);
        attributes_t attributes;
        std::vector<uint32_t> numbers;
        for (int32_t a = 0; a < xmlnode_explore_get_attribute_count(child); ++a) {
          xmlnode_attribute_view_t view{};
          uint32_t number = 0;
          EXPECT_TRUE(xmlnode_explore_view_attribute(child, a, &view));
          EXPECT_TRUE(xmlsource_span_to_uint32(view.value, &number)) << text(view.value);
          attributes.emplace_back(text(view.name), text(view.value));
          numbers.push_back(number);
        }
        entries->push_back(attributes);
        values->push_back(numbers);
      }
    }
    xmltree_object_destroy(tree);
    return result;
  }
  static std::string aside(int n) { return std::string(file_name) + ".bad" + (n > 1 ? std::to_string(n) : ""); }
};

TEST_F(ListFile, NumbersOfEveryLengthComeBackAsWritten) {
  // Each length's first and last value, and signed places as their two's
  // complement (the favourites' positions).
  const uint32_t numbers[] = {0,    9,     10,     11,          99,  100, 101, 109, 110, 999, 1000,
                              1009, 99999, 100000, 4294967295u, static_cast<uint32_t>(-1),
                              static_cast<uint32_t>(-10),       static_cast<uint32_t>(-100)};
  const char* const names[] = {"a", "bb", "ccc", "dddd"};
  const ustring_object_t display = u("demo*a");
  given_list list;
  for (size_t at = 0; at < std::size(numbers); at += 4) {
    vuilistfile_item_t entry{display, 0, {}, {}};
    for (size_t k = at; k < std::size(numbers) && k < at + 4; ++k) {
      entry.names[entry.count] = names[entry.count];
      entry.values[entry.count++] = numbers[k];
    }
    list.items.push_back(entry);
  }
  int32_t written = 0;
  ASSERT_EQ(write(list, &written), 1);
  EXPECT_EQ(written, 1);
  std::vector<attributes_t> entries;
  std::vector<std::vector<uint32_t>> values;
  ASSERT_EQ(read(&entries, &values), vuilistfile_parsed);
  ASSERT_EQ(entries.size(), list.items.size());
  size_t k = 0;
  for (size_t e = 0; e < entries.size(); ++e) {
    ASSERT_EQ(entries[e].size(), static_cast<size_t>(list.items[e].count));
    for (size_t a = 0; a < entries[e].size(); ++a, ++k) {
      EXPECT_EQ(entries[e][a], std::make_pair(std::string(names[a]), std::to_string(numbers[k])));
      EXPECT_EQ(values[e][a], numbers[k]);
    }
  }
  EXPECT_EQ(k, std::size(numbers));
}

TEST_F(ListFile, AnEntryTheWriterCannotTakeLeavesTheOldFileAndIsNoWrite) {
  const ustring_object_t display = u("demo*a");
  const vuilistfile_item_t good{display, 1, {"n"}, {7}};
  vuilistfile_item_t five = good;
  five.count = 5;
  vuilistfile_item_t negative = good;
  negative.count = -1;
  struct write_case {
    const char* name;
    given_list list;
  };
  const write_case cases[] = {
      {"the callback refuses the first entry", {{good, good, good}, 0}},
      {"the callback refuses one after others", {{good, good, good}, 2}},
      {"five attributes", {{good, five, good}}},
      {"a negative count of attributes", {{good, good, negative}}},
  };
  for (const write_case& c : cases) {
    SCOPED_TRACE(c.name);
    put(file_name, "old");
    int32_t written = -1;
    EXPECT_EQ(write(c.list, &written), 0);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(get(file_name), "old");
    EXPECT_EQ(names(), std::vector<std::string>{file_name}) << "no scratch file, nothing aside";
  }
  // Four attributes are the most an entry has, and are written, after the
  // declaration of the version and the encoding.
  vuilistfile_item_t four{display, 4, {"a", "b", "c", "d"}, {1, 2, 3, 4}};
  int32_t written = 0;
  ASSERT_EQ(write({{good, four}}, &written), 1);
  EXPECT_EQ(written, 1);
  EXPECT_EQ(get(file_name),
            "<?xml version = \"1.0\" encoding = \"utf-8\"?>\n<list>\n\t<za n = \"7\">\n\t\tdemo*a\n\t</za>\n"
            "\t<za a = \"1\" b = \"2\" c = \"3\" d = \"4\">\n\t\tdemo*a\n\t</za>\n</list>\n");
  std::vector<attributes_t> entries;
  std::vector<std::vector<uint32_t>> values;
  ASSERT_EQ(read(&entries, &values), vuilistfile_parsed);
  EXPECT_EQ(values, (std::vector<std::vector<uint32_t>>{{7}, {1, 2, 3, 4}}));
}

// With no folder open (the config folder could not be made) a read fails, and
// is no empty list that a save would then write over the file; no state at
// all is refused alike.
TEST_F(ListFile, WithNoFolderOpenAReadFailsAndIsNoEmptyList) {
  put(file_name, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<list><za n='1'>demo*a</za></list>");
  vuilistfile_close(&state_);
  std::vector<attributes_t> entries;
  std::vector<std::vector<uint32_t>> values;
  EXPECT_EQ(read(&entries, &values), vuilistfile_failed);
  const xmltree_object_t tree = xmltree_object_create();
  ASSERT_NE(tree, 0u);
  EXPECT_EQ(vuilistfile_read(nullptr, file_name, "list", tree), vuilistfile_failed);
  xmltree_object_destroy(tree);
  int32_t written = -1;
  EXPECT_EQ(write({}, &written), 0);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(vuilistfile_write(nullptr, file_name, "list", 0, given_item, nullptr, &written), 0);
}

// A file of the longest text the parser takes, with its declaration and the
// list's root, is read; one character longer, without the declaration, or
// with another root, is damage, kept aside.
TEST_F(ListFile, AReadTakesOnlyTheListsOwnDocumentWithinTheLongestText) {
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  const std::string body = "<list><za n='1'>demo*a</za></list>";
  // The file `text` padded with spaces before the root to `length` characters.
  auto padded = [](const std::string& text, size_t length) {
    const size_t at = text.find('<', 1);
    return text.substr(0, at) + std::string(length - text.size(), ' ') + text.substr(at);
  };
  const struct {
    const char* name;
    std::string file;
    bool parsed;
  } cases[] = {
      {"the longest text", padded(declaration + body, xmlpa_max_text_length), true},
      {"one character longer", padded(declaration + body, xmlpa_max_text_length + 1), false},
      {"no declaration", body, false},
      {"another list's root", declaration + "<lists><za n='1'>demo*a</za></lists>", false},
      {"a root of the start of the list's name", declaration + "<lis><za n='1'>demo*a</za></lis>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& n : entries()) std::filesystem::remove(dir_ + "/" + n);
    put(file_name, c.file);
    std::vector<attributes_t> entries_read;
    std::vector<std::vector<uint32_t>> values;
    if (c.parsed) {
      EXPECT_EQ(read(&entries_read, &values), vuilistfile_parsed);
      EXPECT_EQ(values, (std::vector<std::vector<uint32_t>>{{1}}));
    } else {
      EXPECT_EQ(read(&entries_read, &values), vuilistfile_damaged);
      EXPECT_EQ(get(aside(1)), c.file);
    }
  }
}

// The reference form of an entry's address: the whole text folded; no
// address, or too long a text, makes none and leaves the string as it was.
TEST_F(ListFile, AReferenceIsTheWholeAddressFoldedOrNone) {
  // The text, and its reference form (null: none).
  const std::pair<std::string, const char*> cases[] = {
      {"demo*a", "demo*a"},
      {"Demo*Alpha", "demo*alpha"},
      {"D*A", "d*a"},
      {"", nullptr},
      {"demo", nullptr},
      {"*demo", nullptr},
      {"demo*", nullptr},
      {"a*" + std::string(manizap_max_code_points - 1, 'b'), nullptr},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const ustring_object_t reference = u("kept");
    EXPECT_EQ(vuilistfile_reference(vuilistfile_span(u(text)), reference), expected != nullptr ? 1 : 0);
    EXPECT_EQ(utf8(reference), expected != nullptr ? expected : "kept");
  }
}

// Each allocation of a write or of a reference refused in turn: the write
// leaves the old file or puts the new one whole, and says which; the
// reference is made whole or not at all.
TEST_F(ListFile, AnAllocationRefusedInTurnLeavesNoPartOfTheWork) {
  const ustring_object_t display = u("demo*a");
  const std::string declared = "<?xml version = \"1.0\" encoding = \"utf-8\"?>\n";
  const std::pair<given_list, std::string> writes[] = {
      {{}, declared + "<list/>\n"},
      {{{{display, 1, {"n"}, {7}}}}, declared + "<list>\n\t<za n = \"7\">\n\t\tdemo*a\n\t</za>\n</list>\n"},
  };
  for (const auto& [list, file] : writes) {
    for (uint32_t n = 1;; ++n) {
      SCOPED_TRACE("entries " + std::to_string(list.items.size()) + ", allocation " + std::to_string(n));
      put(file_name, "old");
      int32_t written = -1;
      callmem_test_fail_nth(n);
      const int result = write(list, &written);
      const bool fired = callmem_test_fail_pending() == 0;
      callmem_test_fail_nth(0);
      EXPECT_EQ(written, result);
      EXPECT_EQ(get(file_name), result == 1 ? file : "old");
      EXPECT_EQ(names(), std::vector<std::string>{file_name});
      if (!fired) {
        EXPECT_EQ(result, 1) << "with every allocation made";
        break;
      }
    }
  }
  const ustring_object_t text = u("Demo*Alpha");
  for (uint32_t n = 1;; ++n) {
    SCOPED_TRACE("reference, allocation " + std::to_string(n));
    const ustring_object_t reference = u("kept");
    callmem_test_fail_nth(n);
    const int made = vuilistfile_reference(vuilistfile_span(text), reference);
    const bool fired = callmem_test_fail_pending() == 0;
    callmem_test_fail_nth(0);
    EXPECT_EQ(utf8(reference), made == 1 ? "demo*alpha" : "kept");
    if (!fired) {
      EXPECT_EQ(made, 1) << "with every allocation made";
      break;
    }
  }
}

// Names of lengths around the limit of a file name: a damaged file is
// copied aside under each aside name that is itself a file name, and with
// none the list is blocked; no name is built beyond its buffer (ASan).
TEST_F(ListFile, AsideNamesOfListNamesAroundTheLimit) {
  for (uint32_t length = callfile_max_file_name - 8; length <= callfile_max_file_name; ++length) {
    SCOPED_TRACE(length);
    for (const std::string& n : entries()) std::filesystem::remove(dir_ + "/" + n);
    const std::string name(length, 'n');
    put(name, "damaged");
    for (const int round : {1, 2}) {
      vuilistfile_close(&state_);
      ASSERT_EQ(vuilistfile_open_folder(&state_), 1);
      const xmltree_object_t tree = xmltree_object_create();
      ASSERT_NE(tree, 0u);
      EXPECT_EQ(vuilistfile_read(&state_, name.c_str(), "list", tree), vuilistfile_damaged);
      xmltree_object_destroy(tree);
      const std::string aside = name + (round == 1 ? ".bad" : ".bad2");
      const bool fits = aside.size() <= callfile_max_file_name;
      EXPECT_EQ(state_.blocked, fits ? 0 : 1) << round;
      EXPECT_EQ(fits && exists(aside) && get(aside) == "damaged", fits) << round;
      EXPECT_EQ(names().size(), static_cast<size_t>(1 + (length + 4 <= callfile_max_file_name) +
                                                    (round == 2 && length + 5 <= callfile_max_file_name)))
          << round;
    }
  }
}

// A damaged file goes to the first free one of name.bad, name.bad2 ...
// name.bad9, whether the read copies it or a save does first; with all nine
// taken the list is blocked, the file never written over and the save fails.
TEST_F(ListFile, ADamagedFileTakesTheFirstFreeOfNineAsideNames) {
  const ustring_object_t display = u("demo*a");
  const given_list list{{{display, 1, {"n"}, {1}}}};
  const std::string valid = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<list><za n='2'>demo*b</za></list>";
  for (const bool on_read : {true, false}) {
    for (int taken = 0; taken <= 9; ++taken) {
      SCOPED_TRACE(std::string(on_read ? "read" : "save") + ", taken " + std::to_string(taken));
      for (const std::string& n : entries()) std::filesystem::remove(dir_ + "/" + n);
      vuilistfile_close(&state_);
      ASSERT_EQ(vuilistfile_open_folder(&state_), 1);
      for (int n = 1; n <= taken; ++n) put(aside(n), "older " + std::to_string(n));
      const std::string file = on_read ? "damaged" : valid;
      put(file_name, file);
      std::vector<attributes_t> entries_read;
      std::vector<std::vector<uint32_t>> values;
      if (on_read) {
        EXPECT_EQ(read(&entries_read, &values), vuilistfile_damaged);
      } else {
        ASSERT_EQ(read(&entries_read, &values), vuilistfile_parsed);
        state_.keep_aside = 1;  // as a load that skipped an entry leaves it
      }
      int32_t written = -1;
      ASSERT_EQ(write(list, &written), taken < 9 ? 1 : 0) << "a write skipped is no success";
      for (int n = 1; n <= taken; ++n) EXPECT_EQ(get(aside(n)), "older " + std::to_string(n));
      if (taken < 9) {
        EXPECT_EQ(state_.blocked, 0);
        EXPECT_EQ(get(aside(taken + 1)), file);
        EXPECT_EQ(written, 1);
        EXPECT_NE(get(file_name), file);
        EXPECT_EQ(names().size(), static_cast<size_t>(taken + 2));
      } else {
        EXPECT_EQ(state_.blocked, 1);
        EXPECT_EQ(written, 0);
        EXPECT_EQ(get(file_name), file);
        EXPECT_EQ(names().size(), 10u);
      }
    }
  }
}

}  // namespace
