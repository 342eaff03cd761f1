// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

// The process frame of a launcher.
//
// Exit status contract, when the process does not become the multicall
// program (exit_status.h names the statuses):
//   127      the hand-off failed; one line on standard error says why
//   101      that line could not be written, and a report was attempted
//            instead; or a size would not fit ("capacity overflow")
//   SIGABRT  memory ran out (after "memory allocation of N bytes failed"),
//            SIGPIPE could not be ignored (after "failed to ignore SIGPIPE:
//            TEXT (os error N)"), or the standard descriptors could not be
//            repaired (silently)
// Nothing is ever written to standard output. The README's failure table
// says the same for users.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "exit_status.h"
#include "handoff.h"
#include "stderr_write.h"
#include "text.h"

namespace launcher {
namespace {

constexpr int standard_descriptor_count = 3;

// Which of descriptors 0, 1 and 2 are closed. poll marks a closed one with
// POLLNVAL; where poll itself cannot run, fcntl's EBADF tells.
void find_closed_standard_descriptors(bool (&closed)[standard_descriptor_count]) {
  struct pollfd descriptors[standard_descriptor_count] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  int polled = 0;
  do polled = poll(descriptors, standard_descriptor_count, 0);
  while (polled == -1 && errno == EINTR);

  if (polled != -1) {
    for (int fd = 0; fd < standard_descriptor_count; ++fd) closed[fd] = (descriptors[fd].revents & POLLNVAL) != 0;
    return;
  }
  if (errno != EAGAIN && errno != ENOMEM && errno != EINVAL) abort();
  for (int fd = 0; fd < standard_descriptor_count; ++fd) closed[fd] = fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

// Reopens each closed standard descriptor on /dev/null, read-write and
// inheritable. Going up from 0, the lowest free number is always the closed
// one, so each replacement takes its place. Until this is done nothing may
// be written: descriptor 2 could be some unrelated file.
void repair_standard_descriptors() {
  bool closed[standard_descriptor_count] = {};
  find_closed_standard_descriptors(closed);

  int opened_null = -1;
  for (int fd = 0; fd < standard_descriptor_count; ++fd) {
    if (!closed[fd]) continue;
    if (opened_null != -1 && dup(opened_null) != -1) continue;
    opened_null = open("/dev/null", O_RDWR);
    if (opened_null == -1) abort();
  }
}

// A write to a pipe without a reader then fails with EPIPE instead of
// killing us, and the multicall program inherits the ignored disposition.
void ignore_sigpipe() {
  if (signal(SIGPIPE, SIG_IGN) != SIG_ERR) return;
  Bytes message(literal("failed to ignore SIGPIPE: "));
  append_os_error_text(message, errno);
  (void)write_stderr_line(message.view());
  abort();
}

}  // namespace
}  // namespace launcher

int main(int argc, char** argv) {
  launcher::repair_standard_descriptors();
  launcher::ignore_sigpipe();
  launcher::Outcome<int> launch = launcher::run_launcher(argc, argv);
  if (launch.ok()) return launch.value() & 0xFF;
  // The failure line itself could not be written: try once to say so.
  (void)launcher::write_stderr_line(launch.message().view());
  return launcher::internal_failure_status;
}
