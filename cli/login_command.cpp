/*
 * Builds the command from the org and only the non-empty options; org "acme" with account "prod"
 * gives "tanrel login acme/prod".
 */
#include "login_command.h"

std::string loginCommand(std::string_view org, const loginOptions& o) {
  std::string s = "tanrel login " + std::string(org);
  if (!o.account.empty()) s += "/" + o.account;
  if (!o.permissionSet.empty()) s += " --permission-set " + o.permissionSet;
  if (!o.profile.empty()) s += " --profile " + o.profile;
  if (!o.prefix.empty()) s += " --prefix " + o.prefix;
  return s;
}
