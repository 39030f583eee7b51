#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <arpa/inet.h>
#include <strings.h>
#include <unistd.h>
#include <sys/file.h>
#include <sys/syscall.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "platform/fork.h"

platform_setjmp_fn platform_setjmp = nullptr;
platform_longjmp_fn platform_longjmp = nullptr;

namespace {

// Guards only the recording of the main thread. Any thread may ask for it,
// so a fork holds it, last of all the runtime's locks.
pthread_mutex_t internal_main_lock = PTHREAD_MUTEX_INITIALIZER;
struct internal_main_lockable {
  static void lock() { pthread_mutex_lock(&internal_main_lock); }
  static void unlock() { pthread_mutex_unlock(&internal_main_lock); }
};
platform_fork_ranked<platform_fork_rank::platform, internal_main_lockable> internal_main_fork;
bool internal_main_recorded = false;
pthread_t internal_main_thread{};
bool internal_cruising = false;

// Thin RAII over the static mutex; the platform unit stands below callthrd.
struct internal_static_lock {
  internal_static_lock() { internal_main_fork.lock(); }
  ~internal_static_lock() { internal_main_fork.unlock(); }
  internal_static_lock(const internal_static_lock&) = delete;
  internal_static_lock& operator=(const internal_static_lock&) = delete;
};

// The handlers of every lock held across a fork, by rank; a slot once filled
// stays so for the process's life, as its handlers' locks do.
std::atomic<const platform_fork_handlers*> internal_fork_slots[platform_fork_rank_count];
// The handlers the fork under way took, by rank, for its parent and child
// handlers (a slot filled meanwhile is none of theirs), and their order.
const platform_fork_handlers* internal_fork_taken[platform_fork_rank_count];
platform_fork_rank internal_fork_order[platform_fork_rank_count];
int internal_fork_order_count = 0;
// 0: not registered, 1: a thread registers now, 2: registered for good.
std::atomic<int> internal_fork_state{0};
std::atomic<int> internal_fork_refusals{0};

#if ZPRT_FORK_WITNESS
// The fork-held locks this thread holds, oldest first (a recursive one once
// for each time taken), and whether it runs a fork's handlers, which take
// and let go every lock in the order itself. No heap: the heap's locks are
// witnessed too.
constexpr int internal_witness_depth = 64;
struct internal_witness_record {
  const void* locks[internal_witness_depth];
  platform_fork_rank ranks[internal_witness_depth];
  int count;
  bool forking;
};
thread_local internal_witness_record internal_witness;

[[noreturn]] void internal_witness_abort(const char* what, platform_fork_rank taken, platform_fork_rank held) {
  char line[128];
  const int length = snprintf(line, sizeof line, "fork order: %s %s while holding %s\n", what,
                              platform_fork_rank_name(taken), platform_fork_rank_name(held));
  if (length > 0 && static_cast<size_t>(length) < sizeof line) {
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, static_cast<size_t>(length));
  }
  abort();
}
void internal_witness_forking(bool forking) { internal_witness.forking = forking; }
#else
void internal_witness_forking(bool) {}
#endif

void internal_fork_prepare() {
  internal_witness_forking(true);
  int taken = 0;
  for (int rank = 0; rank < platform_fork_rank_count; ++rank) {
    const platform_fork_handlers* handlers = internal_fork_slots[rank].load(std::memory_order_acquire);
    internal_fork_taken[rank] = handlers;
    if (handlers == nullptr) continue;
    handlers->prepare();
    internal_fork_order[taken++] = static_cast<platform_fork_rank>(rank);
  }
  internal_fork_order_count = taken;
}
void internal_fork_parent() {
  for (int rank = platform_fork_rank_count; rank-- > 0;) {
    if (internal_fork_taken[rank] != nullptr) internal_fork_taken[rank]->parent();
  }
  internal_witness_forking(false);
}
void internal_fork_child() {
  for (int rank = platform_fork_rank_count; rank-- > 0;) {
    if (internal_fork_taken[rank] != nullptr) internal_fork_taken[rank]->child();
  }
  // The handlers ran, so they are registered, also when the parent's thread
  // that registered them had not said so yet.
  internal_fork_state.store(2, std::memory_order_release);
  internal_witness_forking(false);
}

