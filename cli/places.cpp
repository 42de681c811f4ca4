#include "places.h"

#include "platform.h"

std::string configPath(const std::string& home, const std::optional<std::string>& awsConfigFile) {
  if (awsConfigFile && !awsConfigFile->empty()) return *awsConfigFile;
  return platform::joinPath({home, ".aws", "config"});
}

result<loginPlaces> findPlaces() {
  auto home = platform::homeDir();
  if (!home) return home.err();
  std::string config = configPath(*home, platform::getEnv("AWS_CONFIG_FILE"));
  return loginPlaces{std::move(*home), std::move(config)};
}
