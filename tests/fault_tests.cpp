// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

// Every failure path of the launcher, reached by making one of its system
// calls fail under strace (-e inject=) and checking the ending against the
// contract: the hand-off intact, the one line and 127, the report and 101,
// or SIGABRT with or without its message.
//
// Which call to fail is read off a plain trace of the same launch first, so
// the rows name the system calls as this C library makes them (poll or
// ppoll, readlink or readlinkat) and skip the C library's own start-up calls.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "launcher_fixture.h"

namespace {

// Which of the launcher's calls of a system call to fail: its first or its
// last before the hand-off, or every call from the first on.
enum class Which { first, last, every };

enum class Ending { hands_off, status_127, status_101, aborts };

struct Fault {
  const char* row;
  std::vector<std::string> syscall_names;  // the first the trace shows is used
  std::string injection;                   // error=E... or retval=N
  Which which;
  bool sibling_present;
  std::vector<int> closed;  // standard descriptors the caller left closed
  Ending ending;
  // What standard error must hold, given the sibling's path.
  std::function<std::string(const std::string& sibling)> expected_err;
  // The length of the launcher's own path; 0 keeps the short usual one.
  size_t launcher_path_length = 0;
  // Why the row cannot run under the sanitizers, or null when it can: the
  // sanitizer runtime makes some of these calls itself.
  const char* not_under_sanitizers = nullptr;
};

std::string nothing(const std::string&) { return ""; }

constexpr const char* runtime_allocates = "under the sanitizers blocks come from their malloc, not from mmap";

std::vector<Fault> faults() {
  const std::vector<std::string> poll_calls = {"poll", "ppoll"};
  const std::vector<std::string> readlink_calls = {"readlink", "readlinkat"};
  const std::vector<std::string> write_calls = {"write"};
  const std::vector<std::string> mmap_calls = {"mmap", "mmap2"};
  const std::vector<std::string> mremap_calls = {"mremap"};
  const std::vector<std::string> execve_calls = {"execve"};
  const std::vector<std::string> dup_calls = {"dup"};
  const std::vector<int> none_closed = {};
  const std::vector<int> input_closed = {0};
  const std::vector<int> input_and_output_closed = {0, 1};
  // The table is built for every test's name: the C library's texts are
  // asked for only when a row runs.
  auto report = [](const std::string& text) {
    return [text](const std::string&) { return "failed printing to stderr: " + text + "\n"; };
  };
  auto report_error = [](int error) {
    return [error](const std::string&) { return "failed printing to stderr: " + os_error_text(error) + "\n"; };
  };
  auto exec_failure = [](int error) {
    return [error](const std::string& sibling) { return exec_failure_line(sibling, error); };
  };
  auto readlink_failure = [](int error) {
    return [error](const std::string&) { return "current_exe failed: " + os_error_text(error) + "\n"; };
  };
  return {
      {.row = "poll interrupted, then retried",
       .syscall_names = poll_calls,
       .injection = "error=EINTR",
       .which = Which::first,
       .sibling_present = true,
       .closed = input_closed,
       .ending = Ending::hands_off,
       .expected_err = nothing},
      {.row = "poll out of memory: fcntl finds the closed descriptor",
       .syscall_names = poll_calls,
       .injection = "error=ENOMEM",
       .which = Which::first,
       .sibling_present = true,
       .closed = input_closed,
       .ending = Ending::hands_off,
       .expected_err = nothing},
      {.row = "poll busy: fcntl finds the closed descriptor",
       .syscall_names = poll_calls,
       .injection = "error=EAGAIN",
       .which = Which::first,
       .sibling_present = true,
       .closed = input_closed,
       .ending = Ending::hands_off,
       .expected_err = nothing},
      {.row = "poll failing otherwise: silent abort",
       .syscall_names = poll_calls,
       .injection = "error=EPERM",
       .which = Which::first,
       .sibling_present = true,
       .closed = none_closed,
       .ending = Ending::aborts,
       .expected_err = nothing},
      // The second closed descriptor is a dup of the first; when dup fails,
      // it is opened on /dev/null by itself.
      {.row = "dup EMFILE: open takes its place",
       .syscall_names = dup_calls,
       .injection = "error=EMFILE",
       .which = Which::last,
       .sibling_present = true,
       .closed = input_and_output_closed,
       .ending = Ending::hands_off,
       .expected_err = nothing},
      {.row = "SIGPIPE cannot be ignored",
       .syscall_names = {"rt_sigaction", "sigaction"},
       .injection = "error=EINVAL",
       .which = Which::last,
       .sibling_present = true,
       .closed = none_closed,
       .ending = Ending::aborts,
       .expected_err = [](const std::string&) { return "failed to ignore SIGPIPE: " + os_error_text(EINVAL) + "\n"; }},
      {.row = "readlink EACCES",
       .syscall_names = readlink_calls,
       .injection = "error=EACCES",
       .which = Which::last,
       .sibling_present = true,
       .closed = none_closed,
       .ending = Ending::status_127,
       .expected_err = readlink_failure(EACCES)},
      {.row = "readlink EIO",
       .syscall_names = readlink_calls,
       .injection = "error=EIO",
       .which = Which::last,
       .sibling_present = true,
       .closed = none_closed,
       .ending = Ending::status_127,
       .expected_err = readlink_failure(EIO)},
      // An empty path names no directory: nothing is started, not even a
      // bare `mendrel` from the working directory.
      {.row = "readlink names an empty path",
       .syscall_names = readlink_calls,
       .injection = "retval=0",
       .which = Which::last,
       .sibling_present = true,
       .closed = none_closed,
       .ending = Ending::status_127,
       .expected_err =
           [](const std::string&) { return std::string("Failed to determine current executable directory\n"); }},
      {.row = "execve ETXTBSY",
       .syscall_names = execve_calls,
       .injection = "error=ETXTBSY",
       .which = Which::last,
       .sibling_present = true,
       .closed = none_closed,
       .ending = Ending::status_127,
       .expected_err = exec_failure(ETXTBSY)},
      {.row = "execve ELOOP",
       .syscall_names = execve_calls,
       .injection = "error=ELOOP",
       .which = Which::last,
       .sibling_present = true,
       .closed = none_closed,
       .ending = Ending::status_127,
       .expected_err = exec_failure(ELOOP)},
      {.row = "execve EPERM",
       .syscall_names = execve_calls,
       .injection = "error=EPERM",
       .which = Which::last,
       .sibling_present = true,
       .closed = none_closed,
       .ending = Ending::status_127,
       .expected_err = exec_failure(EPERM)},
      {.row = "write interrupted, then retried",
       .syscall_names = write_calls,
       .injection = "error=EINTR",
       .which = Which::first,
       .sibling_present = false,
       .closed = none_closed,
       .ending = Ending::status_127,
       .expected_err = exec_failure(ENOENT)},
      {.row = "write takes part of the line: the rest follows",
       .syscall_names = write_calls,
       .injection = "retval=5",
       .which = Which::first,
       .sibling_present = false,
       .closed = none_closed,
       .ending = Ending::status_127,
       .expected_err = [](const std::string& sibling) { return exec_failure_line(sibling, ENOENT).substr(5); }},
      {.row = "write writes nothing",
       .syscall_names = write_calls,
       .injection = "retval=0",
       .which = Which::first,
       .sibling_present = false,
       .closed = none_closed,
       .ending = Ending::status_101,
       .expected_err = report("failed to write whole buffer")},
      {.row = "write EIO",
       .syscall_names = write_calls,
       .injection = "error=EIO",
       .which = Which::first,
       .sibling_present = false,
       .closed = none_closed,
       .ending = Ending::status_101,
       .expected_err = report_error(EIO)},
      {.row = "write EAGAIN",
       .syscall_names = write_calls,
       .injection = "error=EAGAIN",
       .which = Which::first,
       .sibling_present = false,
       .closed = none_closed,
       .ending = Ending::status_101,
       .expected_err = report_error(EAGAIN)},
      {.row = "write ENOSPC",
       .syscall_names = write_calls,
       .injection = "error=ENOSPC",
       .which = Which::first,
       .sibling_present = false,
       .closed = none_closed,
       .ending = Ending::status_101,
       .expected_err = report_error(ENOSPC)},
      {.row = "write EIO, and the report's own write too",
       .syscall_names = write_calls,
       .injection = "error=EIO",
       .which = Which::every,
       .sibling_present = false,
       .closed = none_closed,
       .ending = Ending::status_101,
       .expected_err = nothing},
      // One argument: target, marker, tool, the argument, null.
      {.row = "mmap ENOMEM: the pointer array cannot be had",
       .syscall_names = mmap_calls,
       .injection = "error=ENOMEM",
       .which = Which::last,
       .sibling_present = true,
       .closed = none_closed,
       .ending = Ending::aborts,
       .expected_err =
           [](const std::string&) {
             return "memory allocation of " + std::to_string(5 * sizeof(char*)) + " bytes failed\n";
           },
       .not_under_sanitizers = runtime_allocates},
      // A path of 512 to 1023 bytes fills the first two buffers (256 inline,
      // 512 mapped); the third, 1024, is the mapped one grown.
      {.row = "mremap ENOMEM: the path buffer cannot grow",
       .syscall_names = mremap_calls,
       .injection = "error=ENOMEM",
       .which = Which::first,
       .sibling_present = true,
       .closed = none_closed,
       .ending = Ending::aborts,
       .expected_err = [](const std::string&) { return std::string("memory allocation of 1024 bytes failed\n"); },
       .launcher_path_length = 600,
       .not_under_sanitizers = runtime_allocates},
  };
}

// The system calls of the launcher's own image, by name, up to and including
// its execve of the multicall program. The trace opens with strace's own
// execve of the launcher, which inject's when= does not count: leave it out.
std::vector<std::string> launcher_calls(const std::string& trace_path) {
  std::ifstream trace(trace_path);
  std::vector<std::string> calls;
  const std::regex call(R"(^[0-9]+ +([a-z0-9_]+)\(.*\) += (-?[0-9]+))");
  bool started = false;
  for (std::string line; std::getline(trace, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, call)) continue;
    if (!started) {
      started = match[1] == "execve";
      continue;
    }
    calls.push_back(match[1]);
    if (match[1] == "execve" && match[2] == "0") break;
  }
  return calls;
}

