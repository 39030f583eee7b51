#!/usr/bin/env python3
"""Fails on a lock in core/ that a fork's handlers could meet but the fork
order's witness cannot see: a lock type or a call that bypasses the ranked
wrapper (platform_fork_ranked, callthrd's mutex record). A fork copies only
the forking thread, so such a lock, held by another thread at the fork,
stays held in the child for ever, and no test tells. A lock type named
through a header outside the core folder that a file of it includes is read
there too.

Usage: check_fork_locks.py <core folder>     prints each place as file:line
       check_fork_locks.py --self-test       checks the rules on known lines
"""
import os
import pathlib
import re
import sys
import tempfile

# Lock types and calls taken past the wrapper, and the waits like them: a
# once guard (std::call_once, pthread_once) under way in another thread at a
# fork leaves the child's once waiting for ever, as a semaphore, a latch, a
# barrier, a spin on an atomic flag or word, or a raw futex wait does.
# The standard library's, by name: written std::name, or bare where the file
# opens std with a using-directive (or the name with a using-declaration).
STD_NAMES = ("mutex", "recursive_mutex", "timed_mutex", "recursive_timed_mutex", "shared_mutex",
             "shared_timed_mutex", "condition_variable", "once_flag", "call_once", "counting_semaphore",
             "binary_semaphore", "latch", "barrier", "atomic_flag")
# The C library's and the system's, which no namespace holds.
BYPASS = re.compile(
    r"\bpthread_(?:mutex|rwlock|spinlock|barrier|once)_t\b"
    r"|\bpthread_(?:mutex|rwlock|spin)_(?:lock|trylock|timedlock|clocklock|rdlock|wrlock|tryrdlock|trywrlock"
    r"|timedrdlock|timedwrlock|clockrdlock|clockwrlock|unlock|init)\b"
    r"|\bpthread_(?:barrier_wait|once)\b"
    r"|\bplatform_pthread_mutex_(?:lock|unlock|init|init_recursive)\b"
    r"|\b(?:mtx_t|mtx_lock|mtx_trylock|mtx_timedlock|sem_t|sem_wait|sem_timedwait|sem_clockwait|sem_trywait)\b"
    r"|\bPTHREAD_(?:RECURSIVE_)?MUTEX_INITIALIZER(?:_NP)?\b|\bPTHREAD_ONCE_INIT\b"
    # C11's once and flag, which are bare in C; not a member of that name.
    r"|(?<![\w.:>])(?:call_once|once_flag|atomic_flag)\b|\b(?:ONCE_FLAG_INIT|ATOMIC_FLAG_INIT)\b"
    r"|\batomic_flag_test_and_set(?:_explicit)?\b|(?:\.|->)\s*test_and_set\s*\("
    # A spin on an atomic word: exchange until the old value says free (the
    # other forms of a spin: spinning_places).
    r"|\bwhile\s*\(.*(?:\.|->)\s*exchange\s*\("
    r"|\b(?:SYS|__NR)_futex(?:_waitv)?\b"
)
# A using-directive for std, a using-declaration of one of its names, and a
# namespace alias of std.
USING_STD = re.compile(r"\busing\s+namespace\s+(?:::\s*)?std\s*;")
USING_NAME = re.compile(r"\busing\s+(?:::\s*)?std\s*::\s*(\w+)\s*;")
STD_ALIAS = re.compile(r"\bnamespace\s+(\w+)\s*=\s*(?:::\s*)?std\s*;")


def std_rule(code_text):
    """The pattern of the standard library's locks in a file whose code
    (comments and literals blanked) is `code_text`. A name bare is one where
    it names a type or is called (followed by a name, a template's bracket,
    a pointer, a reference or a call), not a variable of that name."""
    names = "|".join(STD_NAMES)
    qualifiers = ["std"] + STD_ALIAS.findall(code_text)
    rule = r"\b(?:%s)\s*::\s*(?:%s)\b" % ("|".join(qualifiers), names)
    opened = list(STD_NAMES) if USING_STD.search(code_text) else \
        [name for name in USING_NAME.findall(code_text) if name in STD_NAMES]
    if opened:
        rule += r"|(?<![\w.:>])(?:%s)\b(?=\s*[\w(<>&*])" % "|".join(opened)
    return re.compile(rule)


