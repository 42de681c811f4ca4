#include "save.h"

#include <openssl/crypto.h>

#include "awsconfig.h"
#include "config_file.h"
#include "jwe.h"
#include "login_command.h"
#include "platform.h"
#include "profiles.h"
#include "report.h"
#include "rfc3339.h"
#include "session_name.h"
#include "write_file.h"

namespace {

constexpr unsigned privateDir = 0700;
constexpr unsigned privateFile = 0600;

}  // namespace

result<void> saveProfiles(const tokensAnswer& answer, const loginOptions& o, const EVP_PKEY* key,
                          const loginPlaces& places, std::ostream& out, const lockWait& wait) {
  auto chosen = chooseProfiles(answer, o);
  if (!chosen) return chosen.err();
  std::string tokenDir = platform::joinPath({places.home, ".aws", "tanrel", answer.TanrelOrg});
  if (auto r = platform::makeDirs(tokenDir, privateDir); !r) return r;
  std::string login = loginCommand(answer.TanrelOrg, o);
  std::string session = sessionName(answer.Email);

  std::vector<awsProfile> records;
  std::optional<long long> expiry;
  for (const auto& p : *chosen) {
    auto token = decryptToken(p.Token, key);
    if (!token) return token.err();
    std::string file = platform::joinPath({tokenDir, p.Name + ".jwt"});
    auto written = writeFile(file, *token, privateFile);
    OPENSSL_cleanse(token->data(), token->size());
    if (!written) return written;
    if (auto t = parseRFC3339(p.ExpiresAt); t && (!expiry || *t < *expiry)) expiry = t;
    records.push_back({p.Name, answer.TanrelOrg, p.RoleArn, file, session, answer.Region, login});
  }

  auto replaced = replaceConfig(places.config, answer.TanrelOrg, login, records, wait);
  if (!replaced) return replaced.err();
  for (const auto& stale : removedTokens(replaced->before, replaced->merge.merged, tokenDir)) platform::removeFile(stale);

  printReport(out, answer, *chosen, replaced->merge.skipped, places.config, expiry);
  return {};
}
