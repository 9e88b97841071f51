// SPDX-License-Identifier: MIT
#include "tlmpsk/audio_in.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/host/fdio.h"

namespace tlmpsk {

namespace {

// A sample at or past this is taken as at full scale.
constexpr float kFullScale = 0.999f;

// The samples read from the input at a time, of every channel.
constexpr std::size_t kChunk = 4096;

// A data size this large is a stream's "as long as it goes", not a length.
constexpr std::uint64_t kStreamSize = 0x7fff0000;

bool rate_taken(double r) { return r >= kLowestRate && r <= kHighestRate; }

std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The bytes of sound that the data chunk of a RIFF WAV says it holds,
// from the first bytes of the file; -1 when they do not say (not a RIFF
// WAV, no data chunk among them, or a stream's size).
long long wav_data_bytes(const unsigned char* head, std::size_t n) {
  if (n < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return -1;
  std::size_t at = 12;
  while (at + 8 <= n) {
    const std::uint32_t size = le32(head + at + 4);
    if (std::memcmp(head + at, "data", 4) == 0)
      return size == 0 || size >= kStreamSize ? -1LL : static_cast<long long>(size);
    at += 8 + static_cast<std::size_t>(size) + (size & 1);
  }
  return -1;
}

// The kinds of samples taken, and a name for each of those refused.
bool subtype_taken(int format, std::string* name) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE: return true;
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: *name = "8-bit samples"; return false;
  }
  SF_FORMAT_INFO info{};
  info.format = format & SF_FORMAT_SUBMASK;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name != nullptr) {
    *name = info.name;
    *name += " samples";
  } else {
    *name = "samples of a kind";
  }
  return false;
}

// Bytes in memory as libsndfile's virtual file.
struct Memory {
  const unsigned char* p;
  sf_count_t size, at = 0;
};

sf_count_t mem_length(void* u) { return static_cast<Memory*>(u)->size; }

sf_count_t mem_seek(sf_count_t offset, int whence, void* u) {
  Memory* m = static_cast<Memory*>(u);
  sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->at + offset : m->size + offset;
  if (to < 0 || to > m->size) return -1;
  return m->at = to;
}

sf_count_t mem_read(void* ptr, sf_count_t count, void* u) {
  Memory* m = static_cast<Memory*>(u);
  const sf_count_t n = std::max<sf_count_t>(0, std::min(count, m->size - m->at));
  if (n > 0) std::memcpy(ptr, m->p + m->at, static_cast<std::size_t>(n));
  m->at += n;
  return n;
}

sf_count_t mem_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t mem_tell(void* u) { return static_cast<Memory*>(u)->at; }

class SoundIn final : public AudioIn {
 public:
  SoundIn(SNDFILE* f, const SF_INFO& info, long long declared, std::unique_ptr<Memory> mem)
      : f_(f),
        mem_(std::move(mem)),
        channels_(static_cast<std::size_t>(info.channels)),
        declared_(declared),
        buf_(kChunk * channels_) {
    rate_ = info.samplerate;
  }
  ~SoundIn() override { sf_close(f_); }

 protected:
  std::size_t fill(float* out, std::size_t n) override {
    if (done_) return 0;
    const std::size_t want = std::min(n, kChunk);
    const sf_count_t got = sf_readf_float(f_, buf_.data(), static_cast<sf_count_t>(want));
    if (got <= 0) {
      done_ = true;
      if (sf_error(f_) != SF_ERR_NO_ERROR) why_ = sf_strerror(f_);
      if (declared_ >= 0 && frames_ < declared_) cut_ = true;
      return 0;
    }
    frames_ += got;
    for (sf_count_t i = 0; i < got; ++i) out[i] = buf_[static_cast<std::size_t>(i) * channels_];
    return static_cast<std::size_t>(got);
  }

 private:
  SNDFILE* f_;
  std::unique_ptr<Memory> mem_;  // the virtual file's place, for bytes in memory
  std::size_t channels_;
  long long declared_;  // the frames the header promises, or -1
  long long frames_ = 0;
  bool done_ = false;
  std::vector<float> buf_;
};

class RawIn final : public AudioIn {
 public:
  RawIn(int fd, double rate) : fd_(fd) { rate_ = rate; }

