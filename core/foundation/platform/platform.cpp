/*
 * Passes the runtime's calls through to the C library and the system, and keeps the platform
 * unit's own small state. Takeoff records its calling thread as the main one and publishes the
 * jump pointers; landing undoes both, and one mutex guards every change and the queries of that
 * state. Apart from this, the processor's vector form and SHA support are detected once, lowered
 * by ZPRT_CPU and then kept for the process's life. The folder helpers instead read the
 * environment anew at each call.
 */
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <arpa/inet.h>
#include <strings.h>
#include <unistd.h>
#include <sys/syscall.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "platform/fork.h"

// Both pointers change together, under the unit's lock, in takeoff and landing.
platform_setjmp_fn platform_setjmp = nullptr;
platform_longjmp_fn platform_longjmp = nullptr;

namespace {

// Guards only the recording of the main thread. Any thread may ask for it,
// so a fork holds it, last of all the runtime's locks.
platform_fork_ranked<platform_fork_rank::platform, platform_fork_mutex<false>> internal_main_fork;
// Tells whether internal_main_thread holds a thread at all: pthread_t has no portable value that
// means none.
bool internal_main_recorded = false;
pthread_t internal_main_thread{};
bool internal_cruising = false;

// Thin RAII over the static mutex; the platform unit stands below callthrd.
struct internal_static_lock {
  // The mutex is not recursive, so code holding this guard must not call the cruising or
  // main-thread queries, which take it again. In those queries the return value is worked out
  // before the destructor lets the lock go.
  internal_static_lock() { internal_main_fork.lock(); }
  ~internal_static_lock() { internal_main_fork.unlock(); }
  internal_static_lock(const internal_static_lock&) = delete;
  internal_static_lock& operator=(const internal_static_lock&) = delete;
};

// Copies the variable's value and adds '/' if it lacks one. "/data" (5 characters) needs a
// capacity of 7, for the slash and the terminator; "/data/" also needs 7. With a capacity of 6,
// "/data" is copied before the slash is found not to fit, so a result of 0 does not mean the
// buffer is unchanged.
int internal_get_folder(const char* variable, platform_buffer_t* buffer) {
  if (buffer == nullptr || buffer->data == nullptr || buffer->capacity == 0) return 0;
  const char* value = getenv(variable);
  if (value == nullptr || value[0] == '\0') return 0;  // an empty folder is refused
  size_t length = strlen(value);
  if (length >= buffer->capacity) return 0;
  memcpy(buffer->data, value, length);
  buffer->data[length] = '\0';
  // Writes the last byte of the stated capacity even for a short value, so the capacity must not
  // exceed the memory behind data.
  buffer->data[buffer->capacity - 1] = '\0';
  // length is at least 1 here, the empty value having been refused above, so length - 1 cannot
  // wrap.
  if (buffer->data[length - 1] == '/') return 1;
  if (length + 1 >= buffer->capacity) return 0;
  buffer->data[length] = '/';
  buffer->data[length + 1] = '\0';
  return 1;
}

// Indexed by platform_cpu_form_t: "avx2" stands at 1, the value of platform_cpu_avx2. A new form
// needs its name at its enum value, and internal_cpu_form_count raised with it, as that bounds
// both the search and the name lookup.
constexpr const char* internal_cpu_form_names[] = {"sse2", "avx2", "avx512"};
constexpr int internal_cpu_form_count = 3;

// What the processor runs, asked of it once.
struct internal_cpu {
  // These defaults are also the answer on a processor that is not x86, where detection changes
  // nothing.
  int form = platform_cpu_sse2;
  bool sha = false;
};

internal_cpu internal_detect_cpu() {
  internal_cpu c;
#if defined(__x86_64__) || defined(__i386__)
  // libgcc's answers count a form only where the system saves its registers.
  __builtin_cpu_init();
  // The builtins promise only non-zero for a feature that is present, not 1, so
  // platform_cpu_form_found compares with 0.
  c.form = platform_cpu_form_found(__builtin_cpu_supports("avx2"), __builtin_cpu_supports("avx512f"),
                                   __builtin_cpu_supports("avx512bw"));
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  // Kept apart from the registers, which the second query overwrites. A leaf the processor lacks
  // leaves its word 0, which reads as no SHA.
  uint32_t leaf1_ecx = 0, leaf7_ebx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) leaf1_ecx = ecx;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) leaf7_ebx = ebx;
  c.sha = platform_cpu_sha_found(leaf1_ecx, leaf7_ebx) == 1;
