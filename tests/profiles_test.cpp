/*
 * Checks how the service's tokens answer is narrowed to the profiles a login writes:
 * chooseProfiles filters by loginOptions, renames by --profile or --prefix, validates profiles and
 * reports name clashes, while sameAccount decides what an --account value matches. names() reduces
 * each call to one string, the chosen names or the error text, so one expectation covers both
 * outcomes.
 */
#include "profiles.h"

#include <gtest/gtest.h>

namespace {

// Builds an assigned profile whose ARN always has a 12-digit account part and a role under the
// given name, "tanrel-admin" by default, so only rows that pass a whole profile of their own
// exercise a malformed ARN.
tokenProfile assigned(std::string name, std::string id, std::string account, std::string set,
                      std::string role = "tanrel-admin") {
  return {std::move(name),
          std::move(id),
          std::move(account),
          std::move(set),
          "arn:aws:iam::" + (id.size() == 12 ? id : std::string("123456789012")) + ":role/" + role,
          "tok",
          ""};
}

tokensAnswer answerOf(std::vector<tokenProfile> profiles) {
  return {"acme", "ann@example.com", "eu-west-1", std::move(profiles)};
}

// Two accounts, with Dev holding two permission sets, so an account filter alone can leave one
// match or two.
const tokensAnswer three = answerOf({assigned("acme-prod-admin", "111111111111", "Prod", "Admin"),
                                     assigned("acme-dev-readonly", "222222222222", "Dev", "ReadOnly"),
                                     assigned("acme-dev-admin", "222222222222", "Dev", "Admin")});

// An error comes out as "error: " and its text, and each chosen name is followed by ";", so no
// success can read like an error row.
std::string names(const result<std::vector<tokenProfile>>& r) {
  if (!r) return "error: " + r.err().text;
  std::string out;
  for (const auto& p : r.value()) out += p.name + ";";
  return out;
}

loginOptions opts(std::string account, std::string set, std::string profile = "", std::string prefix = "") {
  loginOptions o;
  o.account = std::move(account);
  o.permissionSet = std::move(set);
  o.profile = std::move(profile);
  o.prefix = std::move(prefix);
  return o;
}

}  // namespace

