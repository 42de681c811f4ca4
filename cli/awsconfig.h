#pragma once
// The AWS config file as text: blocks of lines, one per section, and the merge of this
// program's profile sections into it. Pure functions; nothing here touches a file.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct awsProfile {
  std::string name;
  std::string org;          // tanrel_org
  std::string roleArn;      // role_arn
  std::string tokenFile;    // web_identity_token_file
  std::string sessionName;  // role_session_name
  std::string region;       // region
  std::string login;        // tanrel_login: the command that writes this profile again

  /// The seven lines of the section, each ended by LF.
  std::string section() const;
};

/// The blocks of `content`: the lines before the first header, then one block per line that the
/// AWS CLI reads as a section header. Joined, they give back `content` byte for byte.
std::vector<std::string_view> splitSections(std::string_view content);

/// The name of the profile that a block's header line gives, as the AWS CLI names it ("default"
/// for [default] and [profile default]), or empty when the block is no profile section.
std::string sectionName(std::string_view block);

/// The value the AWS CLI reads for `key` (lower case) in `block`, or empty.
std::string value(std::string_view block, std::string_view key);

/// Whether the block's tanrel_org is `org`.
bool ownedBy(std::string_view block, std::string_view org);

/// The block's tanrel_login, or "tanrel login <org>" when it has none.
std::string loginOf(std::string_view block, std::string_view org);

/// The option of `content`'s [DEFAULT] section that makes the AWS CLI refuse the whole file once it
/// holds a section of this program's (every section inherits [DEFAULT]'s options): one that those
/// sections do not set themselves, whose value begins on the next line, and one of whose lines
/// does not hold "=". Its name as written, or nothing.
std::optional<std::string> unreadableDefault(std::string_view content);

struct mergeResult {
  // The merged text is the kept runs of the text merged from and then `added`: it is written from
  // those pieces rather than copied into one string.
  std::vector<std::pair<size_t, size_t>> kept;  // offset and length of each run, in order
  std::string added;                            // the new sections after them
  size_t sections = 0;                          // how many new sections `added` holds
  std::vector<std::string> skipped;             // new profiles whose names a kept or earlier section already has
  std::set<std::string> unnamedTokens;  // token files of dropped sections that no section of the merged text names

  /// The pieces of the merged text, for `existing` the text merged from.
  std::vector<std::string_view> pieces(std::string_view existing) const;
  /// The merged text, for `existing` the text merged from.
  std::string text(std::string_view existing) const;
};

/// Drops the profile sections of `org` written by `login` or named like a new profile, keeps every
/// other block byte for byte, and appends the new sections in order, one per name.
mergeResult mergeConfig(std::string_view existing, std::string_view org, std::string_view login,
                        const std::vector<awsProfile>& profiles);

/// The web_identity_token_file values of `content`.
std::set<std::string> tokenFiles(std::string_view content);

/// The token files `before` names and `after` does not, that lie directly in `dir` and are named
/// like a profile with ".jwt": the only files a merge may delete.
std::set<std::string> removedTokens(std::string_view before, std::string_view after, std::string_view dir);

/// The same for the text a merge started from and the text it made, from the merge alone.
std::set<std::string> removedTokens(const mergeResult& merge, std::string_view dir);
