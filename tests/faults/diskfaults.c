// A fault injector for the disk, loaded with LD_PRELOAD into a program under test.
// It counts the file operations the program makes on paths below one or more data
// roots and makes the n-th of one kind fail with a chosen errno. Sockets, pipes, Qt's
// own files and the test servers never count: an operation counts only when its path
// (for a descriptor: the path the kernel names for it) lies below a root.
//
// Environment:
//   TORVEL_FAULT_ROOTS   data roots, separated by ':' (nothing counts without one)
//   TORVEL_FAULT_OP      open | write | fsync | rename: the kind that fails
//   TORVEL_FAULT_N       which one of that kind fails (1 = the first)
//   TORVEL_FAULT_ERRNO   ENOSPC | EIO | EACCES (default ENOSPC)
//   TORVEL_FAULT_STICKY  1: every later one of that kind fails too (a full disk)
//   TORVEL_FAULT_REPORT  a file that receives, at exit, one line per kind:
//                        "<kind> <count>", and "failed <kind> <n> <path>" for each
//                        operation made to fail
//   TORVEL_FAULT_TRACE   a file that receives "<kind> <n> <path>" for every operation
//                        counted, as it happens (for choosing which n to fail)
//
// Kinds: open = open/open64/openat/openat64/creat (and their _2 forms); write = write,
// pwrite, pwrite64, writev, pwritev; fsync = fsync, fdatasync; rename = rename,
// renameat, renameat2, link, linkat.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

enum Kind { kOpen, kWrite, kFsync, kRename, kKinds };
static const char* const kNames[kKinds] = {"open", "write", "fsync", "rename"};

#define MAX_ROOTS 8
#define MAX_FAILED 64
static char roots[MAX_ROOTS][PATH_MAX];
static size_t rootLen[MAX_ROOTS];
static int rootCount = 0;
static int failKind = -1;
static long failN = 0;
static int failErrno = ENOSPC;
static int sticky = 0;
static const char* report = NULL;
static int traceFd = -1;
static atomic_long counts[kKinds];
static atomic_int ready = 0;
static atomic_int failedCount = 0;
static char failedLines[MAX_FAILED][PATH_MAX + 64];

// Operations the injector makes itself (readlink, the report) never count.
static __thread int inside = 0;

static void* Next(const char* name) { return dlsym(RTLD_NEXT, name); }

