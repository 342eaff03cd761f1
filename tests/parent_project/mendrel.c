// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

/* The parent project's multicall program: prints its arguments, one per line. */
#include <stdio.h>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) printf("%s\n", argv[i]);
  return 0;
}
