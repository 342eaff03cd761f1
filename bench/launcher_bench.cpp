// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

// Measures what a launcher adds to starting the program it hands off to,
// and how that grows with the argument list.
//
//   launcher_bench --mendrel PATH [--rounds R] [--runs N] [--sizes CxB,...] [--check RATIO] NAME=PATH...
//
// Each candidate is copied into a directory of its own as `mtally`, beside a
// copy of the (trivial, static) `mendrel`. Every size in --sizes (default
// 2x1,128x1000,1024x1000: C arguments of B bytes each) is measured on its
// own: rounds interleave the candidates, in a rotating order, so that drifts
// of the machine hit every one alike. "direct" starts that `mendrel` itself.
// Per size and candidate it prints the median wall time from spawn to reaped
// exit, the added cost over "direct", the ratio of that to the syscall-only
// floor (the candidate named "floor"), the median page faults the launcher
// added, and, read under ptrace just before the launcher's own execve, the
// system calls it made, the page faults it took and its peak resident
// memory. A last table gives the ratio to the floor at every size. With
// --check, it then fails (status 1) when any candidate's added cost is more
// than RATIO times the floor's at any size: a guard made of ratios measured
// side by side, never of absolute times. The check pairs the candidates
// round by round: each round's ratio comes from the medians of that round's
// runs, all taken within a fraction of a second, and the check judges the
// median of those ratios. Another process's load then moves the launcher,
// the floor and "direct" alike, and a burst of it spoils a few rounds, not
// the verdict; a launcher that waits is slow in every round.

#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Candidate {
  std::string name;
  std::string source;
  std::string program;  // the copy that is started
  long size = 0;
};

// What one candidate did at one argument-list size.
struct Sample {
  std::vector<double> micros;
  std::vector<long> faults;
  // The median of each round's runs, in round order.
  std::vector<double> round_medians;
  // Read just before the launcher's execve of mendrel; -1 for "direct".
  long syscalls = -1;
  long own_faults = -1;
  long peak_kib = -1;
};

struct ArgumentSize {
  size_t count;
  size_t bytes;
};

std::string label_of(const ArgumentSize& size) {
  return std::to_string(size.count) + " x " + std::to_string(size.bytes) + " B";
}

[[noreturn]] void fail(const std::string& what) {
  (void)std::fprintf(stderr, "launcher_bench: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double median(const std::vector<long>& values) { return median(std::vector<double>(values.begin(), values.end())); }

std::vector<char*> argv_for(const std::string& program, std::vector<std::string>& arguments) {
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

// One start of the candidate: wall time until it is reaped, and its page
// faults (the launcher's and mendrel's, since they are one process).
void run_once(const Candidate& candidate, std::vector<std::string>& arguments, Sample& sample) {
  std::vector<char*> argv = argv_for(candidate.program, arguments);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, candidate.program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) fail("posix_spawn");
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) fail("wait4");
  auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    (void)std::fprintf(stderr, "launcher_bench: %s did not hand off (status %d)\n", candidate.name.c_str(), status);
    std::exit(2);
  }
  sample.micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  sample.faults.push_back(usage.ru_minflt + usage.ru_majflt);
}

// A field of /proc/PID/status in KiB, or -1.
long status_kib(pid_t pid, const std::string& field) {
  std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (file == nullptr) return -1;
  char line[256];
  long value = -1;
  while (std::fgets(line, sizeof line, file) != nullptr)
    if (std::strncmp(line, field.c_str(), field.size()) == 0 && line[field.size()] == ':')
      value = std::strtol(line + field.size() + 1, nullptr, 10);
  (void)std::fclose(file);  // read only: nothing to lose
  return value;
}

// Minor plus major page faults so far, from /proc/PID/stat, or -1.
long stat_faults(pid_t pid) {
  std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (file == nullptr) return -1;
  char line[1024];
  long faults = -1;
  if (std::fgets(line, sizeof line, file) != nullptr) {
    // Fields after the command name, which may hold spaces: state is 3,
    // minflt 10, majflt 12.
    const char* at = std::strrchr(line, ')');
    long field[13] = {};
    for (int index = 3; at != nullptr && index <= 12; ++index) {
      at = std::strchr(at + 1, ' ');
      if (at != nullptr) field[index] = std::strtol(at + 1, nullptr, 10);
    }
    if (at != nullptr) faults = field[10] + field[12];
  }
  (void)std::fclose(file);  // read only: nothing to lose
  return faults;
}