#endif
  return c;
}

// The processor's answers with ZPRT_CPU applied, settled at the first ask.
const internal_cpu& internal_cpu_in_use() {
  // The language runs a local static's initialiser once, even when several threads ask at the same
  // time. A later change of ZPRT_CPU therefore has no effect.
  static const internal_cpu in_use = [] {
    internal_cpu c = internal_detect_cpu();
    const char* cap = getenv("ZPRT_CPU");
    c.form = platform_cpu_form_capped(c.form, cap);
    // Only the exact cap "sse2" turns SHA off; "avx2" and "avx512" leave it as detected. The test
    // is on the cap and not on the form, so an uncapped processor without AVX2 keeps its SHA
    // instructions.
    if (cap != nullptr && strcmp(cap, "sse2") == 0) c.sha = false;
    return c;
  }();
  return in_use;
}

}  // namespace

int platform_unit_takeoff() {
  // Comes before the lock and any change of state, so a refusal leaves the unit as it was and
  // takeoff can be tried again.
  if (platform_fork_hold_lock<internal_main_fork>() == 0) return 0;
  internal_static_lock lock;
  // A second takeoff without a landing returns 0 and keeps the thread first recorded. As a refused
  // fork registration also gives 0, platform_unit_is_cruising tells the two apart.
  if (internal_main_recorded) return 0;
  if (internal_cruising) return 0;
  internal_main_thread = pthread_self();
  internal_main_recorded = true;
  platform_setjmp = &setjmp;
  platform_longjmp = &longjmp;
  internal_cruising = true;
  return 1;
}

// Does nothing unless the unit cruises. The fork registration stays in place, and the old thread
// value stays too but is not read while the recorded flag is false. A later takeoff may record a
// different thread.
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

// Only compares and records nothing: the main thread is the one that called takeoff. Before
// takeoff and after landing the answer is 0 on every thread.
int platform_unit_fct_is_main_thread() {
  internal_static_lock lock;
  return internal_main_recorded && pthread_equal(internal_main_thread, pthread_self()) ? 1 : 0;
}

int platform_cpu_form() { return internal_cpu_in_use().form; }
int platform_cpu_sha() { return internal_cpu_in_use().sha ? 1 : 0; }

// AVX2 is asked first, so a processor reporting both AVX-512 parts without AVX2 still gets sse2.
// With AVX2 and the F part but not BW the result is avx2.
int platform_cpu_form_found(int avx2, int avx512f, int avx512bw) {
  if (avx2 == 0) return platform_cpu_sse2;
  return avx512f != 0 && avx512bw != 0 ? platform_cpu_avx512 : platform_cpu_avx2;
}

int platform_cpu_sha_found(uint32_t leaf1_ecx, uint32_t leaf7_ebx) {
#if defined(__x86_64__) || defined(__i386__)
  return (leaf1_ecx & bit_SSE4_1) != 0 && (leaf7_ebx & bit_SHA) != 0 ? 1 : 0;
#else
  (void)leaf1_ecx;
  (void)leaf7_ebx;
  return 0;
#endif
}

// The names are compared exactly, so "AVX2" counts as unknown. With widest at avx2 (1), "sse2"
// gives 0, while "avx512" is 2, not below 1, and leaves 1.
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
// The cast is needed because glibc declares the resource as an enum for C++, to which an int does
// not convert by itself.
int platform_getrlimit(int resource, struct rlimit* limit) { return getrlimit(static_cast<__rlimit_resource>(resource), limit); }
int platform_setrlimit(int resource, const struct rlimit* limit) { return setrlimit(static_cast<__rlimit_resource>(resource), limit); }
void platform_abort() { abort(); }
int platform_usleep(uint32_t microseconds) { return usleep(microseconds); }
int platform_sched_yield() { return sched_yield(); }
char* platform_getenv(const char* name) { return getenv(name); }

