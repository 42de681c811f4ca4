#include "config_file.h"

#include "platform.h"
#include "write_file.h"

namespace {

constexpr unsigned privateDir = 0700;
constexpr unsigned privateFile = 0600;

const char* kindText(platform::fileKind k) {
  switch (k) {
    case platform::fileKind::characterDevice: return "a character device";
    case platform::fileKind::blockDevice: return "a block device";
    case platform::fileKind::namedPipe: return "a named pipe";
    case platform::fileKind::socket: return "a socket";
    default: return "something else";
  }
}

}  // namespace

result<std::string> configTarget(const std::string& config) {
  auto real = platform::followLinks(config);
  if (!real) return real.err();
  auto kind = platform::kindOf(*real);
  if (!kind) return kind.err();
  switch (*kind) {
    case platform::fileKind::missing:
    case platform::fileKind::directory:  // reading it fails with the system's own words
      return *real;
    case platform::fileKind::regular:
      if (auto w = platform::checkWritable(*real); !w) return w.err();
      return *real;
    default:
      return error{config + " is " + kindText(*kind) + ", not a regular file"};
  }
}

// Two logins at once (two orgs, a script) each see the other's profiles instead of losing them,
// because both take the lock. A program that does not take the lock and writes the file
// meanwhile is noticed by reading it again before the replacement; the merge then starts over
// from its text.
result<replacement> replaceConfig(const std::string& given, const std::string& org, const std::string& login,
                                  const std::vector<awsProfile>& records) {
  // Behind a link (dotfiles) the file it points to is locked and replaced, and the link stays.
  auto target = configTarget(given);
  if (!target) return target.err();
  const std::string& config = *target;
  std::string dir = platform::dirName(config);
  if (auto r = platform::makeDirs(dir, privateDir); !r) return r.err();
  auto lock = platform::lockFile(platform::joinPath({dir, "." + platform::baseName(config) + ".tanrel-lock"}));
  if (!lock) return lock.err();
  // What earlier runs left when they were killed while replacing the file; no one else writes
  // there while the lock is held.
  removeLeftovers(config);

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
