#include "write_file.h"

#include <openssl/rand.h>

#include <cstdint>
#include <cstring>

#include "platform.h"

namespace {

std::string randomDigits() {
  uint32_t n = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&n), sizeof n) != 1) n = 0;
  return std::to_string(n);
}

}  // namespace

result<void> writeFile(const std::string& path, std::string_view data, unsigned mode, durability d) {
  std::string dir = platform::dirName(path);
  std::string prefix = "." + platform::baseName(path) + ".";

  std::string temp;
  int fd = -1;
  for (int attempt = 0;; ++attempt) {
    temp = platform::joinPath({dir, prefix + randomDigits()});
    bool exists = false;
    auto created = platform::createNew(temp, exists);
    if (created) {
      fd = *created;
      break;
    }
    if (!exists || attempt >= 10000) return created.err();
  }

  struct removeTemp {
    const std::string& path;
    ~removeTemp() { platform::removeFile(path); }
  } cleanup{temp};

  auto fail = [&](const error& e) -> result<void> {
    (void)platform::closeFile(fd, temp);
    return e;
  };
  if (auto r = platform::writeAll(fd, data, temp); !r) return fail(r.err());
  if (auto r = platform::takeOwner(fd, path, temp); !r) return fail(r.err());
  if (auto r = platform::setMode(fd, mode, temp); !r) return fail(r.err());
  if (d == durability::flush) {
    if (auto r = platform::syncFile(fd, temp); !r) return fail(r.err());
  }
  if (auto r = platform::closeFile(fd, temp); !r) return r;
  if (auto r = platform::renameOver(temp, path); !r) return r;
  if (d == durability::flush) platform::syncDir(dir);
  return {};
}
