/* The program every launcher hands off to in the benchmark: it only exits,
 * so what is measured is the launcher in front of it. */
__asm__(".globl _start\n_start:\n mov $231, %eax\n xor %edi, %edi\n syscall\n hlt\n");
