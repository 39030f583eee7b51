#include <gtest/gtest.h>

#include <string>

#include "../ucsrtest/ucsrtest.h"
#include "stringconv/stringconv.h"
#include "ucsranswer/ucsranswer.h"

namespace {

class UcsranswerTest : public ::testing::Test {
 protected:
  testkit_units units_{UCSRTEST_FOUNDATION, TESTKIT_UNIT(ucsrtoolbox), TESTKIT_UNIT(ucsrva), TESTKIT_UNIT(ucsrfields),
                       TESTKIT_UNIT(ucsranswer)};
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    heap_ = testkit_heap_bytes();
    answerer_ = ucsranswer_object_create();
    ASSERT_NE(answerer_, 0u);
  }
  void TearDown() override {
    ucsranswer_object_destroy(answerer_);
    EXPECT_EQ(xmlnode_live_count(), 0u);
    EXPECT_EQ(testkit_heap_bytes(), heap_);
  }
  int init(const std::string& question) {
    ucsrtest_string q(question);
    return ucsranswer_init(answerer_, q);
  }
  // The answer built, or "<none>" (with the output left as it was).
  std::string build() {
    ucsrtest_string out("before");
    if (!ucsranswer_build_answer(answerer_, out)) {
      EXPECT_EQ(out.text(), "before");
      return "<none>";
    }
    return out.text();
  }
  uint64_t heap_ = 0;
  ucsranswer_object_t answerer_ = 0;
};

std::string question(const std::string& component, const std::string& subject, const std::string& fields = "") {
  return "<ucsr-question component='" + component + "' subject='" + subject + "'>" + fields + "</ucsr-question>";
}

struct pair_case {
  const char* component;
  const char* subject;
  int32_t component_id, subject_id;  // 0: not recognised
  const char* answer;                // null: no answer
};

TEST_F(UcsranswerTest, RecognisesTheSixPairsAndAnswersThree) {
  const pair_case cases[] = {
      {"TCP", "proxy_info", 3, 2,
       "<ucsr-answer component='TCP' subject='proxy_info'>\n\t<proxy>DIRECT</proxy>\n</ucsr-answer>\n"},
      {"HTTP", "user_agent", 5, 5,
       "<ucsr-answer component='HTTP' subject='user_agent'>\n\t<user-agent>Zivaron Player</user-agent>\n"
       "</ucsr-answer>\n"},
      {"FS", "folder_path", 6, 1, nullptr},  // no folder set yet
      {"TCP", "proxy_auth_socks4_cleartext", 3, 3, nullptr},
      {"TCP", "proxy_auth_socks5_cleartext", 3, 4, nullptr},
      {"HTTP", "proxy_auth_basic", 5, 6, nullptr},
      {"HTTP", "proxy_auth_digest", 0, 0, nullptr},
      {"TCP", "proxy_auth_socks_v5_cleartext", 0, 0, nullptr},
      {"tcp", "proxy_info", 0, 0, nullptr},
      {"HTTP", "User_agent", 0, 0, nullptr},
      {"FS", "proxy_info", 0, 0, nullptr},
      {"IP", "folder_path", 0, 0, nullptr},
  };
  for (const pair_case& c : cases) {
    EXPECT_EQ(init(question(c.component, c.subject)), c.component_id != 0 ? 1 : 0) << c.subject;
    EXPECT_EQ(ucsranswer_get_component_id(answerer_), c.component_id) << c.subject;
    EXPECT_EQ(ucsranswer_get_subject_id(answerer_), c.subject_id) << c.subject;
    EXPECT_EQ(build(), c.answer ? c.answer : "<none>") << c.subject;
  }
}

TEST_F(UcsranswerTest, QuestionFieldsAreIgnoredAndBlockRulesApply) {
  ASSERT_EQ(init(question("TCP", "proxy_info", "<uri>http://a.example/x?y</uri>")), 1);
  EXPECT_EQ(build(), "<ucsr-answer component='TCP' subject='proxy_info'>\n\t<proxy>DIRECT</proxy>\n</ucsr-answer>\n");
  EXPECT_EQ(init("<ucsr-question subject='proxy_info' component='TCP'/>"), 0);
  EXPECT_EQ(build(), "<none>");
  EXPECT_EQ(init("<ucsr-answer component='TCP' subject='proxy_info'/>"), 0);
  EXPECT_EQ(init(question("TCP", "proxy_info", "<a>1</a><a>2</a>")), 0);
  EXPECT_EQ(ucsranswer_init(answerer_, 0), 0);
  EXPECT_EQ(ucsranswer_init(0, 0), 0);
  EXPECT_EQ(ucsranswer_get_component_id(0), 0);
}

TEST_F(UcsranswerTest, FolderQuestion) {
  int32_t code = 0;
  ASSERT_EQ(init("<ucsr-question component='FS' subject='folder_path'/>"), 1);
  EXPECT_EQ(build(), "<none>");
  const std::pair<const char*, const char*> folders[] = {
      {"/home/user/out", "/home/user/out"},
      {"/home/J\xC3\xBCrgen/Zivaron & co", "/home/J\xC3\xBCrgen/Zivaron &amp; co"},
      {"C:\\<x>", "C:\\&lt;x>"},
  };
  for (const auto& [folder, written] : folders) {
    EXPECT_EQ(ucsranswer_set_folder_path(answerer_, folder, &code), 1) << folder;
    EXPECT_EQ(code, 200);
    const std::string answer = build();
    EXPECT_EQ(answer, std::string("<ucsr-answer component='FS' subject='folder_path'>\n\t<folder-path>") + written +
                          "</folder-path>\n</ucsr-answer>\n");
    // What it writes is a valid answer block carrying the folder.
    ucsrtest_string text(answer), id, subject;
    ucsrva_check_result_t r{};
    EXPECT_EQ(ucsrva_validate_ucsr_block(3, text, id, subject, &r), 1);
  }
  // Refusals: bytes that are not UTF-8, and folders no answer value can hold.
  const std::string v768(768, 'v');
  for (const std::string& bad : {std::string("/a\xC3"), std::string("/a\xFF"), std::string(""), std::string(" /a"),
                                 std::string("/a  b"), std::string("/a\tb"), v768 + "v"}) {
    EXPECT_EQ(ucsranswer_set_folder_path(answerer_, bad.c_str(), &code), 0) << bad;
    EXPECT_EQ(code, 251) << bad;
  }
  EXPECT_EQ(ucsranswer_set_folder_path(answerer_, v768.c_str(), &code), 1);
  EXPECT_EQ(ucsranswer_set_folder_path(answerer_, nullptr, &code), 0);
  EXPECT_EQ(code, 201);
  EXPECT_EQ(ucsranswer_set_folder_path(0, "/a", &code), 0);
  EXPECT_EQ(code, 200);
  EXPECT_EQ(ucsranswer_set_folder_path(answerer_, "/a", nullptr), 0);
  // Only the folder question takes a folder.
  ASSERT_EQ(init(question("TCP", "proxy_info")), 1);
  EXPECT_EQ(ucsranswer_set_folder_path(answerer_, "/a", &code), 0);
  EXPECT_EQ(code, 202);
  EXPECT_EQ(ucsranswer_clear(answerer_), 1);
  EXPECT_EQ(ucsranswer_set_folder_path(answerer_, "/a", &code), 0);
  EXPECT_EQ(code, 202);
  EXPECT_EQ(build(), "<none>");
  // A new question forgets the folder of the last one.
  ASSERT_EQ(init("<ucsr-question component='FS' subject='folder_path'/>"), 1);
  EXPECT_EQ(build(), "<none>");
}

}  // namespace
