#include "platform.h"

// Windows: paths are UTF-8 in the program and UTF-16 at the system's interfaces; both slashes
// separate and the backslash is written; of a mode only the owner-write bit counts (without it
// the file is read-only).

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <tuple>
#include <vector>

namespace platform {
namespace {

std::wstring widen(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string narrow(std::wstring_view w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::string lowerFirst(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
    text[0] = static_cast<char>(text[0] + 32);
  return text;
}

// The C runtime's reason for an errno value.
std::string reason(int err) { return lowerFirst(std::strerror(err)); }

// The system's reason for a Windows error code.
std::string systemReason(DWORD code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text),
                           0, nullptr);
  std::string out = n ? lowerFirst(narrow(std::wstring_view(text, n))) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  return out;
}

error sysError(std::string_view op, std::string_view path, int err) {
  return error{std::string(op) + " " + std::string(path) + ": " + reason(err)};
}

// Read from the process's environment block, which holds UTF-16: the C runtime's copy holds the
// ANSI code page's rendering of it.
std::optional<std::string> env(const std::wstring& name) {
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return narrow(value);
    }
    value.resize(n);  // the size asked for, with room for the final null
  }
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The volume at the start of a path: "C:" or "\\server\share"; empty when there is none.
size_t volumeLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')))
    return 2;
  if (path.size() >= 5 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2])) {
    size_t server = path.find_first_of("\\/", 2);
    if (server == std::string_view::npos || server + 1 >= path.size() || isSeparator(path[server + 1])) return 0;
    size_t share = path.find_first_of("\\/", server + 1);
    return share == std::string_view::npos ? path.size() : share;
  }
  return 0;
}

// Lexical clean: both slashes separate, "." and ".." are resolved, the backslash is written.
std::string cleanPath(std::string_view path) {
  size_t vol = volumeLength(path);
  std::string volume(path.substr(0, vol));
  for (char& c : volume)
    if (c == '/') c = '\\';
  std::string_view rest = path.substr(vol);
  bool rooted = !rest.empty() && isSeparator(rest[0]);
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = i;
    while (j < rest.size() && !isSeparator(rest[j])) ++j;
    std::string_view part = rest.substr(i, j - i);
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
  std::string out = volume + (rooted ? "\\" : "");
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '\\';
    out += parts[k];
  }
  if (out.empty()) return ".";
  if (out == volume && vol == 2) return out + ".";
  return out;
}

bool statPath(const std::string& path, struct _stat64& st) { return _wstat64(widen(path).c_str(), &st) == 0; }

// Writes UTF-8 text to a console as UTF-16. A character cut between two writes waits for its
// other bytes; bytes that are not UTF-8 show as U+FFFD.
class consoleBuffer : public std::streambuf {
 public:
  explicit consoleBuffer(HANDLE h) : console_(h) {}

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) pending_ += traits_type::to_char_type(c);
    if (pending_.size() >= 4096) sync();
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<size_t>(n));
    if (pending_.size() >= 4096) sync();
    return n;
  }
  int sync() override {
    size_t whole = completeLength(pending_);
    std::wstring text = widen(std::string_view(pending_).substr(0, whole));
    pending_.erase(0, whole);
    for (size_t at = 0; at < text.size();) {
      DWORD written = 0;
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - at, 8192));
      if (!WriteConsoleW(console_, text.data() + at, chunk, &written, nullptr) || written == 0) return -1;
      at += written;
    }
    return 0;
  }

 private:
  // The length of `s` without a UTF-8 sequence that its last bytes only begin.
  static size_t completeLength(const std::string& s) {
    size_t n = s.size();
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
      auto c = static_cast<unsigned char>(s[n - back]);
      if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
      size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      return need > back ? n - back : n;
    }
    return n;
  }

  HANDLE console_;
  std::string pending_;
};

}  // namespace

result<std::string> homeDir() {
  std::string home = env(L"USERPROFILE").value_or("");
  if (home.empty()) return error{"%userprofile% is not defined"};
  return home;
}

result<std::string> configDir() {
  // The roaming application data folder.
  std::string appData = env(L"APPDATA").value_or("");
  if (appData.empty()) return error{"%AppData% is not defined"};
  return appData;
}

