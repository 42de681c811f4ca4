/*
 * Decides which profiles of the service's answer a login writes. Each profile is checked against
 * the patterns and filtered by the account and permission-set options. The chosen profiles are
 * renamed by --profile or --prefix, then reduced to the first profile of each name. The clashes
 * left out go to the caller.
 */
#include "profiles.h"

#include <algorithm>
#include <unordered_map>

#include "patterns.h"
#include "text.h"

namespace {

// Lowercases the name, turns each run of other characters into one dash and trims dashes at both
// ends: "Prod Account!" becomes "prod-account".
std::string slug(std::string_view name) {
  static const RE2 others("[^a-z0-9]+");
  std::string s = lowerCase(name);
  RE2::GlobalReplace(&s, others, "-");
  size_t start = s.find_first_not_of('-');
  // A name with no letters or digits gives an empty slug.
  if (start == std::string::npos) return {};
  return s.substr(start, s.find_last_not_of('-') - start + 1);
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ", ";
    out += parts[i];
  }
  return out;
}

}  // namespace

bool sameAccount(const tokenProfile& p, std::string_view account) {
  return account == p.accountId || equalFold(account, p.accountName) || lowerCase(account) == slug(p.accountName);
}

result<std::vector<tokenProfile>> chooseProfiles(const tokensAnswer& answer, const loginOptions& o,
                                                 std::vector<nameClash>* clashes) {
  std::vector<tokenProfile> chosen;
  for (const auto& p : answer.profiles) {
    // One invalid profile fails the whole answer, even one the options would drop.
    if (!matchesWhole(patterns().profilePattern, p.name) || !matchesWhole(patterns().roleArnPattern, p.roleArn))
      return error{"Tanrel answered a profile that is not valid"};
    if (!o.account.empty() && !sameAccount(p, o.account)) continue;
    if (!o.permissionSet.empty() && !equalFold(p.permissionSet, o.permissionSet)) continue;
    chosen.push_back(p);
  }

  // Lists every assignment of the answer, sorted, so the user sees what the options could match.
  if (chosen.empty()) {
    std::vector<std::string> assigned;
    for (const auto& p : answer.profiles)
      assigned.push_back(shown(p.accountName.empty() ? p.accountId : p.accountName) + " " + shown(p.permissionSet));
    std::sort(assigned.begin(), assigned.end());
    return error{"nothing assigned to you matches. Assigned to you: " + join(assigned)};
  }

  if (!o.profile.empty()) {
    if (chosen.size() > 1) {
      std::vector<std::string> sets;
      sets.reserve(chosen.size());
      for (const auto& p : chosen) sets.push_back(shown(p.permissionSet));
      return error{"--profile names one profile, and " + std::to_string(chosen.size()) + " permission sets match (" +
                   join(sets) + "): choose one with --permission-set"};
    }
    chosen[0].name = o.profile;
  } else if (!o.prefix.empty()) {
    std::string orgDash = answer.tanrelOrg + "-";
    for (auto& p : chosen) {
      std::string_view rest = p.name;
      // With org "acme" and prefix "dev", "acme-prod" becomes "dev-prod", and a name without
      // "acme-" keeps all of it.
      if (rest.substr(0, orgDash.size()) == orgDash) rest.remove_prefix(orgDash.size());
      p.name = o.prefix + "-" + std::string(rest);
    }
  }

  // Two sections of one name make the AWS CLI refuse the whole config, and they would share one
  // token file: the first of a name is written, later ones are left out.
  std::vector<tokenProfile> unique;
  // The keys view names held in unique; the reserve below keeps push_back from reallocating, which
  // would leave them dangling.
  std::unordered_map<std::string_view, size_t> byName;
  unique.reserve(chosen.size());
  for (auto& p : chosen) {
    if (auto first = byName.find(p.name); first != byName.end()) {
      // kept is a copy of the first profile of that name, which stays in unique.
      if (clashes) clashes->push_back({std::move(p), unique[first->second]});
      continue;
    }
    unique.push_back(std::move(p));
    byName.emplace(unique.back().name, unique.size() - 1);
  }
  return unique;
}
