// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

// A stand-in for the multicall program: reports exactly what it was started
// with, so that a person (or a test) can see what a launcher handed over.
//
// The record goes to the file named by MENDREL_RECORD, or to standard output.
// Bytes outside printable ASCII, and the backslash, are shown as \xHH.
// Descriptors 0 to 2 are always listed, closed or not; any other descriptor
// is listed when it is open, so the record shows every descriptor that
// survived the exec. Where /proc/self/fd cannot be read, a line
// "fds unlisted <reason>" says that only 0 to 2 were looked at.
//
//   pid 4242
//   cwd /home/user
//   argc 4
//   arg /opt/tools/bin/mendrel
//   arg __multicall
//   arg mtally
//   arg hello
//   fd 0 open rdwr dev 5 ino 4 null
//   fd 1 open wronly dev 33 ino 12
//   fd 2 closed
//   fd 5 open wronly dev 14 ino 9032
//   shared 0=1
//   sigpipe ignored
//   blocked USR1 TERM
//   probe <MENDREL_PROBE, when set>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

// Signals by name, not number: a launcher built for another machine hands
// its mask to this stand-in through qemu-user, which maps each signal to
// the number this machine gives it (SIGUSR1 is 16 on MIPS, 10 here).
std::string signal_name(int signal_number) {
  static const struct {
    int number;
    const char* name;
  } names[] = {{SIGHUP, "HUP"},   {SIGINT, "INT"},     {SIGQUIT, "QUIT"}, {SIGILL, "ILL"},   {SIGTRAP, "TRAP"},
               {SIGABRT, "ABRT"}, {SIGBUS, "BUS"},     {SIGFPE, "FPE"},   {SIGKILL, "KILL"}, {SIGUSR1, "USR1"},
               {SIGSEGV, "SEGV"}, {SIGUSR2, "USR2"},   {SIGPIPE, "PIPE"}, {SIGALRM, "ALRM"}, {SIGTERM, "TERM"},
               {SIGCHLD, "CHLD"}, {SIGCONT, "CONT"},   {SIGSTOP, "STOP"}, {SIGTSTP, "TSTP"}, {SIGTTIN, "TTIN"},
               {SIGTTOU, "TTOU"}, {SIGURG, "URG"},     {SIGXCPU, "XCPU"}, {SIGXFSZ, "XFSZ"}, {SIGVTALRM, "VTALRM"},
               {SIGPROF, "PROF"}, {SIGWINCH, "WINCH"}, {SIGSYS, "SYS"}};
  for (const auto& entry : names)
    if (entry.number == signal_number) return entry.name;
  return std::to_string(signal_number);
}

std::string escaped(const std::string& bytes) {
  std::string out;
  for (char raw : bytes) {
    auto byte = static_cast<unsigned char>(raw);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += raw;
    } else {
      char hex[5];
      (void)std::snprintf(hex, sizeof hex, "\\x%02X", byte);  // always 4 bytes and a NUL
      out += hex;
    }
  }
  return out;
}

std::string describe_descriptor(int fd, const struct stat& dev_null) {
  std::string line = "fd " + std::to_string(fd);
  int flags = fcntl(fd, F_GETFL);
  struct stat status {};
  if (flags == -1 || fstat(fd, &status) != 0) return line + " closed";
  int access = flags & O_ACCMODE;
  line += access == O_RDONLY ? " open rdonly" : access == O_WRONLY ? " open wronly" : " open rdwr";
  line += " dev " + std::to_string(status.st_dev) + " ino " + std::to_string(status.st_ino);
  if (S_ISCHR(status.st_mode) && status.st_rdev == dev_null.st_rdev) line += " null";
  return line;
}

// Whether two open descriptors share one open file description (a dup
// does, a second open does not): file status flags belong to the
// description, so a flag set through one shows through the other. The flag
// is put back at once.
bool share_description(int first, int second) {
  int first_flags = fcntl(first, F_GETFL);
  int second_flags = fcntl(second, F_GETFL);
  if (first_flags == -1 || second_flags == -1) return false;
  if (fcntl(first, F_SETFL, first_flags ^ O_APPEND) == -1) return false;
  int seen = fcntl(second, F_GETFL);
  fcntl(first, F_SETFL, first_flags);
  return seen != -1 && ((seen ^ second_flags) & O_APPEND) != 0;
}

// The pairs of standard descriptors that share a description, as "0=1 1=2".
std::string shared_descriptors() {
  std::string line = "shared";
  for (int first = 0; first < 3; ++first)
    for (int second = first + 1; second < 3; ++second)
      if (share_description(first, second)) line += " " + std::to_string(first) + "=" + std::to_string(second);
  return line;
}

// The descriptors open in this process, but for the one that reads the
// list. On failure `unlisted` says why and the set is empty.
std::set<int> open_descriptors(std::string& unlisted) {
  std::set<int> open;
  DIR* listing = opendir("/proc/self/fd");
  if (listing == nullptr) {
    unlisted = std::string("/proc/self/fd: ") + std::strerror(errno);
    return open;
  }
  while (const struct dirent* entry = readdir(listing)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0' && fd != dirfd(listing)) open.insert(static_cast<int>(fd));
  }
  closedir(listing);
  return open;
}

std::string current_directory() {
  std::string buffer(4096, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "?";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.c_str();
}

}  // namespace

int main(int argc, char** argv) {
  // A test may start the launcher with a tiny open-file limit; make room
  // for the descriptor listing and the record file.
  struct rlimit files = {};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }

  // Inspect the descriptors before this program opens anything else.
  std::string unlisted;
  std::set<int> descriptors = open_descriptors(unlisted);
  descriptors.insert({0, 1, 2});
  struct stat dev_null {};
  stat("/dev/null", &dev_null);
  std::string record;
  for (int fd : descriptors) record += describe_descriptor(fd, dev_null) + "\n";
  if (!unlisted.empty()) record += "fds unlisted " + unlisted + "\n";
  record += shared_descriptors() + "\n";

  std::string head;
  head.append("pid ").append(std::to_string(getpid())).append("\n");
  head.append("cwd ").append(escaped(current_directory())).append("\n");
  head.append("argc ").append(std::to_string(argc)).append("\n");
  for (int index = 0; index < argc; ++index) head.append("arg ").append(escaped(argv[index])).append("\n");
  record.insert(0, head);

  struct sigaction pipe_action {};
  sigaction(SIGPIPE, nullptr, &pipe_action);
  record += pipe_action.sa_handler == SIG_IGN ? "sigpipe ignored\n" : "sigpipe default\n";

  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  record += "blocked";
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    if (sigismember(&blocked, signal_number) == 1) record.append(" ").append(signal_name(signal_number));
  record += "\n";

  if (const char* probe = std::getenv("MENDREL_PROBE")) record.append("probe ").append(escaped(probe)).append("\n");

  const char* record_path = std::getenv("MENDREL_RECORD");
  int out = record_path ? open(record_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : STDOUT_FILENO;
  if (out == -1) return 3;
  const char* next = record.data();
  size_t left = record.size();
  while (left > 0) {
    ssize_t written = write(out, next, left);
    if (written <= 0) return 4;
    next += written;
    left -= static_cast<size_t>(written);
  }
  return 0;
}