// Registers the handlers with the C library unless done; a refusal is not
// kept, so a later takeoff tries again. A call meeting another thread's
// registration under way is refused rather than waiting (takeoffs run on the
// main thread, so only a stray one meets it).
bool internal_fork_register() {
  // A test's refusal meets any hold, also once registered, so that every
  // unit's takeoff can be shown to fail on it.
  if (internal_fork_refusals.load(std::memory_order_relaxed) > 0) {
    internal_fork_refusals.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }
  int state = 0;
  if (!internal_fork_state.compare_exchange_strong(state, 1, std::memory_order_acq_rel)) return state == 2;
  const bool registered = pthread_atfork(internal_fork_prepare, internal_fork_parent, internal_fork_child) == 0;
  internal_fork_state.store(registered ? 2 : 0, std::memory_order_release);
  return registered;
}

int internal_get_folder(const char* variable, platform_buffer_t* buffer) {
  if (buffer == nullptr || buffer->data == nullptr || buffer->capacity == 0) return 0;
  const char* value = getenv(variable);
  if (value == nullptr || value[0] == '\0') return 0;  // an empty folder is refused
  size_t length = strlen(value);
  if (length >= buffer->capacity) return 0;
  memcpy(buffer->data, value, length);
  buffer->data[length] = '\0';
  buffer->data[buffer->capacity - 1] = '\0';
  if (buffer->data[length - 1] == '/') return 1;
  if (length + 1 >= buffer->capacity) return 0;
  buffer->data[length] = '/';
  buffer->data[length + 1] = '\0';
  return 1;
}

constexpr const char* internal_cpu_form_names[] = {"sse2", "avx2", "avx512"};
constexpr int internal_cpu_form_count = 3;

// What the processor runs, asked of it once.
struct internal_cpu {
  int form = platform_cpu_sse2;
  bool sha = false;
};

internal_cpu internal_detect_cpu() {
  internal_cpu c;
#if defined(__x86_64__) || defined(__i386__)
  // libgcc's answers count a form only where the system saves its registers.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) {
    c.form = platform_cpu_avx2;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) c.form = platform_cpu_avx512;
  }
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_SSE4_1) != 0 &&
      __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
    c.sha = (ebx & bit_SHA) != 0;
  }
#endif
  return c;
}

// The processor's answers with ZPRT_CPU applied, settled at the first ask.
const internal_cpu& internal_cpu_in_use() {
  static const internal_cpu in_use = [] {
    internal_cpu c = internal_detect_cpu();
    const char* cap = getenv("ZPRT_CPU");
    c.form = platform_cpu_form_capped(c.form, cap);
    if (cap != nullptr && strcmp(cap, "sse2") == 0) c.sha = false;
    return c;
  }();
  return in_use;
}

}  // namespace

int platform_unit_takeoff() {
  if (platform_fork_hold_lock<internal_main_fork>() == 0) return 0;
  internal_static_lock lock;
  if (internal_main_recorded) return 0;
  if (internal_cruising) return 0;
  internal_main_thread = pthread_self();
  internal_main_recorded = true;
  platform_setjmp = &setjmp;
  platform_longjmp = &longjmp;
  internal_cruising = true;
  return 1;
}

void platform_unit_landing() {
  internal_static_lock lock;
  if (!internal_cruising) return;
  platform_setjmp = nullptr;
  platform_longjmp = nullptr;
  internal_main_recorded = false;
  internal_cruising = false;
}

int platform_unit_is_cruising() {
  internal_static_lock lock;
  return internal_cruising ? 1 : 0;
}

int platform_unit_fct_is_main_thread() {
  internal_static_lock lock;
  return internal_main_recorded && pthread_equal(internal_main_thread, pthread_self()) ? 1 : 0;
}

int platform_fork_hold(platform_fork_rank rank, const platform_fork_handlers& handlers) {
  const int index = static_cast<int>(rank);
  if (index < 0 || index >= platform_fork_rank_count || !internal_fork_register()) return 0;
  internal_fork_slots[index].store(&handlers, std::memory_order_release);
  return 1;
}

#if ZPRT_FORK_WITNESS
void platform_fork_witness_take(platform_fork_rank rank, const void* lock, bool recursive) {
  internal_witness_record& w = internal_witness;
  if (w.forking) return;
  for (int i = 0; i < w.count; ++i) {
    if (w.locks[i] == lock) {
      if (!recursive) internal_witness_abort("taking again", rank, w.ranks[i]);
      break;  // re-entered: its place in the order was checked when first taken
    }
    if (w.ranks[i] >= rank) internal_witness_abort("taking", rank, w.ranks[i]);
  }
  if (w.count == internal_witness_depth) internal_witness_abort("too deep: taking", rank, w.ranks[w.count - 1]);
  w.locks[w.count] = lock;
  w.ranks[w.count] = rank;
  ++w.count;
}

