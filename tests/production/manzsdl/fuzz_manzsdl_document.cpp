// Arbitrary bytes as a slide document: the first byte picks the encoding
// (bit 0: UTF-16) and the parse mode (bit 1: mode 2); the rest is parsed,
// every file to fetch gets a small picture, and the slide is rendered in
// mode 1. Nothing may crash, and a document without text (whose fonts the
// engine caches) must give the heap back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "manzsdl_testing.h"
#include "zpuit/zpuit.h"

namespace {

testkit_units* internal_units = nullptr;
zpuit_object_t internal_labels = 0;
std::vector<uint8_t> internal_picture;

void internal_setup() {
  internal_units = new testkit_units({MANZSDL_TEST_UNITS});
  if (!internal_units->ok()) std::abort();
  srvrootpaths_paths_t paths{};
  paths.path[0] = MANZSDL_RESOURCE_DIR;
  if (!srvrootpaths_setup(&paths)) std::abort();
  internal_picture = manzsdl_testing::png(32, 32, 90, 160, 220);
}

void internal_run(const uint8_t* data, size_t size) {
  const manzsdl_object_t m = manzsdl_object_create();
  const mstring_object_t bytes = mstring_object_create();
  if (size > 1) mstring_load_from_buffer(bytes, static_cast<uint32_t>(size - 1), data + 1);
  const int32_t encoding = data[0] & 1 ? manzsdl_encoding_utf16 : manzsdl_encoding_utf8;
  const int32_t mode = data[0] & 2 ? 2 : 1;
  int32_t status = -1;
  if (manzsdl_parse_perform(m, encoding, manzsdl_version, mode, bytes, &status)) {
    manzsdl_document_info_t info{};
    manzsdl_helper_get_document_info(m, &info, &status);
    const mstream_object_t picture = mstream_object_create();
    mstream_write_from_buffer(picture, static_cast<uint32_t>(internal_picture.size()), internal_picture.data());
    for (int32_t i = 0; i < info.files_to_fetch; ++i) {
      ustring_object_t id = 0;
      if (manzsdl_helper_get_auxiliary_file_identifier(m, i, &id, &status)) {
        manzsdl_hold_auxiliary_file_content(m, id, picture, &status);
      }
    }
    mstream_object_destroy(picture);
    if (!manzsdl_render_perform(m, 1, &status)) {
      const ustring_object_t message = ustring_object_create();
      manzsdl_render_get_pre_authored_images_error_info(m, message, nullptr, &status);
      manzsdl_button_result_t results[manzsdl_max_buttons];
      manzsdl_usability_record_t rec{};
      rec.buttons = results;
      manzsdl_render_get_on_screen_usability_rules_error_info(m, message, &rec, &status);
      ustring_object_destroy(message);
    }
  } else {
    const ustring_object_t message = ustring_object_create();
    manzsdl_parse_get_xml_error_info(m, message, &status);
    manzsdl_parse_get_validation_error_info(m, message, &status);
    manzsdl_parse_get_memory_usage_rules_error_info(m, message, nullptr, &status);
    ustring_object_destroy(message);
  }
  mstring_object_destroy(bytes);
  manzsdl_object_destroy(m);
}

}  // namespace

// The units, the root path and the picture once per process; a labels object
// held for it, so that the label table every message needs is parsed once;
// then each seed with text rendered, so that the text engine has read the
// font tables they use before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  internal_setup();
  internal_labels = zpuit_object_create();
  if (internal_labels == 0 || zpuit_init(internal_labels, 1) != 1) std::abort();
  for (const auto& seed : std::filesystem::directory_iterator(MANZSDL_SEED_DIR)) {
    std::ifstream file(seed.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (bytes.find("restext") != std::string::npos) {
      internal_run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool check = (data[0] & 1) == 0 && text.find("restext") == std::string::npos;
  const uint64_t before = testkit_heap_bytes();
  internal_run(data, size);
  if (check && testkit_heap_bytes() != before) std::abort();
  return 0;
}
