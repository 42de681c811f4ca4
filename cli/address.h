#pragma once
// The service's base address from an org name or a typed address.

#include <string>
#include <string_view>

#include "error.h"

/// Every org has its own host under this domain.
constexpr std::string_view serviceDomain = "tanrel.io";

/// "https://<org>.<serviceDomain>" for an org name; scheme and host (with port) for an https
/// address, or an http address on 127.0.0.1 or localhost. No path, no trailing "/".
[[nodiscard]] result<std::string> baseURL(std::string_view target);
