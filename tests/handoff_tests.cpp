// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

// The hand-off as seen from outside: what the multicall program receives,
// and the one line and status 127 when it cannot be started.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <iostream>

#include "launcher_fixture.h"

namespace {

using Handoff = LauncherTest;

TEST_P(Handoff, PassesTheSiblingPathMarkerToolAndArgumentsInTheSameProcess) {
  std::string launcher = install_launcher(bin());
  std::string standin = install_standin(bin());
  harness::make_directories(dir() / "work");
  harness::Launch launch = launch_of(launcher, {"-n", "5", "jobs"});
  launch.cwd = dir() / "work";

  harness::Finished finished = run(launch);

  EXPECT_EQ(finished.exit_status(), 0) << finished.err;
  EXPECT_EQ(finished.err, "");
  EXPECT_EQ(finished.out, "");
  harness::Record seen = record();
  EXPECT_EQ(seen.args, expected_vector(standin, {"-n", "5", "jobs"}));
  EXPECT_EQ(seen.pid, finished.pid);
  EXPECT_EQ(seen.cwd, dir() / "work");
  EXPECT_EQ(seen.probe, "probe value");
}

TEST_P(Handoff, WithoutArgumentsOrEvenArgv0PassesOnlyMarkerAndTool) {
  std::string launcher = install_launcher(bin());
  std::string standin = install_standin(bin());

  for (bool with_argv0 : {true, false}) {
    if (!with_argv0 && harness::emulated()) GTEST_SKIP() << "qemu-user cannot start a program with argc 0";
    harness::Launch launch = launch_of(launcher, {});
    if (!with_argv0) launch.argv.clear();
    harness::Finished finished = run(launch);
    EXPECT_EQ(finished.exit_status(), 0) << finished.err;
    EXPECT_EQ(record().args, expected_vector(standin, {})) << "with argv[0]: " << with_argv0;
  }
}

TEST_P(Handoff, PassesEveryArgumentByteForByte) {
  std::string launcher = install_launcher(bin());
  std::string standin = install_standin(bin());
  std::vector<std::string> arguments = {
      "",       "\xFF\xFE", "caf\xE9", "\xC3\xA9t\xC3\xA9", "-n", "--help", "-",     "--", "__multicall",
      "mtally", "mhelm",    "a b",     "line\nbreak\r",     "\t", "\\x41",  "$HOME", "*",  std::string(100000, 'y'),
      "",       "last"};

  harness::Finished finished = run(launcher, arguments);

  EXPECT_EQ(finished.exit_status(), 0) << finished.err;
  EXPECT_EQ(record().args, expected_vector(standin, arguments));
}

TEST_P(Handoff, KeepsItsBuiltInToolNameUnderAnyFileNameOrLink) {
  install_standin(bin());
  std::string renamed = install_launcher(bin(), "some-other-name");
  std::string other_tool_name = tool() == "mhelm" ? "mtally" : "mhelm";
  std::string link = bin() + "/" + other_tool_name;
  ASSERT_EQ(symlink(renamed.c_str(), link.c_str()), 0);

  for (const std::string& program : {renamed, link}) {
    harness::Launch launch = launch_of(program, {"x"});
    launch.argv[0] = other_tool_name;
    harness::Finished finished = run(launch);
    EXPECT_EQ(finished.exit_status(), 0) << finished.err;
    EXPECT_EQ(record().args, expected_vector(bin() + "/mendrel", {"x"})) << program;
  }
}

TEST_P(Handoff, ThroughALinkInAnotherDirectoryFindsTheSiblingOfTheRealFile) {
  std::string launcher = install_launcher(bin());
  std::string standin = install_standin(bin());
  std::string elsewhere = dir() / "elsewhere";
  harness::make_directories(elsewhere);
  // A program beside the link that must not be the one started.
  harness::write_file(elsewhere + "/mendrel", "#!/bin/sh\ntouch \"$0.ran\"\n", 0755);
  std::string link = elsewhere + "/" + tool();
  ASSERT_EQ(symlink(launcher.c_str(), link.c_str()), 0);

  harness::Launch launch = launch_of(link, {"through-link"});
  launch.argv[0] = "/nowhere/" + tool();
  harness::Finished finished = run(launch);

  EXPECT_EQ(finished.exit_status(), 0) << finished.err;
  EXPECT_EQ(record().args, expected_vector(standin, {"through-link"}));
  EXPECT_NE(access((elsewhere + "/mendrel.ran").c_str(), F_OK), 0);
}

TEST_P(Handoff, ReadsExecutablePathsOfAnyLength) {
  // Lengths of the launcher's whole path, around the sizes the link buffer takes.
  for (size_t length : {255u, 256u, 257u, 511u, 512u, 513u, 1024u, 3000u}) {
    std::string where = directory_for_path_length(dir() / "long", tool(), length);
    std::string launcher = install_launcher(where);
    std::string standin = install_standin(where);

    harness::Finished finished = run(launcher, {"long"});

    EXPECT_EQ(finished.exit_status(), 0) << "length " << length << ": " << finished.err;
    EXPECT_EQ(record().args, expected_vector(standin, {"long"})) << "length " << length;
    std::filesystem::remove_all(dir() / "long");
  }
}

TEST_P(Handoff, MissingSiblingFailsWithoutTryingTheWorkingDirectory) {
  std::string launcher = install_launcher(bin());
  // A `mendrel` in the working directory must never run.
  std::string work = dir() / "work";
  harness::make_directories(work);
  install_standin(work);
  harness::Launch launch = launch_of(launcher, {"x"});
  launch.cwd = work;

  harness::Finished finished = run(launch);

  EXPECT_EQ(finished.exit_status(), 127);
  EXPECT_EQ(finished.err, exec_failure_line(bin() + "/mendrel", ENOENT));
  EXPECT_EQ(finished.out, "");
  EXPECT_FALSE(standin_ran());
}

TEST_P(Handoff, UnusableSiblingIsReportedWithItsFullPath) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    int error;
  } cases[] = {
      {"dangling link", [](const std::string& path) { ASSERT_EQ(symlink("gone", path.c_str()), 0); }, ENOENT},
      {"directory", [](const std::string& path) { harness::make_directories(path); }, EACCES},
      {"no execute permission",
       [](const std::string& path) {
         harness::copy_executable(harness::standin_path(), path), chmod(path.c_str(), 0644);
       },
       EACCES},
      {"not a program", [](const std::string& path) { harness::write_file(path, "\x01\x02 not ELF\n", 0755); },
       ENOEXEC},
      {"empty file", [](const std::string& path) { harness::write_file(path, "", 0755); }, ENOEXEC},
  };
  std::string launcher = install_launcher(bin());
  std::string sibling = bin() + "/mendrel";
  for (const Case& c : cases) {
    std::filesystem::remove_all(sibling);
    c.make(sibling);
    harness::Finished finished = run(launcher, {"x"});
    EXPECT_EQ(finished.exit_status(), 127) << c.what;
    EXPECT_EQ(finished.err, exec_failure_line(sibling, c.error)) << c.what;
    EXPECT_EQ(finished.out, "") << c.what;
  }
}

