// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

// The directory of an arbitrary executable path: always a leading part of
// the path, holding every component but the last, with nothing trailing
// that the rules strip; the sibling path is that directory joined with the
// base name.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bytes.h"
#include "target.h"

namespace {

// Offsets of the components, read independently: split at '/', drop empty
// pieces and "." pieces except a "." that leads a path without a root.
std::vector<size_t> component_starts(const std::string& path) {
  std::vector<size_t> starts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string piece = path.substr(start, end - start);
    bool leading = start == 0;  // only a path without a root has a piece at 0
    if (!piece.empty() && (piece != "." || leading)) starts.push_back(start);
    start = end + 1;
  }
  return starts;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path(reinterpret_cast<const char*>(data), size);
  launcher::DirectoryPart part = launcher::executable_directory(launcher::ByteView{path.data(), path.size()});
  std::vector<size_t> components = component_starts(path);

  check(part.found == !components.empty());
  if (!part.found) return 0;
  check(part.length <= path.size());
  std::string directory = path.substr(0, part.length);
  bool rooted = !path.empty() && path[0] == '/';

  // Every component but the last, and nothing of the last.
  check(component_starts(directory).size() == components.size() - 1);
  check(part.length <= components.back());
  // The root stays; otherwise no trailing separator and no trailing
  // skipped "." piece.
  if (rooted) check(!directory.empty() && directory[0] == '/');
  if (directory.size() > 1 || !rooted) {
    check(directory.empty() || directory.back() != '/');
    check(directory.size() < 2 || directory.compare(directory.size() - 2, 2, "/.") != 0);
  }

  launcher::Bytes sibling(launcher::ByteView{path.data(), path.size()});
  launcher::make_sibling_path(sibling, part.length);
  std::string joined(sibling.data(), sibling.size());
  std::string expected = directory.empty()         ? "mendrel"
                         : directory.back() == '/' ? directory + "mendrel"
                                                   : directory + "/mendrel";
  check(joined == expected);
  return 0;
}
