#include "places.h"

#include "platform.h"

std::string configPath(const std::string& home, const std::optional<std::string>& awsConfigFile) {
  if (!awsConfigFile || awsConfigFile->empty()) return platform::joinPath({home, ".aws", "config"});
  const std::string& path = *awsConfigFile;
  // The AWS CLI and SDKs expand a leading "~/" to the home directory: so does this, so that it
  // writes the file they read.
  if (path.size() >= 2 && path[0] == '~' && (path[1] == '/' || path[1] == platform::separator()))
    return platform::joinPath({home, std::string_view(path).substr(2)});
  return path;
}

result<loginPlaces> findPlaces() {
  auto home = platform::homeDir();
  if (!home) return home.err();
  std::string config = configPath(*home, platform::getEnv("AWS_CONFIG_FILE"));
  return loginPlaces{std::move(*home), std::move(config)};
}
