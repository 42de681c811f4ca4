/*
 * Checks that loginCommand rebuilds the command line from an org name and loginOptions: account
 * joins the org after a slash, permission set, profile and prefix become options, and target and
 * code never appear.
 */
#include "login_command.h"

#include <gtest/gtest.h>

TEST(loginCommand, rebuildsTheOptions) {
  struct row {
    std::string account, set, profile, prefix, want;
  };
  for (const auto& r : {row{"", "", "", "", "tanrel login acme"}, row{"prod", "", "", "", "tanrel login acme/prod"},
                        row{"", "Admin", "", "team", "tanrel login acme --permission-set Admin --prefix team"},
                        row{"prod", "", "prod", "", "tanrel login acme/prod --profile prod"},
                        row{"prod", "Admin", "", "", "tanrel login acme/prod --permission-set Admin"}}) {
    loginOptions o;
    o.target = "https://x.example";
    o.code = "secret";
    o.account = r.account;
    o.permissionSet = r.set;
    o.profile = r.profile;
    o.prefix = r.prefix;
    EXPECT_EQ(loginCommand("acme", o), r.want);
  }
}
