/*
 * Tests parseLoginArgs against tables, flattening each result into one line: the six fields of
 * loginOptions, or the error text after "error: ". The first table shows how arguments fill the
 * record: org and account as org/account or through --account, options as separate words or joined
 * by "=", and a repeated --prefix keeping its last value. The second shows the order in which
 * refusals are reported. Errors of the argument walk come first, in argument order. Then the
 * values are checked, account before permission set before profile and prefix. Last come the rules
 * on combining --profile and --prefix.
 */
#include "args.h"

#include <gtest/gtest.h>

namespace {

using words = std::vector<std::string>;

struct parsed {
  std::string target, code, account, permissionSet, profile, prefix;
};

// Every field goes into one line, so a mismatch shows the whole record at once, empty fields
// included.
std::string describe(const result<loginOptions>& r) {
  if (!r) return "error: " + r.err().text;
  const auto& o = *r;
  return "target=" + o.target + " code=" + o.code + " account=" + o.account + " permissionSet=" + o.permissionSet +
         " profile=" + o.profile + " prefix=" + o.prefix;
}

}  // namespace

TEST(parseLoginArgs, fillsTheRecord) {
  struct row {
    words args;
    std::string want;
  };
  // An empty list is not refused here; it leaves the target empty, and baseURL gives that case its
  // message. "--code=abc=def" splits at the first "=" only. A value after --code may start with
  // "-" or be empty. A word holding "=" but no leading dash is taken as the target. An account of
  // 64 characters is accepted; 65 is refused in the next test.
  const row rows[] = {
      {{}, "target= code= account= permissionSet= profile= prefix="},
      {{"acme"}, "target=acme code= account= permissionSet= profile= prefix="},
      {{"acme/dev"}, "target=acme code= account=dev permissionSet= profile= prefix="},
      {{"--account", "dev", "acme"}, "target=acme code= account=dev permissionSet= profile= prefix="},
      {{"https://x.example/a/b", "--code", "c"},
       "target=https://x.example/a/b code=c account= permissionSet= profile= prefix="},
      {{"--code=abc=def", "acme"}, "target=acme code=abc=def account= permissionSet= profile= prefix="},
      {{"acme", "--code", "-abc"}, "target=acme code=-abc account= permissionSet= profile= prefix="},
      {{"acme", "--code="}, "target=acme code= account= permissionSet= profile= prefix="},
      {{"acme", "--code", ""}, "target=acme code= account= permissionSet= profile= prefix="},
      {{"--prefix", "a", "acme", "--prefix", "b"}, "target=acme code= account= permissionSet= profile= prefix=b"},
      {{"acme", "--profile", "p", "--permission-set", "Admin"},
       "target=acme code= account= permissionSet=Admin profile=p prefix="},
      {{"acme/prod", "--profile=prod"}, "target=acme code= account=prod permissionSet= profile=prod prefix="},
      {{"acme/" + std::string(64, 'a')},
       "target=acme code= account=" + std::string(64, 'a') + " permissionSet= profile= prefix="},
      {{"ac=me"}, "target=ac=me code= account= permissionSet= profile= prefix="},
  };
  // The expected line is also the trace label, so a failing row is named by what it should have
  // given.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.want);
    EXPECT_EQ(describe(parseLoginArgs(r.args)), r.want);
  }
}

TEST(parseLoginArgs, reportsTheFirstErrorInOrder) {
  // Each message is shared by several rows: the account given twice, in either order or empty
  // after the slash, and one profile named without an account.
  const std::string once = "error: give the account once: tanrel login <Tanrel org>/<account>";
  const std::string single =
      "error: --profile names a single profile: choose the account with tanrel login <Tanrel org>/<account>, or "
      "use --prefix for all of them";
  struct row {
    words args;
    std::string want;
  };
  // Option names match case-sensitively and are reported whole, with any "=value". An argument
  // holding control bytes is quoted and escaped, while a plain one is shown bare. Only the first
  // slash splits org from account, so "dev/x" is refused as an account. In the
  // --permission-set/--account row both values are bad, yet the account is reported, whatever the
  // argument order.
  const row rows[] = {
      {{"acme", "--code"}, "error: --code needs the code shown in the portal"},
      {{"acme", "--profile"}, "error: --profile needs a value"},
      {{"acme", "--permission-set"}, "error: --permission-set needs a value"},
      {{"--Code", "x"}, "error: unknown option --Code"},
      {{"--bogus=1"}, "error: unknown option --bogus=1"},
      {{"-"}, "error: unknown option -"},
      {{"acme", "extra"}, "error: unexpected argument extra"},
      {{"acme", "\x1b[2J"}, "error: unexpected argument \"\\x1b[2J\""},
      // the walk's errors come in argument order, before any check of the values
      {{"--bogus", "acme", "--code"}, "error: unknown option --bogus"},
      {{"a/b", "c", "--bogus"}, "error: unexpected argument c"},
      {{"acme/dev", "--account", "prod"}, once},
      {{"--account", "prod", "acme/dev"}, once},
      {{"acme/"}, once},
      {{"acme/dev/x"}, "error: \"dev/x\" is not a valid account: letters, digits, dots, dashes and underscores"},
      {{"acme/" + std::string(65, 'a')},
       "error: \"" + std::string(65, 'a') + "\" is not a valid account: letters, digits, dots, dashes and underscores"},
      {{"acme/.dev"}, "error: \".dev\" is not a valid account: letters, digits, dots, dashes and underscores"},
      {{"acme", "--account", "-dev"},
       "error: \"-dev\" is not a valid account: letters, digits, dots, dashes and underscores"},
      {{"acme", "--account", "a b"},
       "error: \"a b\" is not a valid account: letters, digits, dots, dashes and underscores"},
      {{"acme", "--account", "dev\n"},
       "error: \"dev\\n\" is not a valid account: letters, digits, dots, dashes and underscores"},
      {{"acme", "--permission-set", "a!", "--account", "b!"},
       "error: \"b!\" is not a valid account: letters, digits, dots, dashes and underscores"},
      {{"acme", "--prefix", "x!", "--permission-set", "a!"},
       "error: \"a!\" is not a valid permission set: letters, digits, dots, dashes and underscores"},
      {{"acme", "--profile", "bad!", "--prefix", "x"},
       "error: \"bad!\" is not a valid profile name: letters, digits, dots, dashes and underscores"},
      {{"acme", "--prefix", "\xff"},
       "error: \"\\xff\" is not a valid prefix: letters, digits, dots, dashes and underscores"},
      {{"acme/dev", "--profile", "p", "--prefix", "x"}, "error: use --profile or --prefix, not both"},
      {{"acme", "--profile", "p"}, single},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.want);
    // Each row is parsed on its own, so no state carries over between rows.
    EXPECT_EQ(describe(parseLoginArgs(r.args)), r.want);
  }
}
