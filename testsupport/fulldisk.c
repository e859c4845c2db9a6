/* A full file system for the tests, without root privileges: this library,
 * loaded into the programs a test starts (LD_PRELOAD, testsupport/fulldisk.h
 * sets it up), makes every write that would grow a regular file below the
 * folder QZ_TEST_FULL_DIR names fail with ENOSPC while the file that
 * QZ_TEST_FULL_MARK names exists. A write within a file's present length
 * goes through, as it does on a real full disk whose blocks are already
 * given; so does everything outside the folder and every write while the
 * mark is absent (the disk "freed").
 *
 * This is the one fault seam for a full disk: it lives in the test tree
 * alone, so the programs under test carry no switch of their own. It
 * stands in front of write, pwrite(64), writev, pwritev and fallocate (the
 * calls by which the platform layer and SQLite grow files); the C
 * library's stdio writes do not pass through it (none of the root's files
 * is written through stdio). Built without sanitizers, it passes writes on
 * through the system call itself. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static char g_dir[PATH_MAX];
static size_t g_dirLength;
static char g_mark[PATH_MAX];

__attribute__((constructor)) static void ReadSettings(void) {
  const char* dir = getenv("QZ_TEST_FULL_DIR");
  const char* mark = getenv("QZ_TEST_FULL_MARK");
  if (dir == NULL || mark == NULL || strlen(mark) >= sizeof g_mark) return;
  if (realpath(dir, g_dir) == NULL) return;
  g_dirLength = strlen(g_dir);
  strcpy(g_mark, mark);
}

/* Whether a write of `count` bytes at `offset` (-1: the descriptor's
 * position, or the end when it appends) must fail. */
static int Refused(int fd, off_t offset, size_t count) {
  if (g_dirLength == 0 || count == 0) return 0;
  struct stat st;
  if (stat(g_mark, &st) != 0) return 0;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  char link[64];
  char path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = '\0';
  if (strncmp(path, g_dir, g_dirLength) != 0 || path[g_dirLength] != '/') return 0;
  if (offset < 0) {
    int flags = fcntl(fd, F_GETFL);
    offset = (flags >= 0 && (flags & O_APPEND) != 0) ? st.st_size : lseek(fd, 0, SEEK_CUR);
    if (offset < 0) return 0;
  }
  return offset + (off_t)count > st.st_size;
}

static size_t Total(const struct iovec* iov, int count) {
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += iov[i].iov_len;
  return total;
}

ssize_t write(int fd, const void* buf, size_t count) {
  if (Refused(fd, -1, count)) {
    errno = ENOSPC;
    return -1;
  }
  return syscall(SYS_write, fd, buf, count);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  if (Refused(fd, offset, count)) {
    errno = ENOSPC;
    return -1;
  }
  return syscall(SYS_pwrite64, fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) { return pwrite(fd, buf, count, offset); }

ssize_t writev(int fd, const struct iovec* iov, int count) {
  if (Refused(fd, -1, Total(iov, count))) {
    errno = ENOSPC;
    return -1;
  }
  return syscall(SYS_writev, fd, iov, count);
}

ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t offset) {
  if (Refused(fd, offset, Total(iov, count))) {
    errno = ENOSPC;
    return -1;
  }
  return syscall(SYS_pwritev, fd, iov, count, (long)offset, (long)((unsigned long long)offset >> 32));
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
  if (Refused(fd, offset, (size_t)length)) {
    errno = ENOSPC;
    return -1;
  }
  return (int)syscall(SYS_fallocate, fd, mode, offset, length);
}

int fallocate64(int fd, int mode, off_t offset, off_t length) { return fallocate(fd, mode, offset, length); }

int posix_fallocate(int fd, off_t offset, off_t length) {
  if (Refused(fd, offset, (size_t)length)) return ENOSPC;
  int rc = (int)syscall(SYS_fallocate, fd, 0, offset, length);
  return rc == 0 ? 0 : errno;
}

int posix_fallocate64(int fd, off_t offset, off_t length) { return posix_fallocate(fd, offset, length); }
