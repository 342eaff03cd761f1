// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

// A temporary installation of one launcher, run with a recording stand-in.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "process_harness.h"

// The tool a test's parameter names: the parameter itself, or the first
// member of a tuple whose other members pick a row of a table.
inline const std::string& tool_of(const std::string& param) { return param; }
template <typename... Row>
const std::string& tool_of(const std::tuple<std::string, Row...>& param) {
  return std::get<0>(param);
}

template <typename Param>
class LauncherTestOf : public testing::TestWithParam<Param> {
 protected:
  const std::string& tool() const { return tool_of(this->GetParam()); }
  std::string bin() const { return dir_ / "bin"; }
  std::string record_path() const { return dir_ / "record"; }
  const harness::TempDir& dir() const { return dir_; }

  void SetUp() override { harness::make_directories(bin()); }

  // Copies the launcher (under `name`, by default its tool name) into `where`.
  std::string install_launcher(const std::string& where, const std::string& name = "") const {
    std::string path = where + "/" + (name.empty() ? tool() : name);
    harness::copy_executable(harness::launcher_path(tool()), path);
    return path;
  }
  std::string install_standin(const std::string& where) const {
    std::string path = where + "/mendrel";
    harness::copy_executable(harness::standin_path(), path);
    return path;
  }

  harness::Launch launch_of(const std::string& program, const std::vector<std::string>& arguments) const {
    harness::Launch launch;
    launch.program = program;
    launch.argv.push_back(program);
    launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
    launch.cwd = dir_.path();
    launch.env = {"MENDREL_RECORD=" + record_path(), "MENDREL_PROBE=probe value"};
    launch.foreign = true;
    return launch;
  }

  // Each run starts without a record, so that what record() reads after it
  // is this run's own or nothing.
  harness::Finished run(const harness::Launch& launch) const {
    harness::remove_file(record_path());
    return harness::run(launch);
  }
  harness::Finished run(const std::string& program, const std::vector<std::string>& arguments = {}) const {
    return run(launch_of(program, arguments));
  }

  harness::Record record() const {
    auto found = harness::read_record(record_path());
    if (!found) ADD_FAILURE() << "the stand-in left no record";
    return found.value_or(harness::Record{});
  }
  bool standin_ran() const { return harness::read_record(record_path()).has_value(); }

  std::vector<std::string> expected_vector(const std::string& target, const std::vector<std::string>& arguments) const {
    std::vector<std::string> vector = {target, "__multicall", tool()};
    vector.insert(vector.end(), arguments.begin(), arguments.end());
    return vector;
  }

 private:
  harness::TempDir dir_;
};

using LauncherTest = LauncherTestOf<std::string>;

// os_error_text as the launcher's own C library words it.
inline std::string os_error_text(int error) {
  return harness::libc_error_text(error) + " (os error " + std::to_string(error) + ")";
}

inline std::string exec_failure_line(const std::string& shown_path, int error) {
  return "Failed to exec `" + shown_path + "`: " + os_error_text(error) + "\n";
}

// A descriptor the stand-in saw open read-write on /dev/null.
inline bool is_dev_null_rdwr(const std::string& descriptor) {
  const std::string tail = " null";
  return descriptor.rfind("open rdwr", 0) == 0 && descriptor.size() > tail.size() &&
         descriptor.compare(descriptor.size() - tail.size(), tail.size(), tail) == 0;
}

// Makes a directory under `base` such that `name` in it has a path of
// exactly `length` bytes, and returns it. Components are at most 200 bytes.
inline std::string directory_for_path_length(const std::string& base, const std::string& name, size_t length) {
  std::string where = base;
  size_t room = length - where.size() - 1 - name.size();
  while (room > 0) {
    // Never leave a one-byte remainder, which could not hold "/" and a byte.
    size_t piece = room > 201 ? 200 : room - 1;
    if (room > 201 && room - 201 < 2) piece = 150;
    where += "/" + std::string(piece, 'd');
    room -= piece + 1;
  }
  EXPECT_EQ(where.size() + 1 + name.size(), length);
  harness::make_directories(where);
  return where;
}

// The stack limit the argument-list tests start under (Launch::stack_limit).
// The kernel allows arguments and environment a quarter of the stack limit,
// at most 6 MiB and never less than 128 KiB: under this one, 128 KiB on any
// machine, small enough to copy quickly where the machine is emulated.
constexpr rlim_t argument_test_stack_limit = 512 << 10;

// The room for arguments and environment that those starts have. qemu-user
// keeps the stack limit this test program has, and the room follows that.
inline size_t argument_test_room() {
  rlim_t limit = argument_test_stack_limit;
  struct rlimit own {};
  if (harness::emulated() && getrlimit(RLIMIT_STACK, &own) == 0) limit = own.rlim_cur;
  const size_t most = 6 << 20;
  const size_t least = 128 << 10;
  if (limit == RLIM_INFINITY || limit / 4 > most) return most;
  return std::max(least, static_cast<size_t>(limit / 4));
}

// An argument list near that room: fixed arguments (of 100000 bytes at most,
// below the kernel's limit on one argument) fill all of it but 11000 bytes,
// and a filler of `filler` bytes the rest. A filler of `too_big_filler` bytes
// is more than the room left; with none, the list leaves about 11000 bytes
// for the program's path, the environment and what an emulator or strace
// adds.
constexpr size_t too_big_filler = 16000;
inline std::vector<std::string> arguments_with_filler(size_t filler) {
  std::vector<std::string> arguments;
  for (size_t left = argument_test_room() - 11000; left > 0;) {
    size_t piece = std::min<size_t>(left, 100000);
    arguments.emplace_back(piece, 'f');
    left -= piece;
  }
  arguments.emplace_back(filler, 'g');
  return arguments;
}

// A filler below too_big_filler with which `starts` holds, by bisection, and
// less than `precision` bytes short of the largest.
inline size_t largest_filler_that_starts(const std::function<bool(size_t)>& starts, size_t precision = 1) {
  size_t fits = 0;
  size_t too_big = too_big_filler;
  while (too_big - fits > precision) {
    size_t middle = fits + (too_big - fits) / 2;
    (starts(middle) ? fits : too_big) = middle;
  }
  return fits;
}

// A name fit for a test: letters, digits and underscores.
inline std::string test_name_of(const std::string& text) {
  std::string name = text;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

inline std::string tool_test_name(const testing::TestParamInfo<std::string>& info) { return test_name_of(info.param); }
