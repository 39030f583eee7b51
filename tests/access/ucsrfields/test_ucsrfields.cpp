#include <gtest/gtest.h>

#include "../ucsrtest/ucsrtest.h"
#include "ucsrfields/ucsrfields.h"

namespace {

class UcsrfieldsTest : public ::testing::Test {
 protected:
  testkit_units units_{UCSRTEST_BLOCKS};
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    heap_ = testkit_heap_bytes();
  }
  void TearDown() override { EXPECT_EQ(testkit_heap_bytes(), heap_); }
  uint64_t heap_ = 0;
};

TEST_F(UcsrfieldsTest, ReadsInOrder) {
  const ucsrfields_object_t reader = ucsrfields_object_create();
  ucsrtest_string text(
      "<ucsr-path network='IP_DNS_TCP_HTTP'><location>l</location><domain-name>d.example"
      "</domain-name><port>80</port></ucsr-path>"),
      value;
  int32_t code = 0;
  EXPECT_EQ(ucsrfields_get_fields_value(reader, "location", value, 1, &code), 0);
  EXPECT_EQ(code, 5);
  ucsrva_check_result_t r{};
  ASSERT_EQ(ucsrfields_init(reader, 1, text, &r), 1);
  EXPECT_EQ(xmltest_text(ucsrfields_get_path_network_ref(reader)), "IP_DNS_TCP_HTTP");
  EXPECT_EQ(ucsrfields_get_qa_component_ref(reader), 0u);
  EXPECT_EQ(ucsrfields_get_remaining_field_count(reader), 3);
  // (key, required) -> (result, code, value, cursor after)
  struct step {
    const char* key;
    int32_t required;
    int32_t code;
    const char* value;
    int32_t cursor;
  };
  const step steps[] = {
      {"location", 1, 200, "l", 1}, {"http-version", 0, 7, "", 1}, {"port", 1, 7, "", 1},
      {"domain-name", 1, 6, "", 1}, {"port", 0, 6, "", 1},
  };
  for (const step& s : steps) {
    ustring_clear(value);
    EXPECT_EQ(ucsrfields_get_fields_value(reader, s.key, value, s.required, &code), s.code == 200 ? 1 : 0) << s.key;
    EXPECT_EQ(code, s.code) << s.key;
    EXPECT_EQ(value.text(), s.value) << s.key;
    EXPECT_EQ(ucsrfields_get_current_index(reader), s.cursor) << s.key;
  }
  // Read to the end: the first read past the last field exhausts the reader.
  ASSERT_EQ(ucsrfields_init(reader, 1, text, &r), 1);
  for (const char* key : {"location", "domain-name", "port"}) {
    EXPECT_EQ(ucsrfields_get_fields_value(reader, key, value, 1, &code), 1) << key;
  }
  EXPECT_EQ(value.text(), "80");
  EXPECT_EQ(ucsrfields_get_remaining_field_count(reader), 0);
  EXPECT_EQ(ucsrfields_get_fields_value(reader, "more", value, 0, &code), 0);
  EXPECT_EQ(code, 8);
  EXPECT_EQ(ucsrfields_get_fields_value(reader, "port", value, 0, &code), 0);
  EXPECT_EQ(code, 8);
  // Argument refusals.
  const std::pair<std::pair<int, int>, int32_t> args[] = {{{0, 1}, 1}, {{1, 0}, 2}};
  for (const auto& [a, want] : args) {
    EXPECT_EQ(ucsrfields_get_fields_value(a.first ? reader : 0, a.second ? "k" : nullptr, value, 0, &code), 0);
    EXPECT_EQ(code, want);
  }
  EXPECT_EQ(ucsrfields_get_fields_value(reader, "k", 0, 0, &code), 0);
  EXPECT_EQ(code, 3);
  // A question: component and subject, no network.
  ucsrtest_string question("<ucsr-question component='TCP' subject='proxy_info'><uri>u</uri></ucsr-question>");
  ASSERT_EQ(ucsrfields_init(reader, 2, question, &r), 1);
  EXPECT_EQ(ucsrfields_get_path_network_ref(reader), 0u);
  EXPECT_EQ(xmltest_text(ucsrfields_get_qa_component_ref(reader)), "TCP");
  EXPECT_EQ(xmltest_text(ucsrfields_get_qa_subject_ref(reader)), "proxy_info");
  // Init refusals, and a refused block leaves the reader uninitialised.
  EXPECT_EQ(ucsrfields_init(reader, 1, question, nullptr), 0);
  const std::pair<std::pair<int, int32_t>, int32_t> inits[] = {{{0, 1}, 310001}, {{1, 0}, 310022}, {{1, 1}, 310010}};
  for (const auto& [a, want] : inits) {
    EXPECT_EQ(ucsrfields_init(a.first ? reader : 0, a.second, question, &r), 0);
    EXPECT_EQ(r.code, want);
  }
  EXPECT_EQ(ucsrfields_init(reader, 1, 0, &r), 0);
  EXPECT_EQ(r.code, 310002);
  EXPECT_EQ(ucsrfields_get_fields_value(reader, "uri", value, 0, &code), 0);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(ucsrfields_clear(reader), 1);
  EXPECT_EQ(ucsrfields_get_current_index(reader), 0);
  EXPECT_EQ(ucsrfields_object_destroy(reader), 1);
  EXPECT_EQ(ucsrfields_get_current_index(reader), -1);
  EXPECT_EQ(ucsrfields_get_remaining_field_count(reader), -1);
}

}  // namespace
