/*
 * Turns an e-mail address into a role session name, giving one output byte for each decoded
 * character or invalid byte.
 */
#include "session_name.h"

#include "text.h"

std::string sessionName(std::string_view email) {
  std::string name;
  while (!email.empty() && name.size() < 64) {
    auto [cp, len] = decodeUtf8(email);
    bool allowed =
        (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') ||
        (cp >= 0 && cp < 0x80 && std::string_view("_+=,.@-").find(static_cast<char>(cp)) != std::string_view::npos);
    name += allowed ? static_cast<char>(cp) : '-';
    email.remove_prefix(len);
  }
  return name.size() < 2 ? "tanrel" : name;
}
