/*
 * Builds wrapped errors: the first "%w" in the pattern takes the inner text.
 */
#include "error.h"

error wrap(std::string_view pattern, error inner) {
  std::string text(pattern);
  if (auto at = text.find("%w"); at != std::string::npos) text.replace(at, 2, inner.text);
  return error{std::move(text), std::make_shared<const error>(std::move(inner))};
}
