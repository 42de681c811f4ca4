/*
 * Tests the export of a session key's public JWK and the decryption of compact tokens that the
 * jwcrypto Python module writes. The helpers split a token at its dots, join the pieces again and
 * rewrite the base64url protected header, so each case can damage one part of a good token.
 * Successful cases check that the plaintext comes back unchanged. Each refused case checks both
 * the message text and the errorKind. The notOurs message goes with tokenNotForUs for badly shaped
 * or unsupported tokens. The undecryptable message goes with tokenUndecryptable for the rest.
 */
#include "jwe.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

#include <openssl/bn.h>

#include "b64.h"
#include "test_util.h"

namespace {

using json = nlohmann::json;

// Gives the key's public JWK as compact JSON text, so two keys can be compared as plain strings.
std::string jwkText(const EVP_PKEY* key) {
  auto jwk = publicJWK(key);
  EXPECT_TRUE(jwk);
  return json(*jwk).dump();
}

std::string tokenWith(const EVP_PKEY* key, const std::string& plaintext, const json& header) {
  return jwcryptoToken(key, plaintext, header.dump());
}

// Keeps empty pieces, so "a..b" gives "a", "", "b". A string with no dot gives one piece, and ""
// gives one empty piece.
std::vector<std::string> segments(const std::string& token) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t dot; (dot = token.find('.', start)) != std::string::npos; start = dot + 1)
    out.push_back(token.substr(start, dot - start));
  out.push_back(token.substr(start));
  return out;
}

// Undoes segments: because segments keeps empty pieces, joinSegments(segments(t)) equals t for any
// t.
std::string joinSegments(const std::vector<std::string>& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) out += (i ? "." : "") + s[i];
  return out;
}

// The token with its protected header replaced by `edit` applied to it.
std::string withHeader(const std::string& token, const std::function<void(json&)>& edit) {
  auto s = segments(token);
  // The header is re-serialized by h.dump(), so its bytes may change even when edit changes
  // nothing; the "blank added to header" case shows that any change to these bytes makes
  // decryption fail.
  json h = json::parse(*b64Decode(s[0]));
  edit(h);
  s[0] = b64Encode(h.dump());
  return joinSegments(s);
}

// Builds the JWK by hand. Each coordinate is left-padded to 48 bytes, so a coordinate with leading
// zero bytes still encodes to 64 base64url characters (48 × 4 / 3).
json p384JWK() {
  ownedKey k(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384"));
  auto coord = [&](const char* name) {
    BIGNUM* bn = nullptr;
    EVP_PKEY_get_bn_param(k.get(), name, &bn);
    std::string out(48, '\0');
    BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(out.data()), 48);
    BN_free(bn);
    return b64Encode(out);
  };
  return {{"kty", "EC"}, {"crv", "P-384"}, {"x", coord("qx")}, {"y", coord("qy")}};
}

// Swaps A (value 0) and Q (value 16), which differ in the character's high bits; those bits hold
// data even when the segment length leaves only 2 or 4 data bits in the last character. Any other
// character becomes A.
std::string flipLastChar(std::string segment) {
  segment.back() = segment.back() == 'A' ? 'Q' : 'A';
  return segment;
}

ownedKey makeKey() {
  auto k = newSessionKey();
  EXPECT_TRUE(k);
  return std::move(*k);
}

}  // namespace

// Each coordinate begins with a zero byte about once in 256. Over 600 keys with 2 coordinates
// each, that is about 4.7 expected hits, and the chance of none is near 0.9%.
TEST(publicJWK, hasExactlyFourMembersOfFixedLength) {
  // Enough keys that some coordinate begins with a zero byte.
  for (int i = 0; i < 600; ++i) {
    ownedKey key = makeKey();
    auto jwk = publicJWK(key.get());
    ASSERT_TRUE(jwk);
    ASSERT_EQ(jwk->size(), 4u);
    EXPECT_EQ(jwk->at("kty"), "EC");
    EXPECT_EQ(jwk->at("crv"), "P-256");
    // 43 characters is a 32-byte coordinate in unpadded base64url, which holds only if leading
    // zero bytes are kept.
    ASSERT_EQ(jwk->at("x").size(), 43u);
    ASSERT_EQ(jwk->at("y").size(), 43u);
  }
}

TEST(publicJWK, newKeysDiffer) {
  ownedKey a = makeKey(), b = makeKey();
  EXPECT_NE(jwkText(a.get()), jwkText(b.get()));
}

// A fixed 32-byte secret, with A128GCM, a 128-bit key length and the party infos "Alice" and
// "Bob", must give one known key. Its 22 characters encode 16 bytes.
TEST(concatKDF, matchesRfc7518AppendixC) {
  const unsigned char z[] = {158, 86, 217, 29,  129, 113, 53,  211, 114, 131, 66,  131, 191, 132, 38,  156,
                             251, 49, 110, 163, 218, 128, 106, 72,  246, 218, 167, 121, 140, 254, 144, 196};
  auto key = concatKDF(std::string_view(reinterpret_cast<const char*>(z), sizeof z), "A128GCM", 128, "Alice", "Bob");
  ASSERT_TRUE(key);
  EXPECT_EQ(b64Encode(*key), "VqqN6vgjbSBcIijNcacQGg");
}

