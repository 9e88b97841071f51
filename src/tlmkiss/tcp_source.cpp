// SPDX-License-Identifier: MIT
// A KISS server over TCP, connected without waiting: the output is served
// while a connection is being made.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "pc/host/fdio.h"
#include "tlmkiss/say.h"
#include "tlmkiss/source.h"

namespace tlmkiss {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kFirstRetry{100}, kLongestRetry{500};
// How long one address may take to answer before the next is tried.
constexpr milliseconds kConnectLimit{3000};

class Tcp final : public Source {
 public:
  Tcp(std::string host, std::string port) : host_(std::move(host)), port_(std::move(port)) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const int e = getaddrinfo(host_.c_str(), port_.c_str(), &hints, &res);
    if (e != 0) {
      say("%s:%s: %s\n", host_.c_str(), port_.c_str(), e == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(e));
      std::exit(1);
    }
    for (addrinfo* a = res; a != nullptr; a = a->ai_next) {
      Address ad;
      ad.family = a->ai_family;
      ad.len = a->ai_addrlen;
      std::memcpy(&ad.addr, a->ai_addr, std::min<std::size_t>(a->ai_addrlen, sizeof ad.addr));
      addrs_.push_back(ad);
    }
    freeaddrinfo(res);
    try_from(0);
  }
  int fd() const override { return fd_.get(); }
  short events() const override { return connected_ ? POLLIN : POLLOUT; }
  int due_ms() const override {
    if (connected_) return -1;
    const auto left = std::chrono::duration_cast<milliseconds>((fd_.valid() ? give_up_ : retry_at_) - Clock::now());
    return static_cast<int>(std::max<milliseconds::rep>(left.count(), 0));
  }

  long step(short revents, unsigned char* buf, std::size_t size, bool* lost) override {
    if (connected_) {
      if (!(revents & (POLLIN | POLLHUP | POLLERR))) return 0;
      const ssize_t n = pc::read_some(fd_.get(), buf, size);
      if (n > 0) return n;
      if (n < 0 && errno == EAGAIN) return 0;
      *lost = true;
      fd_.reset();
      connected_ = false;
      wait_ = kFirstRetry;
      failed();
      return 0;
    }
    if (fd_.valid()) {
      // Making the connection: answered, or out of time.
      int err = 0;
      socklen_t len = sizeof err;
      if (revents != 0 && getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
        made();
      } else if (revents != 0 || Clock::now() >= give_up_) {
        fd_.reset();
        try_from(at_ + 1);
      }
      return 0;
    }
    if (Clock::now() >= retry_at_) try_from(0);
    return 0;
  }

 private:
  struct Address {
    int family;
    socklen_t len;
    sockaddr_storage addr;
  };

  // Connects to the addresses from index i on, each in turn.
  void try_from(std::size_t i) {
    for (; i < addrs_.size(); ++i) {
      const Address& a = addrs_[i];
      pc::Fd s(::socket(a.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
      if (!s.valid()) continue;
      if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&a.addr), a.len) == 0) {
        fd_ = std::move(s);
        at_ = i;
        made();
        return;
      }
      if (errno == EINPROGRESS) {
        fd_ = std::move(s);
        at_ = i;
        give_up_ = Clock::now() + kConnectLimit;
        return;
      }
    }
    failed();
  }

  void made() {
    connected_ = true;
    wait_ = kFirstRetry;
    const int one = 1;
    setsockopt(fd_.get(), SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    if (waiting_ && was_there_) say("the TNC at %s:%s is back\n", host_.c_str(), port_.c_str());
    else if (waiting_) say("connected to the TNC at %s:%s\n", host_.c_str(), port_.c_str());
    waiting_ = false;
    was_there_ = true;
  }

  // No address answered: the next try after the wait, which doubles.
  void failed() {
    if (!waiting_) say("waiting for the TNC at %s:%s\n", host_.c_str(), port_.c_str());
    waiting_ = true;
    retry_at_ = Clock::now() + wait_;
    wait_ = std::min(wait_ * 2, kLongestRetry);
  }

  const std::string host_, port_;
  std::vector<Address> addrs_;
  pc::Fd fd_;
  bool connected_ = false;
  bool waiting_ = false;    // said so, and not yet back
  bool was_there_ = false;  // connected once: a later connection is the TNC back
  std::size_t at_ = 0;      // the address being connected to
  milliseconds wait_ = kFirstRetry;
  Clock::time_point retry_at_{}, give_up_{};
};

}  // namespace

std::unique_ptr<Source> tcp_source(const std::string& host, const std::string& port) {
  return std::make_unique<Tcp>(host, port);
}

}  // namespace tlmkiss
