// Times a whole headless harvest of the sample site, its pages lengthened to 2, 4, 16 and 64 KB, against curl
// fetching the same 1980 URLs in one process with a new connection per page (the floor for the tool, which
// must open one per page) and with its connection reused, the three alternating. Prints the medians of wall
// and CPU time, their ratios and the harvest's peak memory for each size, checks that every size harvests
// the same bytes, times a one-page harvest against curl fetching one page (what a run pays at start-up),
// and measures peak memory once more when appending behind an output file of 300 MB.
//   harvest_bench [ROUNDS]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Outcome {
  int status = -1;
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time of the process
  long peakKiB = 0;
};

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Runs `argv` with stdout and stderr sent to `log` and waits for it; returns its exit status, wall and CPU
// time and peak resident memory.
Outcome Run(const std::vector<std::string>& argv, const std::string& log) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const auto start = Clock::now();
  pid_t pid = 0;
  Outcome out;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    out.peakKiB = usage.ru_maxrss;
    out.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  }
  out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return out;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string LastLine(const std::string& path) {
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  return last;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The sample site on a free port, its pages lengthened to `pageBytes`, stopped on scope exit.
class SampleSite {
 public:
  explicit SampleSite(std::size_t pageBytes) {
    const std::string size = std::to_string(pageBytes);
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* args[] = {
        const_cast<char*>(SAMPLE_SITE_BINARY), const_cast<char*>("--port"),     const_cast<char*>("0"),
        const_cast<char*>("--page-bytes"),     const_cast<char*>(size.c_str()), nullptr};
    if (posix_spawn(&pid_, SAMPLE_SITE_BINARY, &actions, nullptr, args, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    // "sample-site: serving http://HOST:PORT/qh/..."
    const auto begin = line.find("http://");
    if (begin != std::string::npos) {
      const auto end = line.find('/', begin + 7);
      address_ = line.substr(begin + 7, end - begin - 7);
    }
  }
  ~SampleSite() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// The medians of one command's runs.
struct Medians {
  std::vector<double> wall, cpu;
  void Add(const Outcome& o) {
    wall.push_back(o.seconds);
    cpu.push_back(o.cpuSeconds);
  }
  double Wall() const { return Median(wall); }
  double Cpu() const { return Median(cpu); }
};

}  // namespace

int main(int argc, char* argv[]) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path scratch = fs::temp_directory_path() / ("qh-harvest-bench-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  const std::string output = (scratch / "out.txt").string();
  const std::string log = (scratch / "log.txt").string();

  std::printf(
      "harvest of 1980 pages, medians of %d runs; floor: curl with a new connection per page, reuse: "
      "curl reusing its connection\n",
      rounds);
  std::printf("%6s %9s %9s %6s %6s %9s %6s %6s %8s\n", "page", "wall", "floor", "wall", "CPU", "reuse",
              "wall", "CPU", "peak");
  std::printf("%6s %9s %9s %6s %6s %9s %6s %6s %8s\n", "", "", "", "x", "x", "", "x", "x", "MB");
  std::string reference;  // the harvest of the first size: every size must give the same bytes
  std::string missed;     // the targets missed, by page size
  int failures = 0;
  for (const std::size_t pageBytes : {2u << 10, 4u << 10, 16u << 10, 64u << 10}) {
    const SampleSite site(pageBytes);
    if (site.address().empty()) {
      std::fprintf(stderr, "harvest_bench: the sample site did not start\n");
      return 1;
    }
    const std::string pages = "http://" + site.address() + "/qh/[2-1981].html";
    const std::vector<std::string> harvest = {QINGHUA_BINARY, "--headless", "--site",
                                              site.address(), "--output",   output};
    const std::vector<std::string> curlClose = {"curl", "-s", "-o", "/dev/null", "-H", "Connection: close",
                                                pages};
    const std::vector<std::string> curlReuse = {"curl", "-s", "-o", "/dev/null", pages};
    Medians ours, floor, reuse;
    long peakKiB = 0;
    for (int i = 0; i < rounds; ++i) {
      fs::remove(output);
      const Outcome a = Run(harvest, log);
      if (a.status != 0) {
        std::fprintf(stderr, "harvest_bench: qinghua exited with %d: %s\n", a.status, LastLine(log).c_str());
        return 1;
      }
      ours.Add(a);
      peakKiB = std::max(peakKiB, a.peakKiB);
      const Outcome b = Run(curlClose, log), c = Run(curlReuse, log);
      if (b.status != 0 || c.status != 0) {
        std::fprintf(stderr, "harvest_bench: curl exited with %d\n", b.status != 0 ? b.status : c.status);
        return 1;
      }
      floor.Add(b);
      reuse.Add(c);
    }
    const std::string harvested = FileBytes(output);
    if (reference.empty()) reference = harvested;
    if (harvested != reference) ++failures;
    const double wallRatio = ours.Wall() / floor.Wall(), cpuRatio = ours.Cpu() / floor.Cpu();
    const std::string size = std::to_string(pageBytes >> 10) + " KB";
    if (wallRatio > 1.10) missed += " wall at " + size + ";";
    if (cpuRatio > 1.3) missed += " CPU at " + size + ";";
    if (peakKiB >= 40 * 1024) missed += " memory at " + size + ";";
    std::printf("%3zu KB %7.3f s %7.3f s %6.2f %6.2f %7.3f s %6.2f %6.2f %8.1f%s\n", pageBytes >> 10,
                ours.Wall(), floor.Wall(), wallRatio, cpuRatio, reuse.Wall(), ours.Wall() / reuse.Wall(),
                ours.Cpu() / reuse.Cpu(), peakKiB / 1024.0,
                harvested == reference ? "" : "  harvest differs!");
  }
  std::printf("targets: wall <= 1.10 x floor, CPU <= 1.3 x floor, peak < 40 MB: %s\n",
              missed.empty() ? "met" : ("missed:" + missed).c_str());
  std::printf("harvest: %zu bytes at every size%s\n", reference.size(), failures ? " (NOT: see above)" : "");

  // What a run pays before its first request (loading, relocation, the code page tables) shows best in a
  // one-page harvest beside curl fetching that one page.
  {
    const SampleSite site(4u << 10);
    constexpr int kOnePageRounds = 31;
    Medians one, curlOne;
    for (int i = 0; i < kOnePageRounds; ++i) {
      one.Add(
          Run({QINGHUA_BINARY, "--headless", "--site", site.address(), "--pages", "2-2", "--output", output},
              log));
      curlOne.Add(Run({"curl", "-s", "-o", "/dev/null", "http://" + site.address() + "/qh/2.html"}, log));
    }
    std::printf("one page, medians of %d runs: %.1f ms wall, %.1f ms CPU; curl: %.1f ms wall, %.1f ms CPU\n",
                kOnePageRounds, one.Wall() * 1e3, one.Cpu() * 1e3, curlOne.Wall() * 1e3, curlOne.Cpu() * 1e3);
  }

  // The same harvest appending behind 300 MB: memory must not grow with the file.
  const SampleSite site(64u << 10);
  {
    std::ofstream(output, std::ios::trunc).close();
    fs::resize_file(output, 300u << 20);
  }
  const Outcome big = Run({QINGHUA_BINARY, "--headless", "--site", site.address(), "--output", output}, log);
  fs::remove_all(scratch);
  std::printf("peak memory appending 64 KB pages behind 300 MB: %.1f MB (target: flat, < 40 MB)\n",
              big.peakKiB / 1024.0);
  return big.status == 0 && failures == 0 ? 0 : 1;
}
