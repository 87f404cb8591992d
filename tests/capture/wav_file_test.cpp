// The WAV header written before failed swipes, read back by libsndfile as the track2 tool reads
// sound files: 44100 Hz, one channel, 16-bit PCM, and the samples exactly as written.
#include <sndfile.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "wav_file.h"

namespace {

TEST(WavFile, ReadsBackAsTheSamplesAtTheEnginesFormat) {
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{88200}}) {
    SCOPED_TRACE(count);
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
      samples[i] = static_cast<std::int16_t>((i * 7919) % 65536 - 32768);
    const std::uint32_t bytes = static_cast<std::uint32_t>(count * 2);
    const auto header = swipe::WavHeader(bytes);

    const std::string path = testing::TempDir() + "wav_file_test.wav";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(header.data(), 1, header.size(), out);
    for (const std::int16_t s : samples) {  // little-endian, as the sound input records them
      const unsigned char le[2] = {static_cast<unsigned char>(s & 0xFF),
                                   static_cast<unsigned char>((s >> 8) & 0xFF)};
      std::fwrite(le, 1, 2, out);
    }
    std::fclose(out);

    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.frames, static_cast<sf_count_t>(count));
    std::vector<std::int16_t> read(count + 1);
    EXPECT_EQ(sf_read_short(file, read.data(), static_cast<sf_count_t>(read.size())),
              static_cast<sf_count_t>(count));
    read.resize(count);
    EXPECT_EQ(read, samples);
    sf_close(file);
    std::remove(path.c_str());
  }
}

}  // namespace
