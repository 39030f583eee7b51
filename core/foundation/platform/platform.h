// The runtime's only road to the C library and the operating system.
//
// Thin wrappers pass their arguments to the C library function of the same
// name and return its result unchanged; the few stand-ins for facilities this
// platform lacks say so in their comment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <csetjmp>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>

// Every unit of the runtime exposes these three functions.
#define ZPRT_UNIT_DECLARE(name)        \
  int name##_unit_takeoff();           \
  void name##_unit_landing();          \
  int name##_unit_is_cruising()

ZPRT_UNIT_DECLARE(platform);

// Records the calling thread as the main thread. 1 when it is the recorded one.
int platform_unit_fct_is_main_thread();

// Non-local jump primitives, set while the platform unit cruises and null
// otherwise. They only mark the jump facility as ready: a protected site must
// call setjmp itself (calling it through a pointer is undefined behaviour) and
// may jump back through platform_longjmp.
using platform_setjmp_fn = int (*)(jmp_buf);
using platform_longjmp_fn = void (*)(jmp_buf, int);
extern platform_setjmp_fn platform_setjmp;
extern platform_longjmp_fn platform_longjmp;

// A caller's buffer for the folder helpers.
struct platform_buffer_t {
  uint32_t capacity;
  char* data;
};

// Fill `buffer` with ZIVARON_RESDIR / ZIVARON_OUTDIR, always ending in '/'.
// Return 1, or 0 when the buffer is null, the variable unset or empty, or the
// value (with the added '/') does not fit below the capacity.
int platform_helper_get_resdir(platform_buffer_t* buffer);
int platform_helper_get_outdir(platform_buffer_t* buffer);

// --- Processor forms ------------------------------------------------------------
// The vector forms of the hand-written loops (composition, resize, packing,
// string conversion, the JPEG split), narrowest first; a processor that runs
// one runs the narrower ones too. AVX-512 is its F and BW parts, the ones the
// loops use.
enum platform_cpu_form_t : int { platform_cpu_sse2 = 0, platform_cpu_avx2 = 1, platform_cpu_avx512 = 2 };

// The widest form the loops use: the widest this processor runs, lowered to
// the one ZPRT_CPU names ("sse2", "avx2" or "avx512", lower case) when that is
// narrower. Settled at the first call, which every dispatch site makes at
// load, so the whole process keeps one form. An unset, empty or unknown value
// caps nothing, and no value raises the form past what the processor runs.
int platform_cpu_form();
// 1 when the SHA instructions (which need SSE4.1 too) may be used: the
// processor has them and ZPRT_CPU is not "sse2", which keeps to the first
// x86-64 instruction set.
int platform_cpu_sha();
// The rule platform_cpu_sha applies to the processor's answers: the ECX of
// its leaf 1 and the EBX of its leaf 7 (0 when it has none). 1/0.
int platform_cpu_sha_found(uint32_t leaf1_ecx, uint32_t leaf7_ebx);
// The form the processor runs by its answers (non-zero: has it) for AVX2 and
// AVX-512's F and BW parts: AVX-512 needs all three.
int platform_cpu_form_found(int avx2, int avx512f, int avx512bw);
// The rule platform_cpu_form applies: the form `widest` lowered to the cap
// `value` names (null: unset).
int platform_cpu_form_capped(int widest, const char* value);
// "sse2", "avx2" or "avx512"; "" for a number that names no form.
const char* platform_cpu_form_name(int form);

// --- C library and system pass-throughs --------------------------------------
int platform_errno();
int platform_getpagesize();
int platform_getrlimit(int resource, struct rlimit* limit);
int platform_setrlimit(int resource, const struct rlimit* limit);
[[noreturn]] void platform_abort();
int platform_usleep(uint32_t microseconds);
int platform_sched_yield();
char* platform_getenv(const char* name);

// The memory functions are inline: most calls fill, copy or compare a few
// bytes, often of a size known where they are made, and a call through a
// wrapper would cost more than the work. A length of 0 touches nothing and
// reads no pointer, as the compiler may otherwise take them as non-null.
inline void* platform_memset(void* buffer, int value, size_t length) {
  return length == 0 ? buffer : __builtin_memset(buffer, value, length);
}
inline void* platform_memcpy(void* destination, const void* source, size_t length) {
  return length == 0 ? destination : __builtin_memcpy(destination, source, length);
}
inline void* platform_memmove(void* destination, const void* source, size_t length) {
  return length == 0 ? destination : __builtin_memmove(destination, source, length);
}
inline int platform_memcmp(const void* a, const void* b, size_t length) {
  return length == 0 ? 0 : __builtin_memcmp(a, b, length);
}
void* platform_mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset);
int platform_munmap(void* address, size_t length);
void* platform_malloc(size_t size);
void* platform_realloc(void* block, size_t size);
void platform_free(void* block);
int platform_mallopt(int param, int value);

size_t platform_strlen(const char* s);
int platform_strcmp(const char* a, const char* b);
int platform_strncmp(const char* a, const char* b, size_t n);
char* platform_strcpy(char* destination, const char* source);
char* platform_strncpy(char* destination, const char* source, size_t n);
const char* platform_strchr(const char* s, int c);
const char* platform_strrchr(const char* s, int c);
char* platform_strcat(char* destination, const char* source);
char* platform_strncat(char* destination, const char* source, size_t n);
const char* platform_strstr(const char* haystack, const char* needle);
int platform_strcasecmp(const char* a, const char* b);
int platform_strncasecmp(const char* a, const char* b, size_t n);

