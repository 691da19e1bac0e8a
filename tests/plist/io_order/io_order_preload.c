// Loaded with LD_PRELOAD into a program under test: records, in the order they happen,
// the writes and syncs of regular files and every rename or link that puts a file
// under a name, each with the file's device and inode, to the file $PORTULAN_IO_LOG.
// Lines: "write D:I", "sync D:I", "place D:I NEWPATH". Without that variable it only
// passes the calls on.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static void Record(const char* what, const struct stat* st, const char* path) {
  const char* log = getenv("PORTULAN_IO_LOG");
  if (log == NULL || log[0] == '\0') return;
  char line[4352];
  const int n =
      snprintf(line, sizeof line, "%s %llu:%llu%s%s\n", what, (unsigned long long)st->st_dev,
               (unsigned long long)st->st_ino, path ? " " : "", path ? path : "");
  if (n <= 0 || (size_t)n >= sizeof line) return;
  // Straight to the kernel: the write below must not come back here.
  const int fd =
      (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  syscall(SYS_write, fd, line, (size_t)n);
  syscall(SYS_close, fd);
}

static void RecordFd(const char* what, int fd) {
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) Record(what, &st, NULL);
}

// A name given relative to the folder `dir` as the path it is in: "place" lines always
// carry whole paths.
static void RecordPlaced(const struct stat* st, int dir, const char* name) {
  if (name[0] == '/' || dir == AT_FDCWD) {
    Record("place", st, name);
    return;
  }
  char via[64];
  char folder[4096];
  snprintf(via, sizeof via, "/proc/self/fd/%d", dir);
  const ssize_t n = readlink(via, folder, sizeof folder - 1);
  if (n <= 0) return;
  folder[n] = '\0';
  char path[4352];
  const int length =
      snprintf(path, sizeof path, "%s/%s", strcmp(folder, "/") == 0 ? "" : folder, name);
  if (length <= 0 || (size_t)length >= sizeof path) return;
  Record("place", st, path);
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t write(int fd, const void* data, size_t size) {
  const ssize_t n = NEXT(write)(fd, data, size);
  if (n > 0) RecordFd("write", fd);
  return n;
}

int fsync(int fd) {
  const int r = NEXT(fsync)(fd);
  if (r == 0) RecordFd("sync", fd);
  return r;
}

int fdatasync(int fd) {
  const int r = NEXT(fdatasync)(fd);
  if (r == 0) RecordFd("sync", fd);
  return r;
}

// What is at `path` (a link itself unless `follow`), taken before it moves.
static int Look(int dir, const char* path, int follow, struct stat* st) {
  return fstatat(dir, path, st, follow ? 0 : AT_SYMLINK_NOFOLLOW);
}

int renameat2(int olddir, const char* old, int newdir, const char* new, unsigned flags) {
  struct stat st;
  const int seen = Look(olddir, old, 0, &st);
  const int r = NEXT(renameat2)(olddir, old, newdir, new, flags);
  if (r == 0 && seen == 0) RecordPlaced(&st, newdir, new);
  return r;
}

int renameat(int olddir, const char* old, int newdir, const char* new) {
  struct stat st;
  const int seen = Look(olddir, old, 0, &st);
  const int r = NEXT(renameat)(olddir, old, newdir, new);
  if (r == 0 && seen == 0) RecordPlaced(&st, newdir, new);
  return r;
}

int rename(const char* old, const char* new) {
  struct stat st;
  const int seen = Look(AT_FDCWD, old, 0, &st);
  const int r = NEXT(rename)(old, new);
  if (r == 0 && seen == 0) Record("place", &st, new);
  return r;
}

int linkat(int olddir, const char* old, int newdir, const char* new, int flags) {
  struct stat st;
  const int seen = Look(olddir, old, (flags & AT_SYMLINK_FOLLOW) != 0, &st);
  const int r = NEXT(linkat)(olddir, old, newdir, new, flags);
  if (r == 0 && seen == 0) RecordPlaced(&st, newdir, new);
  return r;
}

int link(const char* old, const char* new) {
  struct stat st;
  const int seen = Look(AT_FDCWD, old, 0, &st);
  const int r = NEXT(link)(old, new);
  if (r == 0 && seen == 0) Record("place", &st, new);
  return r;
}
