// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

// A launcher written the ordinary way in C++ with the standard library.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::filesystem::path target = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "mendrel";
  std::vector<std::string> arguments{target.string(), "__multicall", "mtally"};
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  execv(target.c_str(), pointers.data());
  std::cerr << "Failed to exec `" << target.string() << "`: " << std::strerror(errno) << "\n";
  return 127;
}
