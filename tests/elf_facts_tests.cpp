// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

// What the built launchers are as files: static PIE (ET_DYN, no program
// interpreter), a GNU_RELRO segment and immediate binding, a GNU build-id,
// and no symbol table unless the build asked for debug information.
// Read from the ELF headers directly, for any class and byte order, so that
// a launcher built for another machine is checked the same way.

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

#include "launcher_fixture.h"

namespace {

class ElfFile {
 public:
  explicit ElfFile(std::string bytes) : bytes_(std::move(bytes)) {}

  bool valid() const { return bytes_.size() >= EI_NIDENT && std::memcmp(bytes_.data(), ELFMAG, SELFMAG) == 0; }
  bool wide() const { return bytes_[EI_CLASS] == ELFCLASS64; }

  // A field of `size` bytes at file offset `at`, in the file's byte order.
  uint64_t read(uint64_t at, uint64_t size) const {
    if (at + size > bytes_.size()) throw std::runtime_error("ELF field out of the file");
    uint64_t value = 0;
    bool big = bytes_[EI_DATA] == ELFDATA2MSB;
    for (uint64_t i = 0; i < size; ++i) {
      auto byte = static_cast<uint8_t>(bytes_[static_cast<size_t>(at + (big ? i : size - 1 - i))]);
      value = value << 8 | byte;
    }
    return value;
  }
  uint64_t word() const { return wide() ? 8 : 4; }

  uint16_t type() const { return static_cast<uint16_t>(read(16, 2)); }

  struct Segment {
    uint32_t type;
    uint64_t offset;
    uint64_t file_size;
    uint64_t align;
  };
  std::vector<Segment> segments() const {
    uint64_t table = read(wide() ? 32 : 28, word());
    uint64_t entry_size = read(wide() ? 54 : 42, 2);
    uint64_t count = read(wide() ? 56 : 44, 2);
    std::vector<Segment> out;
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t at = table + i * entry_size;
      auto type = static_cast<uint32_t>(read(at, 4));
      uint64_t offset = wide() ? read(at + 8, 8) : read(at + 4, 4);
      uint64_t file_size = wide() ? read(at + 32, 8) : read(at + 16, 4);
      uint64_t align = wide() ? read(at + 48, 8) : read(at + 28, 4);
      out.push_back(Segment{type, offset, file_size, align});
    }
    return out;
  }

  // Tags and values of the dynamic section.
  std::vector<std::pair<uint64_t, uint64_t>> dynamic_entries() const {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (const Segment& segment : segments()) {
      if (segment.type != PT_DYNAMIC) continue;
      for (uint64_t at = segment.offset; at + 2 * word() <= segment.offset + segment.file_size; at += 2 * word()) {
        uint64_t tag = read(at, word());
        if (tag == DT_NULL) break;
        out.emplace_back(tag, read(at + word(), word()));
      }
    }
    return out;
  }

  // The description of the GNU build-id note, empty when there is none.
  std::string build_id() const {
    for (const Segment& segment : segments()) {
      if (segment.type != PT_NOTE) continue;
      uint64_t align = segment.align < 4 ? 4 : segment.align;
      auto padded = [align](uint64_t size) { return (size + align - 1) / align * align; };
      uint64_t end = segment.offset + segment.file_size;
      for (uint64_t at = segment.offset; at + 12 <= end;) {
        uint64_t name_size = read(at, 4);
        uint64_t description_size = read(at + 4, 4);
        uint64_t type = read(at + 8, 4);
        uint64_t name_at = at + 12;
        uint64_t description_at = name_at + padded(name_size);
        if (description_at + description_size > end) break;
        if (type == NT_GNU_BUILD_ID && name_size == 4 &&
            bytes_.compare(static_cast<size_t>(name_at), 4, std::string("GNU\0", 4)) == 0)
          return bytes_.substr(static_cast<size_t>(description_at), static_cast<size_t>(description_size));
        at = description_at + padded(description_size);
      }
    }
    return "";
  }

