/*
 * Checks that b64Encode writes unpadded text that uses "-" and "_", that b64Decode turns it back,
 * and that decoding refuses padding, "+", "/", whitespace and a single leftover symbol.
 */
#include "b64.h"

#include <gtest/gtest.h>

#include <string>

TEST(b64, encodesRfc4648Vectors) {
  struct row {
    std::string_view in, out;
  };
  for (auto [in, out] : {row{"", ""}, row{"f", "Zg"}, row{"fo", "Zm8"}, row{"foo", "Zm9v"}, row{"foob", "Zm9vYg"},
                         row{"\xfb\xff", "-_8"}}) {
    SCOPED_TRACE(in);
    EXPECT_EQ(b64Encode(in), out);
    EXPECT_EQ(b64Decode(out), std::string(in));
  }
}

TEST(b64, refusesPaddingAndForeignCharacters) {
  for (std::string_view bad : {"Zg==", "Zm9v=", "Z", "Zm+v", "Zm/v", "Zm9 v", "Zm9v\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(b64Decode(bad));
  }
}
