// SPDX-License-Identifier: MIT
#include "tlmpsk/kiss_server.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tlmpsk {

namespace {

void wake(const pc::Fd& fd) {
  const char b = 1;
  (void)pc::write_some(fd.get(), &b, 1);
}

}  // namespace

std::unique_ptr<KissServer> KissServer::listen(int port, std::string* why) {
  pc::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) {
    *why = std::strerror(errno);
    return nullptr;
  }
  const int on = 1;
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd.get(), 8) != 0 ||
      getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    *why = std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<KissServer> s(new KissServer(std::move(fd), ntohs(a.sin_port)));
  if (!s->wake_r_.valid()) {
    *why = std::strerror(errno);
    return nullptr;
  }
  s->thread_ = std::thread(&KissServer::run, s.get());
  return s;
}

KissServer::KissServer(pc::Fd listen, int port) : listen_(std::move(listen)), port_(port) {
  (void)pc::open_pipe(wake_r_, wake_w_, O_CLOEXEC | O_NONBLOCK);
}

KissServer::~KissServer() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> l(m_);
      end_ = true;
    }
    wake(wake_w_);
    thread_.join();
  }
}

void KissServer::send(const std::string& kiss) {
  {
    std::lock_guard<std::mutex> l(m_);
    for (Client& c : clients_)
      if (c.out.size() <= kClientKeep) c.out += kiss;  // past it, the thread drops the client
  }
  wake(wake_w_);
}

void KissServer::finish(int ms) {
  {
    std::lock_guard<std::mutex> l(m_);
    ending_ = true;
  }
  wake(wake_w_);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    {
      std::lock_guard<std::mutex> l(m_);
      bool waiting = false;
      for (const Client& c : clients_) waiting = waiting || !c.out.empty();
      if (!waiting || std::chrono::steady_clock::now() >= until) {
        end_ = true;
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  wake(wake_w_);
  thread_.join();
}

void KissServer::run() {
  std::vector<pollfd> p;
  for (;;) {
    p.clear();
    {
      std::lock_guard<std::mutex> l(m_);
      if (end_) break;
      p.push_back({wake_r_.get(), POLLIN, 0});
      p.push_back({listen_.get(), static_cast<short>(ending_ ? 0 : POLLIN), 0});
      for (const Client& c : clients_)
        p.push_back({c.fd.get(), static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
    }
    if (::poll(p.data(), p.size(), -1) < 0 && errno != EINTR) break;
    char junk[512];
    if (p[0].revents & POLLIN)
      while (pc::read_some(wake_r_.get(), junk, sizeof junk) > 0) {
      }
    std::lock_guard<std::mutex> l(m_);
    if (end_) break;
    // The clients polled are the first p.size() - 2 of clients_: only this
    // thread adds or removes them.
    for (std::size_t i = p.size() - 2; i-- > 0;) {
      Client& c = clients_[i];
      const short r = p[i + 2].revents;
      bool gone = (r & (POLLERR | POLLNVAL)) != 0;
      if (!gone && (r & (POLLIN | POLLHUP))) {
        const ssize_t n = ::recv(c.fd.get(), junk, sizeof junk, 0);
        gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
      }
      while (!gone && !c.out.empty()) {
        const ssize_t n = ::send(c.fd.get(), c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n > 0) {
          c.out.erase(0, static_cast<std::size_t>(n));
        } else {
          gone = n < 0 && errno != EAGAIN && errno != EINTR;
          break;
        }
      }
      if (!gone && c.out.size() > kClientKeep) {
        gone = true;
        ++dropped_;
      }
      if (gone) {
        clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    if (!ending_ && (p[1].revents & POLLIN)) {
      for (;;) {
        pc::Fd fd(::accept4(listen_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd.valid()) break;
        const int on = 1;
        setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        clients_.push_back({std::move(fd), {}});
      }
    }
    count_ = clients_.size();
  }
  // The end: every client is let go, which their reading sees.
  std::lock_guard<std::mutex> l(m_);
  clients_.clear();
  count_ = 0;
}

}  // namespace tlmpsk