// Files a process creates take their access rules from the folder they are in; there is no
// root that runs for another user with that user's home, so nothing is handed over.
void actForHomeOwner(const std::string& /*home*/) {}

std::optional<std::string> getEnv(const char* name) { return env(widen(name)); }

void ignoreBrokenPipe() {}

std::vector<std::string> arguments(int argc, char** argv) {
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(narrow(wide[i]));
  LocalFree(wide);
  return out;
}

void setUpStreams() {
  const std::tuple<std::ostream*, DWORD, FILE*> streams[] = {{&std::cout, STD_OUTPUT_HANDLE, stdout},
                                                             {&std::cerr, STD_ERROR_HANDLE, stderr}};
  for (auto [stream, handle, file] : streams) {
    HANDLE h = GetStdHandle(handle);
    DWORD mode = 0;
    if (h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode)) {
      // Never freed: the streams are flushed once more after main returns.
      stream->rdbuf(new consoleBuffer(h));
    } else {
      (void)_setmode(_fileno(file), _O_BINARY);
    }
  }
}

bool stdinIsConsole() {
  // A console handle answers GetConsoleMode; the NUL device, a pipe and a file do not.
  DWORD mode = 0;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  return in != nullptr && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode) != 0;
}

void openBrowser(const std::string& address) {
  // rundll32 from the system folder by its full path: a bare name is looked for in the program's
  // and the current folder first, where anyone could have put one.
  wchar_t system[MAX_PATH];
  UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  std::wstring program = std::wstring(system, n) + L"\\rundll32.exe";
  std::wstring command = quoteArgument(program) + L" url.dll,FileProtocolHandler " + quoteArgument(widen(address));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Not waited for; a failure to start is ignored.
  if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

char separator() { return '\\'; }

std::string joinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (auto p : parts) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '\\';
    joined += p;
  }
  return joined.empty() ? std::string() : cleanPath(joined);
}

std::string dirName(std::string_view path) {
  size_t vol = volumeLength(path);
  size_t i = path.size();
  while (i > vol && !isSeparator(path[i - 1])) --i;
  return cleanPath(path.substr(0, i));
}

std::string baseName(std::string_view path) {
  path.remove_prefix(volumeLength(path));
  while (path.size() > 1 && isSeparator(path.back())) path.remove_suffix(1);
  if (path.size() == 1 && isSeparator(path[0])) return "\\";
  size_t i = path.size();
  while (i > 0 && !isSeparator(path[i - 1])) --i;
  return std::string(path.substr(i));
}

