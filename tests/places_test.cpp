#include "places.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_util.h"
#include "token_service.h"

#ifdef _WIN32
const std::string home = "C:\\Users\\ann";
const std::string in = home + "\\";  // what follows the home, as the platform writes it
#else
const std::string home = "/home/ann";
const std::string in = home + "/";
#endif

TEST(configPath, takesAwsConfigFileAndExpandsItsTilde) {
  struct row {
    std::optional<std::string> env;
    std::string want;
  };
  const row rows[] = {
      {std::nullopt, in + ".aws" + in.back() + "config"},
      {"", in + ".aws" + in.back() + "config"},
      {"/etc/aws/config", "/etc/aws/config"},
      {"rel/./config", "rel/./config"},  // used as it is
      {"~/.aws/alt", in + ".aws" + in.back() + "alt"},
      {"~//x/../alt", in + "alt"},
      {"~other/config", "~other/config"},
      {"~", "~"},
      {"./~/config", "./~/config"},
#ifdef _WIN32
      {"~\\alt", in + "alt"},  // a separator as good as the slash
#else
      {"~\\alt", "~\\alt"},  // a backslash is part of a file name here
#endif
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.env.value_or("(unset)"));
    EXPECT_EQ(configPath(home, r.env), r.want);
  }
}

// AWS_CONFIG_FILE='~/.aws/alt', which no shell expanded, is the file the AWS CLI reads: the one
// under the home directory, not a folder "~" in the working directory.
TEST(findPlaces, expandsTheTildeOfAwsConfigFile) {
  tokenService svc;
  svc.profiles = 1;
  tempDir dir;
  const std::string userHome = dir / "home";
  std::filesystem::create_directories(dir / "work");
  // The program starts in the folder this process is in.
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(pathOf(dir / "work"));
  auto r = runTanrel({"login", svc.http.base(), "--code", "acme"},
                     {std::string(homeVariable) + "=" + userHome, "XDG_CONFIG_HOME=" + dir / "home/.config",
                      "AWS_CONFIG_FILE=~/.aws/alt"});
  std::filesystem::current_path(before);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(pathOf(dir / "work/~")));
  EXPECT_NE(readAll(dir / "home/.aws/alt").find("[profile acme-p0]"), std::string::npos);
  EXPECT_NE(r.out.find("AWS CLI profiles in " + dir / "home/.aws/alt" + ", valid until"), std::string::npos) << r.out;
}
