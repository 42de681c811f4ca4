#pragma once
// A cpp-httplib server on 127.0.0.1 with a free port, stopped when the object goes away.

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

struct testServer {
  httplib::Server server;
  int port = 0;
  std::thread thread;

  /// Binds and starts serving; register handlers on `server` first.
  void start() {
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
  ~testServer() {
    server.stop();
    if (thread.joinable()) thread.join();
  }
};
