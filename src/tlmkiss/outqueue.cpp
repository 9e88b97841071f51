// SPDX-License-Identifier: MIT
#include "tlmkiss/outqueue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "pc/host/fdio.h"

namespace tlmkiss {

namespace {

// What the allocator adds to each allocation for itself, as glibc's malloc
// does (its chunk header, rounded to 16 bytes).
constexpr std::size_t kAllocation = 16;

// The deque's own cost for each block it points to: the pointer, and its
// share of the deque's 512-byte arrays of pointers.
constexpr std::size_t kPointer = sizeof(void*) + (512 + kAllocation) / (512 / sizeof(void*));

// The deque's own, even when it is empty: its array of pointers to arrays
// and the first of those.
constexpr std::size_t kDeque = 8 * sizeof(void*) + 512 + 2 * kAllocation;

}  // namespace

std::size_t Queue::block_cost() { return sizeof(Block) + kAllocation + kPointer; }

Queue::Queue(std::size_t limit) : limit_(limit) { recent_.reserve(kRecent); }

std::size_t Queue::held() const { return kDeque + blocks_.size() * block_cost() + recent_.capacity() + kAllocation; }

bool Queue::add(const std::string& text, std::size_t lines) {
  // Blocks the text needs beyond the room in the last one.
  const std::size_t room = blocks_.empty() ? 0 : kBlock - blocks_.back()->tail;
  const std::size_t more = text.size() <= room ? 0 : (text.size() - room + kBlock - 1) / kBlock;
  if (held() + more * block_cost() > limit_) {
    dropped_ += lines;
    if (told_) return false;
    told_ = true;
    return true;
  }
  append(text.data(), text.size());
  return false;
}

void Queue::append(const char* p, std::size_t n) {
  kept_ += n;
  while (n > 0) {
    if (blocks_.empty() || blocks_.back()->tail == kBlock) blocks_.push_back(std::make_unique<Block>());
    Block& b = *blocks_.back();
    const std::size_t k = std::min(n, kBlock - b.tail);
    std::memcpy(b.bytes + b.tail, p, k);
    b.tail += k;
    p += k;
    n -= k;
  }
}

void Queue::remember(const char* p, std::size_t n) {
  if (n >= kRecent) {
    recent_.assign(p + n - kRecent, kRecent);
    return;
  }
  if (recent_.size() + n > kRecent) recent_.erase(0, recent_.size() + n - kRecent);
  recent_.append(p, n);
}

bool Queue::write_to(int fd, std::size_t at_most) {
  while (!blocks_.empty() && at_most > 0) {
    Block& b = *blocks_.front();
    const std::size_t n = std::min(b.tail - b.head, at_most);
    if (n == 0) {  // an empty block before the rest
      blocks_.pop_front();
      continue;
    }
    const ssize_t w = pc::write_some(fd, b.bytes + b.head, n);
    if (w <= 0) {
      if (w == 0) errno = EIO;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return false;
    }
    const std::size_t k = static_cast<std::size_t>(w);
    remember(b.bytes + b.head, k);
    b.head += k;
    kept_ -= k;
    at_most -= k;
    // A written block goes, but for the last, which starts again.
    if (b.head == b.tail) {
      if (blocks_.size() > 1) blocks_.pop_front();
      else b.head = b.tail = 0;
    }
  }
  errno = 0;
  return true;
}

bool Queue::put_back(std::size_t n, char eol) {
  n = std::min(n, recent_.size());
  if (n == 0) return true;
  // From the start of the line the n bytes begin in.
  std::size_t from = recent_.size() - n;
  bool whole = true;
  if (from > 0 && recent_[from - 1] != eol) {
    const std::size_t end = recent_.rfind(eol, from - 1);
    if (end != std::string::npos) {
      from = end + 1;
    } else {  // its start is no longer known: its piece is not put back
      whole = false;
      const std::size_t cut = recent_.find(eol, from);
      from = cut == std::string::npos ? recent_.size() : cut + 1;
    }
  }
  const std::string back = recent_.substr(from);
  recent_.erase(from);
  auto b = std::make_unique<Block>();
  std::memcpy(b->bytes, back.data(), back.size());
  b->tail = back.size();
  blocks_.push_front(std::move(b));
  kept_ += back.size();
  return whole;
}

std::string Queue::text() const {
  std::string s;
  s.reserve(kept_);
  for (const auto& b : blocks_) s.append(b->bytes + b->head, b->tail - b->head);
  return s;
}

}  // namespace tlmkiss