static void Setup(void) {
  if (atomic_load(&ready)) return;
  const char* r = getenv("TORVEL_FAULT_ROOTS");
  if (r) {
    char buf[MAX_ROOTS * PATH_MAX];
    snprintf(buf, sizeof buf, "%s", r);
    char* save = NULL;
    for (char* p = strtok_r(buf, ":", &save); p && rootCount < MAX_ROOTS; p = strtok_r(NULL, ":", &save)) {
      char real[PATH_MAX];
      const char* use = realpath(p, real) ? real : p;
      snprintf(roots[rootCount], PATH_MAX, "%s", use);
      rootLen[rootCount] = strlen(roots[rootCount]);
      while (rootLen[rootCount] > 1 && roots[rootCount][rootLen[rootCount] - 1] == '/')
        roots[rootCount][--rootLen[rootCount]] = 0;
      ++rootCount;
    }
  }
  const char* op = getenv("TORVEL_FAULT_OP");
  for (int k = 0; op && k < kKinds; ++k)
    if (strcmp(op, kNames[k]) == 0) failKind = k;
  const char* n = getenv("TORVEL_FAULT_N");
  if (n) failN = atol(n);
  const char* e = getenv("TORVEL_FAULT_ERRNO");
  if (e && strcmp(e, "EIO") == 0) failErrno = EIO;
  if (e && strcmp(e, "EACCES") == 0) failErrno = EACCES;
  const char* s = getenv("TORVEL_FAULT_STICKY");
  sticky = s && strcmp(s, "1") == 0;
  report = getenv("TORVEL_FAULT_REPORT");
  const char* trace = getenv("TORVEL_FAULT_TRACE");
  if (trace) {
    static int (*realOpen)(const char*, int, ...) = NULL;
    realOpen = (int (*)(const char*, int, ...))Next("open");
    traceFd = realOpen(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
  atomic_store(&ready, 1);
}

static int UnderRoot(const char* path) {
  if (!path) return 0;
  for (int i = 0; i < rootCount; ++i)
    if (strncmp(path, roots[i], rootLen[i]) == 0 && (path[rootLen[i]] == '/' || path[rootLen[i]] == 0))
      return 1;
  return 0;
}

// The absolute form of a path given to a call (relative to dirfd or the working
// directory); the name's directory is resolved, so links in the roots' own paths do
// not hide it.
static int Absolute(int dirfd, const char* path, char* out) {
  if (!path) return 0;
  char base[PATH_MAX];
  if (path[0] == '/') {
    snprintf(base, sizeof base, "%s", path);
  } else {
    char dir[PATH_MAX];
    if (dirfd == AT_FDCWD) {
      if (!getcwd(dir, sizeof dir)) return 0;
    } else {
      char link[64];
      snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
      const ssize_t len = readlink(link, dir, sizeof dir - 1);
      if (len < 0) return 0;
      dir[len] = 0;
    }
    snprintf(base, sizeof base, "%s/%s", dir, path);
  }
  // Resolve the directory part (the file itself may not exist yet).
  char* slash = strrchr(base, '/');
  if (slash && slash != base) {
    *slash = 0;
    char real[PATH_MAX];
    if (realpath(base, real)) {
      snprintf(out, PATH_MAX, "%s/%s", real, slash + 1);
      return 1;
    }
    *slash = '/';
  }
  snprintf(out, PATH_MAX, "%s", base);
  return 1;
}

static int FdPath(int fd, char* out) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t len = readlink(link, out, PATH_MAX - 1);
  if (len < 0) return 0;
  out[len] = 0;
  return 1;
}

// Counts one operation of kind on path; true when it is to fail.
static int Count(enum Kind kind, const char* path) {
  if (!UnderRoot(path)) return 0;
  const long n = atomic_fetch_add(&counts[kind], 1) + 1;
  if (traceFd >= 0) {
    static ssize_t (*realWrite)(int, const void*, size_t) = NULL;
    if (!realWrite) realWrite = (ssize_t(*)(int, const void*, size_t))Next("write");
    char line[PATH_MAX + 64];
    const int len = snprintf(line, sizeof line, "%s %ld %s\n", kNames[kind], n, path);
    if (len > 0) realWrite(traceFd, line, (size_t)len < sizeof line ? (size_t)len : sizeof line - 1);
  }
  if ((int)kind != failKind || failN <= 0) return 0;
  if (n == failN || (sticky && n > failN)) {
    const int i = atomic_fetch_add(&failedCount, 1);
    if (i < MAX_FAILED) snprintf(failedLines[i], sizeof failedLines[i], "failed %s %ld %s", kNames[kind], n, path);
    return 1;
  }
  return 0;
}

static int CountFd(enum Kind kind, int fd) {
  if (inside) return 0;
  Setup();
  if (rootCount == 0) return 0;
  inside = 1;
  char path[PATH_MAX];
  const int hit = FdPath(fd, path) && Count(kind, path);
  inside = 0;
  return hit;
}

static int CountPath(enum Kind kind, int dirfd, const char* p1, int dirfd2, const char* p2) {
  if (inside) return 0;
  Setup();
  if (rootCount == 0) return 0;
  inside = 1;
  char a[PATH_MAX], b[PATH_MAX];
  int hit = 0;
  const int ina = Absolute(dirfd, p1, a) && UnderRoot(a);
  const int inb = p2 && Absolute(dirfd2, p2, b) && UnderRoot(b);
  if (ina || inb) hit = Count(kind, ina ? a : b);
  inside = 0;
  return hit;
}

__attribute__((destructor)) static void Report(void) {
  if (!report || !atomic_load(&ready)) return;
  inside = 1;
  FILE* f = fopen(report, "w");
  if (!f) return;
  for (int k = 0; k < kKinds; ++k) fprintf(f, "%s %ld\n", kNames[k], atomic_load(&counts[k]));
  const int failed = atomic_load(&failedCount);
  for (int i = 0; i < failed && i < MAX_FAILED; ++i) fprintf(f, "%s\n", failedLines[i]);
  fclose(f);
}

#define FAIL_WITH(value) \
  do {                   \
    errno = failErrno;   \
    return value;        \
  } while (0)

// ---- open

static int OpenMode(int flags, va_list ap) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, int) : 0;
}

#define OPEN_WRAPPER(name)                                                  \
  int name(const char* path, int flags, ...) {                             \
    static int (*real)(const char*, int, ...) = NULL;                      \
    if (!real) real = (int (*)(const char*, int, ...))Next(#name);         \
    va_list ap;                                                            \
    va_start(ap, flags);                                                   \
    const int mode = OpenMode(flags, ap);                                  \
    va_end(ap);                                                            \
    if (CountPath(kOpen, AT_FDCWD, path, AT_FDCWD, NULL)) FAIL_WITH(-1);   \
    return real(path, flags, mode);                                        \
  }
OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)

