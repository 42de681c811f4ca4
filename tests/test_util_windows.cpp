// The test helpers that differ between systems: Windows. The tests run under Wine in CI, where
// a Windows process can also start the build machine's own programs (python3, the shell).

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// winsock2.h before windows.h, and psapi.h after it, which it needs.
#include <winsock2.h>

#include <windows.h>

#include <psapi.h>

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "test_util.h"

const char* const homeVariable = "USERPROFILE";
const char* const configVariable = "APPDATA";
const char* const noHomeError = "%userprofile% is not defined";

namespace {

std::wstring widen(const std::string& s) { return pathOf(s).wstring(); }
std::string narrow(const std::wstring& w) { return textOf(std::filesystem::path(w)); }

// Wine's own functions for its mapping of Unix paths; absent on Windows itself.
using unixNameFn = char*(__cdecl*)(const wchar_t*);
using dosNameFn = wchar_t*(__cdecl*)(const char*);
// A function missing from kernel32 gives a null pointer, which each caller takes as not running
// under Wine.
template <class F>
F wineFunction(const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// Windows variable names ignore case, so the comparison does too. It covers only the name's length
// and requires '=' right after it: "Path=C:\bin" matches "PATH", but "PATHEXT=.exe" does not.
bool sameName(const std::wstring& entry, const std::wstring& name) {
  return entry.size() > name.size() && entry[name.size()] == L'=' &&
         CompareStringOrdinal(entry.c_str(), static_cast<int>(name.size()), name.c_str(), static_cast<int>(name.size()),
                              TRUE) == CSTR_EQUAL;
}

// This process's environment with `changes` applied, as a block for CreateProcessW.
std::wstring environmentBlock(const std::vector<std::string>& changes) {
  std::vector<std::wstring> entries;
  wchar_t* all = GetEnvironmentStringsW();
  // The block holds one NUL-terminated string per entry and ends at an empty one. The loop
  // therefore steps past each string and its NUL until it meets that empty string.
  for (const wchar_t* e = all; *e; e += wcslen(e) + 1) entries.emplace_back(e);
  FreeEnvironmentStringsW(all);
  for (const auto& change : changes) {
    std::wstring w = widen(change);
    std::wstring name = w.substr(0, w.find(L'='));
    // As in the POSIX helpers, a change drops every entry with the same name before adding its
    // own, and a bare name only removes.
    std::erase_if(entries, [&](const std::wstring& e) { return sameName(e, name); });
    if (w.find(L'=') != std::wstring::npos) entries.push_back(w);  // "NAME" alone unsets
  }
  std::wstring block;
  for (const auto& e : entries) block += e + L'\0';
  return block + L'\0';
}

HANDLE openForChild(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // Handles are made inheritable so that the child receives them. An empty path opens the NUL
  // device. Writing creates or truncates the file, while reading needs the file to exist. The
  // share flags let the test read or delete the files while the child holds them.
  return CreateFileW(path.empty() ? L"NUL" : widen(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Inheritable handles exist only while this is held, so that a child started on another thread
// does not inherit the standard streams of this one.
std::mutex spawning;
std::mutex running;
// Maps each started pid to its process handle, guarded by running. The handle is kept because
// waiting and reading the exit code need it; the pid alone is not enough.
std::map<int, HANDLE> processes;

struct streams {
  std::string in, out, err;  // paths; empty means the null device
  // When this is set, the text it points to is fed through a pipe and in is ignored.
  const std::string* piped = nullptr;
};

int spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const streams& s) {
  std::wstring line;
  for (const auto& a : argv) line += (line.empty() ? L"" : L" ") + platform::quoteArgument(widen(a));
  std::wstring block = environmentBlock(env);
  PROCESS_INFORMATION pi{};
  HANDLE feed = nullptr;
  BOOL started;
  {
    std::lock_guard lock(spawning);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    if (s.piped) {
      SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
      // The child's read end is inheritable but the parent's write end is not; otherwise the child
      // would hold a writer too and never see end of input.
      CreatePipe(&si.hStdInput, &feed, &inherit, 0);
      SetHandleInformation(feed, HANDLE_FLAG_INHERIT, 0);
    } else {
      si.hStdInput = openForChild(s.in, false);
    }
    si.hStdOutput = openForChild(s.out, true);
    si.hStdError = openForChild(s.err, true);
    // Handle inheritance is on so that the standard handles reach the child, and the flag marks
    // the block as wide characters.
    started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                             nullptr, &si, &pi);
    // The parent's copies are closed once the child has its own, while the lock is still held.
    for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError})
      if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  if (feed) {
    DWORD written = 0;
    // Writing happens after the lock is released, and closing the write end is what ends the
    // child's input.
    if (started) WriteFile(feed, s.piped->data(), static_cast<DWORD>(s.piped->size()), &written, nullptr);
    CloseHandle(feed);
  }
  if (!started) return -1;
  // Only the process handle is kept, for waiting and killing; the thread handle has no use here.
  CloseHandle(pi.hThread);
  std::lock_guard lock(running);
  processes[static_cast<int>(pi.dwProcessId)] = pi.hProcess;
  return static_cast<int>(pi.dwProcessId);
}

HANDLE handleOf(int pid) {
  std::lock_guard lock(running);
  auto it = processes.find(pid);
  return it == processes.end() ? nullptr : it->second;
}

int finish(int pid) {
  HANDLE h = handleOf(pid);
  // An unknown pid gives -1, and so does a second finish for the same pid, since the first one
  // forgets it.
  if (!h) return -1;
  WaitForSingleObject(h, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(h, &code);
  CloseHandle(h);
  std::lock_guard lock(running);
  processes.erase(pid);
  return static_cast<int>(code);
}

std::vector<std::string> tanrelWith(const std::vector<std::string>& args) {
  // The test program lies beside tanrel.exe.
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::vector<std::string> argv{textOf(std::filesystem::path(std::wstring(self, n)).parent_path() / "tanrel.exe")};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

runResult collect(const std::vector<std::string>& argv, const std::vector<std::string>& env, streams s) {
  tempDir io;
  s.out = io / "out";
  s.err = io / "err";
  runResult r;
  // A failed spawn returns -1, which finish does not find in the map, so the status is -1.
  r.status = finish(spawn(argv, env, s));
  r.out = readAll(s.out);
  r.err = readAll(s.err);
  return r;
}

}  // namespace

std::vector<std::string> homeEnv(const std::string& home, const std::string& config) {
  return {"USERPROFILE=" + home, "APPDATA=" + config};
}

tempDir::tempDir() {
  // A name that was not there before: create_directory answers false for one that was, so the
  // removal below only ever takes what the test made.
  std::random_device rd;
  // Each try adds a fresh random number. create_directory returns false for a name that exists and
  // throws for any other failure, which ends the loop.
  for (;;) {
    path = std::filesystem::temp_directory_path() /
           ("tanrel-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(rd()));
    if (std::filesystem::create_directory(path)) break;
  }
}

tempDir::~tempDir() {
  std::error_code ec;
  // Read-only files cannot be deleted: give them back their write bit first.
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                 ec);
  std::filesystem::remove_all(path, ec);
}

scopedEnv::scopedEnv(std::string n, const std::optional<std::string>& value) : name(std::move(n)) {
  std::wstring w = widen(name);
  // The first call asks for the size including the terminating NUL; the second returns the length
  // without it, so the resize trims that NUL. A variable that is not set gives 0 and leaves old
  // empty, so the destructor removes the variable again.
  if (DWORD size = GetEnvironmentVariableW(w.c_str(), nullptr, 0)) {
    std::wstring v(size, L'\0');
    v.resize(GetEnvironmentVariableW(w.c_str(), v.data(), size));
    old = narrow(v);
  }
  SetEnvironmentVariableW(w.c_str(), value ? widen(*value).c_str() : nullptr);
}

scopedEnv::~scopedEnv() { SetEnvironmentVariableW(widen(name).c_str(), old ? widen(*old).c_str() : nullptr); }

unsigned modeOf(const std::string& path) {
  struct _stat64 st {};
  if (_wstat64(widen(path).c_str(), &st) != 0) return 0;
  // Only the owner write bit is kept, since here it is the mode bit that follows the file's
  // read-only state.
  return st.st_mode & 0200;
}

// Tests compare modes through kept, so on this system only the write bit is compared.
unsigned kept(unsigned mode) { return mode & 0200; }

bool makeLink(const std::string& target, const std::string& link, bool folder) {
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  if (!CreateSymbolicLinkW(widen(link).c_str(), widen(target).c_str(), flags)) return false;
  // Wine answers success and makes nothing.
  DWORD attributes = GetFileAttributesW(widen(link).c_str());
  // Success counts only when the link now exists and is a reparse point.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

int startTanrel(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& errPath) {
  streams s;
  s.err = errPath;
  return spawn(tanrelWith(args), env, s);
}

void killProcess(int pid) {
  // Only pids started through spawn are known; for any other pid nothing happens.
  if (HANDLE h = handleOf(pid)) TerminateProcess(h, 137);
}

int waitProcess(int pid) { return finish(pid); }

// A console program cannot be sent a signal from outside: every stop is TerminateProcess.
bool stopProcess(int pid, stopBy /*how*/) {
  killProcess(pid);
  // The result is true when the exit code is the one killProcess gives; finish also forgets the
  // process and closes its handle.
  return finish(pid) == 137;
}

runResult runTanrel(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    const std::string& input) {
  streams s;
  s.in = input;
  return collect(tanrelWith(args), env, s);
}

runResult runTanrelPiped(const std::vector<std::string>& args, const std::vector<std::string>& env,
                         const std::string& text) {
  streams s;
  s.piped = &text;
  return collect(tanrelWith(args), env, s);
}

std::string hostPath(const std::string& path) {
  // The function is looked up once per process; without it, the path is returned unchanged.
  static const auto unixName = wineFunction<unixNameFn>("wine_get_unix_file_name");
  if (!unixName) return path;
  char* name = unixName(widen(path).c_str());
  if (!name) return path;
  std::string out = name;
  // The name is allocated on the process heap and is freed there after copying.
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

runResult runShell(const std::string& command) {
  static const auto dosName = wineFunction<dosNameFn>("wine_get_dos_file_name");
  runResult r;
  // The host's /bin/sh as a DOS path, or null when not running under Wine.
  wchar_t* shell = dosName ? dosName("/bin/sh") : nullptr;
  if (!shell) {
    r.err = "no POSIX shell here: on Windows the tests reach the build machine's only under Wine";
    return r;
  }
  std::string sh = narrow(shell);
  HeapFree(GetProcessHeap(), 0, shell);
  // Wine starts a program of the build machine but cannot wait for it, nor learn its exit
  // status: the shell leaves the status in a file once the command is done.
  tempDir io;
  const std::string status = io / "status";
  // $1 is the command and $2 to $4 are the output, error and status paths, with "sh" as $0. The
  // status goes to a .tmp file that mv renames, so the status file appears only with its whole
  // contents.
  const std::string script =
      "PATH=/usr/bin:/bin; export PATH; /bin/sh -c \"$1\" >\"$2\" 2>\"$3\" </dev/null; "
      "echo $? >\"$4.tmp\" && mv \"$4.tmp\" \"$4\"";
  // The paths go through hostPath because the host's shell reads them as its own Unix paths.
  int pid =
      spawn({sh, "-c", script, "sh", command, hostPath(io / "out"), hostPath(io / "err"), hostPath(status)}, {}, {});
  if (pid < 0) {
    r.err = "cannot start the build machine's shell";
    return r;
  }
  waitProcess(pid);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  // Polls for the status file every 10 ms and gives up after two minutes.
  while (GetFileAttributesW(widen(status).c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (std::chrono::steady_clock::now() > deadline) {
      r.err = "the build machine's shell did not finish in 2 minutes";
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // stoi stops at the newline that echo writes, so "0\n" gives 0.
  r.status = std::stoi(readAll(status));
  r.out = readAll(io / "out");
  r.err = readAll(io / "err");
  return r;
}

namespace {

bool socketsStarted() {
  // WSAStartup runs once, on the first socket call, since a function-local static is initialised
  // only once even across threads. Every later call reuses the result.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace

std::optional<platform::socketHandle> connectTo(int port) {
  if (!socketsStarted()) return std::nullopt;
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    closesocket(s);
    return std::nullopt;
  }
  return static_cast<platform::socketHandle>(s);
}

void shutdownSending(platform::socketHandle s) { shutdown(static_cast<SOCKET>(s), SD_SEND); }

std::optional<std::pair<platform::socketHandle, int>> listenLoopback() {
  if (!socketsStarted()) return std::nullopt;
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(s, 4) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    closesocket(s);
    return std::nullopt;
  }
  return std::pair{static_cast<platform::socketHandle>(s), static_cast<int>(ntohs(addr.sin_port))};
}

std::optional<platform::socketHandle> acceptWithin(platform::socketHandle listener, int ms) {
  if (!platform::waitSocket(listener, false, ms)) return std::nullopt;
  SOCKET c = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  if (c == INVALID_SOCKET) return std::nullopt;
  return static_cast<platform::socketHandle>(c);
}

long residentKiB() {
  PROCESS_MEMORY_COUNTERS counters{};
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  // WorkingSetSize is in bytes, so 5 MiB gives 5120.
  return static_cast<long>(counters.WorkingSetSize / 1024);
}