TEST(decryptToken, readsWhatJwcryptoWrites) {
  REQUIRE_PYTHON_MODULE("jwcrypto");
  ownedKey key = makeKey();
  const std::string text = "eyJhbGciOiJSUzI1NiJ9.payload.signature\n";
  struct row {
    std::string name;
    json header;
    std::string plaintext;
  };
  // The rows cover a deflated plaintext (5000 repeated bytes, so it compresses), party info,
  // header members the reader does not use, and a plaintext with a NUL byte. That last one needs
  // the explicit length 4 in its std::string.
  const row rows[] = {
      {"plain", json::object(), text},
      {"deflated", {{"zip", "DEF"}}, text + std::string(5000, 'x')},
      {"party info", {{"apu", b64Encode("Alice")}, {"apv", b64Encode("Bob")}}, text},
      {"unknown member and kid", {{"kid", "k1"}, {"x-note", 5}}, text},
      {"binary", json::object(), std::string("\0\xff\r\n", 4)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto plain = decryptToken(tokenWith(key.get(), r.plaintext, r.header), key.get());
    ASSERT_TRUE(plain) << plain.err().text;
    EXPECT_EQ(*plain, r.plaintext);
  }
}

// A non-empty encrypted-key segment is accepted and never read. Rows in the next test show that
// key-wrapping algorithms are refused.
TEST(decryptToken, ignoresTheEncryptedKeySegment) {
  REQUIRE_PYTHON_MODULE("jwcrypto");
  ownedKey key = makeKey();
  auto s = segments(jwcryptoToken(key.get(), "t"));
  s[1] = b64Encode("not used");
  auto plain = decryptToken(joinSegments(s), key.get());
  ASSERT_TRUE(plain) << plain.err().text;
  EXPECT_EQ(*plain, "t");
}

TEST(decryptToken, refusesDamagedOrForeignTokens) {
  REQUIRE_PYTHON_MODULE("jwcrypto");
  ownedKey key = makeKey(), other = makeKey();
  const std::string good = jwcryptoToken(key.get(), "secret token");
  // 300000 zero bytes deflate to a small token that inflates past decryptToken's size limit.
  const std::string bomb = jwcryptoToken(key.get(), std::string(300000, '0'), R"({"zip":"DEF"})");
  const auto s = segments(good);
  auto replaced = [&](size_t i, const std::string& v) {
    auto t = s;
    t[i] = v;
    return joinSegments(t);
  };
  // notOurs covers shape, encoding and unsupported alg or enc. undecryptable covers tokens whose
  // header passes those checks but whose key, vector, tag, content, epk, party info or zip fails.
  const std::string notOurs = "the token is not encrypted for this command",
                    undecryptable = "the token cannot be decrypted with this command's key";

  struct row {
    std::string name, token, want;
  };
  const row rows[] = {
      {"empty", "", notOurs},
      {"four segments", s[0] + "." + s[1] + "." + s[2] + "." + s[3], notOurs},
      {"six segments", good + ".AAAA", notOurs},
      {"padding", replaced(4, s[4] + "=="), notOurs},
      {"not base64url", replaced(3, s[3] + "+"), notOurs},
      {"header not an object", replaced(0, b64Encode("[1]")), notOurs},
      {"header not JSON", replaced(0, b64Encode("{")), notOurs},
      {"key wrapping", withHeader(good, [](json& h) { h["alg"] = "ECDH-ES+A256KW"; }), notOurs},
      {"other enc", withHeader(good, [](json& h) { h["enc"] = "A128GCM"; }), notOurs},
      {"cbc enc", withHeader(good, [](json& h) { h["enc"] = "A256CBC-HS512"; }), notOurs},
      {"no alg", withHeader(good, [](json& h) { h.erase("alg"); }), notOurs},
      {"kid not a string", withHeader(good, [](json& h) { h["kid"] = 7; }), notOurs},
      {"malformed jwk", withHeader(good, [](json& h) { h["jwk"] = "x"; }), notOurs},
      {"malformed x5c", withHeader(good, [](json& h) { h["x5c"] = {"bm90IGEgY2VydA=="}; }), notOurs},
      {"another key", good, undecryptable},  // decrypted with `other` below
      {"vector changed", replaced(2, flipLastChar(s[2])), undecryptable},
      {"ciphertext changed", replaced(3, flipLastChar(s[3])), undecryptable},
      {"tag changed", replaced(4, flipLastChar(s[4])), undecryptable},
      {"short tag", replaced(4, s[4].substr(0, 16)), undecryptable},
      {"short vector", replaced(2, s[2].substr(0, 8)), undecryptable},
      {"blank added to header", replaced(0, b64Encode(*b64Decode(s[0]) + " ")), undecryptable},
      {"crit", withHeader(good, [](json& h) { h["crit"] = {"exp"}; }), undecryptable},
      {"no epk", withHeader(good, [](json& h) { h.erase("epk"); }), undecryptable},
      {"epk with d", withHeader(good, [](json& h) { h["epk"]["d"] = h["epk"]["x"]; }), undecryptable},
      {"epk off the curve", withHeader(good, [](json& h) { h["epk"]["y"] = h["epk"]["x"]; }), undecryptable},
      {"epk on P-384", withHeader(good, [](json& h) { h["epk"] = p384JWK(); }), undecryptable},
      {"apu not base64url", withHeader(good, [](json& h) { h["apu"] = "a+b"; }), undecryptable},
      {"other zip", withHeader(good, [](json& h) { h["zip"] = "GZIP"; }), undecryptable},
      {"inflates past the limit", bomb, undecryptable},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Only the "another key" row decrypts with a different key than the one the token was made
    // for.
    auto got = decryptToken(r.token, r.name == "another key" ? other.get() : key.get());
    // On an unexpected success, the decrypted text is printed.
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.err().text, r.want);
    EXPECT_EQ(got.err().kind, r.want == notOurs ? errorKind::tokenNotForUs : errorKind::tokenUndecryptable);
  }
}