# A lock type written as the wrapper's own lock (platform_fork_ranked<Rank,
# std::mutex>) is the wrapper's.
WRAPPED = re.compile(r"platform_fork_ranked\s*<[^<>;]*,\s*(?:(?:::\s*)?\w+\s*::\s*)?mutex\s*>")

# An atomic's own wait (C++20's, on a futex): a waiter whose notifier was
# another thread waits in the child for ever.
ATOMIC_WAIT = re.compile(r"\b(?:atomic_wait|atomic_wait_explicit|atomic_flag_wait|atomic_flag_wait_explicit)\s*\("
                         r"|\batomic_ref\s*<[^;]*?>\s*\([^;]*?\)\s*\.\s*wait\s*\("
                         r"|(?:\.|->)\s*wait\s*\([^;]*\bmemory_order")
# A declaration of an atomic, whose name's wait() is the atomic's.
ATOMIC_DECLARATION = re.compile(
    r"\batomic(?:_ref|_bool|_char|_int|_uint|_long|_ulong|_llong|_ullong|_size_t|_ptrdiff_t|_intptr_t|_uintptr_t"
    r"|_u?int(?:8|16|32|64)_t|_signed_lock_free|_unsigned_lock_free)?\s*(?:<[^;{}]*?>)?\s+(?:\w+\s*::\s*)*(\w+)\s*"
    r"(?=[;={\[(,)])")
# What a spin tests: an exchange, a test-and-set, a compare-exchange that puts
# a constant (a lock's held state: a compare-exchange that puts a value made
# from the one read is a lock-free update), and a load.
SPIN_TEST = re.compile(
    r"(?:\.|->)\s*exchange\s*\(|\batomic_exchange(?:_explicit)?\s*\("
    r"|(?:\.|->)\s*test_and_set\s*\(|\batomic_flag_test_and_set(?:_explicit)?\s*\("
    r"|(?:\.|->)\s*compare_exchange_(?:weak|strong)\s*\(\s*[^,()]+,\s*(?:-?\d\w*|true|false|nullptr)\s*[,)]"
    r"|(?:\.|->)\s*load\s*\(\s*(?:(?:::\s*)?(?:std\s*::\s*)?memory_order\w*(?:\s*::\s*\w+)?)?\s*\)"
    r"|\batomic_load(?:_explicit)?\s*\(")


def closing(code, start, opening, closer):
    """The index just past the bracket that closes the one at `start`."""
    depth = 0
    for index in range(start, len(code)):
        if code[index] == opening:
            depth += 1
        elif code[index] == closer:
            depth -= 1
            if depth == 0:
                return index + 1
    return len(code)


def statement_end(code, start):
    """The index just past the body that starts at `start`: a block, or one
    statement to its semicolon."""
    while start < len(code) and code[start].isspace():
        start += 1
    if start < len(code) and code[start] == "{":
        return closing(code, start, "{", "}")
    depth = 0
    for index in range(start, len(code)):
        if code[index] in "({[":
            depth += 1
        elif code[index] in ")}]":
            depth -= 1
        elif code[index] == ";" and depth <= 0:
            return index + 1
    return len(code)


def top_level_parts(text, separator):
    parts, depth, begin = [], 0, 0
    for index, char in enumerate(text):
        if char in "({[":
            depth += 1
        elif char in ")}]":
            depth -= 1
        elif char == separator and depth == 0:
            parts.append((begin, text[begin:index]))
            begin = index + 1
    parts.append((begin, text[begin:]))
    return parts


