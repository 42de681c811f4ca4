#pragma once
// The first-run step before login and skills: the one question whether to install the skill,
// kept in the settings file, and the silent refresh of an installed skill.

#include <istream>
#include <ostream>
#include <string>

/// Whether standard input is a terminal, where a question can be answered.
bool interactive();

/// Before `login` and `skills`: refreshes an installed skill silently, or asks once (when `ask`)
/// whether to install it and keeps the answer. Never fails the command.
void firstRun(const std::string& home, const std::string& path, bool ask, std::istream& in, std::ostream& out);