// Failure is MAP_FAILED, not null.
void* platform_mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  return mmap(address, length, protection, flags, fd, offset);
}
int platform_munmap(void* address, size_t length) { return munmap(address, length); }
void* platform_malloc(size_t size) { return malloc(size); }
// On failure returns null and leaves the old block valid and still owned by the caller, so the
// result should not overwrite the only pointer to it.
void* platform_realloc(void* block, size_t size) { return realloc(block, size); }
void platform_free(void* block) { free(block); }
// Returns 1 for success and 0 for failure, unlike the calls here that return 0 for success.
int platform_mallopt(int param, int value) { return mallopt(param, value); }

size_t platform_strlen(const char* s) { return strlen(s); }
int platform_strcmp(const char* a, const char* b) { return strcmp(a, b); }
int platform_strncmp(const char* a, const char* b, size_t n) { return strncmp(a, b, n); }
char* platform_strcpy(char* destination, const char* source) { return strcpy(destination, source); }
// Writes no terminator when source has n or more characters, and fills the rest with zeros when it
// is shorter.
char* platform_strncpy(char* destination, const char* source, size_t n) { return strncpy(destination, source, n); }
const char* platform_strchr(const char* s, int c) { return strchr(s, c); }
const char* platform_strrchr(const char* s, int c) { return strrchr(s, c); }
char* platform_strcat(char* destination, const char* source) { return strcat(destination, source); }
// n limits the characters taken from source; the terminator comes on top, so destination needs
// room for its own text plus n + 1.
char* platform_strncat(char* destination, const char* source, size_t n) { return strncat(destination, source, n); }
const char* platform_strstr(const char* haystack, const char* needle) { return strstr(haystack, needle); }
int platform_strcasecmp(const char* a, const char* b) { return strcasecmp(a, b); }
int platform_strncasecmp(const char* a, const char* b, size_t n) { return strncasecmp(a, b, n); }

// fcntl is variadic; two wrappers fix whether a third argument is passed, which depends on the
// command.
int platform_fcntl2(int fd, int command) { return fcntl(fd, command); }
int platform_fcntl3(int fd, int command, long argument) { return fcntl(fd, command, argument); }
FILE* platform_fopen(const char* path, const char* mode) { return fopen(path, mode); }
int platform_fseek(FILE* file, long offset, int whence) { return fseek(file, offset, whence); }
long platform_ftell(FILE* file) { return ftell(file); }
size_t platform_fread(void* buffer, size_t size, size_t count, FILE* file) { return fread(buffer, size, count, file); }
size_t platform_fwrite(const void* buffer, size_t size, size_t count, FILE* file) { return fwrite(buffer, size, count, file); }
int platform_fflush(FILE* file) { return fflush(file); }
int platform_ferror(FILE* file) { return ferror(file); }
// Reaches only what the descriptor already has: bytes still in the stream's own buffer need
// platform_fflush first.
int platform_fsync_file(FILE* file) { return fsync(fileno(file)); }
int platform_fclose(FILE* file) { return fclose(file); }
int platform_fileno(FILE* file) { return fileno(file); }
int platform_setvbuf(FILE* file, char* buffer, int mode, size_t size) { return setvbuf(file, buffer, mode, size); }
int platform_stat(const char* path, struct stat* info) { return stat(path, info); }
int platform_fstat(int fd, struct stat* info) { return fstat(fd, info); }
int platform_lstat(const char* path, struct stat* info) { return lstat(path, info); }
int platform_unlink(const char* path) { return unlink(path); }
int platform_mkdir(const char* path, mode_t mode) { return mkdir(path, mode); }
int platform_rmdir(const char* path) { return rmdir(path); }
int platform_remove(const char* path) { return remove(path); }
int platform_rename(const char* from, const char* to) { return rename(from, to); }
DIR* platform_opendir(const char* path) { return opendir(path); }
struct dirent* platform_readdir(DIR* dir) { return readdir(dir); }
int platform_closedir(DIR* dir) { return closedir(dir); }
// Passes no mode, so it suits opening what exists; O_CREAT and O_TMPFILE would need one.
int platform_openat(int dirfd, const char* path, int flags) { return openat(dirfd, path, flags); }
ssize_t platform_read(int fd, void* buffer, size_t length) { return read(fd, buffer, length); }
int platform_close(int fd) { return close(fd); }
// The result is not terminated: the returned count gives its length, and a count equal to size may
// mean a cut-off target.
ssize_t platform_readlinkat(int dirfd, const char* path, char* buffer, size_t size) {
  return readlinkat(dirfd, path, buffer, size);
}
char* platform_realpath(const char* path, char* resolved) { return realpath(path, resolved); }
int platform_openat_beneath(int dirfd, const char* path, int flags) {
#if defined(SYS_openat2) && defined(RESOLVE_BENEATH)
  // Zeroed because the kernel refuses a non-zero mode when the flags create nothing.
  struct open_how how {};
  // Goes through unsigned so that a set top bit is not extended into the upper 32 bits, which
  // openat2 would refuse as unknown flags.
  how.flags = static_cast<uint64_t>(static_cast<unsigned>(flags));
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(syscall(SYS_openat2, dirfd, path, &how, sizeof how));
#else
  (void)dirfd, (void)path, (void)flags;
  // The same error as a kernel without the call gives, so a caller needs one check for both cases.
  errno = ENOSYS;
  return -1;
#endif
}

