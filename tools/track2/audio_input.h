// Reading a sound file into the decoder's sample format: 16-bit signed mono at 44100 Hz.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace track2cli {

constexpr int kDecoderSampleRate = 44100;

struct AudioOptions {
  int channel = 1;       // the channel decoded, counted from 1
  int rawRate = 0;       // above 0: the file is headerless signed 16-bit little-endian PCM at
                         // this rate,
  int rawChannels = 1;   // with this many interleaved channels
};

// What the file was, as read.
struct AudioSource {
  int rate = 0;
  int channels = 0;
  bool untouched = false;  // the samples are the file's own 16-bit values, not converted
};

// Reads `path` with libsndfile (any format it reads: WAV of any sample format and rate, FLAC,
// ...). The chosen channel of 16-bit PCM at 44100 Hz is taken as is; any other sample format is
// scaled to 16 bits, and any other rate resampled to 44100 Hz (libsoxr). A missing, empty,
// truncated or unreadable file, or a channel it does not have, fails with a one-line message in
// `error`.
bool ReadAudio(const std::string& path, const AudioOptions& options, std::vector<std::int16_t>& samples,
               std::string& error, AudioSource* source = nullptr);
inline bool ReadAudio(const std::string& path, std::vector<std::int16_t>& samples, std::string& error) {
  return ReadAudio(path, AudioOptions{}, samples, error);
}

}  // namespace track2cli