std::string strace_program() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace"})
    if (access(path, X_OK) == 0) return path;
  return "";
}

bool sanitized() {
#ifdef LAUNCHER_SANITIZED
  return true;
#else
  return false;
#endif
}

template <typename Param>
class FaultInjectionOf : public LauncherTestOf<Param> {
 protected:
  // The launcher, by `launcher` as given, started under strace with
  // `arguments`, from the test's directory, with the standard descriptors
  // `closed` closed.
  harness::Launch under_strace(const std::string& launcher, const std::vector<std::string>& arguments,
                               const std::vector<std::string>& strace_options,
                               const std::vector<int>& closed = {}) const {
    harness::Launch launch = this->launch_of(launcher, arguments);
    std::vector<std::string> argv = {strace_, "-qq"};
    argv.insert(argv.end(), strace_options.begin(), strace_options.end());
    argv.push_back(launcher);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    launch.program = strace_;
    launch.argv = argv;
    launch.foreign = false;
    if (!closed.empty())
      launch.prepare = [closed] {
        for (int fd : closed) close(fd);
      };
    // LeakSanitizer cannot work under ptrace and ends the process with an
    // error of its own; leaks are looked for where nothing traces.
    if (sanitized()) launch.env.push_back("ASAN_OPTIONS=detect_leaks=0");
    return launch;
  }

