/* Preloaded into the shell by a test: the first pipe2() the shell itself
 * makes fails with EMFILE, as when the process is out of file descriptors.
 * Other programs (the launcher, the engine's helpers) are left alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <string.h>

static int failed;

int pipe2(int fds[2], int flags) {
  if (!failed && strcmp(program_invocation_short_name, "vantrel") == 0) {
    failed = 1;
    errno = EMFILE;
    return -1;
  }
  int (*real)(int*, int) = (int (*)(int*, int))dlsym(RTLD_NEXT, "pipe2");
  return real(fds, flags);
}
