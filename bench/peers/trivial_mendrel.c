// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

/* The program every launcher hands off to in the benchmark: it only exits,
 * so what is measured is the launcher in front of it. */
#if defined(__x86_64__)
__asm__(".globl _start\n_start:\n mov $231, %eax\n xor %edi, %edi\n syscall\n hlt\n");
#elif defined(__aarch64__)
__asm__(".globl _start\n_start:\n mov x8, #94\n mov x0, #0\n svc #0\n b .\n");
#else
#error "written for x86_64 and aarch64 only"
#endif