  void SetUp() override {
    LauncherTestOf<Param>::SetUp();
    if (harness::emulated()) GTEST_SKIP() << "ptrace does not reach a program run under qemu-user";
    strace_ = strace_program();
    ASSERT_FALSE(strace_.empty()) << "strace is missing: scripts/setup installs it";
    harness::Launch probe;
    probe.program = strace_;
    probe.argv = {strace_, "-qq", "-o", "/dev/null", "/bin/true"};
    harness::Finished finished = harness::run(probe);
    if (finished.exit_status() != 0) GTEST_SKIP() << "strace cannot trace here: " << finished.err;
  }

  std::string strace_;
};

// One test for each tool and row of the table, so that each row passes,
// fails or is skipped on its own.
using FaultRow = FaultInjectionOf<std::tuple<std::string, size_t>>;

TEST_P(FaultRow, KeepsTheContract) {
  const Fault fault = faults().at(std::get<1>(GetParam()));
  if (sanitized() && fault.not_under_sanitizers != nullptr) GTEST_SKIP() << fault.not_under_sanitizers;
  std::string where = fault.launcher_path_length == 0
                          ? bin()
                          : directory_for_path_length(dir() / "long", tool(), fault.launcher_path_length);
  std::string launcher = install_launcher(where);
  std::string sibling = where + "/mendrel";
  if (fault.sibling_present) install_standin(where);

  // Find the launcher's own call to fail in a plain trace of this launch.
  std::string trace = dir() / "trace";
  harness::Finished traced = run(under_strace(launcher, {"x"}, {"-f", "-o", trace}, fault.closed));
  ASSERT_EQ(traced.exit_status(), fault.sibling_present ? 0 : 127) << traced.err;
  std::vector<std::string> calls = launcher_calls(trace);
  std::string name;
  size_t nth = 0;
  for (const std::string& candidate : fault.syscall_names) {
    size_t seen = static_cast<size_t>(std::count(calls.begin(), calls.end(), candidate));
    if (seen == 0) continue;
    name = candidate;
    nth = fault.which == Which::last ? seen : 1;
    break;
  }
  ASSERT_FALSE(name.empty()) << "the launcher made none of these calls";
  std::string when = ":when=" + std::to_string(nth) + (fault.which == Which::every ? "+" : "");

  std::string injected_trace = dir() / "injected";
  std::string injection = "inject=" + name;
  injection += ":" + fault.injection + when;
  harness::Finished finished =
      run(under_strace(launcher, {"x"}, {"-f", "-o", injected_trace, "-e", injection}, fault.closed));
  std::string injected = harness::read_file(injected_trace);
  EXPECT_NE(injected.find(" (INJECTED)"), std::string::npos) << "the fault never happened: " << injected;

  EXPECT_EQ(finished.exec_error, -1);
  EXPECT_EQ(finished.err, fault.expected_err(sibling));
  EXPECT_EQ(finished.out, "");
  switch (fault.ending) {
    case Ending::hands_off: {
      EXPECT_EQ(finished.exit_status(), 0);
      harness::Record seen = record();
      EXPECT_EQ(seen.args, expected_vector(sibling, {"x"}));
      for (int fd : fault.closed)
        EXPECT_TRUE(is_dev_null_rdwr(seen.descriptors[fd])) << fd << ": " << seen.descriptors[fd];
      break;
    }
    case Ending::status_127:
      EXPECT_EQ(finished.exit_status(), 127);
      EXPECT_FALSE(standin_ran());
      break;
    case Ending::status_101:
      EXPECT_EQ(finished.exit_status(), 101);
      break;
    case Ending::aborts:
      EXPECT_TRUE(finished.signalled(SIGABRT)) << "wait status " << finished.wait_status;
      EXPECT_FALSE(standin_ran());
      break;
  }
}