TEST_P(Handoff, ArgumentListTooLargeForTheHandOffFailsWithE2BIG) {
  install_launcher(bin());
  install_standin(bin());
  // The hand-off vector is larger than the launcher's own, so the largest
  // argument list the launcher can be started with cannot be passed on.
  // Find that size by bisection on a filler argument.
  auto launch_with = [&](size_t filler) {
    // Started by a short relative path: under an emulator the start is
    // `qemu -0 m PROGRAM ...`, and the emulator's own path must not make it
    // larger than the hand-off, or the largest start would still hand off.
    harness::Launch launch = launch_of("./" + tool(), arguments_with_filler(filler));
    launch.cwd = bin();
    launch.argv[0] = "m";
    launch.env = {"MENDREL_RECORD=" + record_path()};
    launch.stack_limit = argument_test_stack_limit;
    return run(launch);
  };
  ASSERT_EQ(launch_with(too_big_filler).exec_error, E2BIG) << "the fixed arguments leave too much room";
  size_t fits = largest_filler_that_starts([&](size_t filler) { return launch_with(filler).exec_error == -1; });

  harness::Finished finished = launch_with(fits);

  EXPECT_EQ(finished.exec_error, -1);
  EXPECT_EQ(finished.exit_status(), 127);
  EXPECT_EQ(finished.err, exec_failure_line(bin() + "/mendrel", E2BIG));
}

