#pragma once
// The token request: the code, the verifier and the session's public key traded for one
// encrypted web-identity token per assigned permission set.

#include <openssl/evp.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

struct tokenProfile {
  std::string name;           // "name": the profile name the service proposes
  std::string accountId;      // "accountId"
  std::string accountName;    // "accountName", may be empty
  std::string permissionSet;  // "permissionSet"
  std::string roleArn;        // "roleArn"
  std::string token;          // "token": compact JWE encrypted to the session key
  std::string expiresAt;      // "expiresAt": RFC 3339
};

struct tokensAnswer {
  std::string tanrelOrg;               // "tanrelOrg"
  std::string email;                   // "email"
  std::string region;                  // "region"
  std::vector<tokenProfile> profiles;  // "profiles"
};

/// The request body: compact JSON, members sorted, <, >, &, U+2028 and U+2029 escaped, invalid
/// UTF-8 replaced. `jwk` holds the public key's members.
std::string tokenRequestBody(std::string_view account, std::string_view code, std::string_view permissionSet,
                             const std::vector<std::pair<std::string, std::string>>& jwk, std::string_view verifier);

/// Decodes a 200 answer's body; an error when it breaks the decoding rules.
[[nodiscard]] result<tokensAnswer> decodeTokensAnswer(std::string_view body);

/// The "error" member of an error answer; an error when the body breaks the decoding rules or
/// its "error" is missing or empty.
[[nodiscard]] result<std::string> decodeProblem(std::string_view body);

/// POSTs to `base` + "/cli/tokens" and checks the answer's org and region.
[[nodiscard]] result<tokensAnswer> requestTokens(const std::string& base, std::string_view code,
                                                 std::string_view verifier, const EVP_PKEY* key,
                                                 std::string_view account, std::string_view permissionSet,
                                                 std::chrono::milliseconds timeout = std::chrono::seconds(120));
