#include "report.h"

#include <gtest/gtest.h>

#include <sstream>

// The e-mail, account and permission-set names are the service's free text: printed as they are
// when every character is printable, quoted with escapes otherwise, so that no escape sequence
// reaches the terminal.
TEST(printReport, quotesServiceTextThatCannotBePrinted) {
  auto profile = [](std::string id, std::string account, std::string set) {
    return tokenProfile{"acme-a", std::move(id), std::move(account), std::move(set), "", "", ""};
  };
  const std::string pad(42, ' ');
  struct row {
    std::string name, email;
    tokenProfile p;
    std::string signedIn, listed;
  };
  const row rows[] = {
      {"plain", "ann@example.com", profile("123456789012", "Prod", "Admin"), "ann@example.com",
       "Admin on Prod (123456789012)"},
      {"printable non-ASCII as it is", "zoë@example.com", profile("123456789012", "Prüfung", "Lesen"),
       "zoë@example.com", "Lesen on Prüfung (123456789012)"},
      {"escapes everywhere", "ann@example.com\x1b]0;pwned\x07", profile("1\x1b[2J", "Prod\x1b[8m", "Admin\r\n\u202e"),
       "\"ann@example.com\\x1b]0;pwned\\a\"", "\"Admin\\r\\n\\u202e\" on \"Prod\\x1b[8m\" (\"1\\x1b[2J\")"},
      {"account ID alone, not UTF-8", "ann@example.com",
       profile("\x9b"
               "31m",
               "", "Admin"),
       "ann@example.com", "Admin on \"\\x9b31m\""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::ostringstream out;
    printReport(out, {"acme", r.email, "eu-west-1", {r.p}}, {r.p}, {}, "/c", std::nullopt);
    EXPECT_EQ(out.str(), "Signed in to acme as " + r.signedIn + ".\nAWS CLI profiles in /c:\n  acme-a" + pad + " " +
                             r.listed + "\nUse it with: aws sts get-caller-identity --profile acme-a\n");
  }
}