void platform_fork_witness_leave(const void* lock) {
  internal_witness_record& w = internal_witness;
  if (w.forking) return;
  // The latest hold of `lock`; none when it was taken by a fork's handlers.
  for (int i = w.count; i-- > 0;) {
    if (w.locks[i] != lock) continue;
    for (--w.count; i < w.count; ++i) {
      w.locks[i] = w.locks[i + 1];
      w.ranks[i] = w.ranks[i + 1];
    }
    return;
  }
}
#endif

const char* platform_fork_rank_name(platform_fork_rank rank) {
  switch (rank) {
#define PLATFORM_FORK_RANK_NAME(name) \
  case platform_fork_rank::name:      \
    return #name;
    PLATFORM_FORK_RANK_NAME(vuipastille)
    PLATFORM_FORK_RANK_NAME(vuizsite)
    PLATFORM_FORK_RANK_NAME(vuiabout)
    PLATFORM_FORK_RANK_NAME(genznsl)
    PLATFORM_FORK_RANK_NAME(manucsr4fr0)
    PLATFORM_FORK_RANK_NAME(ucsrswitch)
    PLATFORM_FORK_RANK_NAME(zpuit)
    PLATFORM_FORK_RANK_NAME(libicu_spares)
    PLATFORM_FORK_RANK_NAME(libicu_faces)
    PLATFORM_FORK_RANK_NAME(libftext_faces)
    PLATFORM_FORK_RANK_NAME(libftext_tables)
    PLATFORM_FORK_RANK_NAME(packfile)
    PLATFORM_FORK_RANK_NAME(callfile)
    PLATFORM_FORK_RANK_NAME(srvrootpaths)
    PLATFORM_FORK_RANK_NAME(ctxlib_contexts)
    PLATFORM_FORK_RANK_NAME(ctxlib_pools)
    PLATFORM_FORK_RANK_NAME(rootclass)
    PLATFORM_FORK_RANK_NAME(random)
    PLATFORM_FORK_RANK_NAME(callthrd)
    PLATFORM_FORK_RANK_NAME(callmem)
    PLATFORM_FORK_RANK_NAME(libmm)
    PLATFORM_FORK_RANK_NAME(platform)
#undef PLATFORM_FORK_RANK_NAME
    case platform_fork_rank::count:
      break;
  }
  return "?";
}

int platform_fork_test_taken(platform_fork_rank* ranks, int capacity) {
  for (int i = 0; i < internal_fork_order_count && i < capacity; ++i) ranks[i] = internal_fork_order[i];
  return internal_fork_order_count;
}

void platform_fork_test_refuse(int count) { internal_fork_refusals.store(count, std::memory_order_relaxed); }

int platform_cpu_form() { return internal_cpu_in_use().form; }
int platform_cpu_sha() { return internal_cpu_in_use().sha ? 1 : 0; }

int platform_cpu_form_capped(int widest, const char* value) {
  if (value == nullptr) return widest;
  for (int form = 0; form < internal_cpu_form_count; ++form) {
    if (strcmp(value, internal_cpu_form_names[form]) == 0) return form < widest ? form : widest;
  }
  return widest;  // a value naming no form caps nothing
}

const char* platform_cpu_form_name(int form) {
  return form >= 0 && form < internal_cpu_form_count ? internal_cpu_form_names[form] : "";
}

int platform_helper_get_resdir(platform_buffer_t* buffer) { return internal_get_folder("ZIVARON_RESDIR", buffer); }
int platform_helper_get_outdir(platform_buffer_t* buffer) { return internal_get_folder("ZIVARON_OUTDIR", buffer); }

int platform_errno() { return errno; }
int platform_getpagesize() { return getpagesize(); }
int platform_getrlimit(int resource, struct rlimit* limit) { return getrlimit(static_cast<__rlimit_resource>(resource), limit); }
int platform_setrlimit(int resource, const struct rlimit* limit) { return setrlimit(static_cast<__rlimit_resource>(resource), limit); }
void platform_abort() { abort(); }
int platform_usleep(uint32_t microseconds) { return usleep(microseconds); }
int platform_sched_yield() { return sched_yield(); }
char* platform_getenv(const char* name) { return getenv(name); }

