#pragma once
// The patterns compiled once at start and shared read-only for the life of the process.

#include <re2/re2.h>

#include <string_view>

struct patternSet {
  RE2 orgPattern;      // an org name
  RE2 profilePattern;  // a profile name in the service's answer
  RE2 roleArnPattern;  // a role ARN in the service's answer
  RE2 regionPattern;   // an AWS region
  RE2 namePattern;     // the account, permission set, profile name and prefix options
};

/// The shared patterns, compiled on first use: commands that need none never pay for them.
const patternSet& patterns();

/// Whether the whole of `s` matches `re`.
bool matchesWhole(const RE2& re, std::string_view s);
