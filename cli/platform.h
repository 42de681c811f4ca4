#pragma once
// What the program needs of the operating system. platform_posix.cpp and platform_windows.cpp
// implement it; exactly one of them is built. Error texts name the path and the system's reason.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace platform {

/// The user's home directory.
[[nodiscard]] result<std::string> homeDir();

/// The user's per-user configuration directory.
[[nodiscard]] result<std::string> configDir();

/// The value of the environment variable `name` (as UTF-8), or nothing when it is not set.
std::optional<std::string> getEnv(const char* name);

/// Whether standard input is a terminal (a pipe, a file or /dev/null is not).
bool stdinIsConsole();

/// Makes a write to a closed standard stream fail instead of ending the process.
void ignoreBrokenPipe();

/// The command line's words as UTF-8, the program's name first. On Windows they are read from
/// the system in UTF-16: `argv` holds them in the ANSI code page, which loses what it cannot show.
std::vector<std::string> arguments(int argc, char** argv);

/// Makes standard output and standard error carry the program's text as it is written: UTF-8,
/// each line ended by "\n". On Windows a console reads bytes in its own code page, so text for a
/// console goes out there as UTF-16, and a file or a pipe gets the bytes without the C runtime's
/// "\r\n" translation.
void setUpStreams();

/// Starts the user's browser at `address` without waiting for it; a failure is ignored.
void openBrowser(const std::string& address);

/// The path separator written between joined elements.
char separator();

/// The elements joined with the separator and cleaned lexically ("a//b/./c/.." is "a/b").
std::string joinPath(std::initializer_list<std::string_view> parts);

/// The cleaned directory part of `path` ("." when it has none).
std::string dirName(std::string_view path);

/// The last element of `path`.
std::string baseName(std::string_view path);

/// The whole file, or nothing when it does not exist; other failures are errors.
[[nodiscard]] result<std::optional<std::string>> readFile(const std::string& path);

/// Creates `path` and its missing parents, each with `mode`; existing directories stay as they are.
[[nodiscard]] result<void> makeDirs(const std::string& path, unsigned mode);

/// The permission bits of the file at `path`, following links.
std::optional<unsigned> fileMode(const std::string& path);

/// Whether `path` names a directory, following links; any failure counts as no.
bool isDirectory(const std::string& path);

/// Removes a file, or a directory when it is empty; failures are ignored.
void removeFile(const std::string& path);
void removeEmptyDir(const std::string& path);

// The steps of an atomic replacement; see write_file.h.

/// Creates `path` new and exclusive, for reading and writing, with mode 0600. `exists` is set
/// when a file of that name was already there.
[[nodiscard]] result<int> createNew(const std::string& path, bool& exists);
[[nodiscard]] result<void> writeAll(int fd, std::string_view data, const std::string& path);
[[nodiscard]] result<void> setMode(int fd, unsigned mode, const std::string& path);
[[nodiscard]] result<void> syncFile(int fd, const std::string& path);
[[nodiscard]] result<void> closeFile(int fd, const std::string& path);
[[nodiscard]] result<void> renameOver(const std::string& from, const std::string& to);
/// An exclusive advisory lock, held until the object is destroyed.
class fileLock {
 public:
  fileLock() = default;
  explicit fileLock(int fd) : fd_(fd) {}
  fileLock(fileLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  fileLock& operator=(fileLock&&) = delete;
  ~fileLock();

 private:
  int fd_ = -1;
};

/// Waits for and takes the lock on the file `path`, created with mode 0600 when missing. Only
/// processes that ask for the same lock wait for each other.
[[nodiscard]] result<fileLock> lockFile(const std::string& path);

/// Makes a rename in `dir` durable; where the platform cannot, nothing happens.
void syncDir(const std::string& dir);

// Connected TCP sockets of the loopback server, as the system's socket handles.
#ifdef _WIN32
using socketHandle = std::uintptr_t;
#else
using socketHandle = int;
#endif

/// Waits up to `ms` milliseconds until the socket can be read (or written); false on time-out.
bool waitSocket(socketHandle s, bool forWrite, int ms);

/// One receive or send of at most `size` bytes: the count, 0 at the peer's end, negative on failure.
std::ptrdiff_t receiveSome(socketHandle s, char* data, std::size_t size);
std::ptrdiff_t sendSome(socketHandle s, const char* data, std::size_t size);

/// The IPv4 address and port of the peer (or of this end, `local`); false when there is none.
bool socketAddress(socketHandle s, bool local, std::string& ip, int& port);

/// Shuts both directions of a connection down and closes it.
void closeSocket(socketHandle s);

/// Lets a listening socket queue as many connections as the system allows.
void deepenBacklog(socketHandle listener);

}  // namespace platform
