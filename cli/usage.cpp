/*
 * Defines the usage text as a single literal made of joined lines, each ending in a line feed.
 */
#include "usage.h"

// extern on the definition gives this namespace-scope const external linkage, which it would
// otherwise lack, so the declaration in the header can link to it.
extern const std::string_view usageText =
    "Usage:\n"
    "  tanrel login <Tanrel org>                     sign in from the browser\n"
    "  tanrel login <address> --code <code>          paste the command from Access keys in the portal\n"
    "  tanrel skills install | remove                the skill that tells AI coding agents to suggest tanrel login\n"
    "  tanrel version\n"
    "\n"
    "Writes an AWS CLI profile for each permission set assigned to you, valid for 8 hours. Run the same\n"
    "command again to renew them: it also removes the profiles of permission sets no longer assigned.\n"
    "\n"
    "Options of tanrel login:\n"
    "  --prefix <prefix>             profiles named <prefix>-<account>-<permission set>\n"
    "                                instead of <Tanrel org>-<account>-<permission set>\n"
    "  <Tanrel org>/<account>        only the profiles of that account, by name or ID (or --account <account>)\n"
    "  --permission-set <name>       only the profiles of that permission set\n"
    "  --profile <name>              the name of the profile, when only one matches\n";
