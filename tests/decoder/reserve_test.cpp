// Track2Decoder::Reserve: after it, decoding buffers up to the reserved size calls no operator
// new. This program replaces the global operator new to count the calls (and to fail them on
// demand), so it is a test executable of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "swipe_model.h"
#include "swipe_synth.h"
#include "track2_decoder.h"

namespace {

long newCalls = 0;
bool failNew = false;

void* Allocate(std::size_t size) {
  ++newCalls;
  if (failNew) throw std::bad_alloc();
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using swipe::Track2Decoder;

constexpr std::int32_t kTwoSeconds = 2 * 2 * 44100;  // bytes of a 2-second buffer

// Counts the lines without allocating.
class CountingSink final : public swipe::DiagnosticSink {
 public:
  void WriteLine(const char*) override { ++lines; }
  int lines = 0;
};

struct Buffer {
  const char* name;
  std::vector<unsigned char> bytes;
  std::string expected;
};

swipe::SwipeModel LowPassed() {
  swipe::SwipeModel m;
  swipe::ModelPreset("low-passed", m);
  return m;
}

std::vector<Buffer> Buffers() {
  const std::string card = ";5413330089020011=2512101123456789?";
  swipe::SwipeParams clean;
  clean.startPeriod = clean.endPeriod = 20;
  swipe::SwipeParams noisy = clean;
  noisy.noise = 300;
  noisy.backward = true;
  std::vector<unsigned char> cleanBytes = swipe::ToBytes(swipe::SynthesizeSwipe(card, clean));
  std::vector<Buffer> buffers = {
      {"loud noise, the whole sweep", swipe::ToBytes(swipe::SynthesizeNoise(kTwoSeconds / 2, 20000, 0, 11)), ""},
      {"clean swipe", cleanBytes, card},
      {"noisy backward swipe", swipe::ToBytes(swipe::SynthesizeSwipe(card, noisy)), card},
      {"the shortest buffer decoded", std::vector<unsigned char>(300, 0), ""},
      {"a low-passed head, read by the second reading", swipe::ToBytes(swipe::SynthesizeModelSwipe(card, LowPassed())), card},
  };
  cleanBytes.resize(static_cast<std::size_t>(kTwoSeconds), 0);
  buffers.push_back({"clean swipe in a whole buffer", cleanBytes, card});
  return buffers;
}

TEST(Reserve, DecodingUpToTheReservedSizeAllocatesNothing) {
  std::vector<Buffer> buffers = Buffers();
  CountingSink sink;
  Track2Decoder decoder(&sink);
  decoder.Reserve(kTwoSeconds);
  for (Buffer& b : buffers) {
    SCOPED_TRACE(b.name);
    ASSERT_LE(b.bytes.size(), static_cast<std::size_t>(kTwoSeconds));
    newCalls = 0;
    const char* text = decoder.DecodeTrack2(b.bytes.data(), static_cast<std::int32_t>(b.bytes.size()));
    const long calls = newCalls;
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(text, b.expected);
  }
  EXPECT_GT(sink.lines, 0);
}

// Without Reserve the first decode makes its own room (which shows that the count sees the
// decoder's allocations), and a buffer larger than the reserved size still decodes.
TEST(Reserve, WithoutItOrBeyondItTheDecoderMakesRoom) {
  std::vector<Buffer> buffers = Buffers();
  const Buffer& noise = buffers[0];
  CountingSink sink;
  Track2Decoder fresh(&sink);
  std::vector<unsigned char> bytes = noise.bytes;
  newCalls = 0;
  fresh.DecodeTrack2(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  EXPECT_GT(newCalls, 0);

  Track2Decoder small(&sink);
  small.Reserve(1000);
  Buffer& whole = buffers.back();
  newCalls = 0;
  EXPECT_EQ(small.DecodeTrack2(whole.bytes.data(), static_cast<std::int32_t>(whole.bytes.size())), whole.expected);
  EXPECT_GT(newCalls, 0);
}

TEST(Reserve, ThrowsBadAllocWhenItCannotAndTheDecoderStaysUsable) {
  std::vector<Buffer> buffers = Buffers();
  CountingSink sink;
  Track2Decoder decoder(&sink);
  failNew = true;
  EXPECT_THROW(decoder.Reserve(kTwoSeconds), std::bad_alloc);
  failNew = false;
  Buffer& b = buffers[1];
  EXPECT_EQ(decoder.DecodeTrack2(b.bytes.data(), static_cast<std::int32_t>(b.bytes.size())), b.expected);
}

}  // namespace