TEST_P(Handoff, ExecutablePathTooLongForTheKernelToNameIsReported) {
#ifdef LAUNCHER_SANITIZED
  GTEST_SKIP() << "the sanitizer runtime complains on stderr when it cannot read its own path";
#endif
  // The kernel cannot name a file deeper than a page of path in
  // /proc/self/exe. Build such a tree one directory at a time, relative to
  // open descriptors, since no path to it is short enough to use.
  const std::string piece(200, 'd');
  std::vector<int> levels = {open(dir().path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  ASSERT_NE(levels.back(), -1);
  for (size_t depth = dir().path().size(); depth < 4400; depth += piece.size() + 1) {
    ASSERT_EQ(mkdirat(levels.back(), piece.c_str(), 0755), 0);
    levels.push_back(openat(levels.back(), piece.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_NE(levels.back(), -1);
  }
  std::string image = harness::read_file(harness::launcher_path(tool()));
  int file = openat(levels.back(), tool().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0755);
  ASSERT_NE(file, -1);
  ASSERT_EQ(write(file, image.data(), image.size()), static_cast<ssize_t>(image.size()));
  close(file);

  harness::Launch launch = launch_of("./" + tool(), {});
  int deepest = levels.back();
  launch.prepare = [deepest] {
    if (fchdir(deepest) != 0) _exit(124);
  };
  launch.cwd.clear();
  harness::Finished finished = run(launch);

  EXPECT_EQ(finished.exit_status(), 127);
  std::string kernel_answer = "current_exe failed: " + os_error_text(ENAMETOOLONG) + "\n";
  if (harness::emulated() && finished.err != kernel_answer) {
    // qemu-user answers the link itself: older releases pass the kernel's
    // error on, newer ones give an empty path, which has no directory.
    std::cout << "under qemu-user the link read gives an empty path, not the kernel's ENAMETOOLONG\n";
    EXPECT_EQ(finished.err, "Failed to determine current executable directory\n");
  } else {
    EXPECT_EQ(finished.err, kernel_answer);
  }
  EXPECT_FALSE(standin_ran());

  // Take the tree down the same way it was built.
  unlinkat(levels.back(), tool().c_str(), 0);
  for (size_t level = levels.size() - 1; level > 0; --level) {
    close(levels[level]);
    unlinkat(levels[level - 1], piece.c_str(), AT_REMOVEDIR);
  }
  close(levels[0]);
}

TEST_P(Handoff, ShowsPathBytesThatAreNotUtf8AsReplacementCharacters) {
  std::string odd = dir() / "bad\xFF\xFE dir\xC3";
  harness::make_directories(odd);
  std::string launcher = install_launcher(odd);

  harness::Finished finished = run(launcher);

  EXPECT_EQ(finished.exit_status(), 127);
  std::string shown = dir() / "bad\xEF\xBF\xBD\xEF\xBF\xBD dir\xEF\xBF\xBD/mendrel";
  EXPECT_EQ(finished.err, exec_failure_line(shown, ENOENT));
}

TEST_P(Handoff, WritesAFailureLineLongerThanAPageWhole) {
  // Each byte of these names shows as three bytes of U+FFFD, so a path the
  // kernel can still name makes a line of several pages, which the message
  // reaches only by growing its buffer more than once.
  const std::string piece(200, '\xFF');
  std::string deep = dir().path();
  std::string shown = dir().path();
  while (deep.size() + piece.size() + 1 + tool().size() < 3800) {
    deep += "/" + piece;
    shown += "/";
    for (size_t i = 0; i < piece.size(); ++i) shown += "\xEF\xBF\xBD";
  }
  harness::make_directories(deep);
  std::string launcher = install_launcher(deep);

  harness::Finished finished = run(launcher);

  EXPECT_EQ(finished.exit_status(), 127);
  std::string expected = exec_failure_line(shown + "/mendrel", ENOENT);
  ASSERT_GT(expected.size(), 8192u);
  EXPECT_EQ(finished.err.size(), expected.size());
  // Say where the bytes part rather than print two pages of U+FFFD.
  auto differ = std::mismatch(finished.err.begin(), finished.err.end(), expected.begin(), expected.end());
  EXPECT_TRUE(finished.err == expected) << "first difference at byte " << (differ.first - finished.err.begin());
}

TEST_P(Handoff, HandsTheRawPathBytesToTheProgram) {
  std::string odd = dir() / "bad\xFF\xFE dir";
  harness::make_directories(odd);
  std::string launcher = install_launcher(odd);
  std::string standin = install_standin(odd);

  harness::Finished finished = run(launcher, {"\xFF"});

  EXPECT_EQ(finished.exit_status(), 0) << finished.err;
  EXPECT_EQ(record().args, expected_vector(standin, {"\xFF"}));
}

INSTANTIATE_TEST_SUITE_P(Tools, Handoff, testing::ValuesIn(harness::tool_names()), tool_test_name);

}  // namespace
