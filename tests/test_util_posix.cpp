// The test helpers that differ between systems: POSIX.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "test_util.h"

// The process's own environment, a null-terminated array of NAME=value strings; spawnWith copies
// it as the base of every child's environment.
extern char** environ;

const char* const homeVariable = "HOME";
const char* const configVariable = "XDG_CONFIG_HOME";
const char* const noHomeError = "$HOME is not defined";

std::vector<std::string> homeEnv(const std::string& home, const std::string& config) {
  return {"HOME=" + home, "XDG_CONFIG_HOME=" + config};
}

tempDir::tempDir() {
  // mkdtemp makes a new folder or fails, so the removal below only ever takes what the test made.
  std::string pattern = (std::filesystem::temp_directory_path() / "tanrel-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  path = pattern;
}

tempDir::~tempDir() {
  // Every call below takes the error_code form, so the destructor never throws, and a folder that
  // cannot be fully removed is left behind without a report.
  std::error_code ec;
  // Restore write bits that a test may have taken away, so the removal can go through.
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    // Deleting an entry needs write and search rights on the folder that holds it, not on the
    // entry itself, so only folders get their mode reset.
    if (it->is_directory(ec)) chmod(it->path().c_str(), 0700);
  }
  chmod(path.c_str(), 0700);
  std::filesystem::remove_all(path, ec);
}

// The previous value is saved first, as an optional so that an unset variable and an empty one
// stay distinct. The destructor puts it back, or unsets the variable when there was none. A value
// of nullopt unsets the variable for the object's lifetime.
scopedEnv::scopedEnv(std::string n, const std::optional<std::string>& value) : name(std::move(n)) {
  if (const char* v = std::getenv(name.c_str())) old = v;
  if (value)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
}

scopedEnv::~scopedEnv() {
  if (old)
    setenv(name.c_str(), old->c_str(), 1);
  else
    unsetenv(name.c_str());
}

// Only the nine permission bits are returned, e.g. 0640 for a file made with that mode. A path
// that cannot be stat'ed gives 0, the same as mode 000.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

unsigned kept(unsigned mode) { return mode; }

bool makeLink(const std::string& target, const std::string& link, bool folder) {
  std::error_code ec;
  if (folder)
    std::filesystem::create_directory_symlink(target, link, ec);
  else
    std::filesystem::create_symlink(target, link, ec);
  return !ec;
}

namespace {

// `input` is a file to open as standard input, or with `pipeIn` >= 0 a pipe's reading end.
pid_t spawnWith(std::vector<std::string> argv, const std::vector<std::string>& env, const std::string& input,
                int pipeIn, const std::string& outPath, const std::string& errPath) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // dup2 leaves the new descriptor 0 without close-on-exec, so the child keeps it, while the
  // O_CLOEXEC pipe ends themselves close when the program starts.
  if (pipeIn >= 0)
    posix_spawn_file_actions_adddup2(&fa, pipeIn, 0);
  else
    posix_spawn_file_actions_addopen(&fa, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.emplace_back(*e);
  // Each change first drops any inherited entry of the same name, then adds itself. For example
  // "HOME=/tmp/h" removes the old HOME= entry and appends the new one, while "NO_PROXY" with no
  // '=' only removes. Matching on the name plus '=' keeps "HOME" from removing "HOMEDIR=...".
  for (const auto& add : env) {
    std::string name = add.substr(0, add.find('='));
    std::erase_if(envs, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
    if (add.find('=') != std::string::npos) envs.push_back(add);  // "NAME" alone unsets
  }
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : envs) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn does no PATH search, so argv[0] must be a path to the program; a nonzero return
  // becomes pid -1.
  if (posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

runResult spawnAndCollect(std::vector<std::string> argv, const std::vector<std::string>& env, const std::string& input,
                          const std::optional<std::string>& piped = std::nullopt) {
  tempDir io;
  std::string outPath = io / "out", errPath = io / "err";
  runResult r;
  int fds[2] = {-1, -1};
  if (piped && pipe2(fds, O_CLOEXEC) != 0) return r;
  pid_t pid = spawnWith(std::move(argv), env, input, fds[0], outPath, errPath);
  if (piped) {
    // The parent closes its read end right after the spawn, so once the write end is closed too,
    // the child sees end of input.
    close(fds[0]);
    // The text is written only when the child started; the (void)! discards write's result, which
    // is declared as one to check.
    if (pid > 0) (void)!write(fds[1], piped->data(), piped->size());
    close(fds[1]);
  }
  if (pid > 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gets the shell's status of 128 plus the signal number, e.g.
    // SIGKILL (9) gives 137. When no child started, status is left as it was.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  r.out = readAll(outPath);
  r.err = readAll(errPath);
  return r;
}

std::vector<std::string> tanrelWith(const std::vector<std::string>& args) {
  std::vector<std::string> argv{TANREL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace

int startTanrel(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& errPath) {
  // The process is not waited for. Its pid goes back to the caller, who must end it through
  // waitProcess or stopProcess. Standard output is discarded, and so is standard error unless a
  // path is given.
  return spawnWith(tanrelWith(args), env, "", -1, "/dev/null", errPath.empty() ? "/dev/null" : errPath);
}

void killProcess(int pid) { kill(pid, SIGKILL); }

int waitProcess(int pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool stopProcess(int pid, stopBy how) {
  // The result is true only when the child died of exactly the signal sent; a child that catches
  // it and exits normally gives false.
  const int sig = how == stopBy::kill ? SIGKILL : how == stopBy::interrupt ? SIGINT : SIGTERM;
  kill(pid, sig);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == sig;
}

runResult runTanrel(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    const std::string& input) {
  return spawnAndCollect(tanrelWith(args), env, input);
}

runResult runTanrelPiped(const std::vector<std::string>& args, const std::vector<std::string>& env,
                         const std::string& text) {
  return spawnAndCollect(tanrelWith(args), env, "", text);
}

runResult runShell(const std::string& command) { return spawnAndCollect({"/bin/sh", "-c", command}, {}, ""); }

std::string hostPath(const std::string& path) { return path; }

std::optional<platform::socketHandle> connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return std::nullopt;
  }
  return fd;
}

void shutdownSending(platform::socketHandle s) { shutdown(s, SHUT_WR); }

std::optional<std::pair<platform::socketHandle, int>> listenLoopback() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The address's port is left zero, so bind takes a free port from the system, and getsockname
  // then reads that port back for the caller. The backlog is 4 connections.
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return std::nullopt;
  }
  return std::pair{fd, static_cast<int>(ntohs(addr.sin_port))};
}

std::optional<platform::socketHandle> acceptWithin(platform::socketHandle listener, int ms) {
  if (!platform::waitSocket(listener, false, ms)) return std::nullopt;
  int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return std::nullopt;
  return c;
}

long residentKiB() {
  std::string status = readAll("/proc/self/status");
  auto at = status.find("VmRSS:");
  // stol skips the blanks after the label and stops at the unit, so "VmRSS:\t 5120 kB" gives 5120.
  // A status without that line gives 0.
  return at == std::string::npos ? 0 : std::stol(status.substr(at + 6));
}
