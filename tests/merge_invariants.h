#pragma once
// The invariants of the AWS config merge on any text, checked alike by the unit tests and the
// config fuzz target. Not part of the program.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "awsconfig.h"

/// Merges `profiles` (whose token files lie in `tokenDir`) of `org` by `login` into `text` and
/// checks that: the blocks give back the text; every block that `org` does not own is in the
/// merged text byte for byte and in order; a second merge changes nothing; the token files the
/// merge finds unnamed are those that the text names and the merged text does not; every profile
/// that the AWS CLI would list (by the model in botocore_model.h) and that `org` did not write
/// keeps its keys and values, and a text it reads stays readable, unless the login refuses to add
/// sections to it (unreadableDefault), when it is not; and those token files are only
/// <tokenDir>/<name>.jwt files, with a name this program gives profiles, that no profile of the
/// merged text names. Returns the first invariant broken, in one line, or nothing.
std::optional<std::string> brokenMergeInvariant(std::string_view text, std::string_view org, std::string_view login,
                                                const std::vector<awsProfile>& profiles, const std::string& tokenDir);
