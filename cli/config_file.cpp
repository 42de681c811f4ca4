#include "config_file.h"

#include "platform.h"
#include "write_file.h"

namespace {

constexpr unsigned privateDir = 0700;
constexpr unsigned privateFile = 0600;

}  // namespace

// Two logins at once (two orgs, a script) each see the other's profiles instead of losing them,
// because both take the lock. A program that does not take the lock and writes the file
// meanwhile is noticed by reading it again before the replacement; the merge then starts over
// from its text.
result<replacement> replaceConfig(const std::string& config, const std::string& org, const std::string& login,
                                  const std::vector<awsProfile>& records) {
  std::string dir = platform::dirName(config);
  if (auto r = platform::makeDirs(dir, privateDir); !r) return r.err();
  auto lock = platform::lockFile(platform::joinPath({dir, "." + platform::baseName(config) + ".tanrel-lock"}));
  if (!lock) return lock.err();

  auto read = platform::readFile(config);
  for (int attempt = 0;; ++attempt) {
    if (!read) return read.err();
    replacement r{read->value_or(""), {}};
    r.merge = mergeConfig(r.before, org, login, records);
    unsigned mode = read->has_value() ? platform::fileMode(config).value_or(privateFile) : privateFile;
    auto now = platform::readFile(config);
    if (attempt < 3 && (!now || *now != *read)) {
      read = std::move(now);
      continue;
    }
    // The config file holds the user's own profiles: it must survive a crash whole.
    if (auto w = writeFile(config, r.merge.merged, mode, durability::flush); !w) return w.err();
    return r;
  }
}
