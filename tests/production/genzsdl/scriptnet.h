// A scripted back-end, registered as network "TEST_NET": each fetch plays the
// script of its target name step by step (the status to report, a body, a
// question, a failure), repeating the last step once the script runs out.
// A target without a script fails with kind 4 at once. Everything the task
// hands over (request bodies, answers, cancels, ends) is recorded.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "manucsr/manucsr.h"
#include "mstream/mstream.h"
#include "ucsrswitch/ucsrswitch.h"
#include "xmltest.h"

struct scriptnet_step {
  // The state that proceed reports for this step. The helpers below use 103 with a body, 104 with
  // a question and 110 with a failure; sn_file plays 101, 103, 107.
  int32_t status = 108;
  std::string body;      // 103: the response block
  std::string question;  // 104: the question block
  int32_t kind = 0;      // 110: the failure kind
  manucsr_fetch_error_t error{};
  int32_t size = -1;  // the response size the progress record announces
  // proceed then returns 0 with code 215099 and writes neither state nor progress. The script has
  // moved on by then, so the next call plays the following step.
  bool fail = false;  // proceed itself fails
};

using scriptnet_script = std::vector<scriptnet_step>;

inline scriptnet_step sn(int32_t status) {
  scriptnet_step s;
  s.status = status;
  return s;
}
inline scriptnet_step sn_body(const std::string& body) {
  scriptnet_step s = sn(103);
  s.body = body;
  // Announces exactly the body's size. For a response whose announced size is missing or wrong, a
  // test changes `size` afterwards.
  s.size = static_cast<int32_t>(body.size());
  return s;
}
inline scriptnet_step sn_question(const std::string& question) {
  scriptnet_step s = sn(104);
  s.question = question;
  return s;
}
inline scriptnet_step sn_failure(int32_t kind, int32_t component = 5, int32_t detail = 5) {
  scriptnet_step s = sn(110);
  s.kind = kind;
  s.error = {component, 1, detail};
  return s;
}
// A whole static fetch of `body`.
inline scriptnet_script sn_file(const std::string& body) { return {sn(101), sn_body(body), sn(107)}; }

// The network table takes plain functions, so the callbacks are static and reach their state
// through get(). They change the records under the mutex, but tests read the public members
// without it, so these are best read while no task is running.
class scriptnet {
 public:
  struct fetch {
    std::string target;
    size_t position = 0;
    bool cancelled = false;
    int32_t state = 101;
    // The step proceed played last. get_block, get_question and get_error all answer from it, so
    // what they give changes with each proceed.
    scriptnet_step last;
    uint32_t limit = 0;
    // Grows each time a 103 step is played, repeats included: a 100-byte body played twice counts
    // 200.
    int32_t received = 0;
    int32_t size = -1;  // announced once, kept as real back-ends keep it
  };

  static scriptnet& get() {
    static scriptnet s;
    return s;
  }

