// The input scripts the scripted back-end (statuses, bodies, questions,
// failure records) for the slide document and its image, the clock's pace
// and the step of an abort. Whatever it says, the task ends within a bounded
// number of zones, ends every fetch it began and gives back all it took.
//
// Layout: abort step (0xFF none), clock step (x 250 ms, at least 1000 ms),
// then steps: an opcode byte (status 100..111, 0xFE switches to the image's
// script) followed, for 103, by a body selector and a length; for 104, a
// question selector; for 110, the kind, the component and the detail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "genzsdltest.h"

namespace {

struct fuzz_world {
  fuzz_world() : units{GENZSDLTEST_UNITS} {
    if (!units.ok()) std::abort();
    folder = "/tmp";
    srvrootpaths_paths_t paths{};
    paths.path[0] = GENZSDLTEST_RESOURCE_DIR;
    paths.path[1] = folder.c_str();
    paths.path[2] = folder.c_str();
    srvrootpaths_setup(&paths);
    labels = zpuit_object_create();
    zpuit_init(labels, 1);
    scriptnet::registered(true);
    path = manucsr_object_create();
    const ustring_object_t block = xmltest_string("<ucsr-path network='TEST_NET'><host>h</host></ucsr-path>");
    ucsrva_check_result_t r{};
    manucsr_path_open(path, block, 16, &r);
    ustring_object_destroy(block);
    task = genzsdl_object_create();
    // An error slide first, so the font tables the text engine keeps are read.
    genzsdltest_request q;
    q.path = path;
    q.labels = labels;
    q.network = "TEST_NET";
    genzsdltest_input in(q);
    genzsdl_start(task, in.get());
    genzsdltest_drive(task, 5000);
    genzsdl_stop(task);
  }
  // Bytes and blocks in use: a leak that a closed face made up for in bytes
  // would still differ in blocks.
  static std::pair<uint64_t, uint64_t> heap_now() {
    callmem_usage_t usage{};
    callmem_get_usage(&usage);
    return {usage.bytes_in_use, usage.blocks_in_use};
  }
  testkit_units units;
  std::string folder;
  zpuit_object_t labels = 0;
  manucsr_object_t path = 0;
  genzsdl_object_t task = 0;
  bool measured = false;
  std::pair<uint64_t, uint64_t> bare;  // the heap between inputs with no face kept
  std::pair<uint64_t, uint64_t> warm;  // the heap with the faces an input left
};

fuzz_world& world() {
  static fuzz_world w;
  return w;
}

const std::string& body_of(uint8_t selector, uint8_t length) {
  static const std::string bodies[] = {genzsdltest_slide(),
                                       genzsdltest_image_slide("/pic.png"),
                                       genzsdltest_redirect("/index.zsdl"),
                                       genzsdltest_png(),
                                       "<zivaron-zsdl",
                                       ""};
  static std::string cut;
  const std::string& b = bodies[selector % 6];
  if (length == 0 || length >= b.size()) return b;
  cut = b.substr(0, length);
  return cut;
}

const char* question_of(uint8_t selector) {
  static const char* questions[] = {"<ucsr-question component='TCP' subject='proxy_info'/>",
                                    "<ucsr-question component='HTTP' subject='user_agent'/>",
                                    "<ucsr-question component='FS' subject='folder_path'/>",
                                    "<ucsr-question component='HTTP' subject='proxy_auth_basic'/>", "<q/>"};
  return questions[selector % 5];
}

}  // namespace

// The units, the task and its back-end once per process.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  world();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_world& w = world();
  if (size < 2) return 0;
  const int abort_at = data[0] == 0xFF ? -1 : data[0];
  genzsdltest_clock::install(0xFFFF0000u, 1000 + 250u * data[1]);
  scriptnet::get().reset();
  scriptnet_script scripts[2];
  int which = 0;
  for (size_t i = 2; i < size;) {
    const uint8_t op = data[i++];
    if (op == 0xFE) {
      which = 1;
      continue;
    }
    scriptnet_step step = sn(100 + op % 12);
    const auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
    if (step.status == 103) {
      const uint8_t selector = next();
      step = sn_body(body_of(selector, next()));
    } else if (step.status == 104) {
      step = sn_question(question_of(next()));
    } else if (step.status == 110) {
      const int32_t kind = next() % 9;
      const int32_t component = next() % 8;
      step = sn_failure(kind, component, next() % 10);
    }
    scripts[which].push_back(step);
  }
  scriptnet::get().script("/index.zsdl", scripts[0]);
  scriptnet::get().script("/pic.png", scripts[1]);

  if (!w.measured) {  // once the back-end holds only an input's scripts
    genzsdltest_drop_kept_faces();
    w.bare = w.warm = fuzz_world::heap_now();
    w.measured = true;
  }
  genzsdltest_request q;
  q.path = w.path;
  q.labels = w.labels;
  q.network = "TEST_NET";
  {
    genzsdltest_input in(q);
    if (genzsdl_start(w.task, in.get()) != 1) std::abort();
  }
  const genzsdltest_outcome o = genzsdltest_drive(w.task, 5000, abort_at);
  if (!o.ended && !o.zone_failed) std::abort();  // the task must end
  genzsdl_stop(w.task);
  if (scriptnet::get().open_fetches() != 0) std::abort();
  // The faces the text engine keeps stay open from one input to the next, as
  // opening them again is a few hundred allocations an input. The heap must
  // end as an earlier input left it once it was shown to hold only faces;
  // otherwise it is checked with no face kept, and what the faces held is
  // the state to meet from then on.
  const auto heap = fuzz_world::heap_now();
  if (heap != w.warm) {
    genzsdltest_drop_kept_faces();
    if (fuzz_world::heap_now() != w.bare) std::abort();
    w.warm = heap;
  }
  // The scripts go with the input that made them: an input that leaves
  // blocks behind is run again for a leak check.
  scriptnet::get().reset();
  return 0;
}
