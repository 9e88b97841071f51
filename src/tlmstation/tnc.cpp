// SPDX-License-Identifier: MIT
#include "tlmstation/tnc.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tlmstation {

int kiss_port(const std::string& conf, std::string* why) {
  std::ifstream in(conf);
  if (!in) {
    *why = std::strerror(errno);
    return -1;
  }
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, value;
    words >> key;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (key != "KISSPORT") continue;
    words >> value;
    long port = -1;
    if (!value.empty() && value.size() <= 5 && value.find_first_not_of("0123456789") == std::string::npos)
      port = std::stol(value);
    if (port < 0 || port > 65535) {
      *why = "KISSPORT " + value + ": not a port number";
      return -1;
    }
    return static_cast<int>(port);
  }
  return kDirewolfKissPort;
}

namespace {

sockaddr_in address(in_addr_t host, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(host);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  return a;
}

}  // namespace

bool port_taken(int port) {
  // Direwolf listens on every address, reusing the address as it does:
  // a bind that fails here fails there.
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  const int on = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in a = address(INADDR_ANY, port);
  const bool taken = ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 && errno == EADDRINUSE;
  ::close(s);
  return taken || port_open(port);
}

bool port_open(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  const sockaddr_in a = address(INADDR_LOOPBACK, port);
  const bool open = ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return open;
}

}  // namespace tlmstation
