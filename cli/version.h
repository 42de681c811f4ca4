#pragma once
// The build stamp, defined in the source file that the build generates (cmake/version.cmake).

#include <string_view>

/// By default the UTC build minute, "-" and seven hex digits of the source revision
/// ("202612151549-3931b91"); a build may set its own.
extern const std::string_view version;
