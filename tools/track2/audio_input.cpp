/*
 * Reads one channel of a sound file into 16-bit samples at the decoder's rate. ReadAudio first
 * probes the file with stdio so that a missing or empty file gets its own message. It then opens
 * the file with libsndfile, as headerless PCM when a raw rate is given, and rejects unusable
 * headers and data cut short. Samples that are already 16-bit at 44100 Hz are copied as they are;
 * others are read as normalized doubles, scaled, resampled and rounded. The optional AudioSource
 * records what was read.
 */
#include "audio_input.h"

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>

#include "resample.h"

namespace track2cli {
namespace {

struct SndfileCloser {
  // Used as the unique_ptr deleter, so every early return in ReadAudio closes the file.
  void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// libsndfile opens a file whose audio data ends early and reads what is there; its log then
// says that the data chunk "should be" shorter than its header claims.
bool DataChunkCutShort(SNDFILE* f) {
  // Zero-filled so that whatever sf_command leaves unwritten reads as the end of the text.
  char log[8192] = {};
  sf_command(f, SFC_GET_LOG_INFO, log, sizeof log);
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    // rfind(x, 0) == 0 tests that the line starts with the WAV "data" or the AIFF "SSND" chunk
    // name.
    const bool dataLine = line.rfind("data", 0) == 0 || line.rfind("SSND", 0) == 0;
    if (dataLine && line.find("should be") != std::string::npos) return true;
  }
  return false;
}

std::int16_t ToSample16(double v) {
  // Rounds half up, so 2.5 gives 3 and -2.5 gives -2, then clamps: 40000 becomes 32767.
  v = std::floor(v + 0.5);
  if (v > 32767) v = 32767;
  if (v < -32768) v = -32768;
  return static_cast<std::int16_t>(v);
}

}  // namespace

bool ReadAudio(const std::string& path, const AudioOptions& options, std::vector<std::int16_t>& samples,
               std::string& error, AudioSource* source) {
  // On every failing return below, samples is left empty.
  samples.clear();
  {
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) {
      error = path + ": cannot open: " + std::strerror(errno);
      return false;
    }
    // Reading one byte tells an empty file apart from one that libsndfile cannot parse.
    const int c = std::fgetc(probe);
    std::fclose(probe);
    if (c == EOF) {
      error = path + ": empty file";
      return false;
    }
  }

  // For SF_FORMAT_RAW, sf_open needs the rate, channels and format filled in before the call.
  const bool raw = options.rawRate > 0;
  SF_INFO info{};
  if (raw) {
    info.samplerate = options.rawRate;
    info.channels = options.rawChannels;
    info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
  }
  SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) {
    error = path + ": not a readable sound file (" + sf_strerror(nullptr) + ")";
    return false;
  }
  if (info.channels < 1) {
    error = path + ": no audio channels";
    return false;
  }
  if (options.channel < 1 || options.channel > info.channels) {
    error = path + ": has " + std::to_string(info.channels) + " channel" + (info.channels == 1 ? "" : "s") +
            "; there is no channel " + std::to_string(options.channel);
    return false;
  }
  if (info.samplerate <= 0) {
    error = path + ": no sample rate";
    return false;
  }
  if (info.frames <= 0) {
    error = path + ": holds no audio samples";
    return false;
  }
  // Raw files have no declared length to check against.
  if (!raw && DataChunkCutShort(file.get())) {
    error = path + ": truncated (the audio data ends before its declared length)";
    return false;
  }
  // The decoder counts bytes in a signed 32-bit number.
  const double framesAtDecoderRate =
      static_cast<double>(info.frames) * kDecoderSampleRate / static_cast<double>(info.samplerate);
  // Two bytes per frame must fit in int32: an 8-hour 44100 Hz file has 1,270,080,000 frames, above
  // 1,073,741,823, so it fails.
  if (framesAtDecoderRate > std::numeric_limits<std::int32_t>::max() / 2) {
    error = path + ": too long to decode in one buffer; use --buffer-seconds";
    return false;
  }

  const auto frames = static_cast<std::size_t>(info.frames);
  const auto channels = static_cast<std::size_t>(info.channels);
  const auto channel = static_cast<std::size_t>(options.channel - 1);
  const bool pcm16 = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
  // A 16-bit file at 48000 Hz still takes the double path so that it is resampled.
  const bool asIs = pcm16 && info.samplerate == kDecoderSampleRate;
  sf_count_t got = 0;
  std::vector<double> values;
  if (asIs) {
    // The file's own samples: a buffer the control saved decodes exactly as it did there.
    std::vector<short> interleaved(frames * channels);
    got = sf_readf_short(file.get(), interleaved.data(), info.frames);
    samples.resize(frames);
    // Frame i of channel c sits at i * channels + c in the interleaved buffer.
    for (std::size_t i = 0; i < frames; ++i) samples[i] = interleaved[i * channels + channel];
  } else {
    // Normalized doubles lie in [-1, 1), so multiplying by 32768 maps full scale onto the 16-bit
    // range.
    sf_command(file.get(), SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    std::vector<double> interleaved(frames * channels);
    got = sf_readf_double(file.get(), interleaved.data(), info.frames);
    values.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) values[i] = interleaved[i * channels + channel] * 32768.0;
  }
  // A short count catches data that ends early even when the log shows no complaint.
  if (got != info.frames || sf_error(file.get()) != SF_ERR_NO_ERROR) {
    error = path + ": truncated or unreadable audio data (" + sf_strerror(file.get()) + ")";
    samples.clear();
    return false;
  }
  if (!asIs) {
    std::vector<double> converted;
    if (!Resample(values, info.samplerate, kDecoderSampleRate, converted, error)) {
      error = path + ": " + error;
      return false;
    }
    samples.resize(converted.size());
    for (std::size_t i = 0; i < converted.size(); ++i) samples[i] = ToSample16(converted[i]);
  }
  if (source != nullptr) {
    source->rate = info.samplerate;
    source->channels = info.channels;
    source->untouched = asIs;
  }
  return true;
}

}  // namespace track2cli
