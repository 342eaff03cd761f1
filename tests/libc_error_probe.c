/* Prints strerror(N) as the C library the launchers are linked with words
 * it, so tests can expect the launcher's texts without hard-coding them. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  fputs(strerror(atoi(argv[1])), stdout);
  return 0;
}
