#pragma once
// The role session name the AWS tools send when they assume a role with a token file.

#include <string>
#include <string_view>

/// The role session name for an e-mail address: characters outside [\w+=,.@-] become "-", at
/// most 64 of them, "tanrel" when fewer than 2 remain.
std::string sessionName(std::string_view email);
