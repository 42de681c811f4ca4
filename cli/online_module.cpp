// The entry of the online module: built only into the module, never into the program.

#include "login.h"
#include "online.h"
#include "version.h"

namespace {

result<void> loginCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return login(args, out, err);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const onlineEntry* tanrel_online() {
  static const onlineEntry table{version.data(), loginCommand};
  return &table;
}
