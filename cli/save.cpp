#include "save.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "awsconfig.h"
#include "jwe.h"
#include "platform.h"
#include "profiles.h"
#include "text.h"
#include "write_file.h"

namespace {

constexpr unsigned privateDir = 0700;
constexpr unsigned privateFile = 0600;

bool digits(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

long long daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long yoe = y - era * 400;
  long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int daysInMonth(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : days[m - 1];
}

std::string utcMinute(long long t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

std::string padRight(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

void report(std::ostream& out, const tokensAnswer& answer, std::vector<tokenProfile> chosen, size_t written,
            const std::vector<std::string>& skipped, const std::string& config, std::optional<long long> expiry) {
  out << "Signed in to " << answer.TanrelOrg << " as " << answer.Email << ".\n";
  if (written == 0) {
    out << "No profile written.\n";
  } else {
    out << "AWS CLI profiles in " << config;
    if (expiry) out << ", valid until " << utcMinute(*expiry) << " UTC";
    out << ":\n";
    std::sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
    for (const auto& p : chosen) {
      if (contains(skipped, p.Name)) continue;
      std::string account = p.AccountName.empty() ? p.AccountID : p.AccountName + " (" + p.AccountID + ")";
      out << "  " << padRight(p.Name, 48) << " " << p.PermissionSet << " on " << account << "\n";
    }
    if (written == 1) {
      for (const auto& p : chosen)
        if (!contains(skipped, p.Name)) out << "Use it with: aws sts get-caller-identity --profile " << p.Name << "\n";
    } else {
      out << "Use one with: aws sts get-caller-identity --profile <profile>\n";
    }
  }
  for (const auto& name : skipped)
    out << "Not written: a profile " << name << " already exists and was not written by tanrel.\n";
  out.flush();
}

struct replacement {
  std::string before;  // the text the merge started from
  mergeResult merge;
};

// Reads, merges and replaces the config file under a lock beside it, so that two logins at once
// (two orgs, a script) each see the other's profiles instead of losing them. A program that does
// not take the lock and writes the file meanwhile is noticed by reading it again before the
// replacement; the merge then starts over from its text.
result<replacement> replaceConfig(const std::string& config, const std::string& org, const std::string& login,
                                  const std::vector<awsProfile>& records) {
  std::string dir = platform::dirName(config);
  if (auto r = platform::makeDirs(dir, privateDir); !r) return r.err();
  auto lock = platform::lockFile(platform::joinPath({dir, "." + platform::baseName(config) + ".tanrel-lock"}));
  if (!lock) return lock.err();

  auto read = platform::readFile(config);
  for (int attempt = 0;; ++attempt) {
    if (!read) return read.err();
    replacement r{read->value_or(""), {}};
    r.merge = mergeConfig(r.before, org, login, records);
    unsigned mode = read->has_value() ? platform::fileMode(config).value_or(privateFile) : privateFile;
    auto now = platform::readFile(config);
    if (attempt < 3 && (!now || *now != *read)) {
      read = std::move(now);
      continue;
    }
    // The config file holds the user's own profiles: it must survive a crash whole.
    if (auto w = writeFile(config, r.merge.merged, mode, durability::flush); !w) return w.err();
    return r;
  }
}

}  // namespace

std::string loginCommand(std::string_view org, const loginOptions& o) {
  std::string s = "tanrel login " + std::string(org);
  if (!o.account.empty()) s += "/" + o.account;
  if (!o.permissionSet.empty()) s += " --permission-set " + o.permissionSet;
  if (!o.profile.empty()) s += " --profile " + o.profile;
  if (!o.prefix.empty()) s += " --prefix " + o.prefix;
  return s;
}

std::string sessionName(std::string_view email) {
  std::string name;
  while (!email.empty() && name.size() < 64) {
    auto [cp, len] = decodeUtf8(email);
    bool allowed = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') ||
                   (cp >= 0 && std::string_view("_+=,.@-").find(static_cast<char>(cp)) != std::string_view::npos &&
                    cp < 0x80);
    name += allowed ? static_cast<char>(cp) : '-';
    email.remove_prefix(len);
  }
  return name.size() < 2 ? "tanrel" : name;
}

std::string configPath(const std::string& home) {
  const char* env = std::getenv("AWS_CONFIG_FILE");
  if (env && *env) return env;
  return platform::joinPath({home, ".aws", "config"});
}

bool contains(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

std::optional<long long> parseRFC3339(std::string_view s) {
  int y, mo, d, h, mi, sec;
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || s[10] != 'T' || !digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) ||
      s[16] != ':' || !digits(s, 17, 2, sec))
    return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  size_t at = 19;
  if (at < s.size() && s[at] == '.') {
    size_t start = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == start) return std::nullopt;
  }
  long long offset = 0;
  if (at < s.size() && s[at] == 'Z') {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    int oh, om;
    if (!digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !digits(s, at + 4, 2, om) ||
        oh > 23 || om > 59)
      return std::nullopt;
    offset = (oh * 60LL + om) * 60 * (s[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != s.size()) return std::nullopt;
  return daysFromCivil(y, mo, d) * 86400 + h * 3600LL + mi * 60LL + sec - offset;
}

result<void> saveProfiles(const tokensAnswer& answer, const loginOptions& o, const EVP_PKEY* key,
                          std::ostream& out) {
  auto chosen = chooseProfiles(answer, o);
  if (!chosen) return chosen.err();
  auto home = platform::homeDir();
  if (!home) return home.err();
  std::string tokenDir = platform::joinPath({*home, ".aws", "tanrel", answer.TanrelOrg});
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

  std::string config = configPath(*home);
  auto replaced = replaceConfig(config, answer.TanrelOrg, login, records);
  if (!replaced) return replaced.err();
  for (const auto& stale : removedTokens(replaced->before, replaced->merge.merged, tokenDir)) platform::removeFile(stale);

  const mergeResult& merged = replaced->merge;
  report(out, answer, *chosen, records.size() - merged.skipped.size(), merged.skipped, config, expiry);
  return {};
}
