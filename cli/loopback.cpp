#include "loopback.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "b64.h"
#include "platform.h"
#include "text.h"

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

// Runs each connection on a thread of its own, so that a client that sends nothing never holds
// up the browser's callback behind it, as it would in a fixed pool. At most `limit` connections
// are served at once; the listener waits for a free place beyond that, which bounds the threads
// and memory a flood of connections can take.
class connectionQueue final : public httplib::TaskQueue {
 public:
  explicit connectionQueue(size_t limit) : limit_(limit) {}

  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return active_ < limit_; });
    ++active_;
    lock.unlock();
    std::thread([this, fn = std::move(fn)] {
      fn();
      std::lock_guard done(mu_);
      --active_;
      changed_.notify_all();
    }).detach();
  }

  void shutdown() override {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return active_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  size_t active_ = 0;
  const size_t limit_;
};

constexpr size_t maxConnections = 256;
constexpr auto requestDeadline = std::chrono::seconds(10);
constexpr int writeTimeoutMs = 5000;
// A callback request is a few hundred bytes; a connection may send this much in all.
constexpr size_t readLimit = size_t{128} * 1024;

// One accepted connection. Every read shares one deadline, counted from the accept, and one byte
// budget, so a client that trickles an endless head is cut off in time and cannot grow memory.
class boundedStream final : public httplib::Stream {
 public:
  explicit boundedStream(socket_t sock) : sock_(sock), deadline_(std::chrono::steady_clock::now() + requestDeadline) {}

  bool is_readable() const override { return platform::waitSocket(sock_, false, msLeft()); }
  bool is_writable() const override { return platform::waitSocket(sock_, true, writeTimeoutMs); }

  ssize_t read(char* ptr, size_t size) override {
    if (left_ == 0 || !platform::waitSocket(sock_, false, msLeft())) return -1;
    auto n = platform::receiveSome(sock_, ptr, std::min(size, left_));
    if (n > 0) left_ -= static_cast<size_t>(n);
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!platform::waitSocket(sock_, true, writeTimeoutMs)) return -1;
    return static_cast<ssize_t>(platform::sendSome(sock_, ptr, size));
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(false, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(true, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  // The library's interface: on failure the address stays as the library set it.
  void addressOf(bool local, std::string& ip, int& port) const {
    if (auto a = platform::socketAddress(sock_, local)) {
      ip = std::move(a->ip);
      port = a->port;
    }
  }

  int msLeft() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
  }

  socket_t sock_;
  std::chrono::steady_clock::time_point deadline_;
  size_t left_ = readLimit;
};

// The library's server with one request per connection read through a boundedStream.
class loopbackServer final : public httplib::Server {
 public:
  // The library listens with a backlog of 5; beyond that, connections are refused at the door
  // and clients wait seconds to retry. A deeper queue lets the listener catch up with a burst.
  void deepenBacklog() { platform::deepenBacklog(svr_sock_); }

 private:
  bool process_and_close_socket(socket_t sock) override {
    boundedStream stream(sock);
    bool closed = false;
    bool ok = process_request(stream, true, closed, nullptr);
    platform::closeSocket(sock);
    return ok;
  }
};

struct shared {
  std::string state;
  codeSlot codes;
  loopbackServer server;
};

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

result<signIn> browserLogin(const std::string& base, std::ostream& err, const browserOptions& options) {
  // The server and its state outlive this call when a connection keeps the server from stopping
  // within the shutdown deadline; the detached serving thread then owns them.
  auto s = std::make_shared<shared>();
  s->server.set_payload_max_length(size_t{64} * 1024);
  s->server.new_task_queue = [] { return new connectionQueue(maxConnections); };
  int port = s->server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return error{"listen tcp 127.0.0.1:0: cannot open the loopback port"};
  s->server.deepenBacklog();

  s->state = randomString();
  std::string verifier = randomString();
  std::string address =
      base + "/cli/login?challenge=" + challengeOf(verifier) + "&port=" + std::to_string(port) + "&state=" + s->state;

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
      if (stopped.wait_for(std::chrono::seconds(2)) == std::future_status::ready)
        serving.join();
      else
        serving.detach();
    }
  } stopOnReturn{s, serving, stopped};

  err << "Opening your browser to sign in:\n  " << address << "\nIf it does not open, paste the address in it.\n"
      << std::flush;
  if (options.open) options.open(address);

  std::unique_lock lock(s->codes.mu);
  if (!s->codes.ready.wait_for(lock, options.wait, [&] { return s->codes.code.has_value(); }))
    return error{"no sign-in from the browser in " + durationText(options.wait, timeUnit::minute) +
                 ": run tanrel login again"};
  return signIn{*s->codes.code, verifier};
}
