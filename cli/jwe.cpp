/*
 * Decrypts compact JWE tokens sent to this command: ECDH-ES key agreement on P-256, Concat KDF
 * with SHA-256 to a 256-bit key, AES-256-GCM, and optional raw DEFLATE. newSessionKey makes the
 * key pair, publicJWK gives its public half to send, and decryptToken later takes the private key.
 * decryptToken decodes five segments and checks the header. It then agrees a secret with the
 * header's epk, derives the content key, opens the ciphertext and inflates it. A wrong form or
 * algorithm gives tokenNotForUs; a later failure gives tokenUndecryptable.
 */
#include "jwe.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>
#include <zlib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <vector>

#include "b64.h"

namespace {

// Shared by concatKDF and decryptToken so that every failure after the form check carries the same
// kind.
error undecryptableError() {
  return error{"the token cannot be decrypted with this command's key", nullptr, errorKind::tokenUndecryptable};
}

using json = nlohmann::json;

// One deleter for every OpenSSL type held here, chosen by overload from the pointer type, so
// owned<T> works for each.
struct ctxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
  void operator()(EVP_KDF* k) const { EVP_KDF_free(k); }
  void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
  void operator()(BIGNUM* b) const { BN_free(b); }
  void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
  void operator()(X509* x) const { X509_free(x); }
};
template <class T>
using owned = std::unique_ptr<T, ctxFree>;

// Secret bytes that are wiped when they go out of scope.
struct secret {
  std::string bytes;
  // OPENSSL_cleanse is used rather than a plain fill because the compiler may not remove it; this
  // covers the ECDH secret and the content key.
  ~secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// P-256 coordinates, the ECDH secret and epk's x and y are each 32 bytes.
constexpr size_t coordinateSize = 32;

const unsigned char* bytesOf(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Returns a public coordinate left-padded with zeros to 32 bytes, because JWK coordinates have a
// fixed length and a value with leading zero bytes would otherwise come out shorter. Empty on any
// failure, which publicJWK treats as a key that is not P-256.
std::string coordinate(const EVP_PKEY* key, const char* name) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) return {};
  owned<BIGNUM> bn(raw);
  std::string out(coordinateSize, '\0');
  if (BN_bn2binpad(bn.get(), reinterpret_cast<unsigned char*>(out.data()), coordinateSize) != coordinateSize) return {};
  return out;
}

// The sender's ephemeral P-256 public key (the header's "epk") from its coordinates; nothing
// unless the point is on the curve.
ownedKey peerPublicKey(std::string_view x, std::string_view y) {
  // Uncompressed point form: a prefix byte, then X, then Y, which is 65 bytes for two 32-byte
  // coordinates.
  std::string point = "\x04" + std::string(x) + std::string(y);
  owned<OSSL_PARAM_BLD> bld(OSSL_PARAM_BLD_new());
  if (!bld || OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1)
    return nullptr;
  owned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(bld.get()));
  owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
    return nullptr;
  ownedKey key(raw);
  // The public check rejects a point that is not a valid point of the curve, so any key returned
  // here has passed it.
  owned<EVP_PKEY_CTX> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
  return key;
}

// The size query must report 32 bytes before anything is written to z, and the second call must
// confirm it; the 1 given to EVP_PKEY_derive_set_peer_ex asks OpenSSL to validate the peer key as
// well.
bool ecdh(const EVP_PKEY* mine, EVP_PKEY* theirs, secret& z) {
  owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, const_cast<EVP_PKEY*>(mine), nullptr));
  size_t len = 0;
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer_ex(ctx.get(), theirs, 1) != 1 ||
      EVP_PKEY_derive(ctx.get(), nullptr, &len) != 1 || len != coordinateSize)
    return false;
  z.bytes.assign(len, '\0');
  return EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(z.bytes.data()), &len) == 1 &&
         len == coordinateSize;
}

// Big-endian 32-bit length as Concat KDF's fields need: 7 gives bytes 00 00 00 07.
void appendLength(std::string& out, uint32_t n) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xff);
}

// Sets the IV length before the key and IV. The additional data is fed with a null output buffer,
// and the tag is set before the final call that checks it.
bool aesGcmOpen(std::string_view key, std::string_view iv, std::string_view aad, std::string_view ciphertext,
                std::string_view tag, std::string& plain) {
  owned<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  plain.assign(ciphertext.size(), '\0');
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytesOf(key), bytesOf(iv)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytesOf(aad), static_cast<int>(aad.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, bytesOf(ciphertext),
                        static_cast<int>(ciphertext.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()),
                          const_cast<char*>(tag.data())) != 1)
    return false;
  int tail = 0;
  // Only EVP_DecryptFinal_ex checks the tag; when it fails, the plaintext already written is wiped
  // and cleared so no unauthenticated bytes are left.
  if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &tail) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    plain.clear();
    return false;
  }
  return true;
}