void* platform_mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  return mmap(address, length, protection, flags, fd, offset);
}
int platform_munmap(void* address, size_t length) { return munmap(address, length); }
void* platform_malloc(size_t size) { return malloc(size); }
void* platform_realloc(void* block, size_t size) { return realloc(block, size); }
void platform_free(void* block) { free(block); }
int platform_mallopt(int param, int value) { return mallopt(param, value); }

size_t platform_strlen(const char* s) { return strlen(s); }
int platform_strcmp(const char* a, const char* b) { return strcmp(a, b); }
int platform_strncmp(const char* a, const char* b, size_t n) { return strncmp(a, b, n); }
char* platform_strcpy(char* destination, const char* source) { return strcpy(destination, source); }
char* platform_strncpy(char* destination, const char* source, size_t n) { return strncpy(destination, source, n); }
const char* platform_strchr(const char* s, int c) { return strchr(s, c); }
const char* platform_strrchr(const char* s, int c) { return strrchr(s, c); }
char* platform_strcat(char* destination, const char* source) { return strcat(destination, source); }
char* platform_strncat(char* destination, const char* source, size_t n) { return strncat(destination, source, n); }
const char* platform_strstr(const char* haystack, const char* needle) { return strstr(haystack, needle); }
int platform_strcasecmp(const char* a, const char* b) { return strcasecmp(a, b); }
int platform_strncasecmp(const char* a, const char* b, size_t n) { return strncasecmp(a, b, n); }

int platform_fcntl2(int fd, int command) { return fcntl(fd, command); }
int platform_fcntl3(int fd, int command, long argument) { return fcntl(fd, command, argument); }
FILE* platform_fopen(const char* path, const char* mode) { return fopen(path, mode); }
int platform_fseek(FILE* file, long offset, int whence) { return fseek(file, offset, whence); }
long platform_ftell(FILE* file) { return ftell(file); }
size_t platform_fread(void* buffer, size_t size, size_t count, FILE* file) { return fread(buffer, size, count, file); }
size_t platform_fwrite(const void* buffer, size_t size, size_t count, FILE* file) { return fwrite(buffer, size, count, file); }
int platform_fflush(FILE* file) { return fflush(file); }
int platform_fsync_file(FILE* file) { return fsync(fileno(file)); }
int platform_fclose(FILE* file) { return fclose(file); }
int platform_fileno(FILE* file) { return fileno(file); }
int platform_setvbuf(FILE* file, char* buffer, int mode, size_t size) { return setvbuf(file, buffer, mode, size); }
int platform_stat(const char* path, struct stat* info) { return stat(path, info); }
int platform_fstat(int fd, struct stat* info) { return fstat(fd, info); }
int platform_lstat(const char* path, struct stat* info) { return lstat(path, info); }
int platform_unlink(const char* path) { return unlink(path); }
int platform_flock(int fd, int operation) { return flock(fd, operation); }
int platform_mkdir(const char* path, mode_t mode) { return mkdir(path, mode); }
int platform_rmdir(const char* path) { return rmdir(path); }
int platform_remove(const char* path) { return remove(path); }
int platform_rename(const char* from, const char* to) { return rename(from, to); }
DIR* platform_opendir(const char* path) { return opendir(path); }
struct dirent* platform_readdir(DIR* dir) { return readdir(dir); }
int platform_closedir(DIR* dir) { return closedir(dir); }
int platform_openat(int dirfd, const char* path, int flags) { return openat(dirfd, path, flags); }
ssize_t platform_read(int fd, void* buffer, size_t length) { return read(fd, buffer, length); }
int platform_close(int fd) { return close(fd); }
ssize_t platform_readlinkat(int dirfd, const char* path, char* buffer, size_t size) {
  return readlinkat(dirfd, path, buffer, size);
}
char* platform_realpath(const char* path, char* resolved) { return realpath(path, resolved); }
int platform_openat_beneath(int dirfd, const char* path, int flags) {
#if defined(SYS_openat2) && defined(RESOLVE_BENEATH)
  struct open_how how {};
  how.flags = static_cast<uint64_t>(static_cast<unsigned>(flags));
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(syscall(SYS_openat2, dirfd, path, &how, sizeof how));
#else
  (void)dirfd, (void)path, (void)flags;
  errno = ENOSYS;
  return -1;
#endif
}

