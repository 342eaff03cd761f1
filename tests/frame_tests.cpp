// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

// The process frame as seen from outside: standard descriptors repaired,
// SIGPIPE ignored, the signal mask kept, and the abnormal ends.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <set>

#include "launcher_fixture.h"

namespace {

using Frame = LauncherTest;

TEST_P(Frame, ReopensAClosedStandardInputOnDevNull) {
  std::string launcher = install_launcher(bin());
  install_standin(bin());
  harness::Launch launch = launch_of(launcher, {});
  launch.prepare = [] { close(STDIN_FILENO); };

  harness::Finished finished = run(launch);

  EXPECT_EQ(finished.exit_status(), 0) << finished.err;
  harness::Record seen = record();
  EXPECT_TRUE(is_dev_null_rdwr(seen.descriptors[0])) << seen.descriptors[0];
  EXPECT_EQ(seen.descriptors[1].rfind("open wronly", 0), 0u) << seen.descriptors[1];
  EXPECT_EQ(seen.descriptors[2].rfind("open wronly", 0), 0u) << seen.descriptors[2];
  EXPECT_EQ(seen.shared, std::set<std::string>{}) << "a lone replacement shares with nothing";
}

TEST_P(Frame, ReplacesOnlyAClosedStandardOutput) {
  std::string launcher = install_launcher(bin());
  install_standin(bin());
  std::string input = dir() / "input";
  std::string errors = dir() / "errors";
  harness::write_file(input, "in", 0644);
  harness::write_file(errors, "", 0644);
  harness::Launch launch = launch_of(launcher, {});
  launch.prepare = [input, errors] {
    int in = open(input.c_str(), O_RDONLY);
    int err = open(errors.c_str(), O_WRONLY);
    if (in == -1 || err == -1 || dup2(in, 0) == -1 || dup2(err, 2) == -1) _exit(124);
    close(in);
    close(err);
    close(STDOUT_FILENO);
  };

  harness::Finished finished = run(launch);

  EXPECT_EQ(finished.exit_status(), 0) << finished.err;
  harness::Record seen = record();
  EXPECT_EQ(seen.descriptors[0], "open rdonly " + harness::identity_of_path(input));
  EXPECT_TRUE(is_dev_null_rdwr(seen.descriptors[1])) << seen.descriptors[1];
  EXPECT_EQ(seen.descriptors[2], "open wronly " + harness::identity_of_path(errors));
}

// The first closed descriptor is opened on /dev/null and the others are
// dups of it, so they share one open file description (and its flags and
// offset), as they would after a shell's redirections.
TEST_P(Frame, ReopensClosedDescriptorsAsOneSharedDescription) {
  struct Case {
    std::set<int> closed;
    std::set<std::string> shared;
  } cases[] = {
      {{0, 1, 2}, {"0=1", "0=2", "1=2"}},
      {{0, 2}, {"0=2"}},
      {{1, 2}, {"1=2"}},
  };
  std::string launcher = install_launcher(bin());
  install_standin(bin());
  for (const Case& c : cases) {
    harness::Launch launch = launch_of(launcher, {"x"});
    launch.prepare = [closed = c.closed] {
      for (int fd : closed) close(fd);
    };

    harness::Finished finished = run(launch);

    EXPECT_EQ(finished.exit_status(), 0);
    harness::Record seen = record();
    for (int fd : c.closed) EXPECT_TRUE(is_dev_null_rdwr(seen.descriptors[fd])) << fd << ": " << seen.descriptors[fd];
    EXPECT_EQ(seen.shared, c.shared) << "closed: " << c.closed.size() << " descriptors, first " << *c.closed.begin();
    EXPECT_EQ(seen.args, expected_vector(bin() + "/mendrel", {"x"}));
  }
}

// Puts `fd` at descriptor number `at`, inheritable or not.
void place_descriptor(int fd, int at, bool close_on_exec) {
  bool placed = fd == at ? fcntl(at, F_SETFD, close_on_exec ? FD_CLOEXEC : 0) == 0
                         : dup3(fd, at, close_on_exec ? O_CLOEXEC : 0) == at;
  if (!placed) _exit(124);
}

// The multicall program gets exactly the descriptors the launcher was given:
// a closed standard descriptor reopened and nothing else opened, the
// caller's inheritable descriptors (a pipe a tool reports progress on)
// passed through as they were, its close-on-exec ones gone as exec makes them.
TEST_P(Frame, HandsOverExactlyTheCallersDescriptors) {
  constexpr int none = -1;
  struct Case {
    const char* what;
    std::set<int> closed;
    int progress_pipe;  // where the caller's inheritable pipe is
    int close_on_exec;  // where the caller's close-on-exec file is
  } cases[] = {
      {"all three open", {}, none, none},
      {"input closed", {0}, none, none},
      {"all three closed", {0, 1, 2}, none, none},
      {"an inheritable pipe", {}, 5, none},
      {"a close-on-exec file", {}, none, 3},
      {"output and error closed, a pipe at 3, a close-on-exec file at 4", {1, 2}, 3, 4},
  };
  std::string launcher = install_launcher(bin());
  install_standin(bin());
  std::string private_file = dir() / "private";
  harness::write_file(private_file, "", 0644);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int progress[2];
    ASSERT_EQ(pipe2(progress, O_CLOEXEC), 0);
    int kept_private = open(private_file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_NE(kept_private, -1);
    harness::Launch launch = launch_of(launcher, {});
    launch.prepare = [c, progress, kept_private] {
      if (c.progress_pipe != none) place_descriptor(progress[1], c.progress_pipe, false);
      if (c.close_on_exec != none) place_descriptor(kept_private, c.close_on_exec, true);
      for (int fd : c.closed) close(fd);
    };

    harness::Finished finished = run(launch);
    std::string progress_identity = harness::identity_of_descriptor(progress[1]);
    close(progress[0]);
    close(progress[1]);
    close(kept_private);

    ASSERT_EQ(finished.exit_status(), 0) << finished.err;
    harness::Record seen = record();
    ASSERT_EQ(seen.pid, finished.pid) << "the record is not this launch's own";
    ASSERT_FALSE(seen.unlisted) << "the stand-in could not list its descriptors: " << *seen.unlisted;
    std::set<int> expected_open = {0, 1, 2};
    if (c.progress_pipe != none) expected_open.insert(c.progress_pipe);
    std::set<int> seen_open;
    for (const auto& [fd, description] : seen.descriptors) seen_open.insert(fd);
    EXPECT_EQ(seen_open, expected_open);
    // The harness starts each child with /dev/null read-only as input and
    // pipes as output and error.
    std::string as_given[] = {"open rdonly " + harness::identity_of_path("/dev/null") + " null", "open wronly",
                              "open wronly"};
    for (int fd = 0; fd < 3; ++fd) {
      if (c.closed.count(fd)) {
        EXPECT_TRUE(is_dev_null_rdwr(seen.descriptors[fd])) << fd << ": " << seen.descriptors[fd];
      } else {
        EXPECT_EQ(seen.descriptors[fd].rfind(as_given[fd], 0), 0u) << fd << ": " << seen.descriptors[fd];
      }
    }
    if (c.progress_pipe != none) {
      EXPECT_EQ(seen.descriptors[c.progress_pipe], "open wronly " + progress_identity);
    }
  }
}

TEST_P(Frame, IgnoresSigpipeAndKeepsTheSignalMask) {
  std::string launcher = install_launcher(bin());
  install_standin(bin());
  harness::Launch launch = launch_of(launcher, {});
  launch.prepare = [] {
    if (signal(SIGPIPE, SIG_DFL) == SIG_ERR) _exit(124);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGTERM);
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
  };

