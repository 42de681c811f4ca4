/*
 * The POSIX side of the platform interface: paths, files, atomic-write steps, lock files, a signal
 * hold, loopback sockets and shared libraries, each wrapping one or a few system calls and
 * reporting failures as `error` values whose text names the operation, the path and the system's
 * reason. One piece of state runs through the file handling: `actForHomeOwner` records, once, the
 * owner of a home that root is working in, and `makeDirs`, `followLinks`, `takeOwner` and
 * `tryLockFile` consult it so that what root creates or replaces there belongs to that user. The
 * signal hold keeps its own shared state, guarded by a mutex and counted so that nested holds act
 * as one.
 */
#include "platform.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

extern char** environ;

namespace platform {
namespace {

// Lowercases the first letter so the reason reads as the end of a sentence ("No such file or
// directory" becomes "no such file or directory"); text that starts with two capitals is left as
// it is.
std::string reason(int err) {
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
    text[0] = static_cast<char>(text[0] + 32);
  return text;
}

// Shaped "op path: reason", e.g. "open /tmp/x: no such file or directory".
error sysError(std::string_view op, std::string_view path, int err) {
  return error{std::string(op) + " " + std::string(path) + ": " + reason(err)};
}

// Unset and empty both give "": callers here treat them alike, unlike getEnv.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Lexical clean in the manner of a POSIX shell's path rules.
std::string cleanPath(std::string_view path) {
  // Empty and "." parts are dropped and ".." removes the part before it. Traced: "a//b/./c/.."
  // gives parts a, b, c, then ".." pops c, so "a/b". At the root a ".." is dropped ("/.." is "/");
  // in a relative path a leading ".." is kept ("../x" stays).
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
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!rooted)
        parts.push_back(part);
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

// Whom the files created in the home belong to when root runs for its owner.
struct homeOwner {
  bool active = false;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string home;  // absolute and clean
};

// One instance per process, made on first use.
homeOwner& owner() {
  static homeOwner o;
  return o;
}

// A relative path is joined to the current directory; if that cannot be read the relative path
// comes back cleaned, and inOwnersHome then finds no match for it.
std::string absolutePath(std::string_view path) {
  if (!path.empty() && path[0] == '/') return cleanPath(path);
  std::vector<char> cwd(PATH_MAX);
  if (!getcwd(cwd.data(), cwd.size())) return cleanPath(path);
  return cleanPath(std::string(cwd.data()) + "/" + std::string(path));
}

// Whether `path` lies in the home of the user that root runs for.
bool inOwnersHome(std::string_view path) {
  const homeOwner& o = owner();
  if (!o.active) return false;
  std::string p = absolutePath(path);
  // The '/' after the prefix is needed: without it "/home/al" would count as inside
  // "/home/alice"'s home... that is, "/home/alicex" inside "/home/alice".
  return p == o.home ||
         (p.size() > o.home.size() && p.compare(0, o.home.size(), o.home) == 0 && p[o.home.size()] == '/');
}

// Gives a folder that this process has just created in the owner's home to the owner. Opened
// without following links, so that a link put in its place meanwhile is not followed.
result<void> giveDirToOwner(const std::string& path) {
  if (!inOwnersHome(path)) return {};
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return sysError("chown", path, errno);
  int r = fchown(fd, owner().uid, owner().gid);
  // errno is saved before close, which may change it.
  int err = errno;
  close(fd);
  if (r != 0) return sysError("chown", path, err);
  return {};
}

// The part of `path` before its last slash, not cleaned: ".." in it stays for the system to
// resolve through the real folders.
std::string rawDir(const std::string& path) {
  // "a/b/c" gives "a/b", "/x" gives "/", "x" gives ".".
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// An empty HOME is treated as unset.
result<std::string> homeDir() {
  std::string home = env("HOME");
  if (home.empty()) return error{"$HOME is not defined"};
  return home;
}

result<std::string> configDir() {
  std::string xdg = env("XDG_CONFIG_HOME");
  // Only an absolute XDG_CONFIG_HOME is used; a relative one falls through to the home's default.
  if (!xdg.empty() && xdg[0] == '/') return xdg;
  std::string home = env("HOME");
  if (home.empty()) return error{"$HOME is not defined"};
#ifdef __APPLE__
  return home + "/Library/Application Support";
#else
  return home + "/.config";
#endif
}

void actForHomeOwner(const std::string& home) {
  struct stat st {};
  // Nothing is recorded unless this process is root and `home` is an existing folder owned by
  // someone other than root.
  if (geteuid() != 0 || home.empty() || stat(home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid == 0) return;
  // Stored absolute and clean so that inOwnersHome can compare it by prefix with other cleaned
  // paths.
  owner() = homeOwner{true, st.st_uid, st.st_gid, absolutePath(home)};
}

std::optional<std::string> getEnv(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// With SIGPIPE ignored, a write to a closed pipe fails with EPIPE instead of ending the process.
void ignoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

std::vector<std::string> arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

// Terminals, files and pipes take the bytes as they are.
void setUpStreams() {}

bool stdinIsConsole() { return isatty(STDIN_FILENO) == 1; }

// $BROWSER is taken as one program name, not split into words, and gets the address as its only
// argument; posix_spawnp looks the name up in PATH.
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

// Empty parts are skipped, so {"", "x"} is "x"; all empty gives "", not ".". E.g. {"/home/u",
// ".aws", "config"} gives "/home/u/.aws/config".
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
  // The slash is kept so "/x" cleans to "/" rather than "."; "a/b" gives "a".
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
  struct stat st {};
  // The size only sizes the buffer ahead; the loop reads to the end regardless, so a file that
  // grows or a device without a size is still read whole.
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

result<fileStamp> stampOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    // A missing file gives a stamp with `exists` false and every other field zero, so two missing
    // files compare equal.
    if (errno == ENOENT) return fileStamp{};
    return sysError("stat", path, errno);
  }
  // Seconds and nanoseconds folded into one count: 2 s and 5 ns give 2000000005.
  auto ns = [](const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; };
  return fileStamp{true,
                   static_cast<unsigned long long>(st.st_dev),
                   static_cast<unsigned long long>(st.st_ino),
                   static_cast<unsigned long long>(st.st_size),
                   ns(st.st_mtim),
                   ns(st.st_ctim)};
}

// Parents are made first, by recursion, stopping at "." or "/"; folders already there are neither
// changed nor handed over.
result<void> makeDirs(const std::string& path, unsigned mode) {
  struct stat st {};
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
    // Another process made the folder between the stat above and this mkdir; that counts as
    // success.
    if (err == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return sysError("mkdir", path, err);
  }
  // Only a folder created here reaches this step, so a user's existing folder never changes owner.
  return giveDirToOwner(path);
}

std::optional<unsigned> fileMode(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  // The mask keeps the rwx bits for user, group and others and drops the type, setuid, setgid and
  // sticky bits.
  return static_cast<unsigned>(st.st_mode & 0777);
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

result<fileKind> kindOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return fileKind::missing;
    return sysError("stat", path, errno);
  }
  switch (st.st_mode & S_IFMT) {
    case S_IFREG: return fileKind::regular;
    case S_IFDIR: return fileKind::directory;
    case S_IFCHR: return fileKind::characterDevice;
    case S_IFBLK: return fileKind::blockDevice;
    case S_IFIFO: return fileKind::namedPipe;
    case S_IFSOCK: return fileKind::socket;
    default: return fileKind::other;
  }
}

result<std::string> followLinks(const std::string& path) {
  std::string p = path;
  bool followed = false;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    // A missing path stops the loop too, so a link to a missing file resolves to that missing
    // target.
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    // Forty links in a chain end the walk as a loop.
    if (hops == 40) return sysError("open", path, ELOOP);
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = readlink(p.c_str(), buf.data(), buf.size());
    if (n < 0) return sysError("readlink", p, errno);
    // A result that fills the whole buffer may have been cut short, so it is refused.
    if (static_cast<size_t>(n) >= buf.size()) return sysError("readlink", p, ENAMETOOLONG);
    std::string to(buf.data(), static_cast<size_t>(n));
    // A relative target is relative to the folder that holds the link.
    p = to.empty() || to[0] == '/' ? to : rawDir(p).append("/").append(to);
    followed = true;
  }
  if (!followed) return path;

