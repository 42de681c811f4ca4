/*
 * Runs login either straight from the linked-in code or, in module builds, through the module's
 * exported table, loaded once and checked against the program's build stamp.
 */
#include "online.h"

#ifdef TANREL_ONLINE_MODULE
#include <string_view>

#include "platform.h"
#include "version.h"
#else
#include "login.h"
#endif

namespace {

#ifdef TANREL_ONLINE_MODULE
// Loaded once; the module stays for the life of the process.
result<const onlineEntry*> loadModule() {
  auto library = platform::loadLibrary(TANREL_ONLINE_MODULE);
  if (!library) return wrap("cannot load the libraries that login needs: %w", library.err());
  auto entry = reinterpret_cast<onlineEntryFunction>(platform::librarySymbol(*library, onlineEntryName));
  const onlineEntry* table = entry ? entry() : nullptr;
  // A missing symbol, a null table or another build stamp all end here.
  if (!table || std::string_view(table->build) != version)
    return error{std::string(TANREL_ONLINE_MODULE) + " belongs to another build of tanrel"};
  return table;
}
#endif

}  // namespace

result<void> onlineLogin(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
#ifdef TANREL_ONLINE_MODULE
  // Static, so the first load's outcome, a failure included, serves every later call.
  static const result<const onlineEntry*> module = loadModule();
  if (!module) return module.err();
  return (*module)->login(args, out, err);
#else
  return login(args, out, err);
#endif
}
