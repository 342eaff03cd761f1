// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

/* Prints strerror(N) as the C library the launchers are linked with words
 * it, so tests can expect the launcher's texts without hard-coding them. */
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  char* end = NULL;
  errno = 0;
  long number = strtol(argv[1], &end, 10);
  if (errno != 0 || end == argv[1] || *end != '\0' || number < INT_MIN || number > INT_MAX) return 2;
  return fputs(strerror((int)number), stdout) == EOF ? 1 : 0;
}
