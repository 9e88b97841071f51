// SPDX-License-Identifier: MIT
// The decoded frames served to KISS clients over TCP on loopback, as a
// software TNC's KISS port serves them: every client that is connected
// gets every frame from when it connected, as KISS data frames.
//
// A thread of its own accepts clients and writes to them, so decoding
// never waits for a client: a client that does not read has its frames
// kept, up to kClientKeep bytes, and past that it is disconnected
// (dropped() counts them; it may connect again).  What clients send is
// read and passed over: this is a receiver, it sends nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pc/host/fdio.h"

namespace tlmpsk {

class KissServer {
 public:
  // The most bytes kept for a client that does not read.
  static constexpr std::size_t kClientKeep = std::size_t{1} << 20;

  // Listens on 127.0.0.1:port (0: a port of the system's choosing); null
  // with *why set when it cannot.
  static std::unique_ptr<KissServer> listen(int port, std::string* why);
  ~KissServer();

  // The port listened on.
  int port() const { return port_; }

  // The bytes of a KISS frame for every client connected now.
  void send(const std::string& kiss);

  // What waits goes out to the clients that read it, for up to `ms`
  // milliseconds; then every client is disconnected.
  void finish(int ms);

  // Clients connected now, and those disconnected because they did not read.
  std::size_t clients() const { return count_.load(); }
  std::size_t dropped() const { return dropped_.load(); }

 private:
  struct Client {
    pc::Fd fd;
    std::string out;  // bytes not written yet
  };
  KissServer(pc::Fd listen, int port);
  void run();

  pc::Fd listen_;
  int port_ = 0;
  pc::Fd wake_r_, wake_w_;  // a byte in it wakes the thread
  std::mutex m_;
  std::vector<Client> clients_;  // under m_
  bool ending_ = false;          // under m_: write what waits, take no one new
  bool end_ = false;             // under m_: close every client and stop
  std::atomic<std::size_t> count_{0}, dropped_{0};
  std::thread thread_;
};

}  // namespace tlmpsk