std::vector<size_t> fault_rows() {
  std::vector<size_t> rows(faults().size());
  for (size_t row = 0; row < rows.size(); ++row) rows[row] = row;
  return rows;
}

std::string fault_row_name(const testing::TestParamInfo<FaultRow::ParamType>& row) {
  return test_name_of(std::get<0>(row.param) + " " + faults().at(std::get<1>(row.param)).row);
}

INSTANTIATE_TEST_SUITE_P(Tools, FaultRow,
                         testing::Combine(testing::ValuesIn(harness::tool_names()), testing::ValuesIn(fault_rows())),
                         fault_row_name);

// The blocks the launcher had mapped when it wrote its failure line, read off
// a trace of its memory calls and writes: each mapping, its growth and its
// release, up to the first write on descriptor 2. The block that holds the
// line itself may stay; no other may.
struct MappingsAtTheLine {
  size_t mapped = 0;              // blocks mapped in all
  std::vector<std::string> live;  // "ADDRESS+LENGTH" of each one left
  bool line_written = false;
};

MappingsAtTheLine mappings_at_the_line(const std::string& trace_path) {
  std::ifstream trace(trace_path);
  const std::regex mmap_call(R"(^mmap2?\(NULL, ([0-9]+), .*MAP_ANONYMOUS.*\) = (0x[0-9a-f]+))");
  const std::regex mremap_call(R"(^mremap\((0x[0-9a-f]+), [0-9]+, ([0-9]+), .*\) = (0x[0-9a-f]+))");
  const std::regex munmap_call(R"(^munmap\((0x[0-9a-f]+), [0-9]+\) += 0)");
  const std::regex stderr_write(R"(^write\(0x2, (0x[0-9a-f]+), )");
  auto number = [](const std::string& text) { return std::stoull(text, nullptr, 0); };
  std::map<unsigned long long, unsigned long long> blocks;  // start, length
  MappingsAtTheLine seen;
  // The launcher's own blocks are all mapped once it has asked for its path;
  // what the C library maps before that is its own.
  bool started = false;
  for (std::string line; std::getline(trace, line);) {
    std::smatch match;
    if (!started) {
      started = line.rfind("readlink", 0) == 0;
      if (!started) continue;
    }
    if (std::regex_search(line, match, mmap_call)) {
      blocks[number(match[2])] = number(match[1]);
      ++seen.mapped;
    } else if (std::regex_search(line, match, mremap_call)) {
      blocks.erase(number(match[1]));
      blocks[number(match[3])] = number(match[2]);
    } else if (std::regex_search(line, match, munmap_call)) {
      blocks.erase(number(match[1]));
    } else if (std::regex_search(line, match, stderr_write)) {
      unsigned long long text = number(match[1]);
      for (const auto& [start, length] : blocks) {
        if (text >= start && text < start + length) continue;
        std::ostringstream block;
        block << std::hex << "0x" << start << std::dec << "+" << length;
        seen.live.push_back(block.str());
      }
      seen.line_written = true;
      break;
    }
  }
  return seen;
}

