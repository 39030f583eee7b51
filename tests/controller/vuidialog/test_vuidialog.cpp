// The init and change of language every dialog's state unit calls, on a
// record of the shape they share: what is refused changes nothing, what the
// unit reads sees the labels it is given, and a failed read leaves the state
// cleared.
#include <string>

#include "vuidialog/vuidialog.h"
#include "vuidialog_test.h"

namespace {

struct probe_record {
  int32_t initialised;
  zpuit_object_t labels;
  int32_t visible;
  int32_t opened;
  int32_t clears;  // the unit's clear calls
  int32_t reads;   // the unit's read calls
  zpuit_object_t labels_read;
};

rootclass_family<probe_record> probe_class;

int probe_clear(rootclass_object_t h) {
  probe_record* r = probe_class.get(h);
  if (r == nullptr) return 0;
  ++r->clears;
  r->initialised = 0;
  r->labels = 0;
  r->visible = 0;
  return 1;
}

int probe_destroy(rootclass_object_t h) {
  if (probe_class.is(h)) return probe_class.destroy(h);
  return vuidialog_destroy<zpuit_object_is, zpuit_object_destroy>(h);
}

// A read that answers `ok` and notes what it saw.
auto probe_read(bool ok) {
  return [ok](probe_record* r) {
    ++r->reads;
    r->labels_read = r->labels;
    return ok;
  };
}

class VuidialogTest : public testkit_object_test<probe_destroy> {
 protected:
  VuidialogTest() : testkit_object_test({TESTKIT_SPINE, VUIDIALOG_LABEL_UNITS}) {}

  void SetUp() override {
    ASSERT_TRUE(probe_class.register_class("vuidialog-probe", 2));
    ASSERT_NO_FATAL_FAILURE(testkit_object_test::SetUp());
    labels_ = keep(zpuit_object_create());
    ASSERT_EQ(zpuit_init(labels_, 1), 1);
    unloaded_ = keep(zpuit_object_create());
  }
  void TearDown() override {
    testkit_object_test::TearDown();
    probe_class.unregister_class();
  }

  // A record initialised on `labels_`, visible, its counts set back to 0;
  // the test destroys it.
  rootclass_object_t ready_state() {
    const rootclass_object_t state = probe_class.create();
    EXPECT_EQ(vuidialog_init(probe_class, state, labels_, probe_clear, probe_read(true)), 1);
    EXPECT_EQ(vuidialog_flags<ready_of>::set_visibility(state, 1), 1);
    probe_record* r = probe_class.get(state);
    r->clears = r->reads = 0;
    return state;
  }
  static probe_record* ready_of(rootclass_object_t state) { return vuidialog_ready(probe_class, state); }

  zpuit_object_t labels_ = 0;
  zpuit_object_t unloaded_ = 0;
};

// What a record holds after a call: initialised, labels kept, visible, and
// the unit's clears and reads.
std::string look(const probe_record& r, zpuit_object_t labels) {
  return std::to_string(r.initialised) + (r.labels == labels ? " labels" : r.labels == 0 ? " none" : " other") + " v" +
         std::to_string(r.visible) + " c" + std::to_string(r.clears) + " r" + std::to_string(r.reads);
}

TEST_F(VuidialogTest, InitClearsKeepsTheLabelsAndReadsOrRefusesUntouched) {
  struct Case {
    const char* name;
    bool bad_handle;
    bool loaded;
    bool read_ok;
    int result;
    const char* after;
  } cases[] = {
      {"a handle of another class", true, true, true, 0, "1 labels v1 c0 r0"},
      {"labels not loaded", false, false, true, 0, "1 labels v1 c0 r0"},
      {"a read that fails", false, true, false, 0, "0 none v0 c2 r1"},
      {"a read that succeeds", false, true, true, 1, "1 labels v0 c1 r1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rootclass_object_t state = ready_state();
    const rootclass_object_t target = c.bad_handle ? labels_ : state;
    EXPECT_EQ(vuidialog_init(probe_class, target, c.loaded ? labels_ : unloaded_, probe_clear, probe_read(c.read_ok)),
              c.result);
    const probe_record* r = probe_class.get(state);
    EXPECT_EQ(look(*r, labels_), c.after);
    if (r->reads != 0) {
      EXPECT_EQ(r->labels_read, labels_) << "the labels are kept before the read";
    }
    probe_class.destroy(state);
  }
}

TEST_F(VuidialogTest, ALanguageChangeReadsOnlyForAnInitialisedState) {
  struct Case {
    const char* name;
    bool initialised;
    bool read_ok;
    int result;
    int reads;
  } cases[] = {
      {"uninitialised", false, true, 0, 0},
      {"a read that fails", true, false, 0, 1},
      {"a read that succeeds", true, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rootclass_object_t state = ready_state();
    if (!c.initialised) {
      ASSERT_EQ(probe_clear(state), 1);
    }
    EXPECT_EQ(vuidialog_update_language(probe_class, state, probe_read(c.read_ok)), c.result);
    const probe_record* r = probe_class.get(state);
    EXPECT_EQ(r->reads, c.reads);
    EXPECT_EQ(r->initialised, c.initialised ? 1 : 0) << "a language change never clears";
    probe_class.destroy(state);
  }
  EXPECT_EQ(vuidialog_update_language(probe_class, labels_, probe_read(true)), 0);
}

// Both flags take 0 or 1 only: any other value, like a handle that finds no
// initialised record, is refused and changes nothing.
TEST_F(VuidialogTest, TheFlagsTakeOnlyZeroOrOne) {
  using flags = vuidialog_flags<ready_of>;
  struct Case {
    const char* name;
    int (*set)(rootclass_object_t, int32_t);
    int (*get)(rootclass_object_t);
  } cases[] = {
      {"visible", flags::set_visibility, flags::is_visible},
      {"opened", flags::set_opened, flags::is_opened},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rootclass_object_t state = ready_state();
    for (int32_t value : {0, 1}) {
      EXPECT_EQ(c.set(state, value), 1) << value;
      EXPECT_EQ(c.get(state), value);
    }
    for (int32_t bad : {2, -1, 256}) {
      EXPECT_EQ(c.set(state, bad), 0) << bad;
      EXPECT_EQ(c.get(state), 1) << bad;
    }
    EXPECT_EQ(c.set(labels_, 0), 0) << "a handle of another class";
    ASSERT_EQ(probe_clear(state), 1);
    EXPECT_EQ(c.set(state, 1), 0) << "uninitialised";
    probe_class.destroy(state);
  }
}

}  // namespace
