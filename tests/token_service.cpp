/*
 * Builds the fake token service's answers and the compact JWE it puts in each token. encryptForKey
 * rebuilds the request's P-256 public key, agrees an ephemeral key with it, derives an AES-256-GCM
 * key from the shared secret and seals the plaintext. The tokenService constructor registers a
 * /cli/tokens handler that calls encryptForKey once per profile, then starts the server.
 */
#include "token_service.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <nlohmann/json.hpp>

#include "b64.h"
#include "jwe.h"

namespace {

using json = nlohmann::json;

// Exports one coordinate of the key padded to 32 bytes, the fixed width of a P-256 coordinate, so
// a value with leading zero bytes still encodes at full length.
std::string coordinate(EVP_PKEY* k, const char* name) {
  BIGNUM* bn = nullptr;
  EVP_PKEY_get_bn_param(k, name, &bn);
  std::string out(32, '\0');
  BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(out.data()), 32);
  BN_free(bn);
  return out;
}

}  // namespace

std::string encryptForKey(const std::string& x, const std::string& y, const std::string& plaintext) {
  // The public key is built in uncompressed-point form: a 0x04 byte, then x, then y.
  std::string point = "\x04" + *b64Decode(x) + *b64Decode(y);
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* fromdata = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* peer = nullptr;
  EVP_PKEY_fromdata_init(fromdata);
  EVP_PKEY_fromdata(fromdata, &peer, EVP_PKEY_PUBLIC_KEY, params);

  EVP_PKEY* eph = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  EVP_PKEY_CTX* derive = EVP_PKEY_CTX_new_from_pkey(nullptr, eph, nullptr);
  std::string z(32, '\0');
  size_t len = z.size();
  EVP_PKEY_derive_init(derive);
  EVP_PKEY_derive_set_peer(derive, peer);
  EVP_PKEY_derive(derive, reinterpret_cast<unsigned char*>(z.data()), &len);
  // With ECDH-ES in direct mode, the shared secret feeds the KDF with the enc name as the
  // algorithm and a 256-bit key length, and its output is the content key itself.
  std::string cek = *concatKDF(z, "A256GCM", 256, "", "");

  json header = {{"alg", "ECDH-ES"},
                 {"enc", "A256GCM"},
                 {"epk",
                  {{"kty", "EC"},
                   {"crv", "P-256"},
                   {"x", b64Encode(coordinate(eph, "qx"))},
                   {"y", b64Encode(coordinate(eph, "qy"))}}}};
  std::string protectedHeader = b64Encode(header.dump());
  std::string iv(12, '\0'), tag(16, '\0'), ciphertext(plaintext.size(), '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), 12);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  int n = 0;
  auto u = [](std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); };
  EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, u(cek), u(iv));
  // The base64url protected header is the additional authenticated data, passed with a null output
  // buffer before the plaintext.
  EVP_EncryptUpdate(c, nullptr, &n, reinterpret_cast<const unsigned char*>(protectedHeader.data()),
                    static_cast<int>(protectedHeader.size()));
  EVP_EncryptUpdate(c, u(ciphertext), &n, reinterpret_cast<const unsigned char*>(plaintext.data()),
                    static_cast<int>(plaintext.size()));
  EVP_EncryptFinal_ex(c, u(ciphertext) + n, &n);
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag.data());

  EVP_CIPHER_CTX_free(c);
  EVP_PKEY_CTX_free(derive);
  EVP_PKEY_free(eph);
  EVP_PKEY_free(peer);
  EVP_PKEY_CTX_free(fromdata);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  // Direct key agreement carries no encrypted key, hence the empty second part between the two
  // dots.
  return protectedHeader + ".." + b64Encode(iv) + "." + b64Encode(ciphertext) + "." + b64Encode(tag);
}

tokenService::tokenService() {
  http.server.Post("/cli/tokens", [this](const httplib::Request& req, httplib::Response& res) {
    json body = json::parse(req.body);
    std::string org = body["code"];
    std::string x = body["publicKey"]["x"], y = body["publicKey"]["y"];
    json list = json::array();
    // For code "acme" and the default 3 profiles, this builds acme-p0, acme-p1 and acme-p2, each
    // token being the JWE of "token-of-" plus the name.
    for (int i = 0; i < profiles; ++i) {
      std::string name = org + "-p" + std::to_string(i);
      list.push_back({{"name", name},
                      {"accountId", "123456789012"},
                      {"accountName", "Account " + std::to_string(i)},
                      {"permissionSet", "Set" + std::to_string(i)},
                      {"roleArn", "arn:aws:iam::123456789012:role/tanrel-p" + std::to_string(i)},
                      {"token", encryptForKey(x, y, "token-of-" + name)},
                      {"expiresAt", "2030-01-01T00:00:00Z"}});
    }
    json answer = {{"tanrelOrg", org}, {"email", "ann@example.com"}, {"region", "eu-west-1"}, {"profiles", list}};
    res.set_content(answer.dump(), "application/json");
    // answered counts handled requests, and afterAnswer runs on the server thread after the
    // content is set.
    ++answered;
    if (afterAnswer) afterAnswer();
  });
  http.start();
}
