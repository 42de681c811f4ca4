#pragma once
// What a login prints on standard output once the profiles are saved.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tokens.h"

bool contains(const std::vector<std::string>& list, std::string_view s);

/// Prints who signed in, the profiles written (by name, with the earliest expiry when one is
/// known), how to use them, and one line per profile that was not written. Write errors are
/// ignored.
void printReport(std::ostream& out, const tokensAnswer& answer, std::vector<tokenProfile> chosen,
                 const std::vector<std::string>& skipped, const std::string& config, std::optional<long long> expiry);