int platform_pthread_mutexattr_init(pthread_mutexattr_t* attr) { return pthread_mutexattr_init(attr); }
int platform_pthread_mutexattr_settype(pthread_mutexattr_t* attr, int type) { return pthread_mutexattr_settype(attr, type); }
int platform_pthread_mutexattr_destroy(pthread_mutexattr_t* attr) { return pthread_mutexattr_destroy(attr); }
int platform_pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attr) { return pthread_mutex_init(mutex, attr); }
int platform_pthread_mutex_lock(pthread_mutex_t* mutex) { return pthread_mutex_lock(mutex); }
int platform_pthread_mutex_unlock(pthread_mutex_t* mutex) { return pthread_mutex_unlock(mutex); }
int platform_pthread_mutex_destroy(pthread_mutex_t* mutex) { return pthread_mutex_destroy(mutex); }
int platform_pthread_mutex_init_recursive(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attr;
  int error = pthread_mutexattr_init(&attr);
  if (error != 0) return error;
  error = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  if (error == 0) error = pthread_mutex_init(mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  return error;
}
int platform_pthread_cond_init(pthread_cond_t* cond, const pthread_condattr_t* attr) { return pthread_cond_init(cond, attr); }
int platform_pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex) { return pthread_cond_wait(cond, mutex); }
int platform_pthread_cond_signal(pthread_cond_t* cond) { return pthread_cond_signal(cond); }
int platform_pthread_cond_broadcast(pthread_cond_t* cond) { return pthread_cond_broadcast(cond); }
int platform_pthread_cond_destroy(pthread_cond_t* cond) { return pthread_cond_destroy(cond); }
int platform_pthread_attr_init(pthread_attr_t* attr) { return pthread_attr_init(attr); }
int platform_pthread_attr_setschedparam(pthread_attr_t* attr, const struct sched_param* param) {
  return pthread_attr_setschedparam(attr, param);
}
int platform_pthread_attr_setstacksize(pthread_attr_t* attr, size_t size) { return pthread_attr_setstacksize(attr, size); }
int platform_pthread_attr_setinheritsched(pthread_attr_t* attr, int inherit) { return pthread_attr_setinheritsched(attr, inherit); }
int platform_pthread_attr_destroy(pthread_attr_t* attr) { return pthread_attr_destroy(attr); }
int platform_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*), void* arg) {
  return pthread_create(thread, attr, body, arg);
}
int platform_pthread_join(pthread_t thread, void** result) { return pthread_join(thread, result); }
void platform_pthread_exit(void* result) { pthread_exit(result); }
pthread_t platform_pthread_self() { return pthread_self(); }
int platform_gettimeofday(struct timeval* tv) { return gettimeofday(tv, nullptr); }
struct tm* platform_gmtime_r(const time_t* t, struct tm* out) { return gmtime_r(t, out); }
struct tm* platform_localtime_r(const time_t* t, struct tm* out) { return localtime_r(t, out); }
time_t platform_timegm(struct tm* t) { return timegm(t); }

uint64_t platform_mach_absolute_time() {
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

int platform_mach_timebase_info(platform_timebase_t* info) {
  if (info == nullptr) return -1;
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return -1;
  info->numer = 1;
  info->denom = 1;
  return 0;
}

int platform_poll(struct pollfd* fds, nfds_t count, int timeout_ms) { return poll(fds, count, timeout_ms); }
uint16_t platform_htons(uint16_t value) { return htons(value); }
uint16_t platform_ntohs(uint16_t value) { return ntohs(value); }
int platform_getaddrinfo(const char* host, const char* service, const struct addrinfo* hints, struct addrinfo** result) {
  return getaddrinfo(host, service, hints, result);
}
void platform_freeaddrinfo(struct addrinfo* info) { freeaddrinfo(info); }
int platform_getifaddrs(struct ifaddrs** list) { return getifaddrs(list); }
void platform_freeifaddrs(struct ifaddrs* list) { freeifaddrs(list); }
int platform_socket(int domain, int type, int protocol) { return socket(domain, type, protocol); }
int platform_connect(int fd, const struct sockaddr* address, socklen_t length) { return connect(fd, address, length); }
int platform_getsockopt(int fd, int level, int name, void* value, socklen_t* length) {
  return getsockopt(fd, level, name, value, length);
}
int platform_setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
  return setsockopt(fd, level, name, value, length);
}
int platform_closesocket(int fd) { return close(fd); }
ssize_t platform_send(int fd, const void* buffer, size_t length, int flags) {
  return send(fd, buffer, length, flags | MSG_NOSIGNAL);
}
ssize_t platform_recv(int fd, void* buffer, size_t length, int flags) { return recv(fd, buffer, length, flags); }
