/*
 * Cuts UTF-16 text into runs of one script, one run per call. The iterator remembers where the
 * next run starts and a stack of open brackets that outlives each run, so a closing bracket can
 * take a script its opener got in an earlier run. Characters are classified one by one and join
 * the run until one has a script that differs from it. The text is not copied, so it must stay
 * alive while runs are read.
 */
#include "libicu/script_run.h"

#include <algorithm>
#include <new>

#include "callmem/callmem.h"

namespace {

// Opening and closing brackets in pairs, sorted: an even index opens.
constexpr UChar32 internal_paired[] = {
    0x0028, 0x0029, 0x003c, 0x003e, 0x005b, 0x005d, 0x007b, 0x007d, 0x00ab, 0x00bb, 0x2018, 0x2019,
    0x201c, 0x201d, 0x2039, 0x203a, 0x3008, 0x3009, 0x300a, 0x300b, 0x300c, 0x300d, 0x300e, 0x300f,
    0x3010, 0x3011, 0x3014, 0x3015, 0x3016, 0x3017, 0x3018, 0x3019, 0x301a, 0x301b};
// The binary search needs this order, and the pairing needs partners side by side: ')' is at index
// 1, and 1 & ~1 gives 0, its '('.
static_assert(std::is_sorted(std::begin(internal_paired), std::end(internal_paired)));

constexpr int internal_stack_depth = 32;

struct internal_open_bracket {
  int32_t pair_index;
  UScriptCode script;
};

int32_t internal_pair_index(UChar32 ch) {
  // Most text, Arabic, Hebrew and Indic scripts among it, falls in the gaps.
  if (ch < 0x0028 || (ch > 0x00bb && ch < 0x2018) || ch > 0x301b) return -1;
  const UChar32* end = std::end(internal_paired);
  const UChar32* at = std::lower_bound(std::begin(internal_paired), end, ch);
  return at != end && *at == ch ? static_cast<int32_t>(at - std::begin(internal_paired)) : -1;
}

// ASCII letters are Latin and every other ASCII character is Common.
UScriptCode internal_script_of(UChar32 ch) {
  if (ch < 0x80) {
    // Setting bit 0x20 turns capitals into small letters: 'A' 0x41 becomes 0x61. '[' 0x5b becomes
    // 0x7b, just past 'z', and stays Common.
    const UChar32 folded = ch | 0x20;
    return folded >= 'a' && folded <= 'z' ? USCRIPT_LATIN : USCRIPT_COMMON;
  }
  UErrorCode error = U_ZERO_ERROR;
  return uscript_getScript(ch, &error);
}

// Common and Inherited characters fit any run.
bool internal_same_script(UScriptCode a, UScriptCode b) {
  return a <= USCRIPT_INHERITED || b <= USCRIPT_INHERITED || a == b;
}

}  // namespace

struct scriptrun_t {
  const UChar* text;
  int32_t length;
  int32_t limit;  // where the next run starts
  internal_open_bracket stack[internal_stack_depth];
  int32_t depth;
  int32_t unresolved;  // brackets on top of the stack pushed before the run knew its script

  void push(int32_t pair_index, UScriptCode script) {
    if (depth == internal_stack_depth) {  // the oldest bracket falls off
      std::move(stack + 1, stack + depth, stack);
      --depth;
    }
    stack[depth++] = {pair_index, script};
    // When the oldest bracket fell off a full stack of unresolved ones, the sum would be 33; the
    // limit keeps it at 32.
    unresolved = std::min(unresolved + 1, depth);
  }
  void pop() {
    if (depth == 0) return;
    --depth;
    if (unresolved > 0) --unresolved;
  }
  // Brackets pushed while the run was still Common get its script once a letter sets it: in "(abc"
  // the '(' becomes Latin at 'a'.
  void resolve(UScriptCode script) {
    for (int32_t i = depth - unresolved; i < depth; ++i) stack[i].script = script;
    unresolved = 0;
  }
};

scriptrun_t* scriptrun_open(const UChar* text, int32_t length, UErrorCode* status) {
  if (status == nullptr || U_FAILURE(*status)) return nullptr;
  if (length < 0 || (text == nullptr && length != 0)) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return nullptr;
  }
  auto* run = static_cast<scriptrun_t*>(callmem_allocate(1, sizeof(scriptrun_t)));
  if (run == nullptr) {
    *status = U_MEMORY_ALLOCATION_ERROR;
    return nullptr;
  }
  new (run) scriptrun_t{};
  run->text = text;
  run->length = length;
  return run;
}

void scriptrun_close(scriptrun_t* run) { callmem_deallocate(run); }

void scriptrun_reset(scriptrun_t* run) {
  if (run == nullptr) return;
  run->limit = 0;
  run->depth = 0;
  run->unresolved = 0;
}

void scriptrun_set_text(scriptrun_t* run, const UChar* text, int32_t length, UErrorCode* status) {
  if (status == nullptr || U_FAILURE(*status)) return;
  if (run == nullptr || length < 0 || (text == nullptr && length != 0)) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return;
  }
  run->text = text;
  run->length = length;
  scriptrun_reset(run);
}

bool scriptrun_next(scriptrun_t* run, int32_t* start, int32_t* limit, UScriptCode* script) {
  if (run == nullptr || run->limit >= run->length) return false;
  // Brackets left open by earlier runs keep the script they have; only those pushed from here on
  // may be resolved.
  run->unresolved = 0;
  UScriptCode current = USCRIPT_COMMON;
  const int32_t run_start = run->limit;
  int32_t at = run_start;
  while (at < run->length) {
    const UChar high = run->text[at];
    UChar32 ch = high;
    int32_t units = 1;
    if (U16_IS_LEAD(high) && at + 1 < run->length && U16_IS_TRAIL(run->text[at + 1])) {
      ch = U16_GET_SUPPLEMENTARY(high, run->text[at + 1]);
      units = 2;
    }
    UScriptCode sc = internal_script_of(ch);
    const int32_t pair = internal_pair_index(ch);
    if (pair >= 0) {
      if ((pair & 1) == 0) {
        run->push(pair, current);
      } else {
        // A closing bracket drops unmatched openers above its partner and
        // takes the partner's script.
        while (run->depth > 0 && run->stack[run->depth - 1].pair_index != (pair & ~1)) run->pop();
        if (run->depth > 0) sc = run->stack[run->depth - 1].script;
      }
    }
    // Stopping before the position moves or the bracket is popped lets the next run read the same
    // character again and still find its partner. In Latin "a(", Cyrillic "б", then ")", the last
    // takes Latin from its opener, ends the Cyrillic run and starts a Latin one.
    if (!internal_same_script(current, sc)) break;
    if (current <= USCRIPT_INHERITED && sc > USCRIPT_INHERITED) {
      current = sc;
      run->resolve(current);
    }
    if (pair >= 0 && (pair & 1) != 0) run->pop();
    at += units;
  }
  // The first character fits the Common start, so a run holds at least one character and the
  // iterator moves on.
  run->limit = at;
  if (start != nullptr) *start = run_start;
  if (limit != nullptr) *limit = at;
  if (script != nullptr) *script = current;
  return true;
}
