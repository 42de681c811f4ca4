// Times mergeConfig on a generated AWS config of N sections and reports the process's peak
// memory. Usage: merge_bench N [file]  (with a file, the generated config is written there too,
// so that other parsers can be timed on the same input).

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "awsconfig.h"

namespace {

// Every tenth section (i = 0, 10, 20, ...) is an acme profile with tanrel_org, a login and a token
// file. All others are user profiles without a token file. With 25 sections, 0, 10 and 20 are
// acme.
std::string generate(int sections) {
  std::string text = "# generated\n";
  for (int i = 0; i < sections; ++i) {
    if (i % 10 == 0) {
      text += "[profile acme-p" + std::to_string(i) +
              "]\ntanrel_org = acme\ntanrel_login = tanrel login acme\n"
              "role_arn = arn:aws:iam::123456789012:role/tanrel-admin\n"
              "web_identity_token_file = /home/u/.aws/tanrel/acme/acme-p" +
              std::to_string(i) +
              ".jwt\n"
              "role_session_name = ann\nregion = eu-west-1\n\n";
    } else {
      text += "[profile user" + std::to_string(i) +
              "]\nregion = us-east-1\noutput = json\n"
              "role_arn = arn:aws:iam::123456789012:role/r" +
              std::to_string(i) + "\nsource_profile = default\n\n";
    }
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: merge_bench SECTIONS [FILE]\n");
    return 2;
  }
  int sections = std::stoi(argv[1]);
  std::string text = generate(sections);
  // The file is opened in binary so its bytes match the timed text.
  if (argc > 2) std::ofstream(argv[2], std::ios::binary) << text;

  std::vector<awsProfile> profiles;
  // The 100 new names acme-new0 to acme-new99 differ from every generated name. The generated acme
  // profiles carry the org and login passed to mergeConfig.
  for (int i = 0; i < 100; ++i) {
    std::string name = "acme-new" + std::to_string(i);
    profiles.push_back({name, "acme", "arn:aws:iam::123456789012:role/tanrel-admin",
                        "/home/u/.aws/tanrel/acme/" + name + ".jwt", "ann", "eu-west-1", "tanrel login acme"});
  }
  std::vector<double> ms;
  size_t out = 0;
  // Seven runs are sorted, and ms[3], the median, is printed.
  for (int run = 0; run < 7; ++run) {
    auto start = std::chrono::steady_clock::now();
    auto merged = mergeConfig(text, "acme", "tanrel login acme", profiles);
    auto removed = removedTokens(merged, "/home/u/.aws/tanrel/acme");
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    // out adds up every run's merged size and removed count, and is printed last.
    for (auto piece : merged.pieces(text)) out += piece.size();
    out += removed.size();
  }
  std::sort(ms.begin(), ms.end());
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  // The output is sections, input bytes, median milliseconds, ru_maxrss (kilobytes on Linux, bytes
  // on macOS) and out.
  std::printf("%d %zu %.2f %ld %zu\n", sections, text.size(), ms[ms.size() / 2], ru.ru_maxrss, out);
  return 0;
}