using FaultInjection = FaultInjectionOf<std::string>;

TEST_P(FaultInjection, ReleasesWhatItMappedBeforeWritingTheFailureLine) {
  if (sanitized()) GTEST_SKIP() << "under the sanitizers blocks come from their malloc, not from mmap";
  std::string trace = dir() / "trace";
  // No architecture has every one of these calls (ppc64el has no mmap2,
  // aarch64 no readlink): strace passes over a name marked ? it does not know.
  const std::vector<std::string> traced = {
      "-o", trace, "-e", "trace=?readlink,?readlinkat,?mmap,?mmap2,mremap,munmap,write", "-e", "raw=write"};
  // A path long enough for the kernel's argument limit to tell the hand-off
  // from the launcher's own start (below), and past 512 bytes, so that the
  // path buffer is mapped and grown, and the failure line is on a block too.
  std::string deep = directory_for_path_length(dir() / "long", tool(), 1500);
  install_launcher(deep);

  struct Case {
    const char* what;
    std::string sibling_kind;  // "none", "directory" or "program"
    int error;
  };
  for (const Case& c : {Case{"no mendrel", "none", ENOENT}, Case{"mendrel a directory", "directory", EACCES},
                        Case{"the argument list too long for execve", "program", E2BIG}}) {
    SCOPED_TRACE(c.what);
    std::string sibling = deep + "/mendrel";
    std::filesystem::remove_all(sibling);
    if (c.sibling_kind == "directory") harness::make_directories(sibling);
    if (c.sibling_kind == "program") install_standin(deep);

    // Started as ./TOOL from its own directory, so that the hand-off vector,
    // which names the whole path, is over a kilobyte longer than the
    // launcher's own arguments, and longer than strace's additions to them.
    auto launch_with = [&](const std::vector<std::string>& arguments) {
      harness::Launch launch = under_strace("./" + tool(), arguments, traced);
      launch.cwd = deep;
      launch.env = {};
      launch.stack_limit = argument_test_stack_limit;
      return run(launch);
    };
    std::vector<std::string> arguments = {"x"};
    if (c.error == E2BIG) {
      // An argument list strace can be started with, within a kilobyte of
      // the largest: the launcher starts with it too, and its hand-off, over
      // two kilobytes longer (the long path twice, less strace's options),
      // is then too long. Closer bisection would only cost rounds.
      ASSERT_EQ(launch_with(arguments_with_filler(too_big_filler)).exec_error, E2BIG)
          << "the fixed arguments leave too much room";
      arguments = arguments_with_filler(largest_filler_that_starts(
          [&](size_t filler) { return launch_with(arguments_with_filler(filler)).exec_error == -1; }, 1024));
    }

    harness::Finished finished = launch_with(arguments);

    ASSERT_EQ(finished.exit_status(), 127) << finished.err;
    EXPECT_EQ(finished.err, exec_failure_line(sibling, c.error));
    MappingsAtTheLine seen = mappings_at_the_line(trace);
    EXPECT_TRUE(seen.line_written) << harness::read_file(trace);
    EXPECT_GE(seen.mapped, 3u) << "the path buffer, its growth and the pointer array: " << harness::read_file(trace);
    EXPECT_EQ(seen.live, std::vector<std::string>{}) << harness::read_file(trace);
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, FaultInjection, testing::ValuesIn(harness::tool_names()), tool_test_name);

}  // namespace
