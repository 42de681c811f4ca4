/*
 * Checks sessionName against a table: it keeps allowed characters, replaces others with '-', cuts
 * results to 64 characters and falls back to tanrel for a result of one character or none.
 */
#include "session_name.h"

#include <gtest/gtest.h>

TEST(sessionName, keepsAllowedCharacters) {
  struct row {
    std::string email, want;
  };
  for (const auto& r :
       {row{"ann.lee+aws@example.com", "ann.lee+aws@example.com"}, row{"", "tanrel"}, row{"a", "tanrel"},
        row{"Ann Lee", "Ann-Lee"}, row{"j\u00f6rg@x", "j-rg@x"}, row{"a\xff\xfe", "a--"},
        row{std::string(70, 'a'), std::string(64, 'a')}, row{"\u00e9", "tanrel"}}) {
    SCOPED_TRACE(r.email);
    EXPECT_EQ(sessionName(r.email), r.want);
  }
}
