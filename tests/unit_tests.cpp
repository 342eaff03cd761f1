// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

// The launcher's pure logic: directory derivation, sibling paths, text made
// readable, error texts, the hand-off vector, and the owned byte string.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "allocation.h"
#include "bytes.h"
#include "handoff.h"
#include "target.h"
#include "text.h"

using launcher::Bytes;
using launcher::ByteView;

namespace {

ByteView view_of(const std::string& text) { return ByteView{text.data(), text.size()}; }
std::string string_of(const Bytes& bytes) {
  return std::string(bytes.data() == nullptr ? "" : bytes.data(), bytes.size());
}

// The bytes alone in a heap block of their exact size, so that the sanitize
// preset reports a read one byte before or past them; string literals and
// std::string have neighbours (a terminator, other data) that hide one.
class ExactBlock {
 public:
  explicit ExactBlock(const std::string& text) : bytes_(new char[text.size()]), size_(text.size()) {
    if (size_ > 0) std::memcpy(bytes_.get(), text.data(), size_);
  }
  ByteView view() const { return ByteView{bytes_.get(), size_}; }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_;
};

// --- executable directory -------------------------------------------------

struct DirectoryCase {
  std::string path;
  bool found;
  std::string directory;
};

// Shows the path, with bytes outside printable ASCII as \xHH.
void PrintTo(const DirectoryCase& c, std::ostream* os) {
  *os << '"';
  for (char raw : c.path) {
    auto byte = static_cast<unsigned char>(raw);
    if (byte >= 0x20 && byte < 0x7F) {
      *os << raw;
    } else {
      static const char digits[] = "0123456789ABCDEF";
      *os << "\\x" << digits[byte >> 4] << digits[byte & 0xF];
    }
  }
  *os << '"';
}

class ExecutableDirectory : public testing::TestWithParam<DirectoryCase> {};

TEST_P(ExecutableDirectory, FollowsTheLexicalRules) {
  const DirectoryCase& c = GetParam();
  ExactBlock path(c.path);
  launcher::DirectoryPart part = launcher::executable_directory(path.view());
  ASSERT_EQ(part.found, c.found) << c.path;
  if (c.found) {
    EXPECT_EQ(c.path.substr(0, part.length), c.directory) << c.path;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExecutableDirectory,
    testing::Values(
        // The documented examples.
        DirectoryCase{"/usr/lib/tools/mtally", true, "/usr/lib/tools"}, DirectoryCase{"/mtally", true, "/"},
        DirectoryCase{"/opt//x/./mtally", true, "/opt//x"}, DirectoryCase{"mtally", true, ""},
        DirectoryCase{"./mtally", true, "."}, DirectoryCase{"/", false, ""}, DirectoryCase{"//", false, ""},
        DirectoryCase{"", false, ""},
        // Separators and "." pieces around the last component.
        DirectoryCase{"//mtally", true, "/"}, DirectoryCase{"/a/b/", true, "/a"}, DirectoryCase{"/a/b/.", true, "/a"},
        DirectoryCase{"/a/./././b", true, "/a"}, DirectoryCase{"/./mtally", true, "/"}, DirectoryCase{"/.", false, ""},
        DirectoryCase{"/././/", false, ""}, DirectoryCase{"a/./b", true, "a"}, DirectoryCase{"./.", true, ""},
        DirectoryCase{".", true, ""}, DirectoryCase{"././x", true, "."}, DirectoryCase{"x//y", true, "x"},
        // ".." is an ordinary component; nothing is merged or resolved.
        DirectoryCase{"/a/../mtally", true, "/a/.."}, DirectoryCase{"/a/..", true, "/a"}, DirectoryCase{"..", true, ""},
        DirectoryCase{"../x", true, ".."},
        // Bytes that are not UTF-8 are only bytes.
        DirectoryCase{"/\xFF\xFE/m\x80", true, "/\xFF\xFE"},
        DirectoryCase{std::string("/a\0b/m", 6), true, std::string("/a\0b", 4)}));

// --- sibling path ------------------------------------------------------------

TEST(SiblingPath, JoinsTheBaseNameToTheDirectory) {
  struct Case {
    std::string executable;
    std::string sibling;
  } cases[] = {
      {"/usr/lib/tools/mtally", "/usr/lib/tools/mendrel"},
      {"/mtally", "/mendrel"},
      {"/opt//x/./mtally", "/opt//x/mendrel"},
      {"mtally", "mendrel"},
      {"./mtally", "./mendrel"},
      {"//mtally", "/mendrel"},
      {"/\xC3\x28/mtally", "/\xC3\x28/mendrel"},
  };
  for (const Case& c : cases) {
    Bytes path(view_of(c.executable));
    launcher::DirectoryPart part = launcher::executable_directory(path.view());
    ASSERT_TRUE(part.found) << c.executable;
    launcher::make_sibling_path(path, part.length);
    EXPECT_EQ(string_of(path), c.sibling) << c.executable;
  }
}

// --- lossy text --------------------------------------------------------------

struct LossyCase {
  const char* name;
  std::string input;
  std::string shown;
};

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LossyCase& c, std::ostream* os) { *os << c.name; }

class LossyText : public testing::TestWithParam<LossyCase> {};

TEST_P(LossyText, ReplacesMaximalSubparts) {
  const LossyCase& c = GetParam();
  ExactBlock input(c.input);
  EXPECT_EQ(string_of(launcher::lossy_text(input.view())), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Unicode, LossyText,
    testing::Values(
        LossyCase{"empty", "", ""}, LossyCase{"ascii", "/usr/bin/mendrel", "/usr/bin/mendrel"},
        LossyCase{"valid_multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xEF\xBF\xBF",
                  "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xEF\xBF\xBF"},
        LossyCase{"nul_is_valid", std::string("a\0b", 3), std::string("a\0b", 3)},
        // The Unicode Standard's own examples of substitution (chapter 3).
        LossyCase{"standard_mixed", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                  "a" + R + R + R + "b" + R + "c" + R + R + "d"},
        LossyCase{"standard_non_shortest", "\xC0\xAF\xE0\x80\xBF\xF0\x81\x82\x41", R + R + R + R + R + R + R + R + "A"},
        LossyCase{"standard_surrogates", "\xED\xA0\x80\xED\xBF\xBF\xED\xAF\x41", R + R + R + R + R + R + R + R + "A"},
        LossyCase{"standard_beyond_max", "\xF4\x91\x92\x93\xFF\x41\x80\xBF\x42", R + R + R + R + R + "A" + R + R + "B"},
        LossyCase{"standard_truncated", "\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41", R + R + R + R + "A"},
        // Cut-off sequences at the very end, and lone bytes.
        LossyCase{"cut_two", "ab\xC3", "ab" + R}, LossyCase{"cut_three", "\xE2\x82", R},
        LossyCase{"cut_four", "x\xF0\x9F\x98", "x" + R}, LossyCase{"lone_continuation", "\x80", R},
        LossyCase{"invalid_leads", "\xC0\xC1\xF5\xFF", R + R + R + R},
        LossyCase{"invalid_lead_then_nul", std::string("\xFF\0", 2), R + std::string(1, '\0')},
        LossyCase{"cut_at_the_last_byte", "\xF4\x8F\xBF", R},
        LossyCase{"latin1_path", "/caf\xE9/x", "/caf" + R + "/x"}),
    [](const testing::TestParamInfo<LossyCase>& param_info) { return std::string(param_info.param.name); });

// Every edge of the table of well-formed byte sequences (Unicode Standard,
// Table 3-7): the lowest and highest sequence of each row pass unchanged,
// and a byte just outside a row's range is replaced. Each ill-formed row is
// one byte past an edge of the well-formed row above it.
INSTANTIATE_TEST_SUITE_P(
    WellFormedTableEdges, LossyText,
    testing::Values(
        LossyCase{"ascii_highest", "\x7F", "\x7F"}, LossyCase{"ascii_past", "\x80", R},
        LossyCase{"c2_df_lowest", "\xC2\x80", "\xC2\x80"}, LossyCase{"c2_df_highest", "\xDF\xBF", "\xDF\xBF"},
        LossyCase{"c2_df_lead_below", "\xC1\xBF", R + R}, LossyCase{"c2_df_second_below", "\xC2\x7F", R + "\x7F"},
        LossyCase{"c2_df_second_above", "\xDF\xC0", R + R}, LossyCase{"e0_lowest", "\xE0\xA0\x80", "\xE0\xA0\x80"},
        LossyCase{"e0_highest", "\xE0\xBF\xBF", "\xE0\xBF\xBF"},
        LossyCase{"e0_second_below", "\xE0\x9F\xBF", R + R + R},
        LossyCase{"e0_second_above", "\xE0\xC0\x80", R + R + R},
        LossyCase{"e0_third_below", "\xE0\xA0\x7F", R + "\x7F"}, LossyCase{"e0_third_above", "\xE0\xBF\xC0", R + R},
        LossyCase{"e1_ec_lowest", "\xE1\x80\x80", "\xE1\x80\x80"},
        LossyCase{"e1_ec_highest", "\xEC\xBF\xBF", "\xEC\xBF\xBF"},
        LossyCase{"e1_ec_second_below", "\xE1\x7F\x80", R + "\x7F" + R},
        LossyCase{"e1_ec_second_above", "\xEC\xC0\x80", R + R + R},
        LossyCase{"ed_lowest", "\xED\x80\x80", "\xED\x80\x80"}, LossyCase{"ed_highest", "\xED\x9F\xBF", "\xED\x9F\xBF"},
        LossyCase{"ed_second_below", "\xED\x7F\x80", R + "\x7F" + R},
        LossyCase{"ed_second_above", "\xED\xA0\x80", R + R + R},
        LossyCase{"ee_ef_lowest", "\xEE\x80\x80", "\xEE\x80\x80"},
        LossyCase{"ee_ef_highest", "\xEF\xBF\xBF", "\xEF\xBF\xBF"},
        LossyCase{"ee_ef_second_below", "\xEE\x7F\x80", R + "\x7F" + R},
        LossyCase{"ee_ef_second_above", "\xEF\xC0\x80", R + R + R},
        LossyCase{"f0_lowest", "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
        LossyCase{"f0_highest", "\xF0\xBF\xBF\xBF", "\xF0\xBF\xBF\xBF"},
        LossyCase{"f0_second_below", "\xF0\x8F\xBF\xBF", R + R + R + R},
        LossyCase{"f0_second_above", "\xF0\xC0\x80\x80", R + R + R + R},
        LossyCase{"f0_fourth_below", "\xF0\x90\x80\x7F", R + "\x7F"},
        LossyCase{"f0_fourth_above", "\xF0\xBF\xBF\xC0", R + R},
        LossyCase{"f1_f3_lowest", "\xF1\x80\x80\x80", "\xF1\x80\x80\x80"},
        LossyCase{"f1_f3_highest", "\xF3\xBF\xBF\xBF", "\xF3\xBF\xBF\xBF"},
        LossyCase{"f1_f3_second_below", "\xF1\x7F\x80\x80", R + "\x7F" + R + R},
        LossyCase{"f1_f3_second_above", "\xF3\xC0\x80\x80", R + R + R + R},
        LossyCase{"f4_lowest", "\xF4\x80\x80\x80", "\xF4\x80\x80\x80"},
        LossyCase{"f4_highest", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        LossyCase{"f4_second_below", "\xF4\x7F\x80\x80", R + "\x7F" + R + R},
        LossyCase{"f4_second_above", "\xF4\x90\x80\x80", R + R + R + R},
        LossyCase{"f4_lead_above", "\xF5\x80\x80\x80", R + R + R + R}),
    [](const testing::TestParamInfo<LossyCase>& param_info) { return std::string(param_info.param.name); });

// --- error text --------------------------------------------------------------

TEST(OsErrorText, IsTheCLibraryDescriptionAndTheNumber) {
  for (int number : {ENOENT, EACCES, ENOEXEC, E2BIG, EPIPE, EBADF, 0, 4095, -1}) {
    std::string expected = std::string(std::strerror(number)) + " (os error " + std::to_string(number) + ")";
    EXPECT_EQ(string_of(launcher::os_error_text(number)), expected);
  }
}

TEST(DecimalText, WritesEveryRange) {
  auto text = [](auto value) {
    launcher::DecimalText digits(value);
    return std::string(digits.view().data, digits.view().size);
  };
  EXPECT_EQ(text(uint64_t{0}), "0");
  EXPECT_EQ(text(uint64_t{18446744073709551615u}), "18446744073709551615");
  EXPECT_EQ(text(int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
  EXPECT_EQ(text(int64_t{127}), "127");
}

// --- length arithmetic -------------------------------------------------------

TEST(CheckedArithmetic, GivesEveryResultThatFits) {
  EXPECT_EQ(launcher::checked_add(SIZE_MAX - 1, 1), SIZE_MAX);
  EXPECT_EQ(launcher::checked_add(0, SIZE_MAX), SIZE_MAX);
  EXPECT_EQ(launcher::checked_multiply(SIZE_MAX, 1), SIZE_MAX);
  EXPECT_EQ(launcher::checked_multiply(0, SIZE_MAX), 0u);
  EXPECT_EQ(launcher::checked_multiply(SIZE_MAX / 8, 8), SIZE_MAX - 7);
}

// A length that overflows ends the process at once, with its line and 101:
// nothing may go on with a wrapped length.
TEST(CheckedArithmeticDeathTest, OverflowEndsWithTheLineAndStatus101) {
  struct Case {
    const char* what;
    std::function<size_t()> overflow;
  } cases[] = {
      {"add, by one", [] { return launcher::checked_add(SIZE_MAX, 1); }},
      {"add, both halves", [] { return launcher::checked_add(SIZE_MAX / 2 + 1, SIZE_MAX / 2 + 1); }},
      {"multiply, by two", [] { return launcher::checked_multiply(SIZE_MAX / 2 + 1, 2); }},
      {"multiply, pointer slots",
       [] { return launcher::checked_multiply(SIZE_MAX / sizeof(char*) + 1, sizeof(char*)); }},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(c.overflow(), testing::ExitedWithCode(101), "^capacity overflow\n$") << c.what;
  }
}

// --- hand-off vector -----------------------------------------------------------

std::vector<std::string> strings_of(const launcher::HandoffVector& vector) {
  std::vector<std::string> out;
  for (char* const* at = vector.arguments(); *at != nullptr; ++at) out.emplace_back(*at);
  return out;
}

TEST(HandoffVector, HoldsTheTargetThenTheListThenNull) {
  std::vector<std::string> arguments = {"", "-n", std::string("\xFF\xFE", 2), "__multicall", "a b"};
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  for (size_t count : {size_t{0}, arguments.size()}) {
    launcher::MulticallList list{launcher::literal("__multicall"), launcher::literal("mtally"), argv.data(), count};
    Bytes target(launcher::literal("/opt/bin/mendrel"));
    auto vector = launcher::build_handoff_vector(target, list);
    ASSERT_TRUE(vector.ok());
    std::vector<std::string> expected = {"/opt/bin/mendrel", "__multicall", "mtally"};
    expected.insert(expected.end(), arguments.begin(), arguments.begin() + static_cast<std::ptrdiff_t>(count));
    EXPECT_EQ(strings_of(vector.value()), expected);
    EXPECT_STREQ(vector.value().path(), "/opt/bin/mendrel");
    EXPECT_EQ(target.size(), 16u) << "the terminator is not part of the path";
  }
}

TEST(HandoffVector, PointsAtTheArgumentsItWasGivenWithoutCopying) {
  std::vector<std::string> arguments = {"first", std::string(5000, 'x'), ""};
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  launcher::MulticallList list{launcher::literal("__multicall"), launcher::literal("mtally"), argv.data(), 3};
  Bytes target(launcher::literal("/opt/bin/mendrel"));
  auto vector = launcher::build_handoff_vector(target, list);
  ASSERT_TRUE(vector.ok());
  char* const* built = vector.value().arguments();
  EXPECT_EQ(built[0], target.data());
  EXPECT_EQ(built[1], list.marker.data);
  EXPECT_EQ(built[2], list.tool.data);
  for (size_t index = 0; index < arguments.size(); ++index) EXPECT_EQ(built[3 + index], argv[index]) << index;
  EXPECT_EQ(built[6], nullptr);
}

TEST(HandoffVector, StopsAtANullArgumentBeforeTheCount) {
  std::string only = "only";
  char* argv[] = {only.data(), nullptr, only.data()};
  launcher::MulticallList list{launcher::literal("__multicall"), launcher::literal("mtally"), argv, 3};
  Bytes target(launcher::literal("mendrel"));
  auto vector = launcher::build_handoff_vector(target, list);
  ASSERT_TRUE(vector.ok());
  EXPECT_EQ(strings_of(vector.value()), (std::vector<std::string>{"mendrel", "__multicall", "mtally", "only"}));
}

// A NUL at the first byte, inside, and at the last byte of the target path,
// the marker and the tool name: each is refused with its own line.
TEST(HandoffVector, RefusesStringsThatHoldNul) {
  const std::string path_failure = "Executable path contains NUL byte: ";
  const std::string argument_failure = "Argument contains NUL byte";
  struct Case {
    const char* what;
    std::string target;
    std::string marker;
    std::string tool;
    std::string failure;
  } cases[] = {
      {"path, first byte", std::string("\0/opt/bin/mendrel", 17), "__multicall", "mtally",
       path_failure + std::string("\0/opt/bin/mendrel", 17)},
      {"path, inside", std::string("/opt/b\0in/mendrel\xFF", 18), "__multicall", "mtally",
       path_failure + std::string("/opt/b\0in/mendrel", 17) + R},
      {"path, last byte", std::string("/opt/bin/mendrel\0", 17), "__multicall", "mtally",
       path_failure + std::string("/opt/bin/mendrel\0", 17)},
      {"marker, first byte", "mendrel", std::string("\0__multicall", 12), "mtally", argument_failure},
      {"marker, inside", "mendrel", std::string("__multi\0call", 12), "mtally", argument_failure},
      {"marker, last byte", "mendrel", std::string("__multicall\0", 12), "mtally", argument_failure},
      {"tool, first byte", "mendrel", "__multicall", std::string("\0mtally", 7), argument_failure},
      {"tool, inside", "mendrel", "__multicall", std::string("mt\0ally", 7), argument_failure},
      {"tool, last byte", "mendrel", "__multicall", std::string("mtally\0", 7), argument_failure},
  };
  for (const Case& c : cases) {
    ExactBlock marker(c.marker);
    ExactBlock tool(c.tool);
    launcher::MulticallList list{marker.view(), tool.view(), nullptr, 0};
    Bytes target(view_of(c.target));
    auto vector = launcher::build_handoff_vector(target, list);
    if (vector.ok()) {
      ADD_FAILURE() << c.what << ": accepted";
      continue;
    }
    EXPECT_EQ(string_of(vector.message()), c.failure) << c.what;
  }
}

TEST(HandoffVector, SelfMoveAssignmentKeepsItsBlock) {
  launcher::MulticallList list{launcher::literal("__multicall"), launcher::literal("mtally"), nullptr, 0};
  Bytes target(launcher::literal("/opt/bin/mendrel"));
  auto vector = launcher::build_handoff_vector(target, list);
  ASSERT_TRUE(vector.ok());
  launcher::HandoffVector& same = vector.value();
  vector.value() = launcher::take(same);
  ASSERT_NE(vector.value().arguments(), nullptr);
  EXPECT_EQ(strings_of(vector.value()), (std::vector<std::string>{"/opt/bin/mendrel", "__multicall", "mtally"}));
}

TEST(Bytes, GivesACStringWithoutChangingItsSize) {
  for (size_t length : {size_t{0}, size_t{255}, size_t{256}, size_t{1000}}) {
    Bytes bytes(view_of(std::string(length, 'p')));
    const char* text = bytes.c_string();
    EXPECT_EQ(std::strlen(text), length);
    EXPECT_EQ(bytes.size(), length);
  }
}

// `size` bytes, each different from its neighbours, so that a lost or
// shifted one shows.
std::string distinct_bytes(size_t size, char first) {
  std::string bytes;
  for (size_t index = 0; index < size; ++index) bytes += static_cast<char>(first + static_cast<char>(index % 26));
  return bytes;
}

// A string with a band of known bytes right after it. A write past the
// inline buffer, the string's last member, lands there; the sanitizers see
// no boundary inside one object, so the band is what shows it.
struct GuardedBytes {
  explicit GuardedBytes(Bytes&& taken) : bytes(launcher::take(taken)) { std::memset(after, band, sizeof after); }
  bool band_intact() const {
    for (unsigned char byte : after)
      if (byte != band) return false;
    return true;
  }

  static constexpr unsigned char band = 0xA5;
  Bytes bytes;
  unsigned char after[4096];
};

// The sizes where the storage changes: nothing, one byte, the inline buffer
// full, just past it, and far past it.
constexpr size_t storage_sizes[] = {0, 1, 2, 255, 256, 257, 5000};

TEST(Bytes, MovesKeepEveryByteAtEverySize) {
  for (size_t size : storage_sizes) {
    std::string expected = distinct_bytes(size, 'a');

    GuardedBytes source(Bytes{view_of(expected)});
    GuardedBytes constructed(launcher::take(source.bytes));
    EXPECT_EQ(string_of(constructed.bytes), expected) << "move-constructed, size " << size;
    EXPECT_TRUE(source.bytes.empty()) << size;

    GuardedBytes assigned(Bytes{launcher::literal("held before")});
    assigned.bytes = launcher::take(constructed.bytes);
    EXPECT_EQ(string_of(assigned.bytes), expected) << "move-assigned, size " << size;
    EXPECT_TRUE(constructed.bytes.empty()) << size;

    // Both emptied strings are as good as new, whatever they held: filled
    // past the inline buffer, they keep every byte and write nothing past
    // themselves.
    std::string refill = distinct_bytes(1000, 'A');
    for (GuardedBytes* emptied : {&source, &constructed}) {
      emptied->bytes.append(view_of(refill));
      EXPECT_EQ(string_of(emptied->bytes), refill) << "moved from at size " << size;
      EXPECT_TRUE(emptied->band_intact()) << "moved from at size " << size << " wrote past itself";
    }
  }
}

// Growing out of the inline buffer, by append and by reserve, from each size
// where the storage changes short of it.
TEST(Bytes, GrowsOutOfTheInlineBufferKeepingEveryByte) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{2}, size_t{255}, size_t{256}}) {
    std::string first = distinct_bytes(size, 'a');
    std::string more = distinct_bytes(1000, 'A');

    Bytes appended(view_of(first));
    appended.append(view_of(more));
    EXPECT_EQ(string_of(appended), first + more) << "appended to size " << size;

    Bytes reserved(view_of(first));
    reserved.reserve(1000);
    EXPECT_EQ(string_of(reserved), first) << "reserved at size " << size;
    reserved.append(view_of(more));
    EXPECT_EQ(string_of(reserved), first + more) << "reserved at size " << size;
  }
}

#ifndef LAUNCHER_USE_MALLOC
// Whether the page that holds `address` is still mapped: msync fails with
// ENOMEM on one that is not.
bool page_mapped(const void* address) {
  auto page_size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t offset = reinterpret_cast<uintptr_t>(address) & (page_size - 1);
  char* page = static_cast<char*>(const_cast<void*>(address)) - offset;
  return msync(page, page_size, MS_ASYNC) == 0 || errno != ENOMEM;
}
#endif

// The block the vector held goes: unmapped at once where blocks come from
// mmap, and under the sanitizers LeakSanitizer finds it if it stays.
TEST(HandoffVector, MoveAssignedOverAHeldBlockReleasesIt) {
#if defined(LAUNCHER_EMULATOR) && !defined(LAUNCHER_USE_MALLOC)
  // qemu-user keeps a 32-bit guest's address space reserved in the host, so
  // an unmapped page still answers msync there.
  GTEST_SKIP() << "qemu-user keeps a page the program unmapped reserved, so msync cannot tell it is gone";
#endif
  launcher::MulticallList list{launcher::literal("__multicall"), launcher::literal("mtally"), nullptr, 0};
  Bytes old_target(launcher::literal("/old/mendrel"));
  Bytes new_target(launcher::literal("/new/mendrel"));
  auto held = launcher::build_handoff_vector(old_target, list);
  auto taken = launcher::build_handoff_vector(new_target, list);
  ASSERT_TRUE(held.ok() && taken.ok());
  char* const* old_block = held.value().arguments();

  held.value() = launcher::take(taken.value());

#ifndef LAUNCHER_USE_MALLOC
  EXPECT_FALSE(page_mapped(old_block)) << "the old block is still mapped";
#else
  (void)old_block;
#endif
  EXPECT_EQ(strings_of(held.value()), (std::vector<std::string>{"/new/mendrel", "__multicall", "mtally"}));
}

// A string that held a larger block and is move-assigned a shorter one has
// the room of what it took, no more: filled up to and past its old size, it
// keeps every byte and writes nothing past its storage (the band for the
// inline buffer, the sanitizers for a block), and the old block is released
// (LeakSanitizer).
TEST(Bytes, MoveAssignedOverALargerBlockTakesTheNewRoom) {
  const size_t old_size = 2000;  // within the band, should the inline buffer overflow
  for (size_t size : {size_t{10}, size_t{300}}) {
    std::string taken = distinct_bytes(size, 'a');
    // Grown in place: a moved-in block would come with the room of its own.
    GuardedBytes bytes(Bytes{});
    bytes.bytes.append(view_of(distinct_bytes(old_size, 'A')));
    Bytes shorter(view_of(taken));
    bytes.bytes = launcher::take(shorter);
    EXPECT_EQ(string_of(bytes.bytes), taken) << size;

    std::string expected = taken;
    for (size_t piece = 0; expected.size() <= old_size + 100; ++piece) {
      std::string more = distinct_bytes(37, static_cast<char>('a' + piece % 26));
      bytes.bytes.append(view_of(more));
      expected += more;
    }
    EXPECT_EQ(string_of(bytes.bytes), expected) << "took " << size << " bytes";
    EXPECT_TRUE(bytes.band_intact()) << "took " << size << " bytes, then wrote past itself";
  }
}

TEST(Bytes, SelfMoveAssignmentKeepsTheValue) {
  for (size_t size : storage_sizes) {
    std::string expected = distinct_bytes(size, 'a');
    Bytes bytes(view_of(expected));
    Bytes& same = bytes;
    bytes = launcher::take(same);
    EXPECT_EQ(string_of(bytes), expected) << size;
  }
}

TEST(Bytes, GrowsWithoutLosingBytes) {
  Bytes bytes;
  std::string expected;
  for (int round = 0; round < 300; ++round) {
    std::string piece(static_cast<size_t>(round % 7), static_cast<char>('a' + round % 26));
    bytes.append(view_of(piece));
    bytes.append('\0');
    expected += piece + '\0';
  }
  EXPECT_EQ(string_of(bytes), expected);
}

}  // namespace
