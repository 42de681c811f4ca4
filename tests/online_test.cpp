// The program on a machine without its online libraries: the commands that never go online work,
// and a login fails with one line that names what is missing.

#include <gtest/gtest.h>

#include <regex>

#include "test_util.h"
#include "usage.h"

namespace {

const std::string onlineLibraries = "libcurl.so.4:libcpp-httplib.so.0.11:libssl.so.3:libcrypto.so.3:libz.so.1";

}  // namespace

TEST(onlineModule, loadsOnlyForLogin) {
  tempDir home;
  struct row {
    std::string hide;
    std::vector<std::string> args;
    int status;
    std::string out;  // a regular expression
    std::string err;  // a regular expression
  };
  const std::string usage = std::regex_replace(std::string(usageText), std::regex(R"([\\^$.|?*+()\[\]{}])"), R"(\$&)");
  const std::string unreachable = "http://127.0.0.1:1";
  const row rows[] = {
      {onlineLibraries, {"version"}, 0, "[0-9]{12}-[0-9a-f]{7}\n", ""},
      {onlineLibraries, {"help"}, 0, usage, ""},
      {onlineLibraries, {"skills", "install"}, 0, "(.|\n)*", ""},
      {onlineLibraries,
       {"login", unreachable, "--code", "c"},
       1,
       "",
       "tanrel: cannot load the libraries that login needs: lib[a-z0-9+.-]+: cannot open shared object file: No "
       "such file or directory\n"},
      {"libcurl.so.4",
       {"login", unreachable, "--code", "c"},
       1,
       "",
       "tanrel: cannot load the libraries that login needs: libcurl\\.so\\.4: cannot open shared object file: No "
       "such file or directory\n"},
      // the same login with nothing hidden gets as far as the network
      {"", {"login", unreachable, "--code", "c"}, 1, "", "tanrel: cannot reach Tanrel: [^\n]+\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.hide + " " + r.args[0]);
    auto got = runTanrel(r.args, {"LD_AUDIT=" TANREL_HIDE_LIBRARIES, "HIDE_LIBRARIES=" + r.hide,
                                  "HOME=" + home.path.string(), "XDG_CONFIG_HOME=" + home / "config"});
    EXPECT_EQ(got.status, r.status);
    EXPECT_TRUE(std::regex_match(got.out, std::regex(r.out))) << got.out;
    EXPECT_TRUE(std::regex_match(got.err, std::regex(r.err))) << got.err;
  }
  EXPECT_FALSE(readAll(home / ".agents/skills/tanrel/SKILL.md").empty());
}
