// Measures what a launcher adds to starting the program it hands off to.
//
//   launcher_bench --mendrel PATH [--rounds R] [--runs N] NAME=PATH...
//
// Each candidate is copied into a directory of its own as `mtally`, beside a
// copy of the (trivial, static) `mendrel`, and started with two arguments.
// "direct" starts that `mendrel` itself. Rounds interleave the candidates, in
// a rotating order, so that drifts of the machine hit every one alike. Per
// candidate it prints the median wall time from spawn to reaped exit, the
// added cost over "direct", the ratio of that to the syscall-only floor
// (the candidate named "floor"), the median page faults the launcher added,
// the system calls it made between its execve and mendrel's, and file size.

#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
  std::vector<double> micros;
  std::vector<long> faults;
  long syscalls = -1;
  long size = 0;
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "launcher_bench: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double median(const std::vector<long>& values) { return median(std::vector<double>(values.begin(), values.end())); }

// One start of `program`: wall time until it is reaped, and its page faults
// (the launcher's and mendrel's, since they are one process).
void run_once(Candidate& candidate) {
  char* argv[] = {const_cast<char*>(candidate.program.c_str()), const_cast<char*>("-n"), const_cast<char*>("5"),
                  nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, candidate.program.c_str(), nullptr, nullptr, argv, environ) != 0) fail("posix_spawn");
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) fail("wait4");
  auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "launcher_bench: %s did not hand off (status %d)\n", candidate.name.c_str(), status);
    std::exit(2);
  }
  candidate.micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  candidate.faults.push_back(usage.ru_minflt + usage.ru_majflt);
}

// System calls the process makes after its first execve up to and including
// the execve of mendrel, counted under ptrace. -1 for "direct".
long count_syscalls(const std::string& program) {
  pid_t pid = fork();
  if (pid == -1) fail("fork");
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-n"), const_cast<char*>("5"), nullptr};
    execve(program.c_str(), argv, environ);
    _exit(126);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));
  int execs = 0;
  long count = 0;
  long result = -1;
  int pass_signal = 0;
  for (;;) {
    ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass_signal)));
    pass_signal = 0;
    if (waitpid(pid, &status, 0) == -1) fail("waitpid");
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    int stop = WSTOPSIG(status);
    if (stop == (SIGTRAP | 0x80)) {
      struct __ptrace_syscall_info info {};
      ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info);
      if (info.op == PTRACE_SYSCALL_INFO_ENTRY && execs == 1) ++count;
    } else if (stop == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXEC) {
      if (++execs == 2) {
        result = count;
        kill(pid, SIGKILL);
      }
    } else if (stop != SIGTRAP) {
      pass_signal = stop;
    }
  }
  waitpid(pid, &status, 0);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mendrel;
  int rounds = 20;
  int runs = 25;
  std::vector<Candidate> candidates;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--mendrel" && i + 1 < argc) {
      mendrel = argv[++i];
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (size_t eq = arg.find('='); eq != std::string::npos) {
      candidates.push_back(Candidate{arg.substr(0, eq), arg.substr(eq + 1), "", {}, {}, -1, 0});
    } else {
      std::fprintf(stderr, "usage: launcher_bench --mendrel PATH [--rounds R] [--runs N] NAME=PATH...\n");
      return 2;
    }
  }
  if (mendrel.empty() || candidates.empty() || rounds < 1 || runs < 1) {
    std::fprintf(stderr, "usage: launcher_bench --mendrel PATH [--rounds R] [--runs N] NAME=PATH...\n");
    return 2;
  }

  namespace fs = std::filesystem;
  char pattern[] = "/tmp/launcher-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) fail("mkdtemp");
  fs::path work = pattern;
  candidates.insert(candidates.begin(), Candidate{"direct", mendrel, "", {}, {}, -1, 0});
  for (size_t i = 0; i < candidates.size(); ++i) {
    Candidate& c = candidates[i];
    fs::path dir = work / std::to_string(i);
    fs::create_directories(dir);
    fs::copy_file(mendrel, dir / "mendrel");
    c.program = c.name == "direct" ? (dir / "mendrel").string() : (dir / "mtally").string();
    if (c.name != "direct") fs::copy_file(c.source, c.program);
    fs::permissions(c.program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    c.size = static_cast<long>(fs::file_size(c.source));
    c.syscalls = c.name == "direct" ? -1 : count_syscalls(c.program);
    for (int warm = 0; warm < 5; ++warm) run_once(c);
    c.micros.clear();
    c.faults.clear();
  }

  for (int round = 0; round < rounds; ++round)
    for (size_t k = 0; k < candidates.size(); ++k) {
      Candidate& c = candidates[(k + static_cast<size_t>(round)) % candidates.size()];
      for (int run = 0; run < runs; ++run) run_once(c);
    }

  double direct_time = median(candidates[0].micros);
  double direct_faults = median(candidates[0].faults);
  double floor_added = 0;
  for (Candidate& c : candidates)
    if (c.name == "floor") floor_added = median(c.micros) - direct_time;

  std::printf("%d rounds x %d runs each; mendrel alone: %.0f us, %.0f page faults\n\n", rounds, runs, direct_time,
              direct_faults);
  std::printf("| launcher | median | added | vs floor | page faults | syscalls | size |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
  for (Candidate& c : candidates) {
    if (c.name == "direct") continue;
    double added = median(c.micros) - direct_time;
    std::string ratio = floor_added > 0 ? std::to_string(added / floor_added).substr(0, 4) + "x" : "-";
    std::printf("| %s | %.0f us | %.0f us | %s | %.0f | %ld | %.1f KiB |\n", c.name.c_str(), median(c.micros), added,
                ratio.c_str(), median(c.faults) - direct_faults, c.syscalls, static_cast<double>(c.size) / 1024);
  }
  fs::remove_all(work);
  return 0;
}
