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

// The decrypted tokens, wiped from memory when the save ends.
struct secrets {
  std::vector<std::string> tokens;
  ~secrets() {
    for (auto& t : tokens) OPENSSL_cleanse(t.data(), t.size());
  }
};

// The token files of the profiles that the merge writes. Under the config file's lock: files
// that are not there yet are written before the config is replaced, so that it never names a
// missing one, and removed again when it is not replaced; files that are there already are
// replaced only after the config, so that a failure leaves them as they were.
struct tokenWrites {
  const std::string& home;
  const std::string& dir;
  const std::vector<awsProfile>& records;
  const std::vector<std::string>& tokens;
  std::vector<std::string> madeDirs;  // folders this save created, outermost first
  std::vector<std::string> created;
  std::vector<size_t> there;  // the records whose token file was there already

  result<void> writeNew(const mergeResult& merge) {
    for (size_t i = 0; i < records.size(); ++i) {
      if (contains(merge.skipped, records[i].name)) continue;
      if (auto r = makeDir(); !r) return r;
      auto old = platform::readFile(records[i].tokenFile);
      if (!old) return old.err();
      if (old->has_value()) {
        OPENSSL_cleanse((*old)->data(), (*old)->size());
        there.push_back(i);
        continue;
      }
      if (auto w = writeFile(records[i].tokenFile, tokens[i], privateFile); !w) return w;
      created.push_back(records[i].tokenFile);
    }
    return {};
  }

  void removeNew() {
    for (const auto& f : created) platform::removeFile(f);
    for (size_t i = madeDirs.size(); i-- > 0;) platform::removeEmptyDir(madeDirs[i]);  // innermost first
    created.clear();
    madeDirs.clear();
    there.clear();
  }

  result<void> replaceOld() {
    for (size_t i : there)
      if (auto w = writeFile(records[i].tokenFile, tokens[i], privateFile); !w) return w;
    return {};
  }

  result<void> makeDir() {
    if (platform::isDirectory(dir)) return {};
    for (const auto& d : {platform::joinPath({home, ".aws"}), platform::joinPath({home, ".aws", "tanrel"}), dir})
      if (!platform::isDirectory(d)) madeDirs.push_back(d);
    return platform::makeDirs(dir, privateDir);
  }
};

}  // namespace

result<void> saveProfiles(const tokensAnswer& answer, const loginOptions& o, const EVP_PKEY* key,
                          const loginPlaces& places, std::ostream& out, const lockWait& wait) {
  std::vector<nameClash> clashes;
  auto chosen = chooseProfiles(answer, o, &clashes);
  if (!chosen) return chosen.err();
  std::string tokenDir = platform::joinPath({places.home, ".aws", "tanrel", answer.tanrelOrg});
  std::string login = loginCommand(answer.tanrelOrg, o);
  std::string session = sessionName(answer.email);

  // Every token is decrypted before anything is written.
  secrets plain;
  plain.tokens.reserve(chosen->size());  // no reallocation leaves a copy behind
  std::vector<awsProfile> records;
  std::optional<long long> expiry;
  for (const auto& p : *chosen) {
    auto token = decryptToken(p.token, key);
    if (!token) return token.err();
    plain.tokens.push_back(std::move(*token));
    if (auto t = parseRFC3339(p.expiresAt); t && (!expiry || *t < *expiry)) expiry = t;
    records.push_back({p.name, answer.tanrelOrg, p.roleArn, platform::joinPath({tokenDir, p.name + ".jwt"}), session,
                       answer.region, login});
  }

  tokenWrites files{places.home, tokenDir, records, plain.tokens, {}, {}, {}};
  replaceSteps steps;
  steps.prepare = [&](const mergeResult& merge) { return files.writeNew(merge); };
  steps.undo = [&] { files.removeNew(); };
  steps.finish = [&](const replacement& r) {
    for (const auto& stale : removedTokens(r.merge, tokenDir)) platform::removeFile(stale);
    return files.replaceOld();
  };
  auto replaced = replaceConfig(places.config, answer.tanrelOrg, login, records, steps, wait);
  if (!replaced) return replaced.err();

  printReport(out, answer, *chosen, replaced->merge.skipped, places.config, expiry, clashes);
  return {};
}
