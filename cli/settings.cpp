/*
 * Locates, reads and writes the settings file. Reading never fails and falls back to an empty
 * record, while writing creates the folder and returns its errors.
 */
#include "settings.h"

#include <nlohmann/json.hpp>

#include "json_decode.h"
#include "platform.h"
#include "write_file.h"

namespace {

// A settings file is a few bytes; anything much larger is not ours and is not read whole.
constexpr size_t maxSettingsSize = size_t{64} * 1024;

}  // namespace

result<std::string> settingsPath() {
  auto dir = platform::configDir();
  if (!dir) return dir.err();
  return platform::joinPath({*dir, "tanrel", "settings.json"});
}

savedSettings readSettings(const std::string& path) {
  savedSettings s;
  if (platform::isDirectory(path)) return s;
  auto data = platform::readFile(path);
  // A read error, a missing file or a file over the size limit each give the empty record.
  if (!data || !data->has_value() || (*data)->size() > maxSettingsSize) return s;
  savedSettings decoded;
  // Decoding goes into a separate record, so a decode that fails partway never leaks partial
  // fields into the result.
  if (decodeJSON(**data, jsonObject{{{"skills", &decoded.skills}}, {}}).ok()) s = decoded;
  return s;
}

result<void> saveSettings(const std::string& path, const savedSettings& s) {
  if (auto r = platform::makeDirs(platform::dirName(path), 0700); !r) return r;
  nlohmann::ordered_json j = {{"skills", s.skills}};
  return writeFile(path, j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", 0600);
}