// Raw DEFLATE (RFC 1951), refused past `limit` bytes of output.
bool inflateRaw(std::string_view in, size_t limit, std::string& out) {
  // -MAX_WBITS selects raw DEFLATE, with no zlib header or checksum.
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
  zs.next_in = const_cast<Bytef*>(bytesOf(in));
  zs.avail_in = static_cast<uInt>(in.size());
  std::array<char, 16384> buf;
  int rc = Z_OK;
  out.clear();
  // Inflates 16 KiB at a time. Passing the limit sets Z_BUF_ERROR. Input used up while output room
  // remains and the stream has not ended counts as truncated data. Either way the loop ends.
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf.data());
    zs.avail_out = buf.size();
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(buf.data(), buf.size() - zs.avail_out);
    if (out.size() > limit)
      rc = Z_BUF_ERROR;
    else if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0)
      rc = Z_DATA_ERROR;  // input ended early
  }
  inflateEnd(&zs);
  // Only a stream that reached its end succeeds; a bad stream, the limit and early end all fail.
  return rc == Z_STREAM_END;
}

// An absent member passes; only a present member that is not a string fails.
bool isString(const json& h, const char* name) { return !h.contains(name) || h[name].is_string(); }

// Checks shape only: an embedded jwk must be an object with a string kty.
bool wellFormedJWK(const json& h) {
  if (!h.contains("jwk")) return true;
  const json& k = h["jwk"];
  return k.is_object() && k.contains("kty") && k["kty"].is_string();
}

// x5c, when present, must be a non-empty array of padded standard-base64 strings, each of which
// decodes to a DER certificate that d2i_X509 parses.
bool wellFormedChain(const json& h) {
  if (!h.contains("x5c")) return true;
  const json& chain = h["x5c"];
  if (!chain.is_array() || chain.empty()) return false;
  for (const auto& c : chain) {
    if (!c.is_string()) return false;
    const std::string& text = c.get_ref<const std::string&>();
    // The n from EVP_DecodeBlock includes zero bytes that stand for padding; DER carries its own
    // length, so d2i_X509 reads only the certificate's bytes.
    std::string der(text.size() / 4 * 3 + 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(der.data()), bytesOf(text), static_cast<int>(text.size()));
    if (n <= 0 || text.size() % 4 != 0) return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    owned<X509> cert(d2i_X509(nullptr, &p, n));
    if (!cert) return false;
  }
  return true;
}

// The optional "apu" / "apv" bytes; false when present but not unpadded base64url text.
bool partyInfo(const json& h, const char* name, std::string& out) {
  // Cleared first so that an absent member gives the KDF empty party info.
  out.clear();
  if (!h.contains(name)) return true;
  if (!h[name].is_string()) return false;
  auto bytes = b64Decode(h[name].get_ref<const std::string&>());
  if (!bytes) return false;
  out = std::move(*bytes);
  return true;
}

// Accepts only an EC P-256 JWK with 32-byte x and y; a "d" member, which would make it a private
// key, is refused.
bool epkPoint(const json& h, std::string& x, std::string& y) {
  if (!h.contains("epk") || !h["epk"].is_object()) return false;
  const json& k = h["epk"];
  auto str = [&](const char* n) -> const std::string* {
    return k.contains(n) && k[n].is_string() ? &k[n].get_ref<const std::string&>() : nullptr;
  };
  const std::string *kty = str("kty"), *crv = str("crv"), *xs = str("x"), *ys = str("y");
  if (!kty || *kty != "EC" || !crv || *crv != "P-256" || !xs || !ys || k.contains("d")) return false;
  auto xb = b64Decode(*xs), yb = b64Decode(*ys);
  if (!xb || !yb || xb->size() != coordinateSize || yb->size() != coordinateSize) return false;
  x = std::move(*xb);
  y = std::move(*yb);
  return true;
}

}  // namespace

// A fresh P-256 key pair; its public half goes out through publicJWK, and the pair is later passed
// to decryptToken.
result<ownedKey> newSessionKey() {
  ownedKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) return error{"cannot make a session key"};
  return key;
}

// The std::map keeps members in key order: crv, kty, x, y.
result<std::map<std::string, std::string>> publicJWK(const EVP_PKEY* key) {
  std::string x = coordinate(key, OSSL_PKEY_PARAM_EC_PUB_X);
  std::string y = coordinate(key, OSSL_PKEY_PARAM_EC_PUB_Y);
  if (x.empty() || y.empty()) return error{"the session key is not a P-256 key"};
  return std::map<std::string, std::string>{{"crv", "P-256"}, {"kty", "EC"}, {"x", b64Encode(x)}, {"y", b64Encode(y)}};
}

