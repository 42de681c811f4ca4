#include "test_util.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "jwe.h"

extern char** environ;

tempDir::tempDir() {
  // mkdtemp makes a new folder or fails, so the removal below only ever takes what the test made.
  std::string pattern = (std::filesystem::temp_directory_path() / "tanrel-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  path = pattern;
}

tempDir::~tempDir() {
  std::error_code ec;
  // Restore write bits that a test may have taken away, so the removal can go through.
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    if (it->is_directory(ec)) chmod(it->path().c_str(), 0700);
  }
  chmod(path.c_str(), 0700);
  std::filesystem::remove_all(path, ec);
}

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

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeAllText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

unsigned modeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

namespace {

pid_t spawnWith(std::vector<std::string> argv, const std::vector<std::string>& env, const std::string& input,
                const std::string& outPath, const std::string& errPath) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.emplace_back(*e);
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
  if (posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

runResult spawnAndCollect(std::vector<std::string> argv, const std::vector<std::string>& env,
                          const std::string& input) {
  tempDir io;
  std::string outPath = io / "out", errPath = io / "err";
  runResult r;
  pid_t pid = spawnWith(std::move(argv), env, input, outPath, errPath);
  if (pid > 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  r.out = readAll(outPath);
  r.err = readAll(errPath);
  return r;
}

}  // namespace

int startTanrel(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> argv{TANREL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawnWith(argv, env, "", "/dev/null", "/dev/null");
}

runResult runTanrel(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    const std::string& input) {
  std::vector<std::string> argv{TANREL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawnAndCollect(argv, env, input);
}

std::string jwcryptoToken(const EVP_PKEY* key, const std::string& plaintext, const std::string& headerJSON) {
  auto jwk = publicJWK(key);
  EXPECT_TRUE(jwk);
  tempDir dir;
  writeAllText(dir / "plain", plaintext);
  auto r = runShell("/usr/bin/python3 " TANREL_SOURCE_DIR "/tools/make_token.py --jwk '" + nlohmann::json(*jwk).dump() +
                    "' --in " + (dir / "plain") + " --header '" + headerJSON + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

runResult runShell(const std::string& command) { return spawnAndCollect({"/bin/sh", "-c", command}, {}, ""); }

bool pythonHas(const std::string& module) {
  static std::map<std::string, bool> known;
  auto it = known.find(module);
  if (it == known.end())
    it = known.emplace(module, runShell("/usr/bin/python3 -c 'import " + module + "' 2>/dev/null").status == 0).first;
  return it->second;
}
