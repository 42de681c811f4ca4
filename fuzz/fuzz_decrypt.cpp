// decryptToken on any text, with a fixed key so that seed tokens decrypt: plaintext or one of
// the two sentences, never a crash.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "jwe.h"

namespace {

// A key for fuzzing only; the seed corpus is encrypted to its public half
// (x "5IgT5lYhm0CQwoKgIPQOB7Th79YKPdF0kqFmfFdY7ls", y "dg-bmxyEC09PY6tAQ8BTfKKbNRLDLlDlb15OjULQ0x4").
const unsigned char scalar[32] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15,
                                  0x88, 0x09, 0xcf, 0x4f, 0x3c, 0x76, 0x2e, 0x71, 0x60, 0xf3, 0x8b,
                                  0x4d, 0xa5, 0x6a, 0x78, 0x4d, 0x90, 0x45, 0x19, 0x0c, 0xfe};

EVP_PKEY* fixedKey() {
  BIGNUM* priv = BN_bin2bn(scalar, sizeof scalar, nullptr);
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, priv);
  // The public point is derived by OpenSSL when the key is used for derivation.
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_fromdata_init(ctx);
  EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEYPAIR, params);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(priv);
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static EVP_PKEY* key = fixedKey();
  auto r = decryptToken(std::string_view(reinterpret_cast<const char*>(data), size), key);
  if (!r && r.err().kind != errorKind::tokenNotForUs && r.err().kind != errorKind::tokenUndecryptable) __builtin_trap();
  return 0;
}
