/*
 * POSIX parts of the test helpers: a temporary soft RLIMIT_FSIZE, and a child process whose stdout
 * and stderr arrive on pipes. ChildProcess's constructor spawns the child, Wait drains both pipes
 * to their end and then reaps it, and the destructor kills and reaps a child that Wait has not
 * collected. RunProcess is that construct-then-Wait sequence.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "qinghua/app/test_support.h"

extern char** environ;

namespace qh::test {

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  if (getrlimit(RLIMIT_FSIZE, &previous_) != 0) throw std::runtime_error("getrlimit");
  // The write then fails with EFBIG instead of the process being ended by SIGXFSZ.
  previousHandler_ = signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit changes; the hard limit stays, so the destructor can put the soft limit
  // back even without privileges.
  rlimit limit = previous_;
  limit.rlim_cur = bytes;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    // A throwing constructor runs no destructor, so the handler is restored here.
    signal(SIGXFSZ, previousHandler_);
    throw std::runtime_error("setrlimit");
  }
}

FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &previous_);
  signal(SIGXFSZ, previousHandler_);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& changes) {
  // The messages are English unless a test asks for another locale, whatever the locale of the one who runs
  // the tests.
  std::map<std::string, std::string> environment = {
      {"LANG", "C.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANGUAGE", ""}};
  // A change overrides a default of the same name; an empty value, default or changed, leaves the
  // variable out of the child's environment.
  for (const auto& [name, value] : changes) environment[name] = value;
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view item(*entry);
    // Inherited variables named in the map are dropped here and added from the map below, so none
    // appears twice.
    if (!environment.contains(std::string(item.substr(0, item.find('='))))) env.emplace_back(item);
  }
  for (const auto& [name, value] : environment) {
    if (!value.empty()) env.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& item : env) envp.push_back(item.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);

  int out[2];
  int err[2];
  // O_CLOEXEC keeps the original pipe ends out of the child; only the copies on descriptors 1 and
  // 2 survive the exec, so each pipe reaches end of file once those copies close.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  // 0 once the child runs with its output on the pipes and nothing on its input.
  int spawned = posix_spawn_file_actions_init(&actions);
  if (spawned == 0) {
    const bool redirected = posix_spawn_file_actions_adddup2(&actions, out[1], 1) == 0 &&
                            posix_spawn_file_actions_adddup2(&actions, err[1], 2) == 0 &&
                            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0;
    // posix_spawn takes argp[0] as a path and does not search PATH, so argv must start with the
    // program's path.
    spawned = redirected ? ::posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data()) : -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ::close(out[1]);
  ::close(err[1]);
  outFd_ = out[0];
  errFd_ = err[0];
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv.front());
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (outFd_ >= 0) ::close(outFd_);
  if (errFd_ >= 0) ::close(errFd_);
}

ProcessResult ChildProcess::Wait() {
  ProcessResult result;
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  // The child is reaped only after both pipes close, so a child writing more than a pipe holds is
  // never stuck while the parent waits.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& environment) {
  ChildProcess child(argv, environment);
  return child.Wait();
}

}  // namespace qh::test
