#pragma once
// Helpers shared by the tests: temporary folders, environment overrides, running the binary.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

/// A fresh folder under the system's temporary directory, removed with its contents at the end.
struct tempDir {
  std::filesystem::path path;
  tempDir();
  ~tempDir();
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

/// Sets (or, with nullopt, unsets) an environment variable for the life of the object.
struct scopedEnv {
  std::string name;
  std::optional<std::string> old;
  scopedEnv(std::string n, const std::optional<std::string>& value);
  ~scopedEnv();
};

std::string readAll(const std::string& path);
void writeAllText(const std::string& path, const std::string& text);
unsigned modeOf(const std::string& path);

struct runResult {
  int status = -1;
  std::string out, err;
};

/// Runs the built tanrel with `args`, standard input from `input` (a file path; /dev/null when
/// empty) and `env` added to this process's environment.
runResult runTanrel(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                    const std::string& input = "");

/// `plaintext` encrypted to the public half of `key` by jwcrypto (tools/make_token.py), with
/// `headerJSON` merged into the protected header.
std::string jwcryptoToken(const EVP_PKEY* key, const std::string& plaintext, const std::string& headerJSON = "{}");

/// Starts the built tanrel with `args` and `env` added, all three streams on /dev/null; returns
/// its process ID.
int startTanrel(const std::vector<std::string>& args, const std::vector<std::string>& env);

/// Runs a shell command line; returns its exit status and standard output.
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
