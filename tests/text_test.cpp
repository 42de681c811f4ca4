/*
 * Table-driven tests of the text helpers. They cover quoting of bytes that cannot be printed or
 * are not UTF-8, showing an argument as is or quoted, Unicode lower-casing and case folding,
 * replacing bad bytes, trimming Unicode space, and wording a duration in its largest whole unit.
 * Each row runs under SCOPED_TRACE so that a failure names its input.
 */
#include "text.h"

#include <gtest/gtest.h>

#include "config_file.h"
#include "loopback.h"

TEST(quote, escapesWhatIsNotPrintable) {
  struct row {
    std::string_view in, out;
  };
  // The rows show escapes in lower-case hex, a printable non-ASCII character left bare, and each
  // byte of invalid UTF-8 escaped on its own.
  for (auto [in, out] : {
           row{"acme", R"("acme")"},
           row{"a\"b\\c", R"("a\"b\\c")"},
           row{"tab\there\n", R"("tab\there\n")"},
           row{std::string_view("\x01\x7f", 2), R"("\x01\x7f")"},
           row{"zero\u200bwidth", R"("zero\u200bwidth")"},
           row{"\xff\xfe", R"("\xff\xfe")"},                 // not UTF-8
           row{"\xed\xa0\x80", R"("\xed\xa0\x80")"},         // a surrogate is not UTF-8 either
           row{"caf\u00e9 \u4e16", "\"caf\u00e9 \u4e16\""},  // printable non-ASCII stays
           row{"\u00a0", R"("\u00a0")"},                     // a space other than the blank
           row{"\U000E0001", R"("\U000e0001")"},
       }) {
    SCOPED_TRACE(in);
    EXPECT_EQ(quote(in), out);
  }
}

TEST(shown, keepsPrintableTextAndQuotesTheRest) {
  EXPECT_EQ(shown("--bogus=1"), "--bogus=1");
  // A terminal escape makes the whole argument quoted, not just the escape.
  EXPECT_EQ(shown("--b\x1b[31m"), R"("--b\x1b[31m")");
}

TEST(lowerCase, mapsUnicodeAndReplacesBadBytes) {
  EXPECT_EQ(lowerCase("ACME-Corp"), "acme-corp");
  EXPECT_EQ(lowerCase("\u00c9T\u00c9"), "\u00e9t\u00e9");
  EXPECT_EQ(lowerCase("\xff"), "\uFFFD");
}

TEST(equalFold, foldsCaseOnly) {
  struct row {
    std::string_view a, b;
    bool same;
  };
  // The Kelvin sign folds to k, but an underscore is not ignored, so "tanrel_org" differs from
  // "tanrelorg".
  for (auto [a, b, same] : {row{"Admin", "ADMIN", true}, row{"admin", "admin ", false},
                            row{"\u00e9t\u00e9", "\u00c9T\u00c9", true}, row{"k", "\u212a", true},  // Kelvin sign
                            row{"tanrelOrg", "TANRELORG", true}, row{"tanrel_org", "tanrelorg", false}}) {
    SCOPED_TRACE(std::string(a) + " / " + std::string(b));
    EXPECT_EQ(equalFold(a, b), same);
  }
}

TEST(validUtf8, replacesEachBadByte) {
  EXPECT_EQ(validUtf8("a\xffz"), "a\uFFFDz");
  EXPECT_EQ(validUtf8("\u2028"), "\u2028");
}

TEST(trimSpace, trimsUnicodeSpace) {
  EXPECT_EQ(trimSpace(" \t x = y \r"), "x = y");
  EXPECT_EQ(trimSpace("\u00a0x\u3000"), "x");
  // A bad byte is not space and is kept as it is, unlike in lowerCase.
  EXPECT_EQ(trimSpace("\xff "), "\xff");
}

TEST(durationText, namesTheWholeLargestUnit) {
  using namespace std::chrono;
  struct row {
    milliseconds d;
    timeUnit largest;
    std::string_view want;
  };
  for (const auto& r : {
           // A duration is named in the largest unit it fills exactly, but no larger than largest.
           // So 90 seconds is not a whole minute and stays in seconds, and 1500 ms stays in
           // milliseconds.
           row{browserOptions{}.wait, timeUnit::minute, "10 minutes"},  // the sign-in's time-out message
           row{lockWait{}.limit, timeUnit::second, "60 seconds"},       // waiting for another run's lock
           row{minutes(1), timeUnit::minute, "1 minute"},
           row{seconds(90), timeUnit::minute, "90 seconds"},
           row{seconds(1), timeUnit::second, "1 second"},
           row{milliseconds(1500), timeUnit::minute, "1500 milliseconds"},
           row{milliseconds(300), timeUnit::second, "300 milliseconds"},
           row{milliseconds(1), timeUnit::second, "1 millisecond"},
           row{milliseconds(0), timeUnit::minute, "0 milliseconds"},
       }) {
    SCOPED_TRACE(r.want);
    EXPECT_EQ(durationText(r.d, r.largest), r.want);
  }
}
