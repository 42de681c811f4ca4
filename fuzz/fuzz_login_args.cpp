// The login's arguments (NUL-separated) and the service address: a message or a record, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "address.h"
#include "args.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  size_t start = 0;
  // Splits at each NUL and also pushes the tail after the last one, so k NULs give k + 1
  // arguments; "a\0\0b" gives "a", "", "b".
  for (size_t nul; (nul = input.find('\0', start)) != std::string::npos; start = nul + 1)
    args.push_back(input.substr(start, nul - start));
  args.push_back(input.substr(start));
  auto o = parseLoginArgs(args);
  if (!o) {
    if (o.err().text.empty() || o.err().text.find('\n') != std::string::npos) __builtin_trap();
    return 0;
  }
  auto base = baseURL(o->target);
  // Whether the address resolves or is refused, the text the user sees must be one non-empty line,
  // and a resolved address must keep an http or https scheme.
  const std::string& line = base ? *base : base.err().text;
  if (line.empty() || line.find('\n') != std::string::npos) __builtin_trap();
  if (base && base->rfind("https://", 0) != 0 && base->rfind("http://", 0) != 0) __builtin_trap();
  return 0;
}
