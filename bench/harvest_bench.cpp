// Times a whole headless harvest of the sample site, its pages lengthened to 2, 4, 16 and 64 KB, against
// three ways of fetching the same 1980 URLs in one process: curl with a new connection per page and
// "Connection: close" (the floor the targets are set against: the tool must open a connection per page), the
// least libcurl client sending the tool's own request bytes with a new connection per page (request_floor:
// the tool's request asks for no "Connection: close", so this client, like the tool, closes each connection
// itself), and curl reusing its connection; the four take turns. Each size runs twice: against the sample
// site, and against nginx serving a static copy of its pages, a server fast enough not to hide the clients'
// own costs. The server runs on one CPU and the clients on another where there are two, which keeps the runs
// from trading places. Prints the medians of wall and CPU time, the medians of the round-by-round ratios and
// the harvest's peak memory for each size and server, checks that every size and server harvests the same
// bytes and that request_floor sends the tool's bytes, times a one-page harvest against curl fetching one
// page (what a run pays at start-up), and measures peak memory once more when appending behind an output
// file of 300 MB.
//   harvest_bench [ROUNDS]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qinghua/testing/temp_dir.h"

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

// Starts `argv` with stdout and stderr sent to `log`; returns its process id, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for `pid`; returns its exit status, CPU time and peak resident memory.
Outcome Wait(pid_t pid) {
  Outcome out;
  if (pid <= 0) return out;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  out.peakKiB = usage.ru_maxrss;
  out.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  return out;
}

// Runs `argv` with stdout and stderr sent to `log` and waits for it; returns its exit status, wall and CPU
// time and peak resident memory.
Outcome Run(const std::vector<std::string>& argv, const std::string& log) {
  const auto start = Clock::now();
  Outcome out = Wait(Spawn(argv, log));
  out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return out;
}

// Returns the request head that `command` sends to a listener on the loopback address, which answers it with
// an empty page; every "{site}" in `command` becomes the listener's HOST:PORT. Empty when none came.
std::string CapturedRequest(std::vector<std::string> command, const std::string& log) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener >= 0) close(listener);
    return {};
  }
  const std::string site = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  for (std::string& arg : command) {
    for (std::size_t at = arg.find("{site}"); at != std::string::npos; at = arg.find("{site}")) {
      arg.replace(at, 6, site);
    }
  }
  const pid_t pid = Spawn(command, log);
  std::string head;
  pollfd waiting{listener, POLLIN, 0};
  if (pid > 0 && poll(&waiting, 1, 10'000) == 1) {
    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    pollfd reading{connection, POLLIN, 0};
    char buffer[4096];
    while (connection >= 0 && head.find("\r\n\r\n") == std::string::npos && poll(&reading, 1, 10'000) == 1) {
      const ssize_t n = read(connection, buffer, sizeof buffer);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    constexpr std::string_view kEmptyPage =
        "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    if (connection >= 0) {
      (void)write(connection, kEmptyPage.data(), kEmptyPage.size());
      close(connection);
    }
  }
  close(listener);
  Wait(pid);
  return head;
}

// Returns the header lines of a request head in order, without its request line and its Host line, which
// both clients put first.
std::vector<std::string> HeaderLines(const std::string& head) {
  std::vector<std::string> lines;
  std::size_t start = head.find("\r\n");
  while (start != std::string::npos) {
    start += 2;
    const std::size_t end = head.find("\r\n", start);
    if (end == std::string::npos || end == start) break;
    std::string line = head.substr(start, end - start);
    if (!line.starts_with("Host:")) lines.push_back(std::move(line));
    start = end;
  }
  return lines;
}

// The CPUs this process may run on, so that the server can be given one and the clients another.
class Cpus {
 public:
  Cpus() {
    CPU_ZERO(&allowed_);
    if (sched_getaffinity(0, sizeof allowed_, &allowed_) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &allowed_)) ids_.push_back(cpu);
    }
  }
  bool Split() const { return ids_.size() >= 2; }
  // Moves this process, and the processes it starts from now on, to the server's CPU or the clients'.
  void UseForServer() const { Use(ids_.front()); }
  void UseForClients() const { Use(ids_.back()); }
  std::string Describe() const {
    return Split() ? "server on CPU " + std::to_string(ids_.front()) + ", clients on CPU " +
                         std::to_string(ids_.back())
                   : "one CPU for all";
  }

 private:
  void Use(int cpu) const {
    if (!Split()) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  cpu_set_t allowed_;
  std::vector<int> ids_;
};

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

