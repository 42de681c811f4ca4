#pragma once
// Which profiles of the service's answer a login writes, and under which names.

#include <string_view>
#include <vector>

#include "args.h"
#include "error.h"
#include "tokens.h"

/// Checks every profile of the answer, keeps those the options select, and applies --profile
/// or --prefix. Never an empty list without an error.
[[nodiscard]] result<std::vector<tokenProfile>> chooseProfiles(const tokensAnswer& answer, const loginOptions& o);

/// Whether `account` names the profile's account: its ID exactly, its name ignoring case, or
/// the slug of its name.
bool sameAccount(const tokenProfile& p, std::string_view account);
