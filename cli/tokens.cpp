#include "tokens.h"

#include <nlohmann/json.hpp>

#include "http_client.h"
#include "json_decode.h"
#include "jwe.h"
#include "patterns.h"
#include "text.h"

namespace {

using json = nlohmann::json;

constexpr std::string_view unexpected = "Tanrel answered something unexpected";

// Writes characters a browser could take for markup as \u escapes, like the JSON encoders that
// guard against HTML injection. Outside strings compact JSON holds none of them.
std::string escapeForHTML(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
             (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

jsonObject profileFields(tokenProfile& p) {
  return {{{"name", &p.name},
           {"accountId", &p.accountId},
           {"accountName", &p.accountName},
           {"permissionSet", &p.permissionSet},
           {"roleArn", &p.roleArn},
           {"token", &p.token},
           {"expiresAt", &p.expiresAt}},
          {}};
}

}  // namespace

std::string tokenRequestBody(std::string_view account, std::string_view code, std::string_view permissionSet,
                             const std::vector<std::pair<std::string, std::string>>& jwk, std::string_view verifier) {
  json key = json::object();
  for (const auto& [name, value] : jwk) key[name] = value;
  json body = {{"account", std::string(account)},
               {"code", std::string(code)},
               {"permissionSet", std::string(permissionSet)},
               {"publicKey", key},
               {"verifier", std::string(verifier)}};
  return escapeForHTML(body.dump(-1, ' ', false, json::error_handler_t::replace));
}

result<tokensAnswer> decodeTokensAnswer(std::string_view body) {
  tokensAnswer answer;
  jsonList profiles{[&] { answer.profiles.clear(); }, [&] { return profileFields(answer.profiles.emplace_back()); }};
  jsonObject root{{{"tanrelOrg", &answer.tanrelOrg}, {"email", &answer.email}, {"region", &answer.region}},
                  {{"profiles", profiles}}};
  if (auto r = decodeJSON(body, root); !r) return r.err();
  return answer;
}

result<std::string> decodeProblem(std::string_view body) {
  std::string problem;
  if (auto r = decodeJSON(body, jsonObject{{{"error", &problem}}, {}}); !r) return r.err();
  if (problem.empty()) return error{"the answer names no error"};
  return problem;
}

result<tokensAnswer> requestTokens(const std::string& base, std::string_view code, std::string_view verifier,
                                   const EVP_PKEY* key, std::string_view account, std::string_view permissionSet,
                                   std::chrono::milliseconds timeout) {
  auto jwk = publicJWK(key);
  if (!jwk) return jwk.err();
  std::string body = tokenRequestBody(account, code, permissionSet, {jwk->begin(), jwk->end()}, verifier);

  httpLimits limits;
  limits.timeout = timeout;
  auto answer = postJSON(base + "/cli/tokens", body, limits);
  if (!answer) {
    // libcurl's text can repeat what the service or a proxy sent, such as a redirect's address.
    error transport = answer.err();
    transport.text = shown(transport.text);
    return wrap("cannot reach Tanrel: %w", std::move(transport));
  }

  if (answer->status == 200) {
    auto decoded = decodeTokensAnswer(answer->body);
    if (!decoded || !matchesWhole(patterns().orgPattern, decoded->tanrelOrg) ||
        !matchesWhole(patterns().regionPattern, decoded->region))
      return error{std::string(unexpected)};
    return decoded;
  }
  // The service speaks to the user in its own words; only a line that would carry control
  // characters to the terminal is shown quoted.
  if (auto problem = decodeProblem(answer->body)) return error{shown(*problem)};
  // "502 Bad Gateway": the code is a number, the reason phrase is the service's own text.
  std::string_view status = answer->statusText;
  size_t blank = status.find(' ');
  if (blank == std::string_view::npos) return error{"Tanrel answered " + std::string(status)};
  return error{"Tanrel answered " + std::string(status.substr(0, blank + 1)) + shown(status.substr(blank + 1))};
}
