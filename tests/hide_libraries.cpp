// A dynamic loader audit module (LD_AUDIT) that hides the shared libraries whose file names are
// listed, separated by colons, in HIDE_LIBRARIES: the loader then finds them nowhere, as on a
// machine where they are not installed. Used to run the program without its online libraries.

#include <link.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool hidden(std::string_view file) {
  const char* list = std::getenv("HIDE_LIBRARIES");
  for (std::string_view rest = list ? list : ""; !rest.empty();) {
    size_t colon = rest.find(':');
    if (rest.substr(0, colon) == file) return true;
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return false;
}

}  // namespace

extern "C" unsigned la_version(unsigned) { return LAV_CURRENT; }

// Called with the name asked for and then with every path the loader tries; a null answer drops
// that path. The name itself is kept, so that the search fails as it does for a missing library.
extern "C" char* la_objsearch(const char* name, uintptr_t*, unsigned flag) {
  if (flag == LA_SER_ORIG) return const_cast<char*>(name);
  std::string_view file(name);
  if (size_t slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  return hidden(file) ? nullptr : const_cast<char*>(name);
}
