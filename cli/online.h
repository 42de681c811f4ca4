#pragma once
// The commands that go online. Where the build keeps them in a module of their own (on Linux), the
// module and the network and crypto libraries it links are loaded only when such a command runs,
// so that `version`, `help` and `skills` start without them. Elsewhere they are linked in directly.

#include <ostream>
#include <string>
#include <vector>

#include "error.h"

/// Runs `tanrel login` (login.h) with the words after "login", loading the module first where
/// there is one; a module or library that cannot be loaded is the command's error.
[[nodiscard]] result<void> onlineLogin(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

/// What the module hands the program: a table of its commands, typed as here on both sides.
struct onlineEntry {
  const char* build;  // the module's build stamp: it must be the program's own
  result<void> (*login)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
};

/// The module's one exported function, by this C name, returns its table.
using onlineEntryFunction = const onlineEntry* (*)();
inline constexpr const char* onlineEntryName = "tanrel_online";
