#pragma once

#include <string_view>

/// The usage text, every line ended by a line feed.
extern const std::string_view usageText;

/// The build stamp: UTC build minute, "-", seven hex digits of the source revision.
extern const std::string_view version;
