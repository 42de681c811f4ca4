#pragma once
// The session key and the tokens encrypted to it: compact JWE with direct ECDH-ES key agreement
// on P-256 and AES-256-GCM (RFC 7516, RFC 7518).

#include <openssl/evp.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "error.h"

struct pkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
/// An OpenSSL key with its owner.
using ownedKey = std::unique_ptr<EVP_PKEY, pkeyFree>;

/// The session key: a new ECDH P-256 key pair from the cryptographic random source, made per
/// login and kept in memory only. Its public half goes to the service, which encrypts to it.
[[nodiscard]] result<ownedKey> newSessionKey();

/// The public half as exactly the JWK members "kty", "crv", "x" and "y" (43 characters each).
[[nodiscard]] result<std::map<std::string, std::string>> publicJWK(const EVP_PKEY* key);

/// The plaintext of `compact`, byte for byte; or an error of kind tokenNotForUs ("the token is not
/// encrypted for this command") or tokenUndecryptable ("the token cannot be decrypted with this
/// command's key").
[[nodiscard]] result<std::string> decryptToken(std::string_view compact, const EVP_PKEY* key);

/// The Concat KDF of RFC 7518 section 4.6.2 with SHA-256: `bits` of key for the algorithm `enc`.
[[nodiscard]] result<std::string> concatKDF(std::string_view z, std::string_view enc, uint32_t bits,
                                            std::string_view apu, std::string_view apv);
