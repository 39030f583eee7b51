#!/usr/bin/env python3
"""Fails on a lock in core/ that a fork's handlers could meet but the fork
order's witness cannot see: a lock type or a call that bypasses the ranked
wrapper (platform_fork_ranked, callthrd's mutex record). A fork copies only
the forking thread, so such a lock, held by another thread at the fork,
stays held in the child for ever, and no test tells.

Usage: check_fork_locks.py <core folder>     prints each place as file:line
       check_fork_locks.py --self-test       checks the rules on known lines
"""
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
    # A spin on an atomic word: exchange until the old value says free. A
    # compare-exchange loop is a lock-free update, not a wait.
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


def bypassing_lines(text):
    """The numbers (from 1) and code of the text's lines that take a lock
    past the wrapper."""
    lines = code_lines(text)
    std_locks = std_rule("\n".join(lines))
    for number, code in enumerate(lines, 1):
        unwrapped = WRAPPED.sub("", code)
        if BYPASS.search(unwrapped) or std_locks.search(unwrapped):
            yield number, code


def allowed(relative, line):
    for path, pattern, _ in ALLOWED:
        if path == relative and (pattern is None or re.search(pattern, line)):
            return True
    return False


def check(core):
    found = []
    for file in sorted(core.rglob("*")):
        if file.suffix not in SOURCE_SUFFIXES or not file.is_file():
            continue
        relative = file.relative_to(core).as_posix()
        text = file.read_text(encoding="utf-8", errors="replace")
        for number, code in bypassing_lines(text):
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
    return failed == 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return 0 if self_test() else 1
    if len(argv) != 2 or not pathlib.Path(argv[1]).is_dir():
        print(__doc__, file=sys.stderr)
        return 2
    if not self_test():
        return 1
    found = check(pathlib.Path(argv[1]))
    for place in found:
        print(f"{place}\n  a lock taken past the ranked wrapper: a fork's handler may meet it held, and the "
              "witness never sees it; make it a platform_fork_ranked lock (or a callthrd mutex) at its rank")
    if found:
        print(f"{len(found)} lock(s) past the ranked wrapper in {argv[1]} "
              "(tools/check_fork_locks.py lists the places allowed)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