  harness::Finished finished = run(launch);

  EXPECT_EQ(finished.exit_status(), 0) << finished.err;
  harness::Record seen = record();
  EXPECT_EQ(seen.sigpipe, "ignored");
  EXPECT_EQ(seen.blocked, (std::set<std::string>{"USR1", "TERM"}));
}

harness::Launch with_stdin_closed_and_file_limit(harness::Launch launch, rlim_t limit) {
  launch.prepare = [limit] {
    close(STDIN_FILENO);
    struct rlimit files = {limit, 1024};
    setrlimit(RLIMIT_NOFILE, &files);
  };
  return launch;
}

TEST_P(Frame, WherePollCannotRunFindsClosedDescriptorsWithFcntl) {
#ifdef LAUNCHER_SANITIZED
  GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
#endif
  install_standin(bin());
  // poll fails with EINVAL when it is asked for more descriptors than the
  // open-file limit allows.
  harness::Finished finished = run(with_stdin_closed_and_file_limit(launch_of(install_launcher(bin()), {}), 2));

  EXPECT_EQ(finished.exit_status(), 0) << finished.err;
  harness::Record seen = record();
  EXPECT_TRUE(is_dev_null_rdwr(seen.descriptors[0])) << seen.descriptors[0];
  EXPECT_EQ(seen.descriptors[2].rfind("open wronly", 0), 0u) << seen.descriptors[2];
}

TEST_P(Frame, AbortsSilentlyWhenDevNullCannotBeOpened) {
#ifdef LAUNCHER_SANITIZED
  GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
#endif
  if (harness::emulated()) GTEST_SKIP() << "qemu-user needs descriptors of its own to start";
  install_standin(bin());
  // No descriptor can be opened at all.
  harness::Finished finished = run(with_stdin_closed_and_file_limit(launch_of(install_launcher(bin()), {}), 0));

  EXPECT_TRUE(finished.signalled(SIGABRT)) << "wait status " << finished.wait_status;
  EXPECT_EQ(finished.err, "");
  EXPECT_FALSE(standin_ran());
}

// Failed launches (no `mendrel` beside the launcher) with standard error in
// each state it can be in.

