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

# Lock types and calls taken past the wrapper. A lock type written as the
# wrapper's own lock (platform_fork_ranked<Rank, std::mutex>) is the wrapper's.
WRAPPED = re.compile(r"platform_fork_ranked\s*<[^<>;]*,\s*std::mutex\s*>")
BYPASS = re.compile(
    r"\bstd::(?:recursive_|timed_|recursive_timed_|shared_|shared_timed_)?mutex\b"
    r"|\bstd::condition_variable\b(?!_any)"
    r"|\bpthread_(?:mutex|rwlock|spinlock)_t\b"
    r"|\bpthread_(?:mutex|rwlock|spin)_(?:lock|trylock|timedlock|rdlock|wrlock|tryrdlock|trywrlock"
    r"|timedrdlock|timedwrlock|unlock|init)\b"
    r"|\bplatform_pthread_mutex_(?:lock|unlock|init|init_recursive)\b"
    r"|\b(?:mtx_t|mtx_lock|mtx_trylock|mtx_timedlock|sem_t|sem_wait|sem_timedwait|sem_trywait)\b"
    r"|\bPTHREAD_(?:RECURSIVE_)?MUTEX_INITIALIZER(?:_NP)?\b"
)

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
]

SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp", ".inc"}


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


def allowed(relative, line):
    for path, pattern, _ in ALLOWED:
        if path == relative and (pattern is None or re.search(pattern, line)):
            return True
    return False


def bypasses(code):
    return BYPASS.search(WRAPPED.sub("", code)) is not None


def check(core):
    found = []
    for file in sorted(core.rglob("*")):
        if file.suffix not in SOURCE_SUFFIXES or not file.is_file():
            continue
        relative = file.relative_to(core).as_posix()
        text = file.read_text(encoding="utf-8", errors="replace")
        for number, code in enumerate(code_lines(text), 1):
            if bypasses(code) and not allowed(relative, code):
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
]


def self_test():
    failed = 0
    for line, expected in CASES:
        got = any(bypasses(code) for code in code_lines(line))
        if got != expected:
            print(f"self-test: {'missed' if expected else 'flagged'}: {line}")
            failed += 1
    lines = code_lines('a();\n/* std::mutex\nstd::mutex */ b();\nR"x(std::mutex\n)x" c();\nstd::mutex d;\n')
    if [bypasses(code) for code in lines] != [False, False, False, False, False, True, False]:
        print(f"self-test: comments and raw strings over lines read as {lines}")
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
