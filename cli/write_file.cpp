#include "write_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>

#include "platform.h"

namespace {

// Only a name for the temporary file: creating it exclusively settles a clash.
std::string randomDigits() {
  unsigned n = 0;
  try {
    n = std::random_device{}();
  } catch (...) {
  }
  return std::to_string(n);
}

// Writes the pieces in order, small ones gathered in a buffer so that a text of many pieces takes
// few system calls.
result<void> writePieces(int fd, const std::vector<std::string_view>& pieces, const std::string& path) {
  constexpr size_t bufferSize = size_t{256} * 1024;
  std::string buffer;
  auto flush = [&]() -> result<void> {
    if (buffer.empty()) return {};
    auto r = platform::writeAll(fd, buffer, path);
    buffer.clear();
    return r;
  };
  for (auto piece : pieces) {
    if (piece.size() >= bufferSize) {
      if (auto r = flush(); !r) return r;
      if (auto r = platform::writeAll(fd, piece, path); !r) return r;
      continue;
    }
    if (buffer.size() + piece.size() > bufferSize)
      if (auto r = flush(); !r) return r;
    if (buffer.empty()) buffer.reserve(bufferSize);
    buffer.append(piece);
  }
  return flush();
}

}  // namespace

result<void> writeFile(const std::string& path, std::string_view data, unsigned mode, durability d) {
  return writeFile(path, std::vector<std::string_view>{data}, mode, d);
}

result<void> writeFile(const std::string& path, const std::vector<std::string_view>& pieces, unsigned mode,
                       durability d) {
  std::string dir = platform::dirName(path);
  std::string prefix = "." + platform::baseName(path) + ".";

  // Ctrl-C or SIGTERM now would leave the temporary file behind: they wait until it is renamed
  // or removed. Declared first, so that it ends after the removal below.
  platform::signalHold hold;
  std::string temp;
  int fd = -1;
  for (int attempt = 0;; ++attempt) {
    temp = platform::joinPath({dir, prefix + randomDigits()});
    auto created = platform::createNew(temp);
    if (created) {
      fd = *created;
      break;
    }
    if (created.err().kind != errorKind::fileExists || attempt >= 10000) return created.err();
  }

  struct removeTemp {
    const std::string& path;
    ~removeTemp() { platform::removeFile(path); }
  } cleanup{temp};

  auto fail = [&](const error& e) -> result<void> {
    (void)platform::closeFile(fd, temp);
    return e;
  };
  if (auto r = writePieces(fd, pieces, temp); !r) return fail(r.err());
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

void removeLeftovers(const std::string& path) {
  std::string dir = platform::dirName(path);
  std::string prefix = "." + platform::baseName(path) + ".";
  for (const auto& name : platform::listDir(dir)) {
    std::string_view rest = std::string_view(name).substr(std::min(name.size(), prefix.size()));
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        rest.find_first_not_of("0123456789") == std::string_view::npos)
      platform::removeFile(platform::joinPath({dir, name}));
  }
}
