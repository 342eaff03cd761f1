// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

/* A launcher written the usual way in C and linked dynamically. */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 16);
  if (length < 0) {
    perror("readlink");
    return 127;
  }
  path[length] = '\0';
  strcpy(strrchr(path, '/') + 1, "mendrel");
  char** arguments = malloc(sizeof(char*) * (size_t)(argc + 3));
  if (arguments == NULL) abort();
  arguments[0] = path;
  arguments[1] = "__multicall";
  arguments[2] = "mtally";
  for (int i = 1; i < argc; ++i) arguments[i + 2] = argv[i];
  arguments[argc + 2] = NULL;
  execv(path, arguments);
  fprintf(stderr, "Failed to exec `%s`: %s\n", path, strerror(errno));
  return 127;
}