  // Names of the sections.
  std::vector<std::string> section_names() const {
    uint64_t table = read(wide() ? 40 : 32, word());
    uint64_t entry_size = read(wide() ? 58 : 46, 2);
    uint64_t count = read(wide() ? 60 : 48, 2);
    uint64_t names_index = read(wide() ? 62 : 50, 2);
    if (table == 0 || names_index >= count) return {};
    auto section_offset = [&](uint64_t index) {
      uint64_t at = table + index * entry_size;
      return wide() ? read(at + 24, 8) : read(at + 16, 4);
    };
    uint64_t names = section_offset(names_index);
    std::vector<std::string> out;
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t name_at = names + read(table + i * entry_size, 4);
      if (name_at >= bytes_.size()) throw std::runtime_error("ELF section name out of the file");
      out.emplace_back(bytes_.c_str() + static_cast<size_t>(name_at));
    }
    return out;
  }

 private:
  std::string bytes_;
};

class ElfFacts : public testing::TestWithParam<std::string> {};

TEST_P(ElfFacts, LauncherIsAStaticPieWithFullRelroAndABuildId) {
#ifndef LAUNCHER_STATIC
  GTEST_SKIP() << "this build links the launchers dynamically";
#endif
  ElfFile elf(harness::read_file(harness::launcher_path(GetParam())));
  ASSERT_TRUE(elf.valid());

#ifdef LAUNCHER_NOT_PIE_REASON
  // Only where the configure step found no static PIE for the target.
  EXPECT_EQ(elf.type(), ET_EXEC) << LAUNCHER_NOT_PIE_REASON;
  std::cout << "plain static executable accepted: " LAUNCHER_NOT_PIE_REASON "\n";
#else
  EXPECT_EQ(elf.type(), ET_DYN) << "not position-independent";
#endif
  bool relro = false;
  for (const ElfFile::Segment& segment : elf.segments()) {
    EXPECT_NE(segment.type, static_cast<uint32_t>(PT_INTERP)) << "has a program interpreter";
    relro = relro || segment.type == PT_GNU_RELRO;
  }
  EXPECT_TRUE(relro) << "no GNU_RELRO segment";

  bool bind_now = false;
  for (auto [tag, value] : elf.dynamic_entries()) {
    if (tag == DT_FLAGS && (value & DF_BIND_NOW)) bind_now = true;
    if (tag == DT_FLAGS_1 && (value & DF_1_NOW)) bind_now = true;
    if (tag == DT_BIND_NOW) bind_now = true;
    EXPECT_NE(tag, static_cast<uint64_t>(DT_NEEDED)) << "needs a shared library";
  }
#ifndef LAUNCHER_NOT_PIE_REASON
  // A plain static executable has no dynamic section to carry the flag.
  EXPECT_TRUE(bind_now) << "no immediate binding";
#endif

  // Packaging tools file the split-off debug information under this id.
  EXPECT_EQ(elf.build_id().size(), 20u) << "no SHA-1 GNU build-id note";
}

TEST_P(ElfFacts, LauncherIsStrippedExactlyWhenNoDebugInformationWasAskedFor) {
  ElfFile elf(harness::read_file(harness::launcher_path(GetParam())));
  ASSERT_TRUE(elf.valid());
  bool symbols = false;
  bool debug_info = false;
  std::string debug_sections;
  for (const std::string& name : elf.section_names()) {
    symbols = symbols || name == ".symtab";
    debug_info = debug_info || name == ".debug_info";
    if (name.rfind(".debug", 0) == 0) debug_sections += " " + name;
  }
#ifdef LAUNCHER_STRIPPED
  EXPECT_FALSE(symbols) << "a symbol table in a build that asked for no debug information";
  EXPECT_EQ(debug_sections, "") << "debug sections in a build that asked for none";
#else
  EXPECT_TRUE(symbols) << "stripped although the flags ask for debug information";
  EXPECT_TRUE(debug_info) << "no .debug_info although the flags ask for debug information";
#endif
}

INSTANTIATE_TEST_SUITE_P(Tools, ElfFacts, testing::ValuesIn(harness::tool_names()), tool_test_name);

}  // namespace