int platform_fcntl2(int fd, int command);
int platform_fcntl3(int fd, int command, long argument);
FILE* platform_fopen(const char* path, const char* mode);
int platform_fseek(FILE* file, long offset, int whence);
long platform_ftell(FILE* file);
size_t platform_fread(void* buffer, size_t size, size_t count, FILE* file);
size_t platform_fwrite(const void* buffer, size_t size, size_t count, FILE* file);
int platform_fflush(FILE* file);
int platform_ferror(FILE* file);
int platform_fsync_file(FILE* file);  // flushes the stream's descriptor to disk
int platform_fclose(FILE* file);
int platform_fileno(FILE* file);
int platform_setvbuf(FILE* file, char* buffer, int mode, size_t size);
int platform_stat(const char* path, struct stat* info);
int platform_fstat(int fd, struct stat* info);
int platform_lstat(const char* path, struct stat* info);
int platform_unlink(const char* path);
int platform_mkdir(const char* path, mode_t mode);
int platform_rmdir(const char* path);
int platform_remove(const char* path);
int platform_rename(const char* from, const char* to);
DIR* platform_opendir(const char* path);
struct dirent* platform_readdir(DIR* dir);
int platform_closedir(DIR* dir);
int platform_openat(int dirfd, const char* path, int flags);
ssize_t platform_read(int fd, void* buffer, size_t length);
int platform_close(int fd);
ssize_t platform_readlinkat(int dirfd, const char* path, char* buffer, size_t size);
char* platform_realpath(const char* path, char* resolved);  // resolved holds PATH_MAX bytes
// Stand-in for openat2 with RESOLVE_BENEATH and RESOLVE_NO_MAGICLINKS: `path`
// is resolved below `dirfd` and never leaves it, through ".." or a link, nor
// follows an absolute link. -1 with errno ENOSYS where the kernel or the
// headers lack the call, EXDEV for a path that would leave `dirfd`.
int platform_openat_beneath(int dirfd, const char* path, int flags);

int platform_pthread_mutexattr_init(pthread_mutexattr_t* attr);
int platform_pthread_mutexattr_settype(pthread_mutexattr_t* attr, int type);
int platform_pthread_mutexattr_destroy(pthread_mutexattr_t* attr);
int platform_pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attr);
int platform_pthread_mutex_lock(pthread_mutex_t* mutex);
int platform_pthread_mutex_unlock(pthread_mutex_t* mutex);
int platform_pthread_mutex_destroy(pthread_mutex_t* mutex);
// Initialises a recursive mutex (anew, free, also over one held in a forked
// child, where it cannot be left: its holder was a thread of the parent); 0
// or an error number.
int platform_pthread_mutex_init_recursive(pthread_mutex_t* mutex);
int platform_pthread_cond_init(pthread_cond_t* cond, const pthread_condattr_t* attr);
int platform_pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex);
int platform_pthread_cond_signal(pthread_cond_t* cond);
int platform_pthread_cond_broadcast(pthread_cond_t* cond);
int platform_pthread_cond_destroy(pthread_cond_t* cond);
int platform_pthread_attr_init(pthread_attr_t* attr);
int platform_pthread_attr_setschedparam(pthread_attr_t* attr, const struct sched_param* param);
int platform_pthread_attr_setstacksize(pthread_attr_t* attr, size_t size);
int platform_pthread_attr_setinheritsched(pthread_attr_t* attr, int inherit);
int platform_pthread_attr_destroy(pthread_attr_t* attr);
int platform_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*), void* arg);
int platform_pthread_join(pthread_t thread, void** result);
[[noreturn]] void platform_pthread_exit(void* result);
pthread_t platform_pthread_self();

int platform_gettimeofday(struct timeval* tv);
struct tm* platform_gmtime_r(const time_t* t, struct tm* out);
struct tm* platform_localtime_r(const time_t* t, struct tm* out);
time_t platform_timegm(struct tm* t);

// Stand-in for the monotonic time base: nanoseconds of CLOCK_MONOTONIC, with a
// time base of 1/1. 0 when the clock cannot be read.
struct platform_timebase_t {
  uint32_t numer;
  uint32_t denom;
};
uint64_t platform_mach_absolute_time();
int platform_mach_timebase_info(platform_timebase_t* info);

// Sockets. Every send passes MSG_NOSIGNAL so a closed peer never raises SIGPIPE;
// poll stands in for select (no descriptor limit); getaddrinfo for host lookup.
int platform_poll(struct pollfd* fds, nfds_t count, int timeout_ms);
uint16_t platform_htons(uint16_t value);
uint16_t platform_ntohs(uint16_t value);
int platform_getaddrinfo(const char* host, const char* service, const struct addrinfo* hints, struct addrinfo** result);
void platform_freeaddrinfo(struct addrinfo* info);
int platform_getifaddrs(struct ifaddrs** list);
void platform_freeifaddrs(struct ifaddrs* list);
int platform_socket(int domain, int type, int protocol);
int platform_connect(int fd, const struct sockaddr* address, socklen_t length);
int platform_getsockopt(int fd, int level, int name, void* value, socklen_t* length);
int platform_setsockopt(int fd, int level, int name, const void* value, socklen_t length);
int platform_closesocket(int fd);
ssize_t platform_send(int fd, const void* buffer, size_t length, int flags);
ssize_t platform_recv(int fd, void* buffer, size_t length, int flags);
