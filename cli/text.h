#pragma once
// Text helpers shared by the messages and the parsers. Strings are bytes holding UTF-8.

#include <chrono>
#include <string>
#include <string_view>

/// The text between double quotes, with backslash escapes for quotes, backslashes, characters
/// that are not printable (\n, \t, \x01, \u200b, \U000e0001) and bytes that are not UTF-8 (\xff).
std::string quote(std::string_view s);

/// `s` itself when every character is printable UTF-8, else `quote(s)`: for messages that show
/// user input as typed without letting control characters reach the terminal.
std::string shown(std::string_view s);

/// The Unicode lower-case mapping, character by character; bytes that are not UTF-8 become U+FFFD.
std::string lowerCase(std::string_view s);

/// Equality under Unicode simple case folding.
bool equalFold(std::string_view a, std::string_view b);

/// `s` with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string validUtf8(std::string_view s);

/// `s` without Unicode white space at either end.
std::string_view trimSpace(std::string_view s);

enum class timeUnit { second, minute };

/// A duration as a message says it: in the largest unit up to `largest` of which it is a whole,
/// positive number ("10 minutes", "1 second"), else in milliseconds ("1500 milliseconds").
std::string durationText(std::chrono::milliseconds d, timeUnit largest);

/// The value of a hexadecimal digit, or -1 for any other character.
int hexValue(char c);

/// Decodes one character at the start of `s`: the code point and its length in bytes, or -1 and a
/// length of 1 for a byte that does not begin a valid sequence.
struct decoded {
  int cp;
  size_t len;
};
decoded decodeUtf8(std::string_view s);
