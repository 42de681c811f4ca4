#include "loopback.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "b64.h"

extern const std::string_view signedInPage =
    "<!doctype html><html lang=\"en\"><meta charset=\"utf-8\"><title>Tanrel</title>"
    "<body style=\"font:16px system-ui,sans-serif;margin:3rem auto;max-width:32rem;padding:0 1rem\">"
    "<h1>You are signed in</h1><p>Go back to the terminal. You can close this tab.</p></body></html>";

namespace {

constexpr std::string_view notStartedHere = "This sign-in was not started by this command. Run tanrel login again.";

// The one-slot hand-over between the handlers and the waiting thread.
struct codeSlot {
  std::mutex mu;
  std::condition_variable ready;
  std::optional<std::string> code;

  void offer(const std::string& c) {
    std::lock_guard lock(mu);
    if (code) return;  // a later good code is dropped
    code = c;
    ready.notify_one();
  }
};

struct shared {
  std::string state;
  codeSlot codes;
  httplib::Server server;
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form decoding of one query component: "+" is a blank, %XX a byte.
std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The first value of `key` in the query of a request target; the body is never consulted.
std::string firstValue(std::string_view target, std::string_view key) {
  auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = target.substr(q + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    auto eq = pair.find('=');
    if (unescape(pair.substr(0, eq)) == key) return eq == std::string_view::npos ? "" : unescape(pair.substr(eq + 1));
  }
  return {};
}

bool sameState(const std::string& got, const std::string& want) {
  return got.size() == want.size() && CRYPTO_memcmp(got.data(), want.data(), want.size()) == 0;
}

void plain(httplib::Response& res, int status, std::string_view message) {
  res.status = status;
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(std::string(message) + "\n", "text/plain; charset=utf-8");
}

void handle(shared& s, const httplib::Request& req, httplib::Response& res) {
  if (req.path != "/callback") return plain(res, 404, "404 page not found");
  std::string code = firstValue(req.target, "code");
  if (!sameState(firstValue(req.target, "state"), s.state) || code.empty()) return plain(res, 400, notStartedHere);
  res.status = 200;
  res.set_content(std::string(signedInPage), "text/html; charset=utf-8");
  s.codes.offer(code);
}

}  // namespace

std::string randomString() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) std::abort();
  std::string s = b64Encode(std::string_view(reinterpret_cast<char*>(bytes), sizeof bytes));
  OPENSSL_cleanse(bytes, sizeof bytes);
  return s;
}

std::string challengeOf(const std::string& verifier) {
  unsigned char sum[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), sum);
  return b64Encode(std::string_view(reinterpret_cast<char*>(sum), sizeof sum));
}

result<signIn> browserLogin(const std::string& base, std::ostream& err, const browserSettings& settings) {
  // The server and its state outlive this call when a connection keeps the server from stopping
  // within the shutdown deadline; the detached serving thread then owns them.
  auto s = std::make_shared<shared>();
  s->server.set_read_timeout(10, 0);
  s->server.set_keep_alive_max_count(1);
  s->server.set_payload_max_length(64 * 1024);
  int port = s->server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return error{"listen tcp 127.0.0.1:0: cannot open the loopback port"};

  s->state = randomString();
  std::string verifier = randomString();
  std::string address = base + "/cli/login?challenge=" + challengeOf(verifier) + "&port=" + std::to_string(port) +
                        "&state=" + s->state;

  auto handler = [weak = std::weak_ptr<shared>(s)](const httplib::Request& req, httplib::Response& res) {
    if (auto alive = weak.lock()) handle(*alive, req, res);
  };
  // Every method is handled alike: only the query of the address counts.
  s->server.Get(".*", handler);
  s->server.Post(".*", handler);
  s->server.Put(".*", handler);
  s->server.Patch(".*", handler);
  s->server.Delete(".*", handler);
  s->server.Options(".*", handler);

  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> stopped = finished->get_future();
  std::thread serving([s, finished] {
    s->server.listen_after_bind();
    finished->set_value();
  });

  struct shutdown {
    std::shared_ptr<shared> s;
    std::thread& serving;
    std::future<void>& stopped;
    ~shutdown() {
      s->server.stop();
      // Open connections get two seconds; after that the thread is left to finish alone.
      if (stopped.wait_for(std::chrono::seconds(2)) == std::future_status::ready) serving.join();
      else serving.detach();
    }
  } stopOnReturn{s, serving, stopped};

  err << "Opening your browser to sign in:\n  " << address << "\nIf it does not open, paste the address in it.\n"
      << std::flush;
  if (settings.open) settings.open(address);

  std::unique_lock lock(s->codes.mu);
  if (!s->codes.ready.wait_for(lock, settings.wait, [&] { return s->codes.code.has_value(); }))
    return error{"no sign-in from the browser in 10 minutes: run tanrel login again"};
  return signIn{*s->codes.code, verifier};
}
