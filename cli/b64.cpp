/*
 * Converts between bytes and unpadded base64url by running OpenSSL's standard-alphabet block
 * coder, then swapping '+' and '/' for '-' and '_' and stripping or restoring the '=' padding.
 */
#include "b64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <vector>

std::string b64Encode(std::string_view bytes) {
  if (bytes.empty()) return {};
  // EVP_EncodeBlock writes 4 characters for each started 3-byte group, plus a NUL: 5 bytes need
  // 4*((5+2)/3)+1 = 9.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+')
      c = '-';
    else if (c == '/')
      c = '_';
  }
  return out;
}

std::optional<std::string> b64Decode(std::string_view text) {
  // A length of 1 mod 4 comes from no byte count: 1 byte gives 2 characters, 2 give 3, 3 give 4.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string std64(text);
  for (char& c : std64) {
    if (c == '-')
      c = '+';
    else if (c == '_')
      c = '/';
    else if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
      return std::nullopt;
  }
  // EVP_DecodeBlock needs whole 4-character groups: "QQ" becomes "QQ==" with pad 2.
  size_t pad = (4 - std64.size() % 4) % 4;
  std64.append(pad, '=');
  if (std64.empty()) return std::string();
  std::string out(std64.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(std64.data()), static_cast<int>(std64.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts 3 bytes per group, padding included, so pad is taken off: "QQ==" gives
  // n = 3, less 2, one byte.
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}
