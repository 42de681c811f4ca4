#pragma once
// The text that writes the same profiles again, kept in each profile section as tanrel_login.

#include <string>
#include <string_view>

#include "args.h"

/// "tanrel login <org>[/<account>]" followed by the --permission-set, --profile and --prefix
/// options that were given, in that order. The one-time code is never part of it.
std::string loginCommand(std::string_view org, const loginOptions& o);
