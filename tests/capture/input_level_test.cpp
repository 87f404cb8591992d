// The level swipecheck reports of a recording, on signals whose answers are known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "input_level.h"

namespace {

std::vector<unsigned char> Bytes(const std::vector<double>& samples) {
  std::vector<unsigned char> bytes;
  for (double v : samples) {
    const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v)));
    bytes.push_back(static_cast<unsigned char>(s & 0xFF));
    bytes.push_back(static_cast<unsigned char>(s >> 8));
  }
  return bytes;
}

// One second of a sine of `hz` at `amplitude`, around `dc`.
std::vector<double> Sine(double hz, double amplitude, double dc) {
  std::vector<double> x(44100);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = dc + amplitude * std::sin(2 * 3.14159265358979 * hz * static_cast<double>(i) / 44100);
  return x;
}

TEST(InputLevel, MeasuresPeakHumAndOffset) {
  struct Case {
    double hz;
    int humHz;
  };
  for (const Case c : {Case{50, 50}, Case{60, 60}}) {
    SCOPED_TRACE(c.hz);
    const swipe::InputLevel level = swipe::MeasureInputLevel(Bytes(Sine(c.hz, 3277, 100)));
    EXPECT_FALSE(level.allZero);
    EXPECT_EQ(level.humHz, c.humHz);
    EXPECT_NEAR(level.humDbfs, -20.0, 0.1);
    EXPECT_NEAR(level.dcOffset, 100.0, 0.5);
    EXPECT_NEAR(level.peakDbfs, 20 * std::log10(3377.0 / 32768), 0.01);
    EXPECT_EQ(level.clippedShare, 0.0);
  }
  // A 1 kHz tone carries no hum worth the name.
  EXPECT_LT(swipe::MeasureInputLevel(Bytes(Sine(1000, 3277, 0))).humDbfs, -60);
}

TEST(InputLevel, ClippingAndSilence) {
  std::vector<double> x(1000, 0);
  for (std::size_t i = 0; i < 100; ++i) x[i] = i % 2 ? 32767 : -32768;
  const swipe::InputLevel clipped = swipe::MeasureInputLevel(Bytes(x));
  EXPECT_DOUBLE_EQ(clipped.clippedShare, 0.1);
  EXPECT_NEAR(clipped.peakDbfs, 0.0, 1e-9);

  const swipe::InputLevel silent = swipe::MeasureInputLevel(Bytes(std::vector<double>(1000, 0)));
  EXPECT_TRUE(silent.allZero);
  EXPECT_TRUE(std::isinf(silent.peakDbfs) && silent.peakDbfs < 0);
  EXPECT_EQ(silent.samples, 1000u);
}

}  // namespace