// Follows the process under ptrace from its first execve to the execve of
// mendrel: counts its system calls and, at the entry of that last execve,
// reads its page faults and peak resident memory.
void trace_launcher(const Candidate& candidate, std::vector<std::string>& arguments, Sample& sample) {
  std::vector<char*> argv = argv_for(candidate.program, arguments);
  pid_t pid = fork();
  if (pid == -1) fail("fork");
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    if (raise(SIGSTOP) != 0) _exit(126);
    execve(candidate.program.c_str(), argv.data(), environ);
    _exit(126);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // ptrace takes its integer arguments in a pointer.
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         reinterpret_cast<void*>(  // NOLINT(performance-no-int-to-ptr)
             PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));
  int execs = 0;
  long count = 0;
  int pass_signal = 0;
  for (;;) {
    ptrace(PTRACE_SYSCALL, pid, nullptr,
           reinterpret_cast<void*>(static_cast<long>(pass_signal)));  // NOLINT(performance-no-int-to-ptr)
    pass_signal = 0;
    if (waitpid(pid, &status, 0) == -1) fail("waitpid");
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    int stop = WSTOPSIG(status);
    if (stop == (SIGTRAP | 0x80)) {
      struct __ptrace_syscall_info info {};
      ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info),  // NOLINT(performance-no-int-to-ptr)
             &info);
      if (info.op != PTRACE_SYSCALL_INFO_ENTRY || execs != 1) continue;
      ++count;
      if (info.entry.nr == SYS_execve || info.entry.nr == SYS_execveat) {
        sample.own_faults = stat_faults(pid);
        sample.peak_kib = status_kib(pid, "VmHWM");
      }
    } else if (stop == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXEC) {
      if (++execs == 2) {
        sample.syscalls = count;
        kill(pid, SIGKILL);
      }
    } else if (stop != SIGTRAP) {
      pass_signal = stop;
    }
  }
  waitpid(pid, &status, 0);
}

// The added cost as a multiple of the floor's, or a negative number when
// there is no floor to compare with.
double ratio_of(double added, double floor_added) { return floor_added > 0 ? added / floor_added : -1; }

// The median over the rounds of the candidate's added cost as a multiple of
// the floor's in the same round, or -1 when no round had a floor that added
// anything to compare with. A round in which the candidate beat mendrel
// alone counts as it fell, below zero, so that noise weighs on both sides;
// a median below zero is taken as adding nothing.
double paired_ratio(const Sample& candidate, const Sample& floor, const Sample& direct) {
  std::vector<double> ratios;
  for (size_t round = 0; round < direct.round_medians.size(); ++round) {
    double floor_added = floor.round_medians[round] - direct.round_medians[round];
    if (floor_added > 0) ratios.push_back((candidate.round_medians[round] - direct.round_medians[round]) / floor_added);
  }
  if (ratios.empty()) return -1;
  double ratio = median(ratios);
  return ratio > 0 ? ratio : 0;
}

std::string ratio_text(double ratio) {
  if (ratio < 0) return "-";
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.2fx", ratio);  // cut short at worst
  return text;
}

// A positive ratio such as 1.5, or 0 for anything else.
double ratio_limit_of(const char* text) {
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !(value > 0) || value > 1000) return 0;
  return value;
}

// One row a candidate (but "direct"), one column an argument list:
// ratios[size][candidate - 1].
void print_ratio_table(const std::vector<ArgumentSize>& sizes, const std::vector<Candidate>& candidates,
                       const std::vector<std::vector<double>>& ratios) {
  std::printf("| launcher |");
  for (const ArgumentSize& size : sizes) std::printf(" %s |", label_of(size).c_str());
  std::printf("\n|---|");
  for (size_t k = 0; k < sizes.size(); ++k) std::printf("---:|");
  std::printf("\n");
  for (size_t i = 1; i < candidates.size(); ++i) {
    std::printf("| %s |", candidates[i].name.c_str());
    for (size_t k = 0; k < sizes.size(); ++k) std::printf(" %s |", ratio_text(ratios[k][i - 1]).c_str());
    std::printf("\n");
  }
}

std::vector<ArgumentSize> parse_sizes(const std::string& text) {
  std::vector<ArgumentSize> sizes;
  size_t at = 0;
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    size_t x = item.find('x');
    if (x == std::string::npos) return {};
    sizes.push_back(ArgumentSize{std::stoul(item.substr(0, x)), std::stoul(item.substr(x + 1))});
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return sizes;
}

