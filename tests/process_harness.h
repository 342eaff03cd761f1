// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

// Runs a built launcher as a child process and reads what the stand-in
// multicall program recorded about the process it took over.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace harness {

// The tool names the build made launchers for, and where they are.
std::vector<std::string> tool_names();
std::string launcher_path(const std::string& tool);
std::string standin_path();

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void copy_executable(const std::string& from, const std::string& to);
void write_file(const std::string& path, const std::string& content, mode_t mode);
std::string read_file(const std::string& path);
void make_directories(const std::string& path);
// Removes a file if it is there.
void remove_file(const std::string& path);

// How to start the child. The child's standard output and error are pipes
// the harness reads, unless `prepare` (run in the child, just before exec)
// changes them.
struct Launch {
  std::string program;
  std::vector<std::string> argv;  // argv[0] included; empty gives argc 0
  std::string cwd;
  std::vector<std::string> env;
  std::function<void()> prepare;
  // RLIMIT_STACK for the child, soft and hard, or 0 to leave it. The
  // kernel's limit on arguments and environment follows it. qemu-user takes
  // a program's setrlimit of it as done but keeps the limit it had, so under
  // the emulator it changes nothing.
  rlim_t stack_limit = 0;
  // A program built for the target: where that is another machine, it is
  // started under the emulator, with argv[0] passed on.
  bool foreign = false;
};

// Whether foreign programs run under an emulator here (a cross build).
bool emulated();

struct Finished {
  int wait_status = 0;
  std::string out;
  std::string err;
  pid_t pid = 0;
  // -1 when the launcher's own exec worked, else its errno.
  int exec_error = -1;

  bool exited() const;
  int exit_status() const;
  bool signalled(int signal_number) const;
};

Finished run(const Launch& launch);

// What the stand-in saw when it started.
struct Record {
  pid_t pid = 0;
  std::string cwd;
  std::vector<std::string> args;
  // Descriptors 0 to 2 and every other one open: "closed" or
  // "open <mode> dev D ino I [null]".
  std::map<int, std::string> descriptors;
  // Set when the stand-in could not list descriptors above 2: why not.
  std::optional<std::string> unlisted;
  // Pairs of standard descriptors sharing one open file description: "0=2".
  std::set<std::string> shared;
  std::string sigpipe;
  std::set<std::string> blocked;  // by name: USR1, TERM, ...
  std::optional<std::string> probe;
};

std::optional<Record> read_record(const std::string& path);

// The description the launchers' C library gives for an errno, without the
// " (os error N)" that the launcher adds.
std::string libc_error_text(int number);

// The device and inode of a path or an open descriptor, as "dev D ino I".
std::string identity_of_path(const std::string& path);
std::string identity_of_descriptor(int fd);

}  // namespace harness