  // The target's folder through the real folders: a later lexical clean of "dir/../x" would
  // otherwise leave the folder that a linked "dir" stands for.
  std::string dir = rawDir(p);
  char* real = realpath(dir.c_str(), nullptr);
  if (!real) return sysError("open", p, errno);
  std::string realDir = real;
  free(real);
  std::string target = joinPath({realDir, baseName(p)});

  // Root running for the home's owner writes the file a link of theirs points to only when it is
  // theirs: else such a link would let them have any file of the system replaced.
  if (inOwnersHome(path)) {
    struct stat st {};
    // An existing target must belong to the owner; lstat checks the file itself. A missing one is
    // accepted only when its real folder is theirs.
    bool theirs = lstat(target.c_str(), &st) == 0
                      ? st.st_uid == owner().uid
                      : errno == ENOENT && stat(realDir.c_str(), &st) == 0 && st.st_uid == owner().uid;
    if (!theirs)
      return error{path + " points to " + target + ", which does not belong to the owner of " + owner().home};
  }
  return target;
}

result<void> checkWritable(const std::string& path) {
  // access checks with the process's real user and group IDs.
  if (access(path.c_str(), W_OK) != 0) return error{"cannot write " + path + ": " + reason(errno)};
  return {};
}

std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(d);
  return names;
}

