#include "platform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace platform {
namespace {

std::string reason(int err) {
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
    text[0] = static_cast<char>(text[0] + 32);
  return text;
}

error sysError(std::string_view op, std::string_view path, int err) {
  return error{std::string(op) + " " + std::string(path) + ": " + reason(err)};
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Lexical clean in the manner of a POSIX shell's path rules.
std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!rooted) parts.push_back(part);
    } else {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

}  // namespace

result<std::string> homeDir() {
  std::string home = env("HOME");
  if (home.empty()) return error{"$HOME is not defined"};
  return home;
}

result<std::string> configDir() {
  std::string xdg = env("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg[0] == '/') return xdg;
  std::string home = env("HOME");
  if (home.empty()) return error{"$HOME is not defined"};
#ifdef __APPLE__
  return home + "/Library/Application Support";
#else
  return home + "/.config";
#endif
}

std::optional<std::string> getEnv(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

void ignoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

std::vector<std::string> arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

// Terminals, files and pipes take the bytes as they are.
void setUpStreams() {}

bool stdinIsConsole() { return isatty(STDIN_FILENO) == 1; }

void openBrowser(const std::string& address) {
  std::string program = env("BROWSER");
  if (program.empty()) {
#ifdef __APPLE__
    program = "open";
#else
    program = "xdg-open";
#endif
  }
  std::vector<char*> argv{program.data(), const_cast<char*>(address.c_str()), nullptr};
  pid_t pid;
  // Not waited for: the child outlives the sign-in or is reaped when this process ends.
  (void)posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
}

char separator() { return '/'; }

std::string joinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (auto p : parts) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  return joined.empty() ? std::string() : cleanPath(joined);
}

std::string dirName(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return cleanPath(path.substr(0, slash + 1));
}

std::string baseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1));
}

result<std::optional<std::string>> readFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return sysError("open", path, errno);
  }
  std::string data;
  struct stat st{};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      return sysError("read", path, err);
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return std::optional<std::string>(std::move(data));
}

result<void> makeDirs(const std::string& path, unsigned mode) {
  struct stat st{};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return sysError("mkdir", path, ENOTDIR);
  }
  std::string parent = dirName(path);
  if (parent != path && parent != "." && parent != "/") {
    if (auto r = makeDirs(parent, mode); !r) return r;
  }
  if (mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    int err = errno;
    if (err == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return sysError("mkdir", path, err);
  }
  return {};
}

std::optional<unsigned> fileMode(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<unsigned>(st.st_mode & 0777);
}

bool isDirectory(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void removeFile(const std::string& path) { (void)unlink(path.c_str()); }

void removeEmptyDir(const std::string& path) { (void)rmdir(path.c_str()); }

result<int> createNew(const std::string& path, bool& exists) {
  exists = false;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    exists = errno == EEXIST;
    return sysError("open", path, errno);
  }
  return fd;
}

result<void> writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("write", path, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

result<void> setMode(int fd, unsigned mode, const std::string& path) {
  if (fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) return sysError("chmod", path, errno);
  return {};
}

result<void> syncFile(int fd, const std::string& path) {
  if (fsync(fd) != 0) return sysError("sync", path, errno);
  return {};
}

result<void> closeFile(int fd, const std::string& path) {
  if (close(fd) != 0) return sysError("close", path, errno);
  return {};
}

result<void> renameOver(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return error{"rename " + from + " " + to + ": " + reason(errno)};
  return {};
}

fileLock::~fileLock() {
  if (fd_ >= 0) close(fd_);  // closing releases the flock
}

result<fileLock> lockFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return sysError("open", path, errno);
  while (flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    close(fd);
    return sysError("lock", path, err);
  }
  return fileLock(fd);
}

void syncDir(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

bool waitSocket(socketHandle s, bool forWrite, int ms) {
  short events = forWrite ? POLLOUT : POLLIN;
  pollfd p{s, events, 0};
  int n;
  do n = poll(&p, 1, std::max(ms, 0));
  while (n < 0 && errno == EINTR);
  return n == 1 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
}

std::ptrdiff_t receiveSome(socketHandle s, char* data, std::size_t size) {
  ssize_t n;
  do n = recv(s, data, size, 0);
  while (n < 0 && errno == EINTR);
  return n;
}

std::ptrdiff_t sendSome(socketHandle s, const char* data, std::size_t size) {
  ssize_t n;
  do n = send(s, data, size, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n;
}

bool socketAddress(socketHandle s, bool local, std::string& ip, int& port) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  char text[INET_ADDRSTRLEN] = {};
  int r = local ? getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) : getpeername(s, reinterpret_cast<sockaddr*>(&a), &len);
  if (r != 0 || a.sin_family != AF_INET || !inet_ntop(AF_INET, &a.sin_addr, text, sizeof text)) return false;
  ip = text;
  port = ntohs(a.sin_port);
  return true;
}

void closeSocket(socketHandle s) {
  shutdown(s, SHUT_RDWR);
  close(s);
}

void deepenBacklog(socketHandle listener) { (void)listen(listener, SOMAXCONN); }

}  // namespace platform