  // Forgets the scripts and the records.
  void reset() {
    // Fetches still open are dropped without counting as ended, and ids start again at 1.
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_.clear();
    fetches_.clear();
    begun.clear(), bodies.clear(), answers.clear(), limits.clear();
    cancels = 0, ends = 0, next_id_ = 1;
    stall_cancel = false, fail_end = false, fail_error = false, fail_cancel = false;
  }
  // Replaces an earlier script of the same target. Open fetches look their script up at every
  // proceed and keep their position, so a change reaches them in mid-course.
  void script(const std::string& target, scriptnet_script steps) {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_[target] = std::move(steps);
  }
  // A fetch leaves the map only through a successful end or a reset, so a number above 0 after a
  // task shows fetches it did not end.
  int open_fetches() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(fetches_.size());
  }

  // Behaviours.
  bool stall_cancel = false;  // a cancelled fetch reports 108 for ever
  // The fetch then stays open and `ends` does not move.
  bool fail_end = false;
  bool fail_error = false;
  // The fetch is not marked as cancelled, so its script plays on.
  bool fail_cancel = false;
  // Records.
  std::vector<std::string> begun;
  std::vector<std::string> bodies;
  std::vector<std::string> answers;
  // Filled together with `begun`, so equal indexes belong to the same fetch. `bodies` and
  // `answers` do not say which fetch they came from.
  std::vector<uint32_t> limits;
  int cancels = 0;
  int ends = 0;

  // Positional: the order has to match the fields of ucsrswitch_network_functions_t.
  static ucsrswitch_network_functions_t table() {
    return {create,    destroy,      is,         clear, open,   close,     begin, proceed, set_block,
            get_block, get_question, set_answer, stop,  cancel, get_error, end,   validate};
  }
  static int registered(bool on) {
    const ustring_object_t name = xmltest_string("TEST_NET");
    const ucsrswitch_network_functions_t t = table();
    const int ok = on ? ucsrswitch_network_register(name, &t) : ucsrswitch_network_unregister(name);
    ustring_object_destroy(name);
    return ok;
  }

 private:
  // Every path gets the same handle, as there is no state per path; destroy therefore has nothing
  // to free.
  static rootclass_object_t create() { return 77; }
  static int destroy(rootclass_object_t) { return 1; }
  static int is(rootclass_object_t) { return 1; }
  static int clear(rootclass_object_t) { return 1; }
  // The comma expression writes the success code and then yields 1. Failing callbacks use the same
  // form with their own code and 0.
  static int ok(int32_t* code) { return *code = 200, 1; }
  static int open(rootclass_object_t, ustring_object_t, int32_t, int32_t* code) { return ok(code); }
  static int close(rootclass_object_t, int32_t* code) { return ok(code); }
  static int begin(rootclass_object_t, ustring_object_t target, int32_t, const manucsr_fetch_limits_t* limits,
                   int32_t* id, int32_t* code) {
    scriptnet& s = get();
    std::lock_guard<std::mutex> lock(s.mutex_);
    fetch f;
    f.target = xmltest_text(target);
    // The limit is only recorded. Nothing here cuts off a body that exceeds it.
    f.limit = limits->response_limit;
    s.begun.push_back(f.target);
    s.limits.push_back(f.limit);
    *id = s.next_id_++;
    s.fetches_[*id] = f;
    return ok(code);
  }
  // The caller has to hold mutex_; locking it here as well would deadlock, since std::mutex is not
  // recursive. The pointer stays good until that fetch is erased, because std::map does not move
  // its elements.
  static fetch* find(int32_t id) {
    auto it = get().fetches_.find(id);
    return it == get().fetches_.end() ? nullptr : &it->second;
  }
  static int proceed(rootclass_object_t, int32_t id, int32_t* state, manucsr_fetch_progress_t* progress,
                     int32_t* code) {
    scriptnet& s = get();
    std::lock_guard<std::mutex> lock(s.mutex_);
    fetch* f = find(id);
    if (f == nullptr) return *code = 210004, 0;
    // A cancel takes precedence over the script: no further step is played and `last` stays as it
    // was.
    if (f->cancelled) {
      f->state = s.stall_cancel ? 108 : 109;
    } else {
      auto it = s.scripts_.find(f->target);
      if (it == s.scripts_.end() || it->second.empty()) {
        f->last = sn_failure(4, 5, 5);
      } else {
        const scriptnet_script& steps = it->second;
        // The index is held at the last step: with three steps the calls play 0, 1, 2, 2 and so
        // on, although position keeps counting.
        f->last = steps[std::min(f->position, steps.size() - 1)];
        ++f->position;
      }
      if (f->last.fail) return *code = 215099, 0;
      f->state = f->last.status;
      if (f->state == 103) f->received += static_cast<int32_t>(f->last.body.size());
      if (f->last.size >= 0) f->size = f->last.size;
    }
    *state = f->state;
    if (progress != nullptr) *progress = {-1, 0, f->size, f->received};
    return ok(code);
  }
  static int set_block(rootclass_object_t, int32_t, mstream_object_t body, int32_t* code) {
    // An empty stream may have no bytes to point to, so a null view is recorded as an empty body.
    const uint8_t* bytes = nullptr;
    uint32_t size = 0, position = 0;
    mstream_get_view(body, &bytes, &size, &position);
    std::lock_guard<std::mutex> lock(get().mutex_);
    get().bodies.emplace_back(reinterpret_cast<const char*>(bytes), bytes == nullptr ? 0 : size);
    return ok(code);
  }
  static int get_block(rootclass_object_t, int32_t id, mstream_object_t body, int32_t* code) {
    std::lock_guard<std::mutex> lock(get().mutex_);
    fetch* f = find(id);
    if (f == nullptr) return *code = 230004, 0;
    // Cleared first, so a step without a body leaves the stream empty. After writing, the position
    // goes back to 0 so that the caller reads from the start.
    mstream_clear(body);
    if (!f->last.body.empty()) {
      mstream_write_from_buffer(body, static_cast<uint32_t>(f->last.body.size()), f->last.body.data());
      mstream_set_position(body, 0);
    }
    return ok(code);
  }
  static int get_question(rootclass_object_t, int32_t id, ustring_object_t question, int32_t* code) {
    std::lock_guard<std::mutex> lock(get().mutex_);
    fetch* f = find(id);
    if (f == nullptr) return *code = 240004, 0;
    xmltest_set(question, f->last.question);
    f->state = 105;
    return ok(code);
  }
  static int set_answer(rootclass_object_t, int32_t, ustring_object_t answer, int32_t* code) {
    std::lock_guard<std::mutex> lock(get().mutex_);
    get().answers.push_back(xmltest_text(answer));
    return ok(code);
  }
  static int stop(rootclass_object_t, int32_t, int32_t* code) { return ok(code); }
  static int cancel(rootclass_object_t, int32_t id, int32_t* code) {
    std::lock_guard<std::mutex> lock(get().mutex_);
    fetch* f = find(id);
    // A refused cancel is not counted. One that is repeated for the same open fetch is counted
    // again.
    if (f == nullptr || get().fail_cancel) return *code = 270005, 0;
    f->cancelled = true;
    ++get().cancels;
    return ok(code);
  }
  static int get_error(rootclass_object_t, int32_t id, int32_t* kind, manucsr_fetch_error_t* error, int32_t* code) {
    std::lock_guard<std::mutex> lock(get().mutex_);
    fetch* f = find(id);
    if (f == nullptr || get().fail_error) return *code = 280005, 0;
    *kind = f->last.kind;
    *error = f->last.error;
    return ok(code);
  }
  static int end(rootclass_object_t, int32_t id, int32_t* code) {
    std::lock_guard<std::mutex> lock(get().mutex_);
    if (get().fail_end || find(id) == nullptr) return *code = 290003, 0;
    get().fetches_.erase(id);
    ++get().ends;
    return ok(code);
  }
  static int validate(ustring_object_t, ucsrswitch_path_check_t* check) {
    *check = {200, 0};
    return 1;
  }

  std::mutex mutex_;
  // Keyed by target: fetches of one target share the script, but each has its own position and
  // starts at the first step.
  std::map<std::string, scriptnet_script> scripts_;
  std::map<int32_t, fetch> fetches_;
  int32_t next_id_ = 1;
};
