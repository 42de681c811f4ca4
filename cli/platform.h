#pragma once
// What the program needs of the operating system. platform_posix.cpp and platform_windows.cpp
// implement it; exactly one of them is built. Error texts name the path and the system's reason.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"

namespace platform {

/// The user's home directory.
[[nodiscard]] result<std::string> homeDir();

/// The user's per-user configuration directory.
[[nodiscard]] result<std::string> configDir();

/// When this process runs as root and `home` belongs to another user (sudo -E, a provisioning
/// script), every file and folder it creates under `home` from now on is given to that user and
/// to the home's group, as if that user had made it. Called once, at start.
void actForHomeOwner(const std::string& home);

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

/// What tells one version of a file from another without reading it: which file the path names,
/// its size and the times it was last written and changed. Writing a file changes its stamp,
/// except that a write within the file system's clock tick of the previous one (see `modified`)
/// may leave the times as they were.
struct fileStamp {
  bool exists = false;
  unsigned long long device = 0, file = 0, size = 0;
  long long modified = 0;  // last write, nanoseconds since 1970
  long long changed = 0;   // last change of the data or the metadata (POSIX), nanoseconds since 1970
  bool operator==(const fileStamp&) const = default;
};

/// The stamp of the file at `path`, following links; `exists` false when there is none.
[[nodiscard]] result<fileStamp> stampOf(const std::string& path);

/// Creates `path` and its missing parents, each with `mode`; existing directories stay as they are.
[[nodiscard]] result<void> makeDirs(const std::string& path, unsigned mode);

/// The permission bits of the file at `path`, following links.
std::optional<unsigned> fileMode(const std::string& path);

/// Whether `path` names a directory, following links; any failure counts as no.
bool isDirectory(const std::string& path);

enum class fileKind { missing, regular, directory, characterDevice, blockDevice, namedPipe, socket, other };

/// What `path` names, following links; an error when the system cannot say.
[[nodiscard]] result<fileKind> kindOf(const std::string& path);

/// The file that `path` names once the links it ends in are followed, with the folder part
/// resolved through the real folders; `path` unchanged when it is no link. A link's target need
/// not exist. Running for the home's owner (see actForHomeOwner), a link in the home is followed
/// only to a file of that user, or to a missing file in a folder of theirs.
[[nodiscard]] result<std::string> followLinks(const std::string& path);

/// Nothing when this process's user may write the existing file `path`, else an error that
/// names it and the system's reason (a read-only file, a read-only file system).
[[nodiscard]] result<void> checkWritable(const std::string& path);

/// The names in the folder `dir`, without "." and ".."; none when it cannot be read.
std::vector<std::string> listDir(const std::string& dir);

/// Removes a file, or a directory when it is empty; failures are ignored.
void removeFile(const std::string& path);
void removeEmptyDir(const std::string& path);

/// Removes a file and says when that failed; a file that is already gone counts as removed.
[[nodiscard]] result<void> deleteFile(const std::string& path);

// The steps of an atomic replacement; see write_file.h.

/// Creates `path` new and exclusive, for reading and writing, with mode 0600. The error is of kind
/// fileExists when a file of that name was already there.
[[nodiscard]] result<int> createNew(const std::string& path);
[[nodiscard]] result<void> writeAll(int fd, std::string_view data, const std::string& path);
[[nodiscard]] result<void> setMode(int fd, unsigned mode, const std::string& path);
/// Gives the new file `fd` (named `path`, to be renamed to `target`) the owner and group of the
/// file at `target`, or, when there is none, those of new files in the home (actForHomeOwner).
/// Only root may give a file away: for another user a refusal is no error.
[[nodiscard]] result<void> takeOwner(int fd, const std::string& target, const std::string& path);
[[nodiscard]] result<void> syncFile(int fd, const std::string& path);
[[nodiscard]] result<void> closeFile(int fd, const std::string& path);
[[nodiscard]] result<void> renameOver(const std::string& from, const std::string& to);
/// An exclusive advisory lock on a lock file, held until the object is destroyed; the lock file
/// is removed then. A default-made object holds nothing.
class fileLock {
 public:
  fileLock() = default;
  explicit fileLock(int fd, std::string path = {}) : fd_(fd), path_(std::move(path)) {}
  fileLock(fileLock&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }
  fileLock& operator=(fileLock&&) = delete;
  ~fileLock();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::string path_;
};

/// Takes the lock on the file `path`, created with mode 0600 when missing, unless another
/// process holds it: then the result holds nothing (`held()` is false) and the caller may try
/// again. Only processes that ask for the same lock exclude each other.
[[nodiscard]] result<fileLock> tryLockFile(const std::string& path);

/// Makes a rename in `dir` durable; where the platform cannot, nothing happens.
void syncDir(const std::string& dir);

/// Holds Ctrl-C, SIGTERM and SIGHUP (on Windows Ctrl-C, Ctrl-Break and closing the console)
/// while it lives, so that a short step that must not be cut in two runs to its end. A signal
/// that came meanwhile is honoured when the outermost hold ends, as if it came then; one that the
/// process ignores stays ignored.
class signalHold {
 public:
  signalHold();
  ~signalHold();
  signalHold(const signalHold&) = delete;
  signalHold& operator=(const signalHold&) = delete;
};

#ifdef _WIN32
/// A command-line argument quoted, where it needs to be, so that the receiving program's parser
/// reads it back unchanged (Windows passes a program one command line, not a list).
std::wstring quoteArgument(const std::wstring& arg);
#endif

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

struct endpoint {
  std::string ip;
  int port = 0;
};

/// The IPv4 address and port of the peer (or of this end, `local`); an error when there is none.
[[nodiscard]] result<endpoint> socketAddress(socketHandle s, bool local);

/// Shuts both directions of a connection down and closes it.
void closeSocket(socketHandle s);

/// Lets a listening socket queue as many connections as the system allows.
void deepenBacklog(socketHandle listener);

/// Loads the shared library `name` for the rest of the process, searched for as the system's loader
/// searches (a bare name also in the program's own run path), with every symbol bound at once. The
/// error is the loader's reason, on one line.
[[nodiscard]] result<void*> loadLibrary(const std::string& name);

/// The address of the exported `symbol` of a library from loadLibrary, or nullptr.
void* librarySymbol(void* library, const char* symbol);

}  // namespace platform
