// SPDX-License-Identifier: MIT
// tlmkiss's output queue: the memory it holds stays within its bound, what
// it keeps comes out in order, and what a reader did not take goes back to
// the front from the start of its line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "tlmkiss/outqueue.h"

namespace {

// Every allocation of this program is counted: what is live now, and the
// most that was live at once since the last reset.
std::size_t live = 0, peak = 0;

}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n + 16);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  live += n;
  if (live > peak) peak = live;
  return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  char* base = static_cast<char*>(p) - 16;
  live -= *reinterpret_cast<std::size_t*>(base);
  std::free(base);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// Lines of every length from 20 to 2,100 bytes, as frames give them.
std::string line(int i) { return std::string(20 + static_cast<std::size_t>(i * 7919) % 2080, 'a' + i % 26) + "\n"; }

// With nobody reading, lines until some are dropped: the most memory held
// at any moment, the queue's own with it, is within the bound, and the
// bound is used (no more than a block and a line short of it).
TEST(OutQueue, MemoryHeldStaysWithinTheBound) {
  for (std::size_t limit : {std::size_t{1} << 20, std::size_t{5} << 20, std::size_t{8} << 20}) {
    SCOPED_TRACE(limit);
    std::vector<std::string> lines;
    for (int i = 0; i < 64; ++i) lines.push_back(line(i));
    const std::size_t before = live;
    peak = live;
    std::size_t first_drop = 0, bytes = 0, most = 0;
    {
      tlmkiss::Queue q(limit);
      for (int i = 0; q.dropped() < 100; ++i) {
        const std::string& l = lines[static_cast<std::size_t>(i) % lines.size()];
        const std::uint64_t dropped = q.dropped();
        const bool told = q.add(l, 1);
        if (q.dropped() == dropped) bytes += l.size();
        else if (dropped == 0) first_drop = q.kept();
        EXPECT_EQ(told, dropped == 0 && q.dropped() == 1);
        if (live - before > most) most = live - before;
      }
      EXPECT_EQ(q.kept(), bytes);
      EXPECT_LE(q.held(), limit);
      EXPECT_LE(most, q.held());
      EXPECT_GE(most, q.kept());
    }
    EXPECT_LE(peak - before, limit);
    // Short of the bound by the written bytes kept, a block and a line.
    EXPECT_GT(first_drop + tlmkiss::kRecent + tlmkiss::Queue::block_cost() + 4096, limit);
    EXPECT_EQ(live, before);
  }
}

// Through a pipe in pieces of every size: the bytes come out as they went
// in, across the blocks, and the memory goes as they are written.
TEST(OutQueue, WritesInOrderAndLetsGo) {
  tlmkiss::Queue q;
  std::string want;
  for (int i = 0; i < 200; ++i) {
    want += line(i);
    q.add(line(i), 1);
  }
  EXPECT_EQ(q.text(), want);
  int p[2];
  ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
  std::string got;
  char buf[65536];
  for (std::size_t step = 1; !q.empty(); step = step * 3 + 1) {
    ASSERT_TRUE(q.write_to(p[1], step));
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  }
  close(p[0]);
  close(p[1]);
  EXPECT_EQ(got, want);
  EXPECT_LE(q.held(), tlmkiss::Queue::block_cost() + 2 * tlmkiss::kRecent);
}

// Written "one\ntwo\nthree\n", of which the reader left the last n bytes:
// they go back from the start of the line they begin in, before what
// still waits.
TEST(OutQueue, PutBackFromTheStartOfTheLine) {
  struct Case {
    std::size_t unread;
    std::string front;
  } cases[] = {{0, ""},
               {1, "three\n"},
               {6, "three\n"},
               {7, "two\nthree\n"},
               {14, "one\ntwo\nthree\n"},
               {99, "one\ntwo\nthree\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unread);
    tlmkiss::Queue q;
    q.add("one\ntwo\nthree\n", 3);
    const int null = open("/dev/null", O_WRONLY);
    ASSERT_TRUE(q.write_to(null));
    close(null);
    q.add("four\n", 1);
    EXPECT_TRUE(q.put_back(c.unread, '\n'));
    EXPECT_EQ(q.text(), c.front + "four\n");
  }
  // A line longer than what is kept of the written bytes: its piece is not
  // put back, the lines after it are.
  tlmkiss::Queue q;
  const std::string long_line(tlmkiss::kRecent, 'x');
  q.add(long_line + "\nafter\n", 2);
  const int null = open("/dev/null", O_WRONLY);
  ASSERT_TRUE(q.write_to(null));
  close(null);
  EXPECT_FALSE(q.put_back(100, '\n'));
  EXPECT_EQ(q.text(), "after\n");
}

}  // namespace
