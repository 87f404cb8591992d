// Reserve: after it, DecodeTrack2 on buffers up to the reserved size takes no memory. Every
// operator new of this program is counted (and can be refused), so the test sees each
// allocation the decoder makes, however deep.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "swipe_synth.h"
#include "track2_decoder.h"

namespace {

std::atomic<long> allocations{0};
std::atomic<std::size_t> refuseAbove{static_cast<std::size_t>(-1)};

void* Allocate(std::size_t size) {
  ++allocations;
  if (size > refuseAbove.load()) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using swipe::Track2Decoder;

// Counts the "Temp decoded: " lines without taking memory for them.
class CountingSink final : public swipe::DiagnosticSink {
 public:
  void WriteLine(const char*) override { ++lines; }
  int lines = 0;
};

const std::string kCard = ";4111111111111111=2512101?";

std::vector<unsigned char> CleanSwipe() {
  swipe::SwipeParams p;
  p.startPeriod = 25;
  p.endPeriod = 25;
  return swipe::ToBytes(swipe::SynthesizeSwipe(kCard, p));
}

// Loud, clipping noise: every pass finds pulses and all sixty attempts are classified, so every
// stage's working memory is used.
std::vector<unsigned char> LoudNoise(int samples) {
  return swipe::ToBytes(swipe::SynthesizeNoise(samples, 20000, 0, 11));
}

// Decodes `bytes` and returns the allocations it made.
long AllocationsOf(Track2Decoder& d, std::vector<unsigned char>& bytes, std::string* text) {
  const long before = allocations.load();
  const char* result = d.DecodeTrack2(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  const long made = allocations.load() - before;
  *text = result;
  return made;
}

TEST(Reserve, DecodesUpToTheReservedSizeAllocateNothing) {
  auto swipeBytes = CleanSwipe();
  auto noise = LoudNoise(88200);
  const auto largest = static_cast<std::int32_t>(std::max(swipeBytes.size(), noise.size()));
  std::string text;

  // Without the reservation the decoder does take memory: the count sees it.
  {
    CountingSink sink;
    Track2Decoder fresh(&sink);
    auto copy = noise;
    EXPECT_GT(AllocationsOf(fresh, copy, &text), 0);
  }

  CountingSink sink;
  Track2Decoder d(&sink);
  d.Reserve(largest);
  EXPECT_EQ(AllocationsOf(d, swipeBytes, &text), 0);
  EXPECT_EQ(text, kCard);
  EXPECT_EQ(d.LastStats().attemptsClassified, 1);
  EXPECT_EQ(AllocationsOf(d, noise, &text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(d.LastStats().attemptsClassified, 60);

  // Smaller buffers, and a swipe at the end of a full-size buffer, within the same room.
  auto shortNoise = LoudNoise(5000);
  EXPECT_EQ(AllocationsOf(d, shortNoise, &text), 0);
  std::vector<unsigned char> late(static_cast<std::size_t>(largest), 0);
  const auto card = CleanSwipe();
  std::copy(card.begin(), card.end(), late.end() - static_cast<std::ptrdiff_t>(card.size()));
  EXPECT_EQ(AllocationsOf(d, late, &text), 0);
  EXPECT_EQ(text, kCard);
  EXPECT_GT(sink.lines, 0);
}

TEST(Reserve, RoomThatCannotBeHadThrowsBadAllocAndTheDecoderStillWorks) {
  CountingSink sink;
  Track2Decoder d(&sink);
  refuseAbove = 1u << 20;
  EXPECT_THROW(d.Reserve(8 << 20), std::bad_alloc);
  refuseAbove = static_cast<std::size_t>(-1);

  auto swipeBytes = CleanSwipe();
  std::string text;
  AllocationsOf(d, swipeBytes, &text);
  EXPECT_EQ(text, kCard);
  // A later reservation that can be had holds as before.
  d.Reserve(static_cast<std::int32_t>(swipeBytes.size()));
  swipeBytes = CleanSwipe();
  EXPECT_EQ(AllocationsOf(d, swipeBytes, &text), 0);
  EXPECT_EQ(text, kCard);
}

}  // namespace
