/*
 * Portable test helpers: UTF-8 conversions between strings and paths, whole-file reads and writes,
 * tokens made by jwcrypto through a Python script, and a cached check for Python modules.
 */
#include "test_util.h"

#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "jwe.h"

// Going through u8string makes the bytes read as UTF-8 rather than in the Windows ANSI code page.
std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string textOf(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

// make_preferred swaps '/' for the system separator, so results match the paths the program
// prints.
std::string tempDir::operator/(const std::string& name) const { return textOf((path / pathOf(name)).make_preferred()); }

std::string readAll(const std::string& path) {
  // Binary mode keeps CRLF and every other byte exactly as stored.
  std::ifstream in(pathOf(path), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeAllText(const std::string& path, const std::string& text) {
  std::ofstream out(pathOf(path), std::ios::binary | std::ios::trunc);
  out << text;
}

std::string jwcryptoToken(const EVP_PKEY* key, const std::string& plaintext, const std::string& headerJSON) {
  auto jwk = publicJWK(key);
  EXPECT_TRUE(jwk);
  tempDir dir;
  // The plaintext reaches the script through a file named by --in, so it does not pass through
  // shell quoting.
  writeAllText(dir / "plain", plaintext);
  auto r = runShell("/usr/bin/python3 " TANREL_SOURCE_DIR "/tools/make_token.py --jwk '" + nlohmann::json(*jwk).dump() +
                    "' --in '" + hostPath(dir / "plain") + "' --header '" + headerJSON + "'");
  // EXPECT rather than ASSERT: a failure marks the test, but the function still returns the
  // script's output.
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

bool pythonHas(const std::string& module) {
  // Each module costs one python3 start; later calls reuse the stored answer.
  static std::map<std::string, bool> known;
  auto it = known.find(module);
  if (it == known.end())
    it = known.emplace(module, runShell("/usr/bin/python3 -c 'import " + module + "' 2>/dev/null").status == 0).first;
  return it->second;
}
