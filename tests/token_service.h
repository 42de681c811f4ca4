#pragma once
// A token service in the test process: answers /cli/tokens with `profiles` permission sets of
// the org named by the request's code, each token encrypted to the request's public key.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "http_server.h"

/// Compact JWE (ECDH-ES, A256GCM) of `plaintext` for the P-256 public key (x, y in base64url).
std::string encryptForKey(const std::string& x, const std::string& y, const std::string& plaintext);

struct tokenService {
  testServer http;
  int profiles = 3;
  std::atomic<int> answered{0};
  std::function<void()> afterAnswer;  // runs when an answer has been handed to the server

  tokenService();
};
