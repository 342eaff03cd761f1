/* The floor: a launcher with no C library at all. It does the launcher's
 * job in raw system calls (probe the standard descriptors, ignore SIGPIPE,
 * read /proc/self/exe, exec the sibling), with no error reporting. */
#include <stddef.h>

enum { SYS_poll = 7, SYS_rt_sigaction = 13, SYS_readlink = 89, SYS_execve = 59, SYS_exit_group = 231 };

static long syscall4(long number, long a, long b, long c, long d) {
  long result;
  register long r10 __asm__("r10") = d;
  __asm__ volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10) : "rcx", "r11", "memory");
  return result;
}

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

__attribute__((used)) void floor_main(long* stack) {
  long argc = stack[0];
  char** argv = (char**)(stack + 1);
  char** envp = argv + argc + 1;

  struct poll_entry fds[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  syscall4(SYS_poll, (long)fds, 3, 0, 0);
  struct kernel_sigaction ignore = {(void*)1, 0, 0, 0};
  syscall4(SYS_rt_sigaction, 13 /* SIGPIPE */, (long)&ignore, 0, 8);

  char path[4096];
  long length = syscall4(SYS_readlink, (long)"/proc/self/exe", (long)path, sizeof path - 8, 0);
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

__asm__(".globl _start\n_start:\n xor %rbp, %rbp\n mov %rsp, %rdi\n and $-16, %rsp\n call floor_main\n hlt\n");