#define OPENAT_WRAPPER(name)                                                  \
  int name(int dirfd, const char* path, int flags, ...) {                    \
    static int (*real)(int, const char*, int, ...) = NULL;                   \
    if (!real) real = (int (*)(int, const char*, int, ...))Next(#name);      \
    va_list ap;                                                              \
    va_start(ap, flags);                                                     \
    const int mode = OpenMode(flags, ap);                                    \
    va_end(ap);                                                              \
    if (CountPath(kOpen, dirfd, path, AT_FDCWD, NULL)) FAIL_WITH(-1);        \
    return real(dirfd, path, flags, mode);                                   \
  }
OPENAT_WRAPPER(openat)
OPENAT_WRAPPER(openat64)

int __open_2(const char* path, int flags) { return open(path, flags); }
int __open64_2(const char* path, int flags) { return open64(path, flags); }
int __openat_2(int dirfd, const char* path, int flags) { return openat(dirfd, path, flags); }
int __openat64_2(int dirfd, const char* path, int flags) { return openat64(dirfd, path, flags); }

int creat(const char* path, mode_t mode) { return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }
int creat64(const char* path, mode_t mode) { return open64(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }

// ---- write

ssize_t write(int fd, const void* buf, size_t count) {
  static ssize_t (*real)(int, const void*, size_t) = NULL;
  if (!real) real = (ssize_t(*)(int, const void*, size_t))Next("write");
  if (CountFd(kWrite, fd)) FAIL_WITH(-1);
  return real(fd, buf, count);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  static ssize_t (*real)(int, const void*, size_t, off_t) = NULL;
  if (!real) real = (ssize_t(*)(int, const void*, size_t, off_t))Next("pwrite");
  if (CountFd(kWrite, fd)) FAIL_WITH(-1);
  return real(fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) {
  static ssize_t (*real)(int, const void*, size_t, off_t) = NULL;
  if (!real) real = (ssize_t(*)(int, const void*, size_t, off_t))Next("pwrite64");
  if (CountFd(kWrite, fd)) FAIL_WITH(-1);
  return real(fd, buf, count, offset);
}

ssize_t writev(int fd, const struct iovec* iov, int n) {
  static ssize_t (*real)(int, const struct iovec*, int) = NULL;
  if (!real) real = (ssize_t(*)(int, const struct iovec*, int))Next("writev");
  if (CountFd(kWrite, fd)) FAIL_WITH(-1);
  return real(fd, iov, n);
}

ssize_t pwritev(int fd, const struct iovec* iov, int n, off_t offset) {
  static ssize_t (*real)(int, const struct iovec*, int, off_t) = NULL;
  if (!real) real = (ssize_t(*)(int, const struct iovec*, int, off_t))Next("pwritev");
  if (CountFd(kWrite, fd)) FAIL_WITH(-1);
  return real(fd, iov, n, offset);
}

// ---- fsync

int fsync(int fd) {
  static int (*real)(int) = NULL;
  if (!real) real = (int (*)(int))Next("fsync");
  if (CountFd(kFsync, fd)) FAIL_WITH(-1);
  return real(fd);
}

int fdatasync(int fd) {
  static int (*real)(int) = NULL;
  if (!real) real = (int (*)(int))Next("fdatasync");
  if (CountFd(kFsync, fd)) FAIL_WITH(-1);
  return real(fd);
}

// ---- rename

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*) = NULL;
  if (!real) real = (int (*)(const char*, const char*))Next("rename");
  if (CountPath(kRename, AT_FDCWD, from, AT_FDCWD, to)) FAIL_WITH(-1);
  return real(from, to);
}

int renameat(int fromfd, const char* from, int tofd, const char* to) {
  static int (*real)(int, const char*, int, const char*) = NULL;
  if (!real) real = (int (*)(int, const char*, int, const char*))Next("renameat");
  if (CountPath(kRename, fromfd, from, tofd, to)) FAIL_WITH(-1);
  return real(fromfd, from, tofd, to);
}

int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned int flags) {
  static int (*real)(int, const char*, int, const char*, unsigned int) = NULL;
  if (!real) real = (int (*)(int, const char*, int, const char*, unsigned int))Next("renameat2");
  if (CountPath(kRename, fromfd, from, tofd, to)) FAIL_WITH(-1);
  return real(fromfd, from, tofd, to, flags);
}

int link(const char* from, const char* to) {
  static int (*real)(const char*, const char*) = NULL;
  if (!real) real = (int (*)(const char*, const char*))Next("link");
  if (CountPath(kRename, AT_FDCWD, from, AT_FDCWD, to)) FAIL_WITH(-1);
  return real(from, to);
}

int linkat(int fromfd, const char* from, int tofd, const char* to, int flags) {
  static int (*real)(int, const char*, int, const char*, int) = NULL;
  if (!real) real = (int (*)(int, const char*, int, const char*, int))Next("linkat");
  // Qt names the descriptor of an unnamed temporary file as "/proc/self/fd/N".
  if (CountPath(kRename, fromfd, from, tofd, to)) FAIL_WITH(-1);
  return real(fromfd, from, tofd, to, flags);
}
