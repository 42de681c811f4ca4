// The settings file: any content reads as a record or as no answer; a value read is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json_decode.h"
#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string skills;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (decodeJSON(text, jsonObject{{{"skills", &skills}}, {}}).ok() && validUtf8(skills) != skills) __builtin_trap();
  return 0;
}