def loops(code):
    """Each loop of the code: (its condition's start, its condition, its
    body's start and end, whether only a break or a return ends it)."""
    found = []
    for header in re.finditer(r"\b(for|while)\s*\(", code):
        inside = header.end()
        end = closing(code, header.end() - 1, "(", ")")
        text = code[inside:end - 1]
        if header.group(1) == "for":
            parts = top_level_parts(text, ";")
            if len(parts) != 3:
                continue  # a range for: its condition is no test of a word
            offset, condition = parts[1]
            inside += offset
        else:
            condition = text
        forever = condition.strip() in ("", "true", "1")
        found.append((inside, condition, end, statement_end(code, end), forever))
    for do in re.finditer(r"\bdo\b", code):
        body_end = statement_end(code, do.end())
        tail = re.match(r"\s*while\s*\((\s*(?:true|1)\s*)\)", code[body_end:])
        if tail:
            found.append((body_end, "", do.end(), body_end, True))
    return found


def spinning_places(code, atomics=()):
    """The offsets in the code of the waits like a lock's that no line alone
    shows: a loop whose test is an exchange, a test-and-set, a constant's
    compare-exchange or a load; an if testing one inside a loop only a break
    ends; an atomic's wait."""
    places = []
    for start, condition, body_start, body_end, forever in loops(code):
        places += [start + test.start() for test in SPIN_TEST.finditer(condition)]
        if forever:
            for test in re.finditer(r"\bif\s*\(", code[body_start:body_end]):
                at = body_start + test.end()
                guard = code[at:closing(code, at - 1, "(", ")")]
                places += [at + found.start() for found in SPIN_TEST.finditer(guard)]
    places += [wait.start() for wait in ATOMIC_WAIT.finditer(code)]
    names = set(atomics) | set(ATOMIC_DECLARATION.findall(code))
    if names:
        rule = r"\b(?:%s)\s*(?:\[[^\]]*\]\s*)?(?:\.|->)\s*wait\s*\(" % "|".join(sorted(map(re.escape, names)))
        places += [wait.start() for wait in re.finditer(rule, code)]
    return places


# A name a header gives a lock type: an alias, a typedef, a macro, or a class
# that holds one.
ALIAS = re.compile(r"\busing\s+(\w+)\s*=([^;]*);|\btypedef\b([^;]*?)\b(\w+)\s*;|^\s*#\s*define\s+(\w+)[ \t]+([^\n]*)",
                   re.M)
CLASS = re.compile(r"\b(?:class|struct|union)\s+(\w+)[^;{()]*\{")


def lock_names(text, known=()):
    """The names the text (a header) gives lock types: each alias, typedef or
    macro for one, and each class holding one, taking the names in `known`
    as locks too."""
    lines = code_lines(text)
    code = "\n".join(lines)
    names = set(known)
    for _ in range(8):  # an alias of an alias, a few deep
        rule = std_rule(code)
        taken = re.compile(r"(?<![\w.])(?:%s)\b" % "|".join(map(re.escape, names))) if names else None

        def is_lock(body):
            body = WRAPPED.sub("", body)
            return bool(BYPASS.search(body) or rule.search(body) or (taken and taken.search(body)))
        found = set(names)
        for alias in ALIAS.finditer(code):
            name, body = (alias.group(1), alias.group(2)) if alias.group(1) else \
                (alias.group(4), alias.group(3)) if alias.group(4) else (alias.group(5), alias.group(6))
            if is_lock(body):
                found.add(name)
        for kind in CLASS.finditer(code):
            if is_lock(code[kind.end() - 1:closing(code, kind.end() - 1, "{", "}")]):
                found.add(kind.group(1))
        if found == names:
            break
        names = found
    return names - set(known)


INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)


def outside_headers(core):
    """The headers outside `core` that its files include, directly or through
    one another: each found beside its includer or anywhere in the project
    (the core folder's parent) but build folders and hidden ones, where its
    path ends as the include names it."""
    core = core.resolve()
    root = core.parent
    tree = []
    for folder, subfolders, files in os.walk(root):
        here = pathlib.Path(folder)
        if here == core or (here / "CMakeCache.txt").exists():
            subfolders[:] = []
            continue
        subfolders[:] = [name for name in subfolders if not name.startswith(".")]
        tree += [(here / name).as_posix() for name in files if pathlib.Path(name).suffix in SOURCE_SUFFIXES]
    found, queue = [], [file for file in core.rglob("*") if file.suffix in SOURCE_SUFFIXES and file.is_file()]
    seen = set()
    while queue:
        file = queue.pop()
        for name in INCLUDE.findall(file.read_text(encoding="utf-8", errors="replace")):
            beside = (file.parent / name).resolve()
            if beside.is_file():
                places = [] if beside.is_relative_to(core) else [beside.as_posix()]
            else:
                places = [path for path in tree if path.endswith("/" + name)]
            for place in places:
                if place not in seen:
                    seen.add(place)
                    found.append(pathlib.Path(place))
                    queue.append(pathlib.Path(place))
    return found


