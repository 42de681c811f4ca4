#include "config_file.h"

#include <algorithm>
#include <thread>

#include "platform.h"
#include "text.h"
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

// Another run holds the lock for the moment of its own merge and replacement, so the lock is
// tried again at short intervals rather than waited for without a bound.
result<platform::fileLock> waitForLock(const std::string& lockPath, const std::string& config, const lockWait& w) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  auto pause = std::chrono::milliseconds(2);
  bool told = false;
  for (;;) {
    auto lock = platform::tryLockFile(lockPath);
    if (!lock || lock->held()) return lock;
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start);
    if (!told && waited >= w.notice) {
      told = true;
      if (w.tell) *w.tell << "Waiting for another tanrel to finish writing " << config << "\n" << std::flush;
    }
    if (waited >= w.limit)
      return error{"gave up after " + durationText(w.limit, timeUnit::second) + " waiting for another tanrel writing " +
                   config};
    std::this_thread::sleep_for(std::min(pause, w.limit - waited));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

// Whether a file with this stamp may have been written again since without its stamp changing:
// file systems set the times from a clock that moves in steps (a scheduler tick on Linux, about
// 16 ms on Windows; FAT's 2 seconds are not covered), so two writes within one step leave the
// same times.
bool writtenJustNow(const platform::fileStamp& s) {
  constexpr long long window = 100'000'000;  // nanoseconds
  if (!s.exists) return false;
  auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  return s.modified > now.count() - window || s.changed > now.count() - window;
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
    default: return error{config + " is " + kindText(*kind) + ", not a regular file"};
  }
}

// Two logins at once (two orgs, a script) each see the other's profiles instead of losing them,
// because both take the lock. A program that does not take the lock and writes the file
// meanwhile is noticed before the replacement, and the merge then starts over from its text: the
// file's stamp tells that it was not written; when it changed, or when the file was written so
// recently that a write since might have left its stamp as it was, the text is read again and
// compared.
result<replacement> replaceConfig(const std::string& given, const std::string& org, const std::string& login,
                                  const std::vector<awsProfile>& records, const replaceSteps& steps,
                                  const lockWait& wait) {
  // Behind a link (dotfiles) the file it points to is locked and replaced, and the link stays.
  auto target = configTarget(given);
  if (!target) return target.err();
  const std::string& config = *target;
  std::string dir = platform::dirName(config);
  if (auto r = platform::makeDirs(dir, privateDir); !r) return r.err();
  auto lock = waitForLock(platform::joinPath({dir, "." + platform::baseName(config) + ".tanrel-lock"}), config, wait);
  if (!lock) return lock.err();
  // What earlier runs left when they were killed while replacing the file; no one else writes
  // there while the lock is held.
  removeLeftovers(config);

  auto undo = [&] {
    if (steps.undo) steps.undo();
  };
  // The stamp is taken before the text is read, so that a write in between changes it.
  auto stamp = platform::stampOf(config);
  auto read = platform::readFile(config);
  for (int attempt = 0;; ++attempt) {
    if (!stamp) return stamp.err();
    if (!read) return read.err();
    bool existed = read->has_value();
    replacement r{existed ? std::move(**read) : std::string(), {}};
    r.merge = mergeConfig(r.before, org, login, records);
    // With a new section in such a file, the AWS CLI would read none of it.
    if (r.merge.sections > 0)
      if (auto key = unreadableDefault(r.before))
        return error{"the AWS CLI cannot read profiles from " + config + " while its [DEFAULT] section sets " +
                     shown(*key) + " to lines without \"=\""};
    unsigned mode = existed ? platform::fileMode(config).value_or(privateFile) : privateFile;
    if (steps.prepare) {
      if (auto p = steps.prepare(r.merge); !p) {
        undo();
        return p.err();
      }
    }
    if (attempt < 3) {
      auto nowStamp = platform::stampOf(config);
      if (!nowStamp || *nowStamp != *stamp || writtenJustNow(*stamp)) {
        auto now = platform::readFile(config);
        if (!nowStamp || !now || now->has_value() != existed || (existed && **now != r.before)) {
          undo();
          stamp = std::move(nowStamp);
          read = std::move(now);
          continue;
        }
      }
    }
    // The config file holds the user's own profiles: it must survive a crash whole.
    if (auto w = writeFile(config, r.merge.pieces(r.before), mode, durability::flush); !w) {
      undo();
      return w.err();
    }
    if (steps.finish) {
      if (auto f = steps.finish(r); !f) return f.err();
    }
    return r;
  }
}
