#include "report.h"

#include <algorithm>

#include "rfc3339.h"
#include "text.h"

namespace {

std::string padRight(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// "Admin on Prod (123456789012)": a permission set and its account, each quoted when it holds
// what a terminal would act on.
std::string assignment(const tokenProfile& p) {
  std::string account =
      p.accountName.empty() ? shown(p.accountId) : shown(p.accountName) + " (" + shown(p.accountId) + ")";
  return shown(p.permissionSet) + " on " + account;
}

}  // namespace

bool contains(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

void printReport(std::ostream& out, const tokensAnswer& answer, std::vector<tokenProfile> chosen,
                 const std::vector<std::string>& skipped, const std::string& config, std::optional<long long> expiry,
                 const std::vector<nameClash>& clashes) {
  size_t written = chosen.size() - std::min(chosen.size(), skipped.size());
  // The org and the profile names passed the answer's patterns and can be printed as they are;
  // the e-mail, account and permission-set names are the service's free text, quoted when they
  // hold what a terminal would act on.
  out << "Signed in to " << answer.tanrelOrg << " as " << shown(answer.email) << ".\n";
  if (written == 0) {
    out << "No profile written.\n";
  } else {
    out << "AWS CLI profiles in " << config;
    if (expiry) out << ", valid until " << utcMinute(*expiry) << " UTC";
    out << ":\n";
    std::sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& p : chosen) {
      if (contains(skipped, p.name)) continue;
      out << "  " << padRight(p.name, 48) << " " << assignment(p) << "\n";
    }
    if (written == 1) {
      for (const auto& p : chosen)
        if (!contains(skipped, p.name)) out << "Use it with: aws sts get-caller-identity --profile " << p.name << "\n";
    } else {
      out << "Use one with: aws sts get-caller-identity --profile <profile>\n";
    }
  }
  for (const auto& name : skipped)
    out << "Not written: a profile " << name << " already exists and was not written by tanrel.\n";
  for (const auto& c : clashes)
    out << "Not written: profile " << c.skipped.name << " for " << assignment(c.skipped)
        << " has the same name as the one for " << assignment(c.kept) << ".\n";
  out.flush();
}
