// SPDX-License-Identifier: MIT
#include "tlmstation/tnc.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "pc/host/fdio.h"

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
  bool taken;
  {
    const pc::Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.valid()) return false;
    const int on = 1;
    ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in a = address(INADDR_ANY, port);
    taken = ::bind(s.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 && errno == EADDRINUSE;
  }
  return taken || port_open(port);
}

bool port_open(int port) {
  const pc::Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return false;
  const sockaddr_in a = address(INADDR_LOOPBACK, port);
  return ::connect(s.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

namespace {

// The inodes of the sockets that listen on `port`, from /proc/net/tcp or tcp6.
void listening(const char* table, int port, std::vector<unsigned long>* inodes) {
  std::FILE* f = std::fopen(table, "re");
  if (f == nullptr) return;
  char line[512];
  if (std::fgets(line, sizeof line, f) == nullptr) {  // the heading
    std::fclose(f);
    return;
  }
  while (std::fgets(line, sizeof line, f) != nullptr) {
    // "  0: 0100007F:1F41 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 12345 ..."
    char local[128];
    unsigned state, uid, timeout;
    unsigned long inode;
    char rem[128], queues[64], timer[64], retr[16];
    if (std::sscanf(line, "%*s %127s %127s %x %63s %63s %15s %u %u %lu", local, rem, &state, queues, timer, retr, &uid,
                    &timeout, &inode) != 9)
      continue;
    const char* colon = std::strrchr(local, ':');
    if (colon == nullptr || state != 0x0A) continue;  // TCP_LISTEN
    if (std::strtol(colon + 1, nullptr, 16) == port) inodes->push_back(inode);
  }
  std::fclose(f);
}

}  // namespace

bool holds_port(pid_t pid, int port) {
  std::vector<unsigned long> inodes;
  listening("/proc/net/tcp", port, &inodes);
  listening("/proc/net/tcp6", port, &inodes);
  if (inodes.empty()) return false;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  bool held = false;
  while (const dirent* e = ::readdir(d)) {
    char target[64];
    const ssize_t n = ::readlinkat(::dirfd(d), e->d_name, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    unsigned long inode;
    if (std::sscanf(target, "socket:[%lu]", &inode) == 1)
      for (unsigned long i : inodes) held = held || i == inode;
  }
  ::closedir(d);
  return held;
}

}  // namespace tlmstation
