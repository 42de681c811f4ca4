#pragma once
// Which profiles of the service's answer a login writes, and under which names.

#include <string_view>
#include <vector>

#include "args.h"
#include "error.h"
#include "tokens.h"

/// A selected profile that is left out because an earlier one, in the answer's order, has its name.
struct nameClash {
  tokenProfile skipped;
  tokenProfile kept;
};

/// Checks every profile of the answer, keeps those the options select, applies --profile or
/// --prefix, and keeps one profile per name: the first. The ones left out for that go to
/// `clashes` when it is given. Never an empty list without an error.
[[nodiscard]] result<std::vector<tokenProfile>> chooseProfiles(const tokensAnswer& answer, const loginOptions& o,
                                                               std::vector<nameClash>* clashes = nullptr);

/// Whether `account` names the profile's account: its ID exactly, its name ignoring case, or
/// the slug of its name.
bool sameAccount(const tokenProfile& p, std::string_view account);
