// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

#include "process_harness.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace harness {
namespace {

// Reports whatever errno holds at the time, so the condition passed in has to be the system call
// itself, with nothing in between that could change errno.
void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Turns each \xHH back into its byte and copies everything else as it stands: the six characters
// a\x20 become "a" and a space. The length test makes sure two characters follow the x before they
// are taken.
std::string unescape(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\\' && at + 3 < text.size() && text[at + 1] == 'x') {
      out += static_cast<char>(std::stoi(text.substr(at + 2, 2), nullptr, 16));
      // Together with the loop's own step this skips all four characters of the escape.
      at += 3;
    } else {
      out += text[at];
    }
  }
  return out;
}

// The pointers borrow the strings' own storage, so the vector passed in must outlive them and stay
// unchanged. The closing null is what execve needs to find the end.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads both pipes to their end, whichever fills first.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (poll(fds, 2, -1) == -1) {
      if (errno == EINTR) continue;
      check(false, "poll");
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up without data also sets revents, so the read below still runs and finds the end
      // of the pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips entries with a negative descriptor, so a finished pipe no longer wakes the
        // loop while the other stays open.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

// Marks every descriptor above 2 close-on-exec, so the child hands on only
// the standard descriptors and whatever `prepare` adds, not what this test
// process happened to inherit.
void keep_only_standard_descriptors_inheritable() {
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11 lack the flag.
  long limit = sysconf(_SC_OPEN_MAX);
  // An unlimited or very large limit is capped: -1 or 1000000 both stop at 65536, while 1024 stops
  // at 1024.
  for (int fd = 3; fd < (limit > 0 && limit < 65536 ? limit : 65536); ++fd) {
    int flags = fcntl(fd, F_GETFD);
    if (flags != -1) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

std::string identity(const struct stat& status) {
  return "dev " + std::to_string(status.st_dev) + " ino " + std::to_string(status.st_ino);
}

}  // namespace

std::vector<std::string> tool_names() {
  std::vector<std::string> names;
  std::stringstream list(LAUNCHER_TOOLS);
  // Splits at commas, so "a,b" gives two names and an empty list gives none.
  for (std::string name; std::getline(list, name, ',');) names.push_back(name);
  return names;
}

std::string launcher_path(const std::string& tool) { return std::string(LAUNCHER_BIN_DIR) + "/" + tool; }
std::string standin_path() { return STANDIN_PATH; }

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/launcher-test-XXXXXX";
  // mkdtemp replaces the X's in place, so the pattern holds the real directory name only after
  // this call.
  check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code form reports a failed removal instead of throwing it out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

void copy_executable(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  check(chmod(to.c_str(), 0755) == 0, "chmod " + to);
}

void write_file(const std::string& path, const std::string& content, mode_t mode) {
  {
    // The inner block closes the stream before chmod and before a caller can start the file; Linux
    // refuses to execute a file still open for writing.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    if (!file) throw std::runtime_error("cannot write " + path);
  }
  check(chmod(path.c_str(), mode) == 0, "chmod " + path);
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

void make_directories(const std::string& path) { std::filesystem::create_directories(path); }

void remove_file(const std::string& path) { std::filesystem::remove(path); }

bool Finished::exited() const { return WIFEXITED(wait_status); }
// -1 lies outside the range of real exit statuses, so a child killed by a signal matches none of
// them.
int Finished::exit_status() const { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }
bool Finished::signalled(int signal_number) const {
  return WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == signal_number;
}

bool emulated() {
#ifdef LAUNCHER_EMULATOR
  return true;
#else
  return false;
#endif
}

// Forks a child, sets up its descriptors, directory, signals and limits, then execs the program.
// The parent collects the output to its end before it waits, since a child blocked on a full pipe
// would never exit.
Finished run(const Launch& original) {
  Launch launch = original;
#ifdef LAUNCHER_EMULATOR
  if (launch.foreign) {
    if (launch.argv.empty()) throw std::logic_error("argc 0 cannot be passed through the emulator");
    // Program P with arguments {a, x} becomes: emulator -0 a P x. The -0 option carries argv[0],
    // which may differ from the program's path.
    std::vector<std::string> argv = {LAUNCHER_EMULATOR, "-0", launch.argv[0], launch.program};
    argv.insert(argv.end(), launch.argv.begin() + 1, launch.argv.end());
    launch.argv = argv;
    launch.program = LAUNCHER_EMULATOR;
  }
#endif
  int out_pipe[2];
  int err_pipe[2];
  int exec_pipe[2];
  check(pipe2(out_pipe, O_CLOEXEC) == 0, "pipe");
  check(pipe2(err_pipe, O_CLOEXEC) == 0, "pipe");
  // Close-on-exec makes this pipe the signal: a successful exec closes it with nothing written, a
  // failed one sends errno through it.
  check(pipe2(exec_pipe, O_CLOEXEC) == 0, "pipe");

  std::vector<std::string> argv = launch.argv;
  std::vector<std::string> env = launch.env;
  std::vector<char*> argv_pointers = c_strings(argv);
  std::vector<char*> env_pointers = c_strings(env);
  if (launch.argv.empty()) argv_pointers = {nullptr};

  pid_t pid = fork();
  check(pid != -1, "fork");
  if (pid == 0) {
    // The exec pipe keeps its descriptor number clear of 0 to 2.
    int exec_fd = fcntl(exec_pipe[1], F_DUPFD_CLOEXEC, 10);
    if (dup2(out_pipe[1], STDOUT_FILENO) == -1 || dup2(err_pipe[1], STDERR_FILENO) == -1) _exit(120);
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd == -1 || dup2(null_fd, STDIN_FILENO) == -1) _exit(120);
    // If open returned 0 to 2, the descriptor is itself a standard one and must stay open.
    if (null_fd > 2) close(null_fd);
    // Comes before exec, so a relative program path is resolved from the new directory.
    if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) _exit(121);
    // Must run before prepare, or descriptors that prepare opens for the program would be closed
    // at exec too.
    keep_only_standard_descriptors_inheritable();
    if (signal(SIGPIPE, SIG_DFL) == SIG_ERR) _exit(120);
    // Blocked signals and ignored ones survive exec, so both are reset here rather than passed on
    // from the test process.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (launch.stack_limit != 0) {
      struct rlimit stack = {launch.stack_limit, launch.stack_limit};
      if (setrlimit(RLIMIT_STACK, &stack) != 0) _exit(125);
    }
    if (launch.prepare) launch.prepare();
    execve(launch.program.c_str(), argv_pointers.data(), env_pointers.data());
    // Saved first, because write may change errno.
    int error = errno;
    if (write(exec_fd, &error, sizeof error) != sizeof error) _exit(123);
    _exit(122);
  }
  // While the parent holds these write ends, its reads would never see the end of the pipes.
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(exec_pipe[1]);

  Finished finished;
  finished.pid = pid;
  drain(out_pipe[0], err_pipe[0], finished.out, finished.err);
  int error = 0;
  // No bytes leaves exec_error at -1. That is also the result when a setup step ends the child
  // early, which shows as exit status 120, 121 or 125.
  if (read(exec_pipe[0], &error, sizeof error) == sizeof error) finished.exec_error = error;
  close(exec_pipe[0]);
  while (waitpid(pid, &finished.wait_status, 0) == -1) check(errno == EINTR, "waitpid");
  return finished;
}