TEST(chooseProfiles, filtersAndNames) {
  struct row {
    std::string name;
    tokensAnswer answer;
    loginOptions o;
    std::string want;
  };
  // Account and set filters match ignoring case, and a miss lists every assignment as "Account
  // Set", sorted, with the ID when the account has no name. A --prefix replaces one leading
  // "acme-" ("acme-acme-tools" becomes "team-acme-tools") or goes in front of a name without it.
  // The last four rows fail the whole answer for one bad profile, even one the filter "A" drops,
  // as "Acme-x" shows.
  const row rows[] = {
      {"all", three, opts("", ""), "acme-prod-admin;acme-dev-readonly;acme-dev-admin;"},
      {"account and set", three, opts("dev", "Admin"), "acme-dev-admin;"},
      {"account by ID", three, opts("111111111111", ""), "acme-prod-admin;"},
      {"set ignoring case", three, opts("", "ADMIN"), "acme-prod-admin;acme-dev-admin;"},
      {"billing matches nothing", three, opts("dev", "Billing"),
       "error: nothing assigned to you matches. Assigned to you: Dev Admin, Dev ReadOnly, Prod Admin"},
      {"empty answer", answerOf({}), opts("", ""), "error: nothing assigned to you matches. Assigned to you: "},
      {"unnamed account listed by ID", answerOf({assigned("acme-x", "333333333333", "", "Admin")}), opts("nope", ""),
       "error: nothing assigned to you matches. Assigned to you: 333333333333 Admin"},
      {"profile renames the one match", three, opts("prod", "", "work"), "work;"},
      {"profile with two matches", three, opts("dev", "", "work"),
       "error: --profile names one profile, and 2 permission sets match (ReadOnly, Admin): choose one with "
       "--permission-set"},
      {"service text that cannot be printed is quoted",
       answerOf({assigned("acme-x", "333333333333", "Dev\x1b[31m", "Admin\x07"), assigned("acme-y", "4\n", "", "S")}),
       opts("nope", ""),
       "error: nothing assigned to you matches. Assigned to you: \"4\\n\" S, \"Dev\\x1b[31m\" \"Admin\\a\""},
      {"quoted in the --profile clash too",
       answerOf({assigned("acme-a", "1", "Dev", "Read\x1b]0;x\x07"), assigned("acme-b", "1", "Dev", "Admin")}),
       opts("dev", "", "work"),
       "error: --profile names one profile, and 2 permission sets match (\"Read\\x1b]0;x\\a\", Admin): choose one "
       "with --permission-set"},
      {"prefix",
       answerOf({assigned("acme-prod-admin", "1", "A", "S"), assigned("acme-acme-tools", "1", "A", "S"),
                 assigned("shared-reader", "1", "A", "S"), assigned("acme", "1", "A", "S")}),
       opts("", "", "", "team"), "team-prod-admin;team-acme-tools;team-shared-reader;team-acme;"},
      {"capital in a name rejects all",
       answerOf({assigned("acme-prod-admin", "1", "A", "S"), assigned("Acme-x", "2", "B", "T")}), opts("A", ""),
       "error: Tanrel answered a profile that is not valid"},
      {"role not tanrel-", answerOf({assigned("acme-x", "111111111111", "A", "S", "admin")}), opts("", ""),
       "error: Tanrel answered a profile that is not valid"},
      {"account part not 12 digits",
       answerOf({{"acme-x", "1", "A", "S", "arn:aws:iam::12345678901:role/tanrel-a", "", ""}}), opts("", ""),
       "error: Tanrel answered a profile that is not valid"},
      {"name of 129 characters", answerOf({assigned(std::string(129, 'a'), "1", "A", "S")}), opts("", ""),
       "error: Tanrel answered a profile that is not valid"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(names(chooseProfiles(r.answer, r.o)), r.want);
  }
}

// One profile per name: the first in the answer's order; the later ones come back as clashes.
TEST(chooseProfiles, keepsTheFirstOfEachName) {
  // Three profiles named "acme-dev" in different accounts, plus "acme-prod-admin" and
  // "prod-admin", which differ until --prefix work makes both "work-prod-admin".
  const tokensAnswer a = answerOf({assigned("acme-prod-admin", "111111111111", "Acme Prod", "Admin"),
                                   assigned("prod-admin", "222222222222", "Prod", "Admin"),
                                   assigned("acme-dev", "333333333333", "Dev", "Admin"),
                                   assigned("acme-dev", "444444444444", "Dev 2", "ReadOnly"),
                                   assigned("acme-dev", "555555555555", "Dev 3", "Admin")});
  struct row {
    std::string name;
    loginOptions o;
    std::string want, clashes;
  };
  // Clashes arise only among profiles the filters keep: with set "readonly" only the 444444444444
  // "acme-dev" is chosen, so it is kept and no clash is reported.
  const row rows[] = {
      {"the service's names", opts("", ""), "acme-prod-admin;prod-admin;acme-dev;",
       "acme-dev of 444444444444 after 333333333333;acme-dev of 555555555555 after 333333333333;"},
      {"names made one by --prefix", opts("", "", "", "work"), "work-prod-admin;work-dev;",
       "work-prod-admin of 222222222222 after 111111111111;work-dev of 444444444444 after 333333333333;"
       "work-dev of 555555555555 after 333333333333;"},
      {"the first chosen is kept", opts("", "readonly"), "acme-dev;", ""},
      {"no clash among those chosen", opts("prod", "", "", "work"), "work-prod-admin;", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<nameClash> clashes;
    EXPECT_EQ(names(chooseProfiles(a, r.o, &clashes)), r.want);
    std::string got;
    for (const auto& c : clashes)
      got += c.skipped.name + " of " + c.skipped.accountId + " after " + c.kept.accountId + ";";
    EXPECT_EQ(got, r.clashes);
    for (const auto& c : clashes) EXPECT_EQ(c.skipped.name, c.kept.name);
    // Without a clash list the same names come back, so the list only reports and never changes
    // the choice.
    EXPECT_EQ(names(chooseProfiles(a, r.o)), r.want);
  }
}

TEST(sameAccount, matchesIdNameOrSlug) {
  const tokenProfile p = assigned("x", "123456789012", "Prod Account (EU)", "Admin");
  struct row {
    std::string option;
    bool same;
  };
  // An account matches by exact ID, by its name in any case, or by its slug, where each run of
  // characters other than letters and digits becomes one "-": "Prod Account (EU)" gives
  // "prod-account-eu", while an underscore, a shorter ID or part of the name fails.
  for (const auto& [option, same] :
       {row{"123456789012", true}, row{"prod-account-eu", true}, row{"Prod-Account-EU", true},
        row{"prod_account_eu", false}, row{"PROD ACCOUNT (EU)", true}, row{"12345678901", false}, row{"prod", false}}) {
    SCOPED_TRACE(option);
    EXPECT_EQ(sameAccount(p, option), same);
  }
  // A non-ASCII letter counts as a separator, so "é" and the following space become one "-".
  EXPECT_TRUE(sameAccount(assigned("x", "1", "Caf\u00e9 Team", "A"), "caf-team"));
}