// A server process started by the bench, stopped with SIGTERM and waited for on scope exit.
struct Server {
  pid_t pid = -1;
  Server() = default;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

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
    if (posix_spawn(&server_.pid, SAMPLE_SITE_BINARY, &actions, nullptr, args, environ) != 0)
      server_.pid = -1;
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
  const std::string& address() const { return address_; }

 private:
  Server server_;
  std::string address_;
};

// Returns a free port on the loopback address, or 0.
int FreePort() {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (probe >= 0) close(probe);
  return port;
}

// Returns whether something accepts connections on 127.0.0.1:`port` within a few seconds.
bool Listening(int port) {
  for (int i = 0; i < 100; ++i) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (s >= 0) close(s);
    if (ok) return true;
    usleep(50'000);
  }
  return false;
}

// nginx serving a copy of every page of `site` as static files from `folder`, on a free port, stopped on
// scope exit. A fast server: the sample site takes about as long to answer a page as the client takes to
// fetch it, which hides the client's own costs.
class StaticSite {
 public:
  StaticSite(const std::string& site, const fs::path& folder, const std::string& log) {
    fs::remove_all(folder);
    fs::create_directories(folder / "root" / "qh");
    fs::create_directories(folder / "temp");
    if (Run({"curl", "-s", "--fail", "-o", (folder / "root/qh/#1.html").string(),
             "http://" + site + "/qh/[2-1981].html"},
            log)
            .status != 0) {
      return;
    }
    const int port = FreePort();
    const std::string temp = (folder / "temp").string();
    std::ofstream(folder / "nginx.conf")
        << "worker_processes 1;\n"
        << "pid " << (folder / "nginx.pid").string() << ";\n"
        << "error_log stderr;\n"
        << "events { worker_connections 256; }\n"
        << "http {\n"
        << "  access_log off;\n"
        << "  default_type text/html;\n"
        << "  client_body_temp_path " << temp << "; proxy_temp_path " << temp << "; fastcgi_temp_path "
        << temp << "; uwsgi_temp_path " << temp << "; scgi_temp_path " << temp << ";\n"
        << "  server { listen 127.0.0.1:" << port << "; root " << (folder / "root").string() << "; }\n"
        << "}\n";
    server_.pid = Spawn({"nginx", "-p", folder.string(), "-c", (folder / "nginx.conf").string(), "-e",
                         "stderr", "-g", "daemon off;"},
                        (folder / "nginx.log").string());
    if (server_.pid > 0 && port > 0 && Listening(port)) address_ = "127.0.0.1:" + std::to_string(port);
  }
  const std::string& address() const { return address_; }

 private:
  Server server_;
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

// Returns the median of the ratios of `ours` to `theirs` taken round by round: the machine's pace drifts over
// a run, and two runs of one round, made close together, see the same pace, so that the drift cancels where a
// ratio of two medians keeps it.
double MedianRatio(const std::vector<double>& ours, const std::vector<double>& theirs) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i) ratios.push_back(ours[i] / theirs[i]);
  return Median(ratios);
}

// The medians of one way of fetching the pages, with the targets' ratios of the harvest to it.
struct Reference {
  Medians times;
  std::string missed;  // the targets the harvest missed against this reference, by page size
};