// Reads one "key value" entry per line. A file that cannot be opened gives nullopt, and unknown
// keys are skipped.
std::optional<Record> read_record(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  Record record;
  for (std::string line; std::getline(file, line);) {
    size_t space = line.find(' ');
    std::string key = line.substr(0, space);
    std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "pid") {
      record.pid = static_cast<pid_t>(std::stol(value));
    } else if (key == "cwd") {
      record.cwd = unescape(value);
    } else if (key == "arg") {
      record.args.push_back(unescape(value));
    } else if (key == "fd") {
      size_t after_number = value.find(' ');
      // The line "fd 1 closed" stores "closed" under 1.
      record.descriptors[std::stoi(value.substr(0, after_number))] = value.substr(after_number + 1);
    } else if (key == "fds") {
      // Drops the first word of the value; without a space, npos + 1 wraps to 0 and the whole
      // value is kept.
      record.unlisted = value.substr(value.find(' ') + 1);
    } else if (key == "shared") {
      std::stringstream pairs(value);
      for (std::string pair; pairs >> pair;) record.shared.insert(pair);
    } else if (key == "sigpipe") {
      record.sigpipe = value;
    } else if (key == "blocked") {
      std::stringstream names(value);
      for (std::string name; names >> name;) record.blocked.insert(name);
    } else if (key == "probe") {
      record.probe = unescape(value);
    }
  }
  return record;
}

// Asks a probe built for the target, started like any foreign program, because the test process
// may use another C library with other wording.
std::string libc_error_text(int number) {
  Launch probe;
  probe.program = LIBC_ERROR_PROBE;
  probe.argv = {probe.program, std::to_string(number)};
  probe.foreign = true;
  Finished finished = run(probe);
  if (finished.exit_status() != 0) throw std::runtime_error("libc_error_probe failed: " + finished.err);
  return finished.out;
}

// stat follows symbolic links, so a link gives the identity of the file it leads to.
std::string identity_of_path(const std::string& path) {
  struct stat status {};
  check(stat(path.c_str(), &status) == 0, "stat " + path);
  return identity(status);
}

std::string identity_of_descriptor(int fd) {
  struct stat status {};
  check(fstat(fd, &status) == 0, "fstat " + std::to_string(fd));
  return identity(status);
}

}  // namespace harness