TEST_P(Frame, FailureLineThatCannotBeWrittenEndsWithStatus101) {
  std::string launcher = install_launcher(bin());
  harness::Launch launch = launch_of(launcher, {});
  launch.prepare = [] {
    // Standard error a pipe whose reader is gone.
    int ends[2];
    if (pipe(ends) != 0) _exit(124);
    close(ends[0]);
    dup2(ends[1], STDERR_FILENO);
    close(ends[1]);
  };

  harness::Finished finished = run(launch);

  EXPECT_EQ(finished.exit_status(), 101);
  EXPECT_EQ(finished.out, "");
}

TEST_P(Frame, FailureLineLostToUnwritableStandardErrorKeepsStatus127) {
  std::string launcher = install_launcher(bin());
  std::string errors = dir() / "errors";
  harness::write_file(errors, "", 0644);

  harness::Launch read_only = launch_of(launcher, {});
  read_only.prepare = [errors] {
    int fd = open(errors.c_str(), O_RDONLY);
    if (fd == -1 || dup2(fd, STDERR_FILENO) == -1) _exit(124);
    close(fd);
  };
  harness::Finished finished = run(read_only);
  EXPECT_EQ(finished.exit_status(), 127);
  EXPECT_EQ(harness::read_file(errors), "");

  harness::Launch closed = launch_of(launcher, {});
  closed.prepare = [] { close(STDERR_FILENO); };
  finished = run(closed);
  EXPECT_EQ(finished.exit_status(), 127);
  EXPECT_EQ(finished.out, "");

  harness::Launch all_closed = launch_of(launcher, {});
  all_closed.prepare = [] {
    close(0);
    close(1);
    close(2);
  };
  EXPECT_EQ(run(all_closed).exit_status(), 127);
}

TEST_P(Frame, WithoutProcSaysSoInOneLine) {
#ifdef LAUNCHER_SANITIZED
  GTEST_SKIP() << "the sanitizer runtime itself needs /proc";
#endif
  if (harness::emulated()) GTEST_SKIP() << "qemu-user needs /proc to start and answers /proc/self/exe itself";
  std::string launcher = install_launcher(bin());
  install_standin(bin());
  constexpr int cannot_isolate = 125;
  harness::Launch launch = launch_of(launcher, {});
  launch.prepare = [] {
    // A private mount namespace with an empty file system over /proc.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
      _exit(cannot_isolate);
  };

  harness::Finished finished = run(launch);

  if (finished.exit_status() == cannot_isolate && finished.exec_error == -1 && finished.err.empty())
    GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(finished.exit_status(), 127);
  EXPECT_EQ(finished.err, "current_exe failed: no /proc/self/exe available. Is /proc mounted?\n");
  EXPECT_FALSE(standin_ran());
}

TEST_P(Frame, MemoryExhaustionAbortsAfterSayingHowMuchWasAsked) {
#ifdef LAUNCHER_SANITIZED
  GTEST_SKIP() << "the sanitizer runtime cannot start under a small data limit";
#endif
  if (harness::emulated()) GTEST_SKIP() << "qemu-user maps its own memory under the data limit";
  std::string launcher = install_launcher(bin());
  install_standin(bin());
  // The launcher allocates only its pointer array: one pointer per argument.
  // Enough one-byte arguments for 1.6 MB of pointers, whatever a pointer's
  // size on this target; 1 MiB of data is allowed, and enough stack for the
  // kernel to take the list at all.
  constexpr size_t pointer_bytes = 1600000;
  constexpr size_t argument_count = pointer_bytes / sizeof(char*);
  static_assert(argument_count * sizeof(char*) > (1 << 20) + (1 << 19), "the pointers must be well over the limit");
  std::vector<std::string> arguments(argument_count, "a");
  harness::Launch launch = launch_of(launcher, arguments);
  launch.prepare = [] {
    struct rlimit stack = {64 << 20, 64 << 20};
    struct rlimit data = {1 << 20, 1 << 20};
    if (setrlimit(RLIMIT_STACK, &stack) != 0 || setrlimit(RLIMIT_DATA, &data) != 0) _exit(124);
  };

  harness::Finished finished = run(launch);

  ASSERT_EQ(finished.exec_error, -1);
  EXPECT_TRUE(finished.signalled(SIGABRT)) << "wait status " << finished.wait_status;
  std::smatch size;
  ASSERT_TRUE(std::regex_match(finished.err, size, std::regex("memory allocation of ([0-9]+) bytes failed\n")))
      << finished.err;
  // The pointers and nothing else: no copy of the argument bytes.
  EXPECT_GE(std::stoul(size[1]), argument_count * sizeof(char*));
  EXPECT_LT(std::stoul(size[1]), argument_count * sizeof(char*) + 1024);
  EXPECT_FALSE(standin_ran());
}

INSTANTIATE_TEST_SUITE_P(Tools, Frame, testing::ValuesIn(harness::tool_names()), tool_test_name);

}  // namespace
