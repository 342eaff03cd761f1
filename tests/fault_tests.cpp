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
#include <regex>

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
  bool stdin_closed;
  Ending ending;
  // What standard error must hold, given the sibling's path.
  std::function<std::string(const std::string& sibling)> expected_err;
};

std::string nothing(const std::string&) { return ""; }

std::vector<Fault> faults() {
  const std::vector<std::string> poll_calls = {"poll", "ppoll"};
  const std::vector<std::string> readlink_calls = {"readlink", "readlinkat"};
  const std::vector<std::string> write_calls = {"write"};
  const std::vector<std::string> mmap_calls = {"mmap", "mmap2"};
  const std::vector<std::string> execve_calls = {"execve"};
  auto report = [](const std::string& text) {
    return [text](const std::string&) { return "failed printing to stderr: " + text + "\n"; };
  };
  auto exec_failure = [](int error) { return [error](const std::string& sibling) { return exec_failure_line(sibling, error); }; };
  auto readlink_failure = [](int error) {
    return [error](const std::string&) { return "current_exe failed: " + os_error_text(error) + "\n"; };
  };
  return {
      {"poll interrupted, then retried", poll_calls, "error=EINTR", Which::first, true, true, Ending::hands_off, nothing},
      {"poll out of memory: fcntl finds the closed descriptor", poll_calls, "error=ENOMEM", Which::first, true, true,
       Ending::hands_off, nothing},
      {"poll busy: fcntl finds the closed descriptor", poll_calls, "error=EAGAIN", Which::first, true, true,
       Ending::hands_off, nothing},
      {"poll failing otherwise: silent abort", poll_calls, "error=EPERM", Which::first, true, false, Ending::aborts,
       nothing},
      {"SIGPIPE cannot be ignored", {"rt_sigaction", "sigaction"}, "error=EINVAL", Which::last, true, false,
       Ending::aborts, [](const std::string&) { return "failed to ignore SIGPIPE: " + os_error_text(EINVAL) + "\n"; }},
      {"readlink EACCES", readlink_calls, "error=EACCES", Which::last, true, false, Ending::status_127,
       readlink_failure(EACCES)},
      {"readlink EIO", readlink_calls, "error=EIO", Which::last, true, false, Ending::status_127,
       readlink_failure(EIO)},
      {"execve ETXTBSY", execve_calls, "error=ETXTBSY", Which::last, true, false, Ending::status_127,
       exec_failure(ETXTBSY)},
      {"execve ELOOP", execve_calls, "error=ELOOP", Which::last, true, false, Ending::status_127,
       exec_failure(ELOOP)},
      {"execve EPERM", execve_calls, "error=EPERM", Which::last, true, false, Ending::status_127,
       exec_failure(EPERM)},
      {"write interrupted, then retried", write_calls, "error=EINTR", Which::first, false, false, Ending::status_127,
       exec_failure(ENOENT)},
      {"write takes part of the line: the rest follows", write_calls, "retval=5", Which::first, false, false,
       Ending::status_127, [](const std::string& sibling) { return exec_failure_line(sibling, ENOENT).substr(5); }},
      {"write writes nothing", write_calls, "retval=0", Which::first, false, false, Ending::status_101,
       report("failed to write whole buffer")},
      {"write EIO", write_calls, "error=EIO", Which::first, false, false, Ending::status_101, report(os_error_text(EIO))},
      {"write EAGAIN", write_calls, "error=EAGAIN", Which::first, false, false, Ending::status_101,
       report(os_error_text(EAGAIN))},
      {"write ENOSPC", write_calls, "error=ENOSPC", Which::first, false, false, Ending::status_101,
       report(os_error_text(ENOSPC))},
      {"write EIO, and the report's own write too", write_calls, "error=EIO", Which::every, false, false,
       Ending::status_101, nothing},
      // One argument: target, marker, tool, the argument, null.
      {"mmap ENOMEM: the pointer array cannot be had", mmap_calls, "error=ENOMEM", Which::last, true, false,
       Ending::aborts,
       [](const std::string&) { return "memory allocation of " + std::to_string(5 * sizeof(char*)) + " bytes failed\n"; }},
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

class FaultInjection : public LauncherTest {
 protected:
  harness::Launch under_strace(const std::string& launcher, const std::vector<std::string>& strace_options,
                               bool stdin_closed) const {
    harness::Launch launch = launch_of(launcher, {"x"});
    std::vector<std::string> argv = {strace_, "-f", "-qq"};
    argv.insert(argv.end(), strace_options.begin(), strace_options.end());
    argv.push_back(launcher);
    argv.push_back("x");
    launch.program = strace_;
    launch.argv = argv;
    launch.foreign = false;
    if (stdin_closed) launch.prepare = [] { close(STDIN_FILENO); };
    return launch;
  }

  void SetUp() override {
    LauncherTest::SetUp();
#ifdef LAUNCHER_SANITIZED
    GTEST_SKIP() << "the sanitizer runtime makes system calls of its own that the rows would hit";
#endif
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

TEST_P(FaultInjection, EveryFailurePathKeepsTheContract) {
  for (const Fault& fault : faults()) {
    SCOPED_TRACE(fault.row);
    std::filesystem::remove_all(bin());
    harness::make_directories(bin());
    std::filesystem::remove(record_path());
    std::string launcher = install_launcher(bin());
    std::string sibling = bin() + "/mendrel";
    if (fault.sibling_present) install_standin(bin());

    // Find the launcher's own call to fail in a plain trace of this launch.
    std::string trace = dir() / "trace";
    harness::Finished traced = run(under_strace(launcher, {"-o", trace}, fault.stdin_closed));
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
    std::filesystem::remove(record_path());

    std::string injected_trace = dir() / "injected";
    harness::Finished finished = run(
        under_strace(launcher, {"-o", injected_trace, "-e", "inject=" + name + ":" + fault.injection + when},
                     fault.stdin_closed));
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
        if (fault.stdin_closed) {
          EXPECT_TRUE(is_dev_null_rdwr(seen.descriptors[0])) << seen.descriptors[0];
        }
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
}

INSTANTIATE_TEST_SUITE_P(Tools, FaultInjection, testing::ValuesIn(harness::tool_names()), tool_test_name);

}  // namespace
