// SPDX-License-Identifier: MIT
// Reading and writing on a descriptor: as far as it takes output now, all
// of it, the end a signal asks for; the one owner of a descriptor; and the
// descriptor of our own for a pipe.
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

// A descriptor has one owner, who closes it once: at the end, when it is
// given another, or never when it was released; and closing leaves errno
// as the failure before it set it.
TEST(Fdio, FdClosesWhatItOwnsOnce) {
  const auto is_open = [](int fd) { return fcntl(fd, F_GETFD) != -1; };
  Pipe p;
  const int a = p.fd[0], b = p.fd[1];
  p.fd[0] = p.fd[1] = -1;
  {
    pc::Fd one(a);
    pc::Fd two(std::move(one));
    EXPECT_FALSE(one.valid());
    EXPECT_EQ(two.get(), a);
    pc::Fd three(b);
    three = std::move(two);  // b is closed, a moves on
    EXPECT_FALSE(is_open(b));
    EXPECT_TRUE(is_open(a));
    EXPECT_EQ(three.release(), a);
  }
  EXPECT_TRUE(is_open(a)) << "released, yet closed";
  pc::Fd last(a);
  last.reset();
  EXPECT_FALSE(is_open(a));
  pc::Fd stale(a);  // a close that fails (EBADF)
  errno = ENOSPC;
  stale.reset();
  EXPECT_EQ(errno, ENOSPC);
}

// A read that waits ends, as a write does, when a signal asks for the end;
// without one it is tried again and gets what comes.
TEST(Fdio, ASignalThatAsksForTheEndEndsAReadThatWaits) {
  struct sigaction sa {};
  sa.sa_handler = [](int) { stop = 1; };
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &before), 0);
  for (bool asks : {true, false}) {
    SCOPED_TRACE(asks ? "asks for the end" : "does not");
    stop = 0;
    Pipe p;
    std::atomic<bool> done{false};
    ssize_t got = 0;
    int err = 0;
    char buf[8];
    std::thread reader([&] {
      got = pc::read_some(p.fd[0], buf, sizeof buf, asks ? &stop : nullptr);
      err = errno;
      done = true;
    });
    // Asked to end, until it has; else a while, and then the byte comes.
    for (int i = 0; !done && (asks || i < 200); ++i) {
      pthread_kill(reader.native_handle(), SIGUSR1);
      std::this_thread::yield();
    }
    if (!asks) {
      EXPECT_FALSE(done);
      ASSERT_EQ(::write(p.fd[1], "x", 1), 1);
    }
    reader.join();
    if (asks) {
      EXPECT_EQ(got, -1);
      EXPECT_EQ(err, EINTR);
    } else {
      EXPECT_EQ(got, 1);
    }
  }
  sigaction(SIGUSR1, &before, nullptr);
}

}  // namespace
