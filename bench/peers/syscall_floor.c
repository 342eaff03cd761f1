// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

/* The floor: a launcher with no C library at all. It does the launcher's
 * job in raw system calls (probe the standard descriptors, ignore SIGPIPE,
 * read /proc/self/exe, exec the sibling), with no error reporting. Written
 * for x86_64 and aarch64; the build leaves the benchmark out elsewhere. */
#include <stddef.h>

#if defined(__x86_64__)
enum { SYS_poll = 7, SYS_rt_sigaction = 13, SYS_readlink = 89, SYS_execve = 59, SYS_exit_group = 231 };

static long syscall4(long number, long a, long b, long c, long d) {
  long result;
  register long r10 __asm__("r10") = d;
  __asm__ volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10) : "rcx", "r11", "memory");
  return result;
}

__asm__(".globl _start\n_start:\n xor %rbp, %rbp\n mov %rsp, %rdi\n and $-16, %rsp\n call floor_main\n hlt\n");
#elif defined(__aarch64__)
/* aarch64 has only the *at and ppoll forms of these calls. */
enum { SYS_ppoll = 73, SYS_rt_sigaction = 134, SYS_readlinkat = 78, SYS_execve = 221, SYS_exit_group = 94 };
enum { AT_FDCWD = -100 };

static long syscall4(long number, long a, long b, long c, long d) {
  register long x8 __asm__("x8") = number;
  register long x0 __asm__("x0") = a;
  register long x1 __asm__("x1") = b;
  register long x2 __asm__("x2") = c;
  register long x3 __asm__("x3") = d;
  __asm__ volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3) : "memory");
  return x0;
}

/* The stack pointer is 16-byte aligned at entry. */
__asm__(".globl _start\n_start:\n mov x29, #0\n mov x30, #0\n mov x0, sp\n bl floor_main\n b .\n");
#else
#error "the floor is written for x86_64 and aarch64 only"
#endif

struct poll_entry {
  int fd;
  short events;
  short revents;
};
struct kernel_sigaction {
  void* handler;
  unsigned long flags;
  void* restorer;
  unsigned long mask;
};

static void poll_standard_descriptors(struct poll_entry* fds) {
#if defined(__x86_64__)
  syscall4(SYS_poll, (long)fds, 3, 0, 0);
#else
  long no_wait[2] = {0, 0};
  syscall4(SYS_ppoll, (long)fds, 3, (long)no_wait, 0);
#endif
}

static long read_link(const char* path, char* buffer, long size) {
#if defined(__x86_64__)
  return syscall4(SYS_readlink, (long)path, (long)buffer, size, 0);
#else
  return syscall4(SYS_readlinkat, AT_FDCWD, (long)path, (long)buffer, size);
#endif
}

__attribute__((used)) void floor_main(long* stack) {
  long argc = stack[0];
  char** argv = (char**)(stack + 1);
  char** envp = argv + argc + 1;

  struct poll_entry fds[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  poll_standard_descriptors(fds);
  struct kernel_sigaction ignore = {(void*)1, 0, 0, 0};
  syscall4(SYS_rt_sigaction, 13 /* SIGPIPE */, (long)&ignore, 0, 8);

  char path[4096];
  long length = read_link("/proc/self/exe", path, sizeof path - 8);
  if (length <= 0) syscall4(SYS_exit_group, 127, 0, 0, 0);
  long slash = length - 1;
  while (slash > 0 && path[slash] != '/') --slash;
  const char* base = "mendrel";
  long at = slash + 1;
  for (long i = 0; base[i] != 0; ++i) path[at++] = base[i];
  path[at] = 0;

  char* arguments[argc + 3];
  arguments[0] = path;
  arguments[1] = "__multicall";
  arguments[2] = "mtally";
  for (long i = 1; i < argc; ++i) arguments[i + 2] = argv[i];
  arguments[argc + 2] = 0;
  syscall4(SYS_execve, (long)path, (long)arguments, (long)envp, 0);
  syscall4(SYS_exit_group, 127, 0, 0, 0);
}
