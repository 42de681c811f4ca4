#pragma once
// Browser sign-in: a loopback HTTP server receives the portal's redirect with the one-time code.

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "error.h"

/// 32 random bytes as 43 characters of unpadded base64url. A failing random source ends the
/// process: there is no safe fallback.
std::string randomString();

/// The PKCE S256 challenge of a verifier (RFC 7636 section 4.2).
std::string challengeOf(const std::string& verifier);

struct signIn {
  std::string code;
  std::string verifier;
};

/// How long browserLogin waits for the sign-in and how it opens the browser.
struct browserOptions {
  std::chrono::milliseconds wait{std::chrono::minutes(10)};
  std::function<void(const std::string&)> open;  // opens the browser at an address
};

/// Serves 127.0.0.1 on a port the system picks, prints the sign-in address to `err`, opens the
/// browser there, and waits for a callback with the state of this run and a code.
[[nodiscard]] result<signIn> browserLogin(const std::string& base, std::ostream& err, const browserOptions& options);

/// The page a good callback answers with.
extern const std::string_view signedInPage;
