#pragma once
// The last step of a login: token files, the AWS config file, stale token files, the report.

#include <openssl/evp.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "args.h"
#include "error.h"
#include "tokens.h"

/// The command that writes the same profiles again: "tanrel login <org>[/<account>]" and the
/// --permission-set, --profile and --prefix options that were given.
std::string loginCommand(std::string_view org, const loginOptions& o);

/// The role session name for an e-mail address: characters outside [\w+=,.@-] become "-", at
/// most 64 of them, "tanrel" when fewer than 2 remain.
std::string sessionName(std::string_view email);

/// AWS_CONFIG_FILE when set and not empty, else <home>/.aws/config.
std::string configPath(const std::string& home);

bool contains(const std::vector<std::string>& list, std::string_view s);

/// Seconds since the epoch of an RFC 3339 time, or nothing when it does not parse.
std::optional<long long> parseRFC3339(std::string_view text);

/// Writes the chosen profiles' token files and sections, deletes stale token files and prints
/// the report to `out`. Nothing is written before every profile has been checked.
[[nodiscard]] result<void> saveProfiles(const tokensAnswer& answer, const loginOptions& o, const EVP_PKEY* key,
                                        std::ostream& out);
