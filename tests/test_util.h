#pragma once
// Helpers shared by the tests: temporary folders, environment overrides, running the binary.
// test_util_posix.cpp and test_util_windows.cpp hold what differs between the systems.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform.h"

/// A path from UTF-8 text, and back: std::filesystem reads narrow strings in the ANSI code page
/// on Windows.
std::filesystem::path pathOf(const std::string& utf8);
std::string textOf(const std::filesystem::path& path);

/// A fresh folder under the system's temporary directory, removed with its contents at the end.
struct tempDir {
  std::filesystem::path path;
  tempDir();
  ~tempDir();
  /// `name` ('/' between its elements) inside the folder, written with the system's separator.
  std::string operator/(const std::string& name) const;
};

/// Sets (or, with nullopt, unsets) an environment variable for the life of the object.
struct scopedEnv {
  std::string name;
  std::optional<std::string> old;
  scopedEnv(std::string n, const std::optional<std::string>& value);
  ~scopedEnv();
};

/// The variables that name the user's home and configuration folders: HOME and XDG_CONFIG_HOME,
/// on Windows USERPROFILE and APPDATA.
extern const char* const homeVariable;
extern const char* const configVariable;

/// Environment entries for runTanrel that point the program at `home` and `config`.
std::vector<std::string> homeEnv(const std::string& home, const std::string& config);

/// The text of the error the program gives when the home variable is not set.
extern const char* const noHomeError;

std::string readAll(const std::string& path);
void writeAllText(const std::string& path, const std::string& text);

/// Makes `link` a symbolic link to `target` (a folder when `folder`); false where links cannot be
/// made: on Windows without the privilege for them, and under Wine, which makes none.
bool makeLink(const std::string& target, const std::string& link, bool folder);

/// The permission bits of `path` that this system keeps: all of them, or on Windows only the
/// owner-write bit (0200). `kept(mode)` is what modeOf reports for a file given `mode`.
unsigned modeOf(const std::string& path);
unsigned kept(unsigned mode);

struct runResult {
  int status = -1;
  std::string out, err;
};

/// Runs the built tanrel with `args`, standard input from `input` (a file path; the null device
/// when empty) and `env` added to this process's environment ("NAME" alone unsets NAME).
runResult runTanrel(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                    const std::string& input = "");

/// The same with `text` written to standard input through a pipe.
runResult runTanrelPiped(const std::vector<std::string>& args, const std::vector<std::string>& env,
                         const std::string& text);

/// Starts the built tanrel with `args` and `env` added, its streams on the null device (standard
/// error into the file `errPath` when given); returns its process ID, or -1.
int startTanrel(const std::vector<std::string>& args, const std::vector<std::string>& env,
                const std::string& errPath = "");

/// Ends the process at once, with no chance to clean up, as a crash or a power cut would.
void killProcess(int pid);

/// How a test stops a running tanrel: `kill` as killProcess does; `interrupt` and `terminate`
/// send SIGINT and SIGTERM, which the program may honour only after a write under way (POSIX).
enum class stopBy { kill, interrupt, terminate };

/// Stops the process as `how` says and waits for it; true when that stop is what ended it.
bool stopProcess(int pid, stopBy how);

/// Waits for a process that startTanrel started; returns its exit status.
int waitProcess(int pid);

/// Runs a POSIX shell command line on the build machine; returns its exit status and outputs.
/// On Windows this works only under Wine, which reaches the build machine's programs.
runResult runShell(const std::string& command);

/// Whether Debian's python3 can import `module` (jwcrypto, botocore), asked once per module.
bool pythonHas(const std::string& module);

/// At the top of a test that compares with a Python library: without it the test is skipped with
/// the reason, except in CI (CI set), where a missing tool is a failure.
#define REQUIRE_PYTHON_MODULE(module)                                                         \
  do {                                                                                        \
    if (!pythonHas(module)) {                                                                 \
      if (std::getenv("CI")) FAIL() << "python3-" module " is missing: run scripts/setup.sh"; \
      GTEST_SKIP() << "python3-" module " is missing: run scripts/setup.sh";                  \
    }                                                                                         \
  } while (0)

/// `path` as the build machine's programs (python3, the shell) name it.
std::string hostPath(const std::string& path);

/// `plaintext` encrypted to the public half of `key` by jwcrypto (tools/make_token.py), with
/// `headerJSON` merged into the protected header.
std::string jwcryptoToken(const EVP_PKEY* key, const std::string& plaintext, const std::string& headerJSON = "{}");

/// A TCP connection to 127.0.0.1 at `port`, or nothing when it is refused.
std::optional<platform::socketHandle> connectTo(int port);

/// A TCP socket listening on 127.0.0.1 at a free port, with that port; nothing when it cannot be made.
std::optional<std::pair<platform::socketHandle, int>> listenLoopback();

/// The next connection to `listener`, or nothing when none comes within `ms` milliseconds.
std::optional<platform::socketHandle> acceptWithin(platform::socketHandle listener, int ms);

/// Ends the sending direction of a connection; the peer reads its end.
void shutdownSending(platform::socketHandle s);

/// The memory this process holds in RAM, in KiB.
long residentKiB();
