// The service's answer and error answer, decoded by the same rules: no crash, and every string
// that comes out is valid UTF-8, whatever bytes came in.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text.h"
#include "tokens.h"

namespace {

void checkText(const std::string& s) {
  if (validUtf8(s) != s) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  if (auto answer = decodeTokensAnswer(body)) {
    checkText(answer->tanrelOrg);
    checkText(answer->email);
    checkText(answer->region);
    for (const auto& p : answer->profiles) {
      checkText(p.name);
      checkText(p.token);
      checkText(p.expiresAt);
    }
  }
  if (auto problem = decodeProblem(body)) checkText(*problem);
  return 0;
}