void removeFile(const std::string& path) { (void)unlink(path.c_str()); }

void removeEmptyDir(const std::string& path) { (void)rmdir(path.c_str()); }

result<void> deleteFile(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return sysError("remove", path, errno);
  return {};
}

result<int> createNew(const std::string& path) {
  // O_EXCL fails on any existing name at `path`, a link included; the mode 0600 is further
  // narrowed by the umask.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    int err = errno;
    error e = sysError("open", path, err);
    if (err == EEXIST) e.kind = errorKind::fileExists;
    return e;
  }
  return fd;
}

result<void> writeAll(int fd, std::string_view data, const std::string& path) {
  // write may take only part of the data; the loop sends the rest and retries after EINTR.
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
  // 07777 keeps the setuid, setgid and sticky bits along with rwx.
  if (fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) return sysError("chmod", path, errno);
  return {};
}

result<void> takeOwner(int fd, const std::string& target, const std::string& path) {
  struct stat st {};
  uid_t uid;
  gid_t gid;
  // lstat, so the owner copied is that of `target` itself, not of a file it links to.
  if (lstat(target.c_str(), &st) == 0) {
    uid = st.st_uid;
    gid = st.st_gid;
  } else if (errno == ENOENT && inOwnersHome(target)) {
    uid = owner().uid;
    gid = owner().gid;
  } else {
    // A missing target outside the owner's home leaves the new file as this process made it.
    return {};
  }
  if (fchown(fd, uid, gid) == 0) return {};
  if (geteuid() != 0) {
    (void)fchown(fd, static_cast<uid_t>(-1), gid);  // the group at least, when the user is in it
    return {};
  }
  return sysError("chown", path, errno);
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
  if (fd_ < 0) return;
  // Removed while still locked: a process that opened the file meanwhile gets the lock once this
  // one is closed, sees that the path no longer names that file, and starts over.
  if (!path_.empty()) (void)unlink(path_.c_str());
  close(fd_);  // closing releases the flock
}

result<fileLock> tryLockFile(const std::string& path) {
  for (;;) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return sysError("open", path, errno);
    }
    // A lock file that root makes in a user's home must not stop that user's next run if it is
    // ever left behind.
    if (struct stat st{}; inOwnersHome(path) && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1)
      (void)fchown(fd, owner().uid, owner().gid);
    int r;
    do r = flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
      int err = errno;
      close(fd);
      // Another process holds the lock: an object that holds nothing, not an error.
      if (err == EWOULDBLOCK) return fileLock();
      return sysError("lock", path, err);
    }
    struct stat locked {
    }, named{};
    // The file locked must still be the one the path names; otherwise the previous holder unlinked
    // it and the loop opens the path afresh.
    if (fstat(fd, &locked) == 0 && lstat(path.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
        locked.st_ino == named.st_ino)
      return fileLock(fd, path);
    close(fd);  // the holder before removed the file after it was opened here
  }
}

