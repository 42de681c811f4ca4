#pragma once
// The login command: options, base address, session key, sign-in code, tokens, profiles.

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "error.h"
#include "places.h"

/// What a login takes from outside its options: how long it waits, how it opens the browser and
/// where it reads and writes.
struct loginEnvironment {
  std::chrono::milliseconds browserWait{std::chrono::minutes(10)};
  std::chrono::milliseconds requestTimeout{std::chrono::minutes(2)};
  std::function<void(const std::string&)> openBrowser;  // the platform's browser when empty
  std::function<result<loginPlaces>()> places;          // findPlaces when empty
};

/// Runs `tanrel login` with the words after "login": reports on `out`, the sign-in prompt on
/// `err`. Only the AWS config file's folder is made before the sign-in; nothing else is written
/// before the tokens have arrived.
[[nodiscard]] result<void> login(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                                 const loginEnvironment& env = {});