// A positive count, or 0 for anything else (which the caller refuses).
int count_of(const char* text) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 1000000) return 0;
  return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
  const char* usage =
      "usage: launcher_bench --mendrel PATH [--rounds R] [--runs N] [--sizes CxB,...] [--check RATIO] NAME=PATH...\n";
  std::string mendrel;
  bool checking = false;
  double limit = 0;
  int rounds = 20;
  int runs = 25;
  std::vector<ArgumentSize> sizes = parse_sizes("2x1,128x1000,1024x1000");
  std::vector<Candidate> candidates;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--mendrel" && i + 1 < argc) {
      mendrel = argv[++i];
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = count_of(argv[++i]);
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = count_of(argv[++i]);
    } else if (arg == "--sizes" && i + 1 < argc) {
      sizes = parse_sizes(argv[++i]);
    } else if (arg == "--check" && i + 1 < argc) {
      checking = true;
      limit = ratio_limit_of(argv[++i]);
    } else if (size_t eq = arg.find('='); eq != std::string::npos) {
      candidates.push_back(Candidate{arg.substr(0, eq), arg.substr(eq + 1), "", 0});
    } else {
      (void)std::fputs(usage, stderr);
      return 2;
    }
  }
  bool has_floor =
      std::any_of(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.name == "floor"; });
  if (mendrel.empty() || candidates.empty() || sizes.empty() || rounds < 1 || runs < 1 ||
      (checking && (limit <= 0 || !has_floor))) {
    (void)std::fputs(usage, stderr);
    return 2;
  }

  namespace fs = std::filesystem;
  char pattern[] = "/tmp/launcher-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) fail("mkdtemp");
  fs::path work = pattern;
  candidates.insert(candidates.begin(), Candidate{"direct", mendrel, "", 0});
  for (size_t i = 0; i < candidates.size(); ++i) {
    Candidate& c = candidates[i];
    fs::path dir = work / std::to_string(i);
    fs::create_directories(dir);
    fs::copy_file(mendrel, dir / "mendrel");
    c.program = c.name == "direct" ? (dir / "mendrel").string() : (dir / "mtally").string();
    if (c.name != "direct") fs::copy_file(c.source, c.program);
    fs::permissions(c.program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    c.size = static_cast<long>(fs::file_size(c.source));
  }

  std::printf("%d rounds x %d runs per candidate and size\n", rounds, runs);
  // ratios[size][candidate], of the medians of all runs and round by round
  std::vector<std::vector<double>> ratios;
  std::vector<std::vector<double>> paired_ratios;
  for (const ArgumentSize& size : sizes) {
    std::vector<std::string> arguments(size.count, std::string(size.bytes, 'a'));
    std::vector<Sample> samples(candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i) {
      if (candidates[i].name != "direct") trace_launcher(candidates[i], arguments, samples[i]);
      for (int warm = 0; warm < 5; ++warm) run_once(candidates[i], arguments, samples[i]);
      samples[i].micros.clear();
      samples[i].faults.clear();
    }
    for (int round = 0; round < rounds; ++round)
      for (size_t k = 0; k < candidates.size(); ++k) {
        size_t i = (k + static_cast<size_t>(round)) % candidates.size();
        size_t first = samples[i].micros.size();
        for (int run = 0; run < runs; ++run) run_once(candidates[i], arguments, samples[i]);
        samples[i].round_medians.push_back(
            median(std::vector<double>(samples[i].micros.begin() + static_cast<long>(first), samples[i].micros.end())));
      }

    double direct_time = median(samples[0].micros);
    double direct_faults = median(samples[0].faults);
    double floor_added = 0;
    const Sample* floor = nullptr;
    for (size_t i = 0; i < candidates.size(); ++i)
      if (candidates[i].name == "floor") {
        floor_added = median(samples[i].micros) - direct_time;
        floor = &samples[i];
      }
    paired_ratios.emplace_back();
    for (size_t i = 1; i < candidates.size(); ++i)
      paired_ratios.back().push_back(floor == nullptr ? -1 : paired_ratio(samples[i], *floor, samples[0]));

    std::printf("\nArguments: %s; mendrel alone: %.0f us, %.0f page faults\n\n", label_of(size).c_str(), direct_time,
                direct_faults);
    std::printf(
        "| launcher | median | added | vs floor | page faults added | own faults | own peak | syscalls | size |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    ratios.emplace_back();
    for (size_t i = 1; i < candidates.size(); ++i) {
      const Sample& s = samples[i];
      double added = median(s.micros) - direct_time;
      ratios.back().push_back(ratio_of(added, floor_added));
      std::printf("| %s | %.0f us | %.0f us | %s | %.0f | %ld | %ld KiB | %ld | %.1f KiB |\n",
                  candidates[i].name.c_str(), median(s.micros), added, ratio_text(ratios.back().back()).c_str(),
                  median(s.faults) - direct_faults, s.own_faults, s.peak_kib, s.syscalls,
                  static_cast<double>(candidates[i].size) / 1024);
    }
  }

  std::printf("\nAdded cost against the floor's, by argument list:\n\n");
  print_ratio_table(sizes, candidates, ratios);
  fs::remove_all(work);
  if (!checking) return 0;

  std::printf("\nThe same round by round (the median of each round's ratio), which --check holds to %.2fx:\n\n", limit);
  print_ratio_table(sizes, candidates, paired_ratios);

  int over = 0;
  for (size_t k = 0; k < sizes.size(); ++k)
    for (size_t i = 1; i < candidates.size(); ++i) {
      double ratio = paired_ratios[k][i - 1];
      if (candidates[i].name == "floor" || (ratio >= 0 && ratio <= limit)) continue;
      (void)std::fprintf(stderr, "launcher_bench: %s adds %s the floor's cost at %s, more than %.2fx\n",
                         candidates[i].name.c_str(), ratio_text(ratio).c_str(), label_of(sizes[k]).c_str(), limit);
      ++over;
    }
  if (over > 0) return 1;
  std::printf("\nEvery launcher within %.2fx the floor's added cost at every size.\n", limit);
  return 0;
}
