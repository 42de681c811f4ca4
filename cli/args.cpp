/*
 * Reads the words after login into loginOptions in one pass from left to right, then checks them.
 * A word is first matched against optionTable by the part before any "=". A matched option takes
 * the rest after "=" or else the next word. Any other word beginning with "-" fails, the first
 * bare word becomes the target and a second bare word fails. Next, an "<org>/<account>" target is
 * split, the given names are matched against namePattern, and --profile is checked against
 * --prefix and the scope.
 */
#include "args.h"

#include "patterns.h"
#include "text.h"

namespace {

struct option {
  std::string_view name;
  // A pointer to member lets one loop set whichever field an option names.
  std::string loginOptions::*field;
};

constexpr option optionTable[] = {
    {"--code", &loginOptions::code},
    {"--account", &loginOptions::account},
    {"--permission-set", &loginOptions::permissionSet},
    {"--profile", &loginOptions::profile},
    {"--prefix", &loginOptions::prefix},
};

const option* findOption(std::string_view name) {
  for (const auto& o : optionTable)
    if (o.name == name) return &o;
  return nullptr;
}

constexpr std::string_view giveAccountOnce = "give the account once: tanrel login <Tanrel org>/<account>";

}  // namespace

result<loginOptions> parseLoginArgs(const std::vector<std::string>& args) {
  loginOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto eq = arg.find('=');
    // When eq is npos the whole word is the name, so "--account=dev" and "--account" both find the
    // same option.
    std::string_view name = std::string_view(arg).substr(0, eq);
    if (const option* opt = findOption(name)) {
      if (eq != std::string::npos) {
        // "--account=" sets an empty value, which counts as not given.
        o.*(opt->field) = arg.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        // The next word is taken whatever it holds, even one that begins with "-".
        o.*(opt->field) = args[++i];
      } else if (opt->name == "--code") {
        return error{"--code needs the code shown in the portal"};
      } else {
        return error{std::string(opt->name) + " needs a value"};
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return error{"unknown option " + shown(arg)};
    } else if (!o.target.empty()) {
      return error{"unexpected argument " + shown(arg)};
    } else {
      o.target = arg;
    }
  }

  // Only targets that are not addresses are split, at the first "/". "acme/dev" gives target
  // "acme" and account "dev", while "acme/" or a second account fails.
  if (o.target.find("://") == std::string::npos) {
    if (auto slash = o.target.find('/'); slash != std::string::npos) {
      if (slash + 1 == o.target.size() || !o.account.empty()) return error{std::string(giveAccountOnce)};
      o.account = o.target.substr(slash + 1);
      o.target.resize(slash);
    }
  }

  const std::pair<const std::string*, std::string_view> names[] = {{&o.account, "account"},
                                                                   {&o.permissionSet, "permission set"},
                                                                   {&o.profile, "profile name"},
                                                                   {&o.prefix, "prefix"}};
  // Empty values are skipped, and the target is not checked here.
  for (auto [value, label] : names) {
    if (!value->empty() && !matchesWhole(patterns().namePattern, *value))
      return error{quote(*value) + " is not a valid " + std::string(label) +
                   ": letters, digits, dots, dashes and underscores"};
  }

  if (!o.profile.empty()) {
    if (!o.prefix.empty()) return error{"use --profile or --prefix, not both"};
    // --profile needs an account or a permission set, as scoped() tests.
    if (!o.scoped())
      return error{
          "--profile names a single profile: choose the account with tanrel login <Tanrel org>/<account>, or use "
          "--prefix for all of them"};
  }
  return o;
}
