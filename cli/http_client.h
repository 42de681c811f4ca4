#pragma once
// The one HTTPS exchange the program makes: a JSON POST through libcurl.

#include <chrono>
#include <string>
#include <string_view>

#include "error.h"

struct httpAnswer {
  long status = 0;
  std::string statusText;  // "502 Bad Gateway"
  std::string body;        // at most the read limit
};

struct httpLimits {
  std::chrono::milliseconds timeout{120000};  // the whole exchange, redirects and body included
  size_t maxBody = size_t{4} * 1024 * 1024;   // bytes past this are not read
  long maxRedirects = 10;
};

/// Whether a libcurl of this version (its version_num, 0xXXYYZZ) can keep redirects on https.
bool refusesPlainRedirects(unsigned versionNum);

/// POSTs `body` with Content-Type application/json. An error means no answer arrived (its text is
/// libcurl's); a body cut by the limit, a broken connection or the time-out while reading keeps
/// the bytes read so far. Proxies come from the environment and certificates from the system.
/// Redirects never lead from https to plain http.
[[nodiscard]] result<httpAnswer> postJSON(const std::string& url, std::string_view body, const httpLimits& limits);
