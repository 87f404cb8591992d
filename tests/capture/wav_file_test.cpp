// The WAV header written before failed swipes, read back by libsndfile as the track2 tool reads
// sound files: 44100 Hz, one channel, 16-bit PCM, and the samples exactly as written. And the
// other way round: files libsndfile writes, read by the reader the Windows support tool uses.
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

// Files as another program writes them (with a comment chunk ahead of the data): the engine's
// format gives its samples exactly; any other format, or no WAV at all, is refused with a reason.
TEST(WavFile, ReaderTakesTheEnginesFormatAndRefusesOthers) {
  struct Case {
    const char* name;
    int rate, channels, format;
    bool read;
  };
  const Case cases[] = {
      {"engine's format", 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
      {"stereo", 44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, false},
      {"other rate", 48000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, false},
      {"24-bit", 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_24, false},
      {"not WAV", 44100, 1, SF_FORMAT_AU | SF_FORMAT_PCM_16, false},
  };
  const std::string path = testing::TempDir() + "wav_reader_test.wav";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::int16_t> samples(1001 * static_cast<std::size_t>(c.channels));
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<std::int16_t>((i * 7919) % 65536 - 32768);
    SF_INFO info{};
    info.samplerate = c.rate;
    info.channels = c.channels;
    info.format = c.format;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    sf_set_string(out, SF_STR_COMMENT, "written by another program");
    sf_write_short(out, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(out);

    std::FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::vector<unsigned char> file;
    for (int b; (b = std::fgetc(in)) != EOF;) file.push_back(static_cast<unsigned char>(b));
    std::fclose(in);
    std::vector<unsigned char> read;
    std::string error;
    EXPECT_EQ(swipe::ReadWavSamples(file, read, error), c.read) << error;
    if (c.read) {
      ASSERT_EQ(read.size(), samples.size() * 2);
      for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(static_cast<std::int16_t>(read[2 * i] | (read[2 * i + 1] << 8)), samples[i]);
      }
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
  std::remove(path.c_str());
}

}  // namespace
