#pragma once
// What a login prints on standard output once the profiles are saved.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "profiles.h"
#include "tokens.h"

bool contains(const std::vector<std::string>& list, std::string_view s);

/// Prints who signed in, the profiles written (by name, with the earliest expiry when one is
/// known), how to use them, and one line per profile that was not written: for a name that a
/// profile not written by tanrel has (`skipped`), or for a name that an earlier profile of the
/// answer has (`clashes`). Write errors are ignored.
void printReport(std::ostream& out, const tokensAnswer& answer, std::vector<tokenProfile> chosen,
                 const std::vector<std::string>& skipped, const std::string& config, std::optional<long long> expiry,
                 const std::vector<nameClash>& clashes = {});
