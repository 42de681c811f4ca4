#include "http_client.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

namespace {

struct curlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct exchange {
  httpAnswer answer;
  size_t maxBody;
  bool cut = false;           // the body reached the limit
  bool headComplete = false;  // the head of the final answer (not a redirect) has arrived
  long code = 0;
  bool sawLocation = false;
};

// Standard reason phrases, for answers that carry none (HTTP/2 has no reason phrase).
const char* reasonPhrase(long code) {
  switch (code) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Request Entity Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<exchange*>(user);
  std::string_view line(data, size * n);
  if (line.substr(0, 5) == "HTTP/") {
    // "HTTP/1.1 502 Bad Gateway": keep the code and the reason phrase as sent.
    x->headComplete = false;
    x->sawLocation = false;
    auto sp = line.find(' ');
    std::string_view rest = sp == std::string_view::npos ? "" : line.substr(sp + 1);
    x->code = std::atol(std::string(rest.substr(0, 3)).c_str());
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
    x->answer.statusText = std::string(rest);
  } else if (line.size() >= 9 && curl_strnequal(line.data(), "location:", 9)) {
    x->sawLocation = true;
  } else if (line == "\r\n" || line == "\n") {
    bool redirect = x->code >= 300 && x->code < 400 && x->code != 304 && x->sawLocation;
    x->headComplete = x->code >= 200 && !redirect;
  }
  return size * n;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<exchange*>(user);
  size_t len = size * n;
  size_t room = x->maxBody - x->answer.body.size();
  if (len > room) {
    x->answer.body.append(data, room);
    x->cut = true;
    return CURL_WRITEFUNC_ERROR;
  }
  x->answer.body.append(data, len);
  return len;
}

}  // namespace

bool refusesPlainRedirects(unsigned versionNum) { return versionNum >= 0x075500; }

result<httpAnswer> postJSON(const std::string& url, std::string_view body, const httpLimits& limits) {
  // Before 7.85 libcurl has no CURLOPT_REDIR_PROTOCOLS_STR, and a redirect could drop TLS.
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (!refusesPlainRedirects(info->version_num))
    return error{std::string("libcurl ") + info->version + " is too old: tanrel needs 7.85 or newer"};
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  std::unique_ptr<CURL, curlFree> curl(ready ? curl_easy_init() : nullptr);
  if (!curl) return error{"cannot start the HTTP client"};
  std::unique_ptr<curl_slist, curlFree> headers(curl_slist_append(nullptr, "Content-Type: application/json"));
  // libcurl would otherwise add "Expect: 100-continue" to larger bodies.
  headers.reset(curl_slist_append(headers.release(), "Expect:"));

  exchange x;
  x.maxBody = limits.maxBody;
  char errbuf[CURL_ERROR_SIZE] = "";
  bool secure = url.rfind("https://", 0) == 0;
  CURL* c = curl.get();
  // Every option matters (the redirect guard above all): the first one libcurl refuses ends the
  // request before anything is sent.
  CURLcode set = CURLE_OK;
  auto option = [&](CURLoption o, auto value) {
    if (set == CURLE_OK) set = curl_easy_setopt(c, o, value);
  };
  option(CURLOPT_URL, url.c_str());
  option(CURLOPT_POST, 1L);
  option(CURLOPT_POSTFIELDS, body.data());
  option(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  option(CURLOPT_HTTPHEADER, headers.get());
  option(CURLOPT_TIMEOUT_MS, static_cast<long>(limits.timeout.count()));
  option(CURLOPT_NOSIGNAL, 1L);
  option(CURLOPT_PROTOCOLS_STR, "http,https");
  option(CURLOPT_FOLLOWLOCATION, 1L);
  option(CURLOPT_MAXREDIRS, limits.maxRedirects);
  // The body carries the one-time code and the verifier: a redirect may never drop TLS.
  option(CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  option(CURLOPT_ERRORBUFFER, errbuf);
  // A proxy's answer to CONNECT is not the service's: keep it out of onHeader. A refused tunnel
  // is then a transport failure, in libcurl's words with the proxy's status.
  option(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  option(CURLOPT_HEADERFUNCTION, onHeader);
  option(CURLOPT_HEADERDATA, &x);
  option(CURLOPT_WRITEFUNCTION, onBody);
  option(CURLOPT_WRITEDATA, &x);

  if (set != CURLE_OK) return error{std::string("cannot set up the HTTP request: ") + curl_easy_strerror(set)};

  CURLcode rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &x.answer.status);
  // Only a status from the service itself counts as an answer; libcurl keeps a proxy's apart.
  bool answered = rc == CURLE_OK || ((x.cut || x.headComplete) && x.answer.status != 0);
  if (!answered) {
    std::string text = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return error{text};
  }
  std::string code = std::to_string(x.answer.status);
  // Keep the server's reason phrase; fall back to the standard one when it sent none.
  if (x.answer.statusText.rfind(code, 0) != 0 || x.answer.statusText.size() <= code.size() + 1) {
    x.answer.statusText = code;
    if (const char* phrase = reasonPhrase(x.answer.status); *phrase) x.answer.statusText += std::string(" ") + phrase;
  }
  return std::move(x.answer);
}
