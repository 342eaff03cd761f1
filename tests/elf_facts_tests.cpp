// What the built launchers are as files: static PIE (ET_DYN, no program
// interpreter), a GNU_RELRO segment and immediate binding, no symbol table.
// Read from the ELF headers directly, for any class and byte order, so that
// a launcher built for another machine is checked the same way.

#include <elf.h>

#include <cstdint>
#include <cstring>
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
      out.push_back(Segment{type, offset, file_size});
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

TEST_P(ElfFacts, LauncherIsAStrippedStaticPieWithFullRelro) {
#ifndef LAUNCHER_STATIC
  GTEST_SKIP() << "this build links the launchers dynamically";
#endif
  ElfFile elf(harness::read_file(harness::launcher_path(GetParam())));
  ASSERT_TRUE(elf.valid());

  EXPECT_EQ(elf.type(), ET_DYN) << "not position-independent";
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
  EXPECT_TRUE(bind_now) << "no immediate binding";

#ifdef LAUNCHER_STRIPPED
  for (const std::string& name : elf.section_names()) {
    EXPECT_NE(name, ".symtab");
    EXPECT_NE(name.rfind(".debug", 0), 0u) << name;
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Tools, ElfFacts, testing::ValuesIn(harness::tool_names()), tool_test_name);

}  // namespace