# The places a lock is allowed: the wrappers' own implementation, where the
# system lock is reached only through code that shows each take and release
# to the witness. (path under core/, pattern the line must match: None for
# the whole file, reason.)
ALLOWED = [
    ("foundation/platform/fork.h", None,
     "the ranked wrapper and its system mutex, which only the wrapper takes"),
    ("foundation/platform/platform.h", None, "the system calls' declarations"),
    ("foundation/platform/platform.cpp", None, "the system calls' definitions"),
    ("foundation/callthrd/callthrd.h", r"^\s*pthread_mutex_t mutex_ = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;$",
     "the recursive mutex record's system mutex, private to callthrd_mutex_access"),
    ("foundation/callthrd/callthrd.cpp", r"static pthread_mutex_t\* mutex\(callthrd_mutex_t m\)",
     "callthrd_mutex_access's accessor, whose callers show the witness each take"),
    ("foundation/callthrd/callthrd.cpp", r"platform_pthread_mutex_\w+\(internal_access::mutex\(m\)\)",
     "callthrd_mutex_create/enter/leave/renew/destroy, each beside its witness call"),
    ("foundation/platform/spinlock.h", r"^\s*\} while \(held_\.exchange\(1, std::memory_order_acquire\) != 0\);$",
     "platform_spin_lock's wait, private to the lock, which only platform_fork_ranked (its friend) takes"),
    ("foundation/platform/spinlock.h",
     r"^\s*for \(int spins = 0; held_\.load\(std::memory_order_relaxed\) != 0; \+\+spins\) \{$",
     "the same wait's spin until the lock looks free"),
]

SOURCE_SUFFIXES = {".h", ".hh", ".hpp", ".hxx", ".h++", ".c", ".cc", ".cpp", ".cxx", ".c++", ".inc", ".inl", ".ipp",
                   ".tpp", ".ixx", ".cppm"}


