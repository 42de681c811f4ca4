#pragma once
// Unpadded base64url (RFC 4648 section 5).

#include <optional>
#include <string>
#include <string_view>

std::string b64Encode(std::string_view bytes);

/// The bytes, or nothing when `text` holds a character outside the alphabet (padding included)
/// or has a length that no encoding has.
std::optional<std::string> b64Decode(std::string_view text);
