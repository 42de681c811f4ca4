#pragma once
// The usage text that help and a misused command print.

#include <string_view>

/// The usage text, every line ended by a line feed.
extern const std::string_view usageText;