void syncDir(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened is left unsynced without any report.
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

namespace {

// Shared between the constructor, the destructor and the handler; holdDepth and the arrays change
// only under holdMutex.
constexpr int heldSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::mutex holdMutex;
int holdDepth = 0;
// Written from the handler, hence volatile sig_atomic_t; only the first signal to arrive is kept.
volatile sig_atomic_t heldSignal = 0;
struct sigaction savedActions[std::size(heldSignals)];
bool replaced[std::size(heldSignals)];

extern "C" void holdSignal(int sig) {
  if (heldSignal == 0) heldSignal = sig;
}

}  // namespace

// A handler rather than a blocked mask: a process-directed signal goes to any thread that does
// not block it, and other threads (the HTTP client's) need not know about the hold.
signalHold::signalHold() {
  std::lock_guard<std::mutex> lock(holdMutex);
  // Only the outermost hold installs handlers; inner ones just count.
  if (holdDepth++ > 0) return;
  heldSignal = 0;
  for (size_t i = 0; i < std::size(heldSignals); ++i) {
    struct sigaction now {};
    replaced[i] = false;
    if (sigaction(heldSignals[i], nullptr, &now) != 0) continue;
    // sa_handler is read only when SA_SIGINFO is unset; an ignored signal keeps its action, so it
    // stays ignored through the hold.
    if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN) continue;
    struct sigaction hold {};
    hold.sa_handler = holdSignal;
    sigemptyset(&hold.sa_mask);
    // SA_RESTART resumes system calls that the held signal interrupts.
    hold.sa_flags = SA_RESTART;
    // `replaced` records whether the old action was saved, so the destructor restores only those.
    replaced[i] = sigaction(heldSignals[i], &hold, &savedActions[i]) == 0;
  }
}

signalHold::~signalHold() {
  std::lock_guard<std::mutex> lock(holdMutex);
  // Handlers stay in place until the last hold ends.
  if (--holdDepth > 0) return;
  for (size_t i = 0; i < std::size(heldSignals); ++i)
    if (replaced[i]) sigaction(heldSignals[i], &savedActions[i], nullptr);
  // The old actions are restored first, so the raised signal meets the process's earlier action.
  if (int sig = heldSignal; sig != 0) {
    heldSignal = 0;
    raise(sig);  // with the action the process had before the hold
  }
}

bool waitSocket(socketHandle s, bool forWrite, int ms) {
  short events = forWrite ? POLLOUT : POLLIN;
  pollfd p{s, events, 0};
  int n;
  // A negative wait is clamped to zero, i.e. a check without waiting; EINTR restarts the wait with
  // the full time.
  do n = poll(&p, 1, std::max(ms, 0));
  while (n < 0 && errno == EINTR);
  // A hangup or error counts as ready, so the following receive or send reports it.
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
  // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE.
  do n = send(s, data, size, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n;
}

result<endpoint> socketAddress(socketHandle s, bool local) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  char text[INET_ADDRSTRLEN] = {};
  int r = local ? getsockname(s, reinterpret_cast<sockaddr*>(&a), &len)
                : getpeername(s, reinterpret_cast<sockaddr*>(&a), &len);
  if (r != 0) return error{std::string(local ? "getsockname: " : "getpeername: ") + reason(errno)};
  // Only IPv4 is read; an IPv6 socket is an error here.
  if (a.sin_family != AF_INET || !inet_ntop(AF_INET, &a.sin_addr, text, sizeof text))
    return error{"the socket has no IPv4 address"};
  // The port is turned from network to host byte order.
  return endpoint{text, ntohs(a.sin_port)};
}

void closeSocket(socketHandle s) {
  // shutdown ends both directions even if another descriptor for the socket stays open.
  shutdown(s, SHUT_RDWR);
  close(s);
}

// The return value is dropped, so a failure leaves the queue length as it was.
void deepenBacklog(socketHandle listener) { (void)listen(listener, SOMAXCONN); }

result<void*> loadLibrary(const std::string& name) {
  // RTLD_NOW binds every symbol at load; RTLD_LOCAL keeps this library's symbols from resolving
  // those of libraries loaded later.
  if (void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
  const char* why = dlerror();
  std::string text = why ? why : "cannot load " + name;
  // dlerror text may span lines; newlines become spaces to keep the error on one line.
  std::replace(text.begin(), text.end(), '\n', ' ');
  return error{text};
}

// Null when the library does not export `symbol`.
void* librarySymbol(void* library, const char* symbol) { return dlsym(library, symbol); }

}  // namespace platform