 protected:
  std::size_t fill(float* out, std::size_t n) override {
    if (done_) return 0;
    n = std::min(n, kChunk);
    // An odd byte left over from the last read goes first.
    std::size_t have = odd_ ? 1 : 0;
    if (odd_) bytes_[0] = odd_byte_;
    while (have < 2) {
      const ssize_t got = pc::read_some(fd_, bytes_ + have, 2 * n - have);
      if (got < 0) why_ = std::strerror(errno);
      if (got <= 0) {
        done_ = true;
        return 0;
      }
      have += static_cast<std::size_t>(got);
    }
    const std::size_t k = have / 2;
    for (std::size_t i = 0; i < k; ++i) {
      const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes_[2 * i] | bytes_[2 * i + 1] << 8));
      out[i] = static_cast<float>(v) / 32768.0f;
    }
    odd_ = have % 2 != 0;
    if (odd_) odd_byte_ = bytes_[have - 1];
    return k;
  }

 private:
  int fd_;
  bool done_ = false, odd_ = false;
  unsigned char odd_byte_ = 0;
  unsigned char bytes_[2 * kChunk];
};

// What is refused of a sound libsndfile has opened, or empty.
std::string refused(const SF_INFO& info) {
  std::string kind;
  if (info.channels < 1) return "no channel";
  if (!subtype_taken(info.format, &kind)) return kind + " are not read (16-bit, 24-bit or float)";
  if (!rate_taken(info.samplerate))
    return "a rate of " + std::to_string(info.samplerate) + " Hz is not taken (8000 to 96000 Hz)";
  return "";
}

std::unique_ptr<AudioIn> opened(SNDFILE* f, const SF_INFO& info, long long data_bytes, std::unique_ptr<Memory> mem,
                                std::string* why) {
  if (f == nullptr) {
    *why = std::string("not sound that can be read: ") + sf_strerror(nullptr);
    return nullptr;
  }
  *why = refused(info);
  if (!why->empty()) {
    sf_close(f);
    return nullptr;
  }
  // A header's promise is kept in the frames of a stream; of a file, only
  // in its data chunk (libsndfile counts the frames that are there).
  long long declared = -1;
  const long long block = static_cast<long long>(info.channels) * [&] {
    switch (info.format & SF_FORMAT_SUBMASK) {
      case SF_FORMAT_PCM_16: return 2;
      case SF_FORMAT_PCM_24: return 3;
      case SF_FORMAT_DOUBLE: return 8;
      default: return 4;
    }
  }();
  if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV) {
    if (data_bytes >= 0) declared = data_bytes / block;
    else if (!info.seekable && info.frames > 0 && static_cast<std::uint64_t>(info.frames * block) < kStreamSize)
      declared = info.frames;
  }
  return std::make_unique<SoundIn>(f, info, declared, std::move(mem));
}

}  // namespace

std::size_t AudioIn::read(float* out, std::size_t n) {
  const std::size_t got = fill(out, n);
  for (std::size_t i = 0; i < got; ++i) {
    float& v = out[i];
    if (!std::isfinite(v)) v = 0;
    v = std::clamp(v, -1.0f, 1.0f);
    if (std::fabs(v) >= kFullScale) ++at_full_;
    if (++window_ >= static_cast<std::size_t>(rate_)) {
      if (at_full_ * 100 > window_) clipped_ = true;
      window_ = at_full_ = 0;
    }
  }
  return got;
}

std::unique_ptr<AudioIn> open_sound(int fd, std::string* why) {
  SF_INFO info{};
  // The data chunk's size is read beforehand from a file; a pipe cannot
  // be read twice, and there libsndfile's count of frames is the header's.
  long long data_bytes = -1;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    unsigned char head[4096];
    const ssize_t n = pc::pread_some(fd, head, sizeof head, 0);
    if (n > 0) data_bytes = wav_data_bytes(head, static_cast<std::size_t>(n));
  }
  SNDFILE* f = sf_open_fd(fd, SFM_READ, &info, 0);
  return opened(f, info, data_bytes, nullptr, why);
}

std::unique_ptr<AudioIn> open_sound(const unsigned char* bytes, std::size_t size, std::string* why) {
  auto m = std::make_unique<Memory>(Memory{bytes, static_cast<sf_count_t>(size)});
  SF_VIRTUAL_IO io{mem_length, mem_seek, mem_read, mem_write, mem_tell};
  SF_INFO info{};
  SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, m.get());
  return opened(f, info, wav_data_bytes(bytes, std::min<std::size_t>(size, 4096)), std::move(m), why);
}

std::unique_ptr<AudioIn> open_raw(int fd, double rate) { return std::make_unique<RawIn>(fd, rate); }

}  // namespace tlmpsk
