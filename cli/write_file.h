#pragma once
// Whole-file replacement through a temporary file beside the target and a rename, so that a
// reader sees the old content or the new, never a part.

#include <string>
#include <string_view>
#include <vector>

#include "error.h"

enum class durability { none, flush };

/// Replaces `path` with `data` and permission bits `mode`. The directory must exist. The
/// temporary file ".<base>.<digits>" is removed on every way out. With `durability::flush` the
/// data reaches stable storage before the rename and the rename before the return, for files a
/// later run cannot recreate.
[[nodiscard]] result<void> writeFile(const std::string& path, std::string_view data, unsigned mode,
                                     durability d = durability::none);

/// The same with the data given in pieces, written one after the other: a large text need not be
/// copied into one string first.
[[nodiscard]] result<void> writeFile(const std::string& path, const std::vector<std::string_view>& pieces,
                                     unsigned mode, durability d = durability::none);

/// Removes the temporary files that replacements of `path` left when the process was killed
/// (".<base>.<digits>" beside it). Only for a file that every writer replaces under one lock: a
/// replacement under way would lose its file.
void removeLeftovers(const std::string& path);