// The int-returning pthread wrappers hand back the error number itself; errno is not how they
// report failure.
int platform_pthread_mutexattr_init(pthread_mutexattr_t* attr) { return pthread_mutexattr_init(attr); }
int platform_pthread_mutexattr_settype(pthread_mutexattr_t* attr, int type) { return pthread_mutexattr_settype(attr, type); }
int platform_pthread_mutexattr_destroy(pthread_mutexattr_t* attr) { return pthread_mutexattr_destroy(attr); }
int platform_pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attr) { return pthread_mutex_init(mutex, attr); }
int platform_pthread_mutex_lock(pthread_mutex_t* mutex) { return pthread_mutex_lock(mutex); }
int platform_pthread_mutex_unlock(pthread_mutex_t* mutex) { return pthread_mutex_unlock(mutex); }
int platform_pthread_mutex_destroy(pthread_mutex_t* mutex) { return pthread_mutex_destroy(mutex); }
// The mutex is left untouched if the attributes cannot be set up. They are destroyed on success as
// well, which does not affect a mutex already made from them.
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
// The caller must hold the mutex and test its condition in a loop, since a wait may return without
// a signal.
int platform_pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex) { return pthread_cond_wait(cond, mutex); }
int platform_pthread_cond_signal(pthread_cond_t* cond) { return pthread_cond_signal(cond); }
int platform_pthread_cond_broadcast(pthread_cond_t* cond) { return pthread_cond_broadcast(cond); }
int platform_pthread_cond_destroy(pthread_cond_t* cond) { return pthread_cond_destroy(cond); }
int platform_pthread_attr_init(pthread_attr_t* attr) { return pthread_attr_init(attr); }
// Takes effect only when the attributes also ask for explicit scheduling through
// platform_pthread_attr_setinheritsched; otherwise the new thread inherits its creator's.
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

// Seconds are widened before multiplying, so the product is formed in 64 bits: 2 s and 5 ns give
// 2000000005.
uint64_t platform_mach_absolute_time() {
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// Reads the clock only to learn whether it works, so that failure shows here as -1. With 1/1,
// ticks times numer over denom are already nanoseconds.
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
// Failure is an EAI_ code, not an errno value. The list from a successful call is released with
// platform_freeaddrinfo.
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
// May send fewer bytes than asked, so the caller must go on from the returned count. A closed peer
// shows as -1 with EPIPE.
ssize_t platform_send(int fd, const void* buffer, size_t length, int flags) {
  return send(fd, buffer, length, flags | MSG_NOSIGNAL);
}
ssize_t platform_recv(int fd, void* buffer, size_t length, int flags) { return recv(fd, buffer, length, flags); }
