#pragma once
// The last step of a login: token files, the AWS config file, stale token files, the report.

#include <openssl/evp.h>

#include <ostream>

#include "args.h"
#include "config_file.h"
#include "error.h"
#include "places.h"
#include "tokens.h"

/// Writes the chosen profiles' sections and the token files of those the merge writes, deletes
/// stale token files and prints the report to `out`. Nothing is written before every profile
/// has been checked and every token decrypted; a failure before the config is replaced leaves
/// no new token file. `wait` says how long to wait for another run writing the same config.
[[nodiscard]] result<void> saveProfiles(const tokensAnswer& answer, const loginOptions& o, const EVP_PKEY* key,
                                        const loginPlaces& places, std::ostream& out, const lockWait& wait = {});
