// SPDX-License-Identifier: MIT
// Writing on a descriptor: as far as it takes output now, all of it, the
// end a signal asks for; and the descriptor of our own for a pipe.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "pc/host/fdio.h"

namespace {

struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(fd), 0); }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
};

TEST(Fdio, OwnDescriptorNeverBlocksAndLeavesTheGivenOneAsItIs) {
  std::signal(SIGPIPE, SIG_IGN);
  Pipe p;
  const int own = pc::own_descriptor(p.fd[1]);
  ASSERT_GE(own, 0);
  EXPECT_NE(::fcntl(own, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(::fcntl(p.fd[1], F_GETFL) & O_NONBLOCK, 0);

  // Nobody reads: it takes what the pipe holds and stops there.
  const std::string big(1 << 20, 'x');
  int err = -1;
  const std::size_t took = pc::write_ready(own, big.data(), big.size(), err);
  EXPECT_EQ(err, 0);
  EXPECT_GT(took, 0u);
  EXPECT_LT(took, big.size());
  errno = 0;
  EXPECT_FALSE(pc::write_all(own, "y", 1));
  EXPECT_EQ(errno, EAGAIN);

  // The reader gone: the write's error, after what was taken.
  ::close(p.fd[0]);
  p.fd[0] = -1;
  EXPECT_EQ(pc::write_ready(own, "z", 1, err), 0u);
  EXPECT_EQ(err, EPIPE);
  ::close(own);

  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(pc::own_descriptor(fileno(f)), -1);  // a file is written as it is
  EXPECT_TRUE(pc::write_all(fileno(f), "all of it\n", 10));
  EXPECT_EQ(::lseek(fileno(f), 0, SEEK_CUR), 10);
  std::fclose(f);
}

volatile std::sig_atomic_t stop = 0;

TEST(Fdio, ASignalThatAsksForTheEndEndsAWriteThatWaits) {
  struct sigaction sa {};
  sa.sa_handler = [](int) { stop = 1; };  // no SA_RESTART: the write is interrupted
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &before), 0);
  Pipe p;
  const std::string big(1 << 20, 'x');  // more than the pipe holds: it waits
  std::atomic<bool> done{false};
  bool ok = true;
  int err = 0;
  std::thread writer([&] {
    ok = pc::write_all(p.fd[1], big.data(), big.size(), &stop);
    err = errno;
    done = true;
  });
  while (!done) {
    pthread_kill(writer.native_handle(), SIGUSR1);
    std::this_thread::yield();
  }
  writer.join();
  sigaction(SIGUSR1, &before, nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, EINTR);
}

}  // namespace