// Builds OtherInfo from the algorithm ID, apu and apv, each with its 32-bit length in front, then
// the key length in bits. For "A256GCM" with empty apu and apv that is 00000007, the 7 ID bytes,
// 00000000, 00000000, 00000100: 23 bytes.
result<std::string> concatKDF(std::string_view z, std::string_view enc, uint32_t bits, std::string_view apu,
                              std::string_view apv) {
  std::string info;
  appendLength(info, static_cast<uint32_t>(enc.size()));
  info += enc;
  appendLength(info, static_cast<uint32_t>(apu.size()));
  info += apu;
  appendLength(info, static_cast<uint32_t>(apv.size()));
  info += apv;
  appendLength(info, bits);

  owned<EVP_KDF> kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_SSKDF, nullptr));
  owned<EVP_KDF_CTX> ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
  if (!ctx) return undecryptableError();
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(z.data()), z.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
      OSSL_PARAM_construct_end(),
  };
  // bits / 8 bytes: 32 for 256.
  std::string key(bits / 8, '\0');
  if (EVP_KDF_derive(ctx.get(), reinterpret_cast<unsigned char*>(key.data()), key.size(), params) != 1)
    return undecryptableError();
  return key;
}

result<std::string> decryptToken(std::string_view compact, const EVP_PKEY* key) {
  const error notOurs{"the token is not encrypted for this command", nullptr, errorKind::tokenNotForUs};
  const error undecryptable = undecryptableError();

  std::vector<std::string> seg;
  // Decodes each dot-separated segment as it goes. A segment that does not decode, or a sixth
  // segment, ends the loop at once with notOurs.
  for (size_t start = 0;;) {
    size_t dot = compact.find('.', start);
    auto bytes = b64Decode(compact.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (!bytes || seg.size() == 5) return notOurs;
    seg.push_back(std::move(*bytes));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Exactly five segments: header, encrypted key, IV, ciphertext and tag. ECDH-ES agrees the key
  // directly, so the encrypted key segment is never read.
  if (compact.empty() || seg.size() != 5) return notOurs;
  const std::string& headerText = seg[0];
  // With allow_exceptions false, bad JSON gives a discarded value rather than an exception.
  json h = json::parse(headerText, nullptr, false);
  if (h.is_discarded() || !h.is_object()) return notOurs;
  if (!h.contains("alg") || h["alg"] != "ECDH-ES" || !h.contains("enc") || h["enc"] != "A256GCM") return notOurs;
  if (!isString(h, "kid") || !isString(h, "nonce") || !wellFormedJWK(h) || !wellFormedChain(h)) return notOurs;

  // Any crit header is refused, since no extension is handled here.
  if (h.contains("crit")) return undecryptable;
  std::string x, y, apu, apv;
  if (!epkPoint(h, x, y) || !partyInfo(h, "apu", apu) || !partyInfo(h, "apv", apv)) return undecryptable;
  // Without zip the plaintext is returned as decrypted; with zip, only "DEF" is accepted.
  bool deflated = h.contains("zip");
  if (deflated && h["zip"] != "DEF") return undecryptable;
  const std::string &iv = seg[2], &ciphertext = seg[3], &tag = seg[4];
  // GCM here needs a 12-byte IV and a 16-byte tag.
  if (iv.size() != 12 || tag.size() != 16) return undecryptable;

  ownedKey peer = peerPublicKey(x, y);
  secret z;
  if (!peer || !ecdh(key, peer.get(), z)) return undecryptable;
  // With ECDH-ES used directly, the KDF's algorithm ID is the enc value, and the key length is 256
  // bits.
  auto cek = concatKDF(z.bytes, "A256GCM", 256, apu, apv);
  if (!cek) return undecryptable;
  secret contentKey{std::move(*cek)};

  // The additional data is the header segment in canonical form: the encoding of its bytes.
  std::string aad = b64Encode(headerText);
  std::string plain;
  if (!aesGcmOpen(contentKey.bytes, iv, aad, ciphertext, tag, plain)) return undecryptable;
  if (!deflated) return plain;
  std::string inflated;
  // The inflate cap is the larger of 250000 bytes and ten times the decrypted size: 1000 bytes
  // allow 250000, and 40000 bytes allow 400000.
  size_t limit = std::max<size_t>(250000, 10 * plain.size());
  bool ok = inflateRaw(plain, limit, inflated);
  // The compressed plaintext is wiped because only the inflated text is returned.
  OPENSSL_cleanse(plain.data(), plain.size());
  if (!ok) return undecryptable;
  return inflated;
}