result<std::optional<std::string>> readFile(const std::string& path) {
  int fd = _wopen(widen(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT) return std::optional<std::string>();
    // Opening a folder is refused as if access were denied; say what it is instead.
    struct _stat64 st {};
    if (err == EACCES && statPath(path, st) && (st.st_mode & _S_IFDIR)) return sysError("read", path, EISDIR);
    return sysError("open", path, err);
  }
  std::string data;
  char buf[65536];
  for (;;) {
    int n = _read(fd, buf, sizeof buf);
    if (n < 0) {
      int err = errno;
      _close(fd);
      return sysError("read", path, err);
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  _close(fd);
  return std::optional<std::string>(std::move(data));
}

result<fileStamp> stampOf(const std::string& path) {
  HANDLE h =
      CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return fileStamp{};
    return error{"open " + path + ": " + systemReason(err)};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  BOOL ok = GetFileInformationByHandle(h, &info);
  DWORD err = ok ? 0 : GetLastError();
  CloseHandle(h);
  if (!ok) return error{"stat " + path + ": " + systemReason(err)};
  auto join = [](DWORD high, DWORD low) { return (static_cast<unsigned long long>(high) << 32) | low; };
  // FILETIME counts 100-nanosecond steps from 1601.
  auto ns = [&](const FILETIME& t) {
    return static_cast<long long>(join(t.dwHighDateTime, t.dwLowDateTime) - 116444736000000000ULL) * 100;
  };
  return fileStamp{true,
                   info.dwVolumeSerialNumber,
                   join(info.nFileIndexHigh, info.nFileIndexLow),
                   join(info.nFileSizeHigh, info.nFileSizeLow),
                   ns(info.ftLastWriteTime),
                   ns(info.ftLastWriteTime)};
}

result<void> makeDirs(const std::string& path, unsigned /*mode*/) {
  struct _stat64 st {};
  if (statPath(path, st)) {
    if (st.st_mode & _S_IFDIR) return {};
    return sysError("mkdir", path, ENOTDIR);
  }
  std::string parent = dirName(path);
  if (parent != path && parent != "." && parent.size() > volumeLength(parent) + 1) {
    if (auto r = makeDirs(parent, 0); !r) return r;
  }
  if (_wmkdir(widen(path).c_str()) != 0) {
    int err = errno;
    if (err == EEXIST && statPath(path, st) && (st.st_mode & _S_IFDIR)) return {};
    return sysError("mkdir", path, err);
  }
  return {};
}

std::optional<unsigned> fileMode(const std::string& path) {
  struct _stat64 st {};
  if (!statPath(path, st)) return std::nullopt;
  return static_cast<unsigned>(st.st_mode & 0777);
}

bool isDirectory(const std::string& path) {
  struct _stat64 st {};
  return statPath(path, st) && (st.st_mode & _S_IFDIR);
}

result<fileKind> kindOf(const std::string& path) {
  struct _stat64 st {};
  if (!statPath(path, st)) {
    if (errno == ENOENT) return fileKind::missing;
    return sysError("stat", path, errno);
  }
  switch (st.st_mode & _S_IFMT) {
    case _S_IFREG: return fileKind::regular;
    case _S_IFDIR: return fileKind::directory;
    case _S_IFCHR: return fileKind::characterDevice;  // NUL, CON
    case _S_IFIFO: return fileKind::namedPipe;
    default: return fileKind::other;
  }
}

// Links are left as they are: making one takes a privilege or developer mode, dotfiles setups
// do not use them, and the rename replaces a link itself.
result<std::string> followLinks(const std::string& path) { return path; }

// A read-only file: one without the owner-write bit.
result<void> checkWritable(const std::string& path) {
  if (_waccess(widen(path).c_str(), 2) != 0) return error{"cannot write " + path + ": " + reason(errno)};
  return {};
}

std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  HANDLE h = FindFirstFileW(widen(joinPath({dir, "*"})).c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = narrow(found.cFileName);
    if (name != "." && name != "..") names.push_back(std::move(name));
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return names;
}

void removeFile(const std::string& path) { (void)_wunlink(widen(path).c_str()); }

void removeEmptyDir(const std::string& path) { (void)_wrmdir(widen(path).c_str()); }

result<void> deleteFile(const std::string& path) {
  if (_wunlink(widen(path).c_str()) != 0 && errno != ENOENT) return sysError("remove", path, errno);
  return {};
}

result<int> createNew(const std::string& path) {
  int fd = _wopen(widen(path).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    int err = errno;
    error e = sysError("open", path, err);
    if (err == EEXIST) e.kind = errorKind::fileExists;
    return e;
  }
  return fd;
}

result<void> writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    unsigned chunk = static_cast<unsigned>(std::min<size_t>(data.size(), 1u << 30));
    int n = _write(fd, data.data(), chunk);
    if (n < 0) return sysError("write", path, errno);
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

result<void> setMode(int /*fd*/, unsigned mode, const std::string& path) {
  int attributes = (mode & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
  if (_wchmod(widen(path).c_str(), attributes) != 0) return sysError("chmod", path, errno);
  return {};
}

// The new file takes the access rules of its folder, as the file it replaces did.
result<void> takeOwner(int /*fd*/, const std::string& /*target*/, const std::string& /*path*/) { return {}; }

result<void> syncFile(int fd, const std::string& path) {
  if (_commit(fd) != 0) return sysError("sync", path, errno);
  return {};
}

result<void> closeFile(int fd, const std::string& path) {
  if (_close(fd) != 0) return sysError("close", path, errno);
  return {};
}

result<void> renameOver(const std::string& from, const std::string& to) {
  if (!MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return error{"rename " + from + " " + to + ": " + systemReason(GetLastError())};
  return {};
}

fileLock::~fileLock() {
  // Closing the handle releases the lock; the lock file goes with the last handle open on it.
  if (fd_ >= 0) _close(fd_);
}

result<fileLock> tryLockFile(const std::string& path) {
  // Every run opens the lock file for deletion on close and shares deletion, so the file goes
  // when the last run that has it open closes it. A file that is waiting for that deletion
  // cannot be opened again: that too means another run holds the lock.
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED || code == ERROR_DELETE_PENDING || code == ERROR_SHARING_VIOLATION)
      return fileLock();
    return error{"open " + path + ": " + systemReason(code)};
  }
  OVERLAPPED whole{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    DWORD code = GetLastError();
    CloseHandle(h);
    if (code == ERROR_LOCK_VIOLATION) return fileLock();
    return error{"lock " + path + ": " + systemReason(code)};
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
  if (fd < 0) {
    int err = errno;
    CloseHandle(h);
    return sysError("open", path, err);
  }
  return fileLock(fd, path);
}

// MoveFileEx with MOVEFILE_WRITE_THROUGH has already made the rename durable.
void syncDir(const std::string& /*dir*/) {}

namespace {

std::mutex holdMutex;
int holdDepth = 0;
std::atomic<bool> holding{false};
std::atomic<DWORD> heldEvent{MAXDWORD};

BOOL WINAPI holdConsoleEvent(DWORD type) {
  if (!holding.load()) return FALSE;  // the next handler, in the end the default: the process ends
  DWORD none = MAXDWORD;
  heldEvent.compare_exchange_strong(none, type);
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) return TRUE;
  // Closing the console, logging off, shutting down: the process ends when this handler returns,
  // so it returns once the step is done (the system allows a few seconds).
  while (holding.load()) Sleep(10);
  return FALSE;
}

}  // namespace

signalHold::signalHold() {
  std::lock_guard<std::mutex> lock(holdMutex);
  if (holdDepth++ > 0) return;
  heldEvent = MAXDWORD;
  holding = true;
  SetConsoleCtrlHandler(holdConsoleEvent, TRUE);
}

signalHold::~signalHold() {
  std::lock_guard<std::mutex> lock(holdMutex);
  if (--holdDepth > 0) return;
  holding = false;
  SetConsoleCtrlHandler(holdConsoleEvent, FALSE);
  DWORD event = heldEvent.exchange(MAXDWORD);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) ExitProcess(STATUS_CONTROL_C_EXIT);
}

bool waitSocket(socketHandle s, bool forWrite, int ms) {
  WSAPOLLFD p{};
  p.fd = static_cast<SOCKET>(s);
  p.events = forWrite ? POLLOUT : POLLIN;
  int n = WSAPoll(&p, 1, std::max(ms, 0));
  return n == 1 && (p.revents & (p.events | POLLHUP | POLLERR)) != 0;
}

std::ptrdiff_t receiveSome(socketHandle s, char* data, std::size_t size) {
  return recv(static_cast<SOCKET>(s), data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
}

std::ptrdiff_t sendSome(socketHandle s, const char* data, std::size_t size) {
  return send(static_cast<SOCKET>(s), data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
}

result<endpoint> socketAddress(socketHandle s, bool local) {
  sockaddr_in a{};
  int len = sizeof a;
  char text[INET_ADDRSTRLEN] = {};
  SOCKET sock = static_cast<SOCKET>(s);
  int r = local ? getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len)
                : getpeername(sock, reinterpret_cast<sockaddr*>(&a), &len);
  if (r != 0)
    return error{std::string(local ? "getsockname: " : "getpeername: ") +
                 systemReason(static_cast<DWORD>(WSAGetLastError()))};
  if (a.sin_family != AF_INET || !inet_ntop(AF_INET, &a.sin_addr, text, sizeof text))
    return error{"the socket has no IPv4 address"};
  return endpoint{text, ntohs(a.sin_port)};
}

void closeSocket(socketHandle s) {
  shutdown(static_cast<SOCKET>(s), SD_BOTH);
  closesocket(static_cast<SOCKET>(s));
}

void deepenBacklog(socketHandle listener) { (void)listen(static_cast<SOCKET>(listener), SOMAXCONN); }

result<void*> loadLibrary(const std::string& name) {
  if (HMODULE library = LoadLibraryW(widen(name).c_str())) return reinterpret_cast<void*>(library);
  return error{name + ": " + systemReason(GetLastError())};
}

void* librarySymbol(void* library, const char* symbol) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), symbol));
}

std::wstring quoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace platform