// Returns the reference's median wall time and the harvest's wall and CPU ratios to it as table cells, noting
// a missed target.
std::string Ratios(const Medians& ours, Reference& reference, const std::string& size, bool checked) {
  const double wall = MedianRatio(ours.wall, reference.times.wall);
  const double cpu = MedianRatio(ours.cpu, reference.times.cpu);
  if (checked && wall > 1.10) reference.missed += " wall at " + size + ";";
  if (checked && cpu > 1.3) reference.missed += " CPU at " + size + ";";
  char cells[64];
  std::snprintf(cells, sizeof cells, "%7.3f s %5.2f %5.2f", reference.times.Wall(), wall, cpu);
  return cells;
}

}  // namespace

int main(int argc, char* argv[]) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const qh::test::TempDir scratchDir;
  const fs::path& scratch = scratchDir.path();
  const std::string output = (scratch / "out.txt").string();
  const std::string log = (scratch / "log.txt").string();
  const Cpus cpus;
  cpus.UseForClients();

  // request_floor is given the tool's header lines, read off the tool's own request, and must then send the
  // same bytes.
  const std::string toolRequest = CapturedRequest(
      {QINGHUA_BINARY, "--headless", "--site", "{site}", "--pages", "2-2", "--output", output}, log);
  const std::vector<std::string> toolHeaders = HeaderLines(toolRequest);
  std::vector<std::string> floorCommand = {REQUEST_FLOOR_BINARY, "{site}", "2", "2"};
  floorCommand.insert(floorCommand.end(), toolHeaders.begin(), toolHeaders.end());
  const std::string floorRequest = CapturedRequest(floorCommand, log);
  // Each capture listens on a port of its own, which only the Host line shows.
  const auto requestLine = [](const std::string& head) { return head.substr(0, head.find("\r\n")); };
  if (toolRequest.empty() || requestLine(floorRequest) != requestLine(toolRequest) ||
      HeaderLines(floorRequest) != toolHeaders) {
    std::fprintf(stderr, "harvest_bench: request_floor does not send the tool's request:\n%s",
                 toolRequest.c_str());
    return 1;
  }

  std::printf(
      "harvest of 1980 pages, medians of %d runs (%s); x: the median over the rounds of the harvest's wall "
      "or CPU\n"
      "  time over the other's in the same round\n"
      "  curl: a new connection per page, \"Connection: close\" (the floor of the targets)\n"
      "  same request: libcurl sending the tool's request bytes, a new connection per page\n"
      "  reuse: curl reusing its connection\n",
      rounds, cpus.Describe().c_str());
  std::printf("%6s %6s %17s | %21s | %21s | %21s | %7s\n", "page", "server", "harvest", "curl",
              "same request", "reuse", "peak");
  std::printf("%6s %6s %9s %7s | %9s %5s %5s | %9s %5s %5s | %9s %5s %5s | %7s\n", "", "", "wall", "CPU",
              "wall", "x", "x CPU", "wall", "x", "x CPU", "wall", "x", "x CPU", "MB");
  std::string reference;  // the harvest of the first size: every size and server must give the same bytes
  Reference curlFloor, requestFloor, reuse;  // against the sample site: the targets are set there
  Reference nginxCurl, nginxRequest, nginxReuse;
  std::string memoryMissed;
  int failures = 0;
  // Runs the four in turns against the server at `address` and prints their row.
  const auto compare = [&](const std::string& address, const char* server, const std::string& size,
                           Reference& curlRef, Reference& requestRef, Reference& reuseRef, bool checked) {
    const std::string pages = "http://" + address + "/qh/[2-1981].html";
    const std::vector<std::string> harvest = {QINGHUA_BINARY, "--headless", "--site",
                                              address,        "--output",   output};
    const std::vector<std::string> curlClose = {"curl", "-s", "-o", "/dev/null", "-H", "Connection: close",
                                                pages};
    std::vector<std::string> sameRequest = {REQUEST_FLOOR_BINARY, address, "2", "1981"};
    sameRequest.insert(sameRequest.end(), toolHeaders.begin(), toolHeaders.end());
    const std::vector<std::string> curlReuse = {"curl", "-s", "-o", "/dev/null", pages};
    Medians ours;
    long peakKiB = 0;
    // The four take turns, each round starting one further on, so that none always runs right after the
    // same other: a run leaves its closed connections behind for the next.
    const std::pair<const std::vector<std::string>*, Medians*> contenders[] = {
        {&harvest, &ours},
        {&curlClose, &curlRef.times},
        {&sameRequest, &requestRef.times},
        {&curlReuse, &reuseRef.times}};
    constexpr int kContenders = static_cast<int>(std::size(contenders));
    for (int i = 0; i < rounds; ++i) {
      for (int k = 0; k < kContenders; ++k) {
        const auto& [command, into] = contenders[(i + k) % kContenders];
        if (command == &harvest) fs::remove(output);
        const Outcome o = Run(*command, log);
        if (o.status != 0) {
          std::fprintf(stderr, "harvest_bench: %s exited with %d: %s\n", command->front().c_str(), o.status,
                       LastLine(log).c_str());
          return false;
        }
        into->Add(o);
        if (command == &harvest) peakKiB = std::max(peakKiB, o.peakKiB);
      }
    }
    const std::string harvested = FileBytes(output);
    if (reference.empty()) reference = harvested;
    if (harvested != reference) ++failures;
    if (peakKiB >= 40 * 1024) memoryMissed += " memory at " + size + ";";
    std::printf("%6s %6s %7.3f s %5.3f s | %s | %s | %s | %7.1f%s\n", size.c_str(), server, ours.Wall(),
                ours.Cpu(), Ratios(ours, curlRef, size, checked).c_str(),
                Ratios(ours, requestRef, size, checked).c_str(), Ratios(ours, reuseRef, size, false).c_str(),
                peakKiB / 1024.0, harvested == reference ? "" : "  harvest differs!");
    // The next size starts on fresh medians.
    curlRef.times = requestRef.times = reuseRef.times = Medians();
    return true;
  };
  for (const std::size_t pageBytes : {2u << 10, 4u << 10, 16u << 10, 64u << 10}) {
    cpus.UseForServer();
    const SampleSite site(pageBytes);
    const std::string size = std::to_string(pageBytes >> 10) + " KB";
    const StaticSite nginx(site.address(), scratch / "nginx", log);
    cpus.UseForClients();
    if (site.address().empty()) {
      std::fprintf(stderr, "harvest_bench: the sample site did not start\n");
      return 1;
    }
    if (!compare(site.address(), "sample", size, curlFloor, requestFloor, reuse, true)) return 1;
    if (nginx.address().empty()) {
      std::fprintf(stderr, "harvest_bench: nginx did not serve a copy of the site (is it installed?): %s\n",
                   LastLine((scratch / "nginx" / "nginx.log").string()).c_str());
      return 1;
    }
    if (!compare(nginx.address(), "nginx", size, nginxCurl, nginxRequest, nginxReuse, false)) return 1;
  }
  const auto verdict = [&](const Reference& r) {
    const std::string missed = r.missed + memoryMissed;
    return missed.empty() ? std::string("met") : "missed:" + missed;
  };
  std::printf("targets: wall <= 1.10 x, CPU <= 1.3 x, peak < 40 MB; against curl: %s\n",
              verdict(curlFloor).c_str());
  std::printf("                                                  against the same request: %s\n",
              verdict(requestFloor).c_str());
  std::printf("harvest: %zu bytes at every size from both servers%s\n", reference.size(),
              failures ? " (NOT: see above)" : "");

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
  std::printf("peak memory appending 64 KB pages behind 300 MB: %.1f MB (target: flat, < 40 MB)\n",
              big.peakKiB / 1024.0);
  return big.status == 0 && failures == 0 ? 0 : 1;
}
