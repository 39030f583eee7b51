// What the codec tests share: streams filled with file bytes, and a decode
// through any of the decoders' common signature.
#pragma once

#include "../bmp/bmp_testing.h"
#include "fixture_files.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"

struct decoded {
  int ok = 0;
  int32_t code = -1;
  bmp_dim_t dim{0, 0};
  std::vector<px> pixels;
};

using decoder_fn = int (*)(bmp_rgba_object_t, mstream_object_t, const bmp_dim_t*, int32_t*);

inline std::vector<uint8_t> rgba_bytes(const std::vector<px>& p) {
  std::vector<uint8_t> out;
  for (const px& q : p) out.insert(out.end(), {q.r, q.g, q.b, q.a});
  return out;
}

class CodecFixture : public BmpFixture {
 protected:
  // A new stream holding `data`, destroyed with the fixture.
  mstream_object_t stream_of(const std::vector<uint8_t>& data) {
    const mstream_object_t s = mstream_object_create();
    EXPECT_NE(s, 0u);
    streams_.push_back(s);
    if (!data.empty()) {
      EXPECT_EQ(mstream_write_from_buffer(s, uint32_t(data.size()), data.data()), 1);
    }
    return s;
  }
  static std::vector<uint8_t> stream_bytes(mstream_object_t s) {
    const uint8_t* b = nullptr;
    uint32_t n = 0, pos = 0;
    if (!mstream_get_view(s, &b, &n, &pos) || b == nullptr) return {};
    return std::vector<uint8_t>(b, b + n);
  }

  decoded decode_with(decoder_fn fn, const std::vector<uint8_t>& file, bmp_dim_t max = {2048, 2048}) {
    decoded d;
    const mstream_object_t s = stream_of(file);
    const bmp_rgba_object_t target = own(bmp_rgba_object_create());
    d.ok = fn(target, s, &max, &d.code);
    d.dim = dim_of(target);
    d.pixels = pixels(target);
    return d;
  }

  // A file decoded within `max`, and the status code it must give.
  struct status_case {
    const char* what;
    std::vector<uint8_t> file;
    bmp_dim_t max;
    int32_t code;
  };
  // Decodes each case with `fn`: the code must be the case's, and the result 1
  // exactly when that code is `success`.
  void expect_status_codes(decoder_fn fn, const std::vector<status_case>& cases, int32_t success) {
    for (const status_case& c : cases) {
      SCOPED_TRACE(c.what);
      const decoded d = decode_with(fn, c.file, c.max);
      EXPECT_EQ(d.code, c.code);
      EXPECT_EQ(d.ok, c.code == success ? 1 : 0);
    }
  }

  // The refusals every decoder shares: 0 without a code pointer, and code 1000
  // for a missing target or stream, a missing limit, an empty stream, a target
  // of another kind (`other_kind`), and the limits `zero` (a side of 0) and
  // `big` (a side above 2048). `target` and `file` are good otherwise.
  void expect_bad_arguments_refused(decoder_fn fn, bmp_rgba_object_t target, mstream_object_t file,
                                    rootclass_object_t other_kind, const bmp_dim_t& ok, const bmp_dim_t& zero,
                                    const bmp_dim_t& big) {
    const mstream_object_t empty = stream_of({});
    EXPECT_EQ(fn(target, file, &ok, nullptr), 0);
    struct Case {
      bmp_rgba_object_t target;
      mstream_object_t stream;
      const bmp_dim_t* max;
    } cases[] = {{0, file, &ok},      {target, 0, &ok},        {target, file, nullptr}, {target, empty, &ok},
                 {other_kind, file, &ok}, {target, file, &zero}, {target, file, &big}};
    for (const Case& c : cases) {
      int32_t code = -1;
      EXPECT_EQ(fn(c.target, c.stream, c.max, &code), 0);
      EXPECT_EQ(code, 1000);
    }
  }

  // Every failure of the runtime heap while `fn` decodes `file` is reported as
  // 5000 or 6001, never followed; without failures the decode succeeds with
  // the code `success`.
  void expect_allocation_failures_reported(decoder_fn fn, bmp_rgba_object_t target, mstream_object_t file,
                                           const bmp_dim_t& max, int32_t success) {
    sweep_allocation_failures(
        [&] {
          int32_t c = -1;
          fn(target, file, &max, &c);
          return c;
        },
        [](int32_t c) { EXPECT_TRUE(c == 5000 || c == 6001) << c; });
    int32_t code = -1;
    EXPECT_EQ(fn(target, file, &max, &code), 1);
    EXPECT_EQ(code, success);
  }

  // Calls `attempt` with the n-th allocation failing, n = 1, 2, ... until it
  // runs without the failure firing; `check` sees each failed run's result.
  template <class Attempt, class Check>
  void sweep_allocation_failures(Attempt&& attempt, Check&& check) {
    for (uint32_t nth = 1;; ++nth) {
      SCOPED_TRACE(testing::Message() << "allocation " << nth << " fails");
      callmem_test_fail_nth(nth);
      const auto result = attempt();
      const bool fired = callmem_test_fail_pending() == 0;
      callmem_test_fail_nth(0);
      if (!fired) return;
      check(result);
      ASSERT_LT(nth, 200u);
    }
  }

  void TearDown() override {
    for (mstream_object_t s : streams_) mstream_object_destroy(s);
    streams_.clear();
    BmpFixture::TearDown();
  }

 private:
  std::vector<mstream_object_t> streams_;
};