# Comments, and string and character literals (raw ones too), which may
# span lines.
LITERALS = re.compile(r'//[^\n]*|/\*.*?\*/|\bR"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                      re.S)


def code_lines(text):
    """The text's lines with comments and literals blanked, so that prose
    naming a lock is no lock; a line's number stays its own."""
    def blank(match):
        literal = match.group(0)
        kept = "" if literal.startswith("/") else '""'
        return kept + "\n" * literal.count("\n")
    return LITERALS.sub(blank, text).split("\n")


def bypassing_lines(text, atomics=(), locks=()):
    """The numbers (from 1) and code of the text's lines that take a lock
    past the wrapper. `atomics`: names of atomics declared elsewhere (a
    member's, in its class's header); `locks`: names of lock types a header
    outside the core folder gives."""
    lines = code_lines(text)
    code = "\n".join(lines)
    std_locks = std_rule(code)
    named = re.compile(r"(?<![\w.>])(?:%s)\b(?!\s*\()" % "|".join(sorted(map(re.escape, locks)))) if locks else None
    spins = {code.count("\n", 0, place) + 1 for place in spinning_places(code, atomics)}
    for number, line in enumerate(lines, 1):
        unwrapped = WRAPPED.sub("", line)
        if number in spins or BYPASS.search(unwrapped) or std_locks.search(unwrapped) or \
                (named and named.search(unwrapped)):
            yield number, line


def allowed(relative, line):
    for path, pattern, _ in ALLOWED:
        if path == relative and (pattern is None or re.search(pattern, line)):
            return True
    return False


def check(core):
    found = []
    files = [file for file in sorted(core.rglob("*")) if file.suffix in SOURCE_SUFFIXES and file.is_file()]
    texts = {file: file.read_text(encoding="utf-8", errors="replace") for file in files}
    atomics = set()
    for text in texts.values():
        atomics |= set(ATOMIC_DECLARATION.findall("\n".join(code_lines(text))))
    locks = set()
    headers = [header.read_text(encoding="utf-8", errors="replace") for header in outside_headers(core)]
    for _ in range(len(headers)):  # one header's name for a lock may stand in another's
        more = set().union(*(lock_names(text, locks) for text in headers)) if headers else set()
        if not more:
            break
        locks |= more
    for file in files:
        relative = file.relative_to(core).as_posix()
        for number, code in bypassing_lines(texts[file], atomics, locks):
            if not allowed(relative, code):
                found.append(f"{file}:{number}: {code.strip()}")
    return found


# (line, whether it bypasses the wrapper)
CASES = [
    ("std::mutex lock;", True),
    ("static std::recursive_mutex lock;", True),
    ("std::shared_mutex table_lock;", True),
    ("const std::lock_guard<std::mutex> hold(lock);", True),
    ("std::unique_lock<std::mutex> hold(lock);", True),
    ("std::condition_variable changed;", True),
    ("pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(&record));", True),
    ("pthread_mutex_lock((pthread_mutex_t*)p);", True),
    ("platform_pthread_mutex_lock(&m);", True),
    ("pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;", True),
    ("pthread_rwlock_wrlock(&table);", True),
    ("pthread_spinlock_t spin;", True),
    ("sem_wait(&gate);", True),
    ("platform_fork_ranked<platform_fork_rank::zpuit, std::mutex> internal_shared_lock;", False),
    ("platform_fork_ranked<Rank, std::mutex> lock_;", False),
    ("platform_fork_ranked<Rank, std::mutex> a; std::mutex b;", True),
    ("const std::lock_guard hold(internal_shared_lock);", False),
    ("std::condition_variable_any changed;", False),
    ("callthrd_mutex_enter(m);", False),
    ("pthread_cond_t cond;", False),
    ('const char* text = "std::mutex";', False),
    ("int x = 0;  // not a std::mutex", False),
    ("/* a std::mutex */ int y = 0;", False),
    # Once guards, semaphores, latches, barriers, spins and raw futex waits.
    ("static std::once_flag registered;", True),
    ("std::call_once(registered, register_handlers);", True),
    ("call_once(&registered, register_handlers);", True),
    ("static pthread_once_t registered = PTHREAD_ONCE_INIT;", True),
    ("pthread_once(&registered, register_handlers);", True),
    ("std::counting_semaphore<8> slots(8);", True),
    ("std::binary_semaphore ready{0};", True),
    ("std::latch started(2);", True),
    ("std::barrier<> step(2);", True),
    ("pthread_barrier_wait(&step);", True),
    ("sem_clockwait(&gate, CLOCK_MONOTONIC, &until);", True),
    ("pthread_mutex_clocklock(&m, CLOCK_MONOTONIC, &until);", True),
    ("std::atomic_flag busy = ATOMIC_FLAG_INIT;", True),
    ("while (busy.test_and_set(std::memory_order_acquire)) {", True),
    ("while (atomic_flag_test_and_set_explicit(&busy, memory_order_acquire)) {", True),
    ("while (word->exchange(1, std::memory_order_acquire) != 0) {", True),
    ("} while (held.exchange(true));", True),
    ("syscall(SYS_futex, &word, FUTEX_WAIT, 1, nullptr, nullptr, 0);", True),
    ("record.call_once(register_handlers);", False),
    ("if (!state.compare_exchange_strong(expected, 1)) return;", False),
    ("while (!head.compare_exchange_weak(next, node)) {", False),
    ("heap = internal_heap.exchange(nullptr, std::memory_order_acq_rel);", False),
    ("int barrier = 0, latch = 1;", False),
    # std opened by a using-directive, a using-declaration or an alias.
    ("using namespace std; mutex lock;", True),
    ("using namespace std; static lock_guard<mutex> hold(lock);", True),
    ("using namespace ::std; counting_semaphore<2> slots(2);", True),
    ("using std::mutex; mutex lock;", True),
    ("namespace s = std; s::mutex lock;", True),
    ("::std::mutex lock;", True),
    ("std :: recursive_mutex lock;", True),
    ("using namespace std; platform_fork_ranked<Rank, mutex> lock_;", False),
    ("using namespace std; callthrd_mutex_t mutex; record.mutex = mutex;", False),
    ("using namespace std::chrono; mutex lock;", False),
    ("using std::string; mutex lock;", False),
    # An atomic's wait: by its name's declaration, its memory order, or the
    # free functions.
    ("std::atomic<uint32_t> word{0}; word.wait(1);", True),
    ("std::atomic<int> words[4]; words[i].wait(0);", True),
    ("held_.wait(1, std::memory_order_acquire);", True),
    ("std::atomic_wait(&word, 1);", True),
    ("std::atomic_ref<int>(state).wait(0);", True),
    ("internal_pool_lock.wait(w->wake);", False),
    ("std::atomic<int> count{0}; record.wait(done);", False),
    # A compare-exchange that puts a constant, in a loop's test or in an if
    # of a loop only a break ends.
    ("while (!held.compare_exchange_weak(expected, 1)) expected = 0;", True),
    ("for (int e = 0; !held.compare_exchange_weak(e, true, std::memory_order_acquire); e = 0) {}", True),
    ("for (;;) { int e = 0; if (held.compare_exchange_strong(e, 1)) break; }", True),
    ("while (total > peak && !max.compare_exchange_weak(peak, total)) {", False),
    # An exchange written with for, or tested by an if.
    ("for (; held.exchange(1) != 0;) {}", True),
    ("for (;;) { if (held.exchange(1, std::memory_order_acquire) == 0) break; }", True),
    ("while (true) { if (!busy.exchange(true)) break; }", True),
    ("do { if (!held->exchange(1)) return; } while (1);", True),
    ("if (stopping.exchange(true)) return;", False),
    ("for (int i = 0; i < n; ++i) if (slots[i].exchange(nullptr)) ++freed;", False),
    # A spin on a load.
    ("while (held.load(std::memory_order_acquire) != 0) {}", True),
    ("while (!ready.load()) platform_usleep(1);", True),
    ("for (; busy.load();) {}", True),
    ("for (;;) { if (ready.load(std::memory_order_acquire)) break; }", True),
    ("do {} while (flag->load() == 1);", True),
    ("for (internal_block* b = bin.load(std::memory_order_relaxed); b != nullptr;) {", False),
    ("for (auto& shard : shards) sum += shard.count.load();", False),
    ("if (K.load(a->list)) return 1;", False),
    ("while (module->load(manager)) {", False),
]

# (files under a project's folder, the places under its core folder the check
# names): a lock type named through a header outside core/ that a file of
# core/ includes.
PROJECT_CASES = [
    ({"core/x/a.cpp": '#include "locks/zlock.h"\nint a;\nzlock lock;\nstd::lock_guard<zlock> hold(lock);\n',
      "third/locks/zlock.h": "#include <mutex>\nusing zlock = std::mutex;\n"}, ["x/a.cpp:3", "x/a.cpp:4"]),
    ({"core/x/a.cpp": '#include "../../third/guard.h"\nzguard g;\n',
      "third/guard.h": "struct zguard {\n  pthread_mutex_t m;\n};\n"}, ["x/a.cpp:2"]),
    ({"core/x/a.cpp": '#include <locks.h>\nzlock2 a;\nzlock3 b;\n',
      "third/locks.h": '#include "inner.h"\ntypedef zlock zlock2;\n#define zlock3 zlock\n',
      "third/inner.h": "typedef pthread_mutex_t zlock;\n"}, ["x/a.cpp:2", "x/a.cpp:3"]),
    ({"core/x/a.cpp": '#include "ranked.h"\nzranked lock;\nzplain other;\n',
      "third/ranked.h": "using zranked = platform_fork_ranked<Rank, std::mutex>;\n",
      "build/ranked.h": "using zplain = std::mutex;\n", "build/CMakeCache.txt": ""}, []),
    # A member atomic declared in its class's header, waited on in its source.
    ({"core/x/a.h": "struct gate {\n  std::atomic<uint32_t> word_{0};\n  void pass();\n};\n",
      "core/x/a.cpp": '#include "a.h"\nvoid gate::pass() {\n  word_.wait(1);\n}\n'}, ["x/a.cpp:3"]),
]

# Files of each kind the check reads, each holding a lock.
SOURCE_NAMES = ["a.h", "a.hh", "a.hpp", "a.hxx", "a.c", "a.cc", "a.cpp", "a.cxx", "a.inc", "a.inl", "a.ipp"]


def self_test():
    failed = 0
    for line, expected in CASES:
        got = any(bypassing_lines(line))
        if got != expected:
            print(f"self-test: {'missed' if expected else 'flagged'}: {line}")
            failed += 1
    # (text, the numbers of its lines that bypass the wrapper)
    for text, expected in [
        ('a();\n/* std::mutex\nstd::mutex */ b();\nR"x(std::mutex\n)x" c();\nstd::mutex d;\n', [6]),
        ("using namespace std;\nint a;\n\nmutex b;\n", [4]),
        ("// using namespace std;\nmutex b;\n", []),
        ("std::atomic<int> held{0};\nvoid take() {\n  for (;;) {\n    int expected = 0;\n"
         "    if (held.compare_exchange_weak(expected, 1)) {\n      return;\n    }\n  }\n}\n", [5]),
        ("void wait_free() {\n  while (held.load(std::memory_order_acquire)\n         != 0) {\n  }\n}\n", [2]),
    ]:
        got = [number for number, _ in bypassing_lines(text)]
        if got != expected:
            print(f"self-test: lines {got} of {text!r} flagged, not {expected}")
            failed += 1
    with tempfile.TemporaryDirectory() as folder:
        for name in SOURCE_NAMES + ["notes.txt"]:
            (pathlib.Path(folder) / name).write_text("std::mutex lock;\n")
        read = sorted(pathlib.Path(place.split(":")[0]).name for place in check(pathlib.Path(folder)))
        if read != sorted(SOURCE_NAMES):
            print(f"self-test: read {read}, not {sorted(SOURCE_NAMES)}")
            failed += 1
    for files, expected in PROJECT_CASES:
        with tempfile.TemporaryDirectory() as folder:
            for name, text in files.items():
                (pathlib.Path(folder) / name).parent.mkdir(parents=True, exist_ok=True)
                (pathlib.Path(folder) / name).write_text(text)
            core = pathlib.Path(folder) / "core"
            got = [":".join(place[len(str(core)) + 1:].split(":")[:2]) for place in check(core)]
            if got != expected:
                print(f"self-test: {got} flagged in {sorted(files)}, not {expected}")
                failed += 1
    return failed == 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return 0 if self_test() else 1
    if len(argv) != 2 or not pathlib.Path(argv[1]).is_dir():
        print(__doc__, file=sys.stderr)
        return 2
    if not self_test():
        return 1
    if not any(file.suffix in SOURCE_SUFFIXES for file in pathlib.Path(argv[1]).rglob("*")):
        print(f"{argv[1]} holds no source file: nothing was checked")
        return 1
    found = check(pathlib.Path(argv[1]))
    for place in found:
        print(f"{place}\n  a lock taken past the ranked wrapper: a fork's handler may meet it held, and the "
              "witness never sees it; make it a platform_fork_ranked lock (or a callthrd mutex) at its rank")
    if found:
        print(f"{len(found)} lock(s) past the ranked wrapper in {argv[1]} "
              "(tools/check_fork_locks.py lists the places allowed)")
        return 1
    # The report the test command reads (ZPRT_TEST_REPORT), once both passed.
    import test_report
    test_report.write([("ForkLocks", "TheRulesHoldOnKnownLines", None),
                       ("ForkLocks", "NoLockInCoreIsPastTheWrapper", None)])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
