// track2: the card-swipe decoder on sound files.
//
//   track2 decode FILE [--buffer-seconds N] [--channel N] [--rate R [--channels C]]
//       Prints the decoder's "Temp decoded: " lines, then the decoded Track 2 text alone on the
//       last line (an empty line when nothing was decoded), and one verdict line on standard
//       error. Exit status 0 for a read that passed every check, 3 for a text that did not (the
//       text the control returns all the same), 1 when there is no text, 2 for usage and input
//       errors. Any file libsndfile reads, resampled to 44100 Hz; --channel picks the channel
//       (from 1, default 1); --rate R reads a headerless file of signed 16-bit little-endian
//       samples at R Hz (--channels C interleaved, default 1).
//       With --buffer-seconds N the file is cut into consecutive buffers of N seconds (the last
//       one possibly shorter) and each is decoded as the control does with a recording: every
//       decode replaces the result, and a "Decoded: [text] " line follows each buffer.
//   track2 synth --text ';...?' [options] -o FILE.wav
//       Writes a synthesized swipe (16-bit mono, 44100 Hz).
//   track2 synth --model|--preset NAME (--text ';...?' | --bits 0110...) [options] -o FILE.wav
//       The same through the physical swipe model (card, swipe, head, reader).
//   track2 accuracy [--seeds N] [--quick] [--plot MAP.png|.svg|.pdf]
//       Runs the decoder over a grid of swipes made by the physical model (speed profile x PW50
//       x the reader's Q x noise, both directions), the sweep alone and with the second
//       reading, and prints per cell the share read correctly, then the cells with false
//       checked reads and the totals of correct reads, unchecked texts, false checked reads
//       and no reads; with --plot also draws them as a heatmap per noise level. A progress line
//       on standard error when it is a terminal.
//   track2 accuracy [--card TEXT] [--channel N] [--rate R [--channels C]] FILE...
//       The same outcomes over recordings (any sound file, as decode reads them): per file and
//       in all, by the sweep alone and with the second reading; --card names the card swiped.
//   track2 plot FILE -o PICTURE.png|.svg|.pdf [--pass N --window K] [--from S] [--to S]
//               [--channel N] [--rate R [--channels C]]
//       Draws what the decoder saw and did in one recording: the waveform with the thresholds
//       and pulses of one attempt (the one the result came from, unless --pass and --window
//       name another), the bits, the bit period along the swipe and the framed characters.
//       Exit status 0 when the picture was written, 2 when not (nothing is left behind).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "accuracy.h"
#include "audio_input.h"
#include "resample.h"
#include "picture_file.h"
#include "swipe_plot.h"
#include "swipe_view.h"
#include "swipe_model.h"
#include "swipe_synth.h"
#include "track2_decoder.h"
#include "track2_stages.h"
#include "track2_verdict.h"

namespace {

constexpr int kUsageError = 2;

void Usage() {
  std::fprintf(stderr,
               "usage: track2 decode FILE [--buffer-seconds N] [--channel N] [--rate R [--channels C]]\n"
               "       track2 synth --text TEXT [options] -o FILE.wav\n"
               "       track2 accuracy [--seeds N] [--quick] [--plot MAP.png|.svg|.pdf]\n"
               "       track2 accuracy [--card TEXT] [--channel N] [--rate R [--channels C]] FILE...\n"
               "       track2 plot FILE -o PICTURE.png|.svg|.pdf [--pass N --window K] [--from S] [--to S]\n"
               "                  [--channel N] [--rate R [--channels C]]\n"
               "       (FILE: any sound file, resampled to 44100 Hz; --channel from 1; --rate R: headerless\n"
               "        signed 16-bit little-endian samples at R Hz, --channels C interleaved)\n"
               "synth options:\n"
               "  --period P            bit period in samples, start and end (default 20)\n"
               "  --start-period P      bit period of the first bit read\n"
               "  --end-period P        bit period of the last bit read\n"
               "  --wobble F            relative speed wobble (0.05 = +/-5 %%)\n"
               "  --wobble-cycles C     wobble cycles along the swipe (default 2)\n"
               "  --amplitude A         pulse height (default 8000)\n"
               "  --shape bell|lorentzian\n"
               "  --width F             pulse width as a fraction of the bit period (default 0.12)\n"
               "  --noise R             white noise RMS in sample units\n"
               "  --dc D                DC offset\n"
               "  --lead N, --trail N   silence before and after the swipe, in samples\n"
               "  --leading-zeros N, --trailing-zeros N   clocking bits around the data\n"
               "  --backward            swiped the other way\n"
               "  --negative-first      the first pulse is negative\n"
               "  --seed S              noise and wobble seed (default 1)\n"
               "physical model (track2 synth --model or --preset NAME [options]; TEXT or --bits 0101...):\n"
               "  --preset NAME         clean, accelerating, secondary-lobes, low-passed (real readers)\n"
               "  --speed IPS           head speed where it meets the stripe, inches per second (10)\n"
               "  --profile P           constant, accelerating, decelerating, hesitation\n"
               "  --speed-ratio R       how far the profile changes the speed (1)\n"
               "  --pw50 F              pulse width at half height, in bits (0.4)\n"
               "  --amplitude A         isolated pulse height at 10 inches per second (4000)\n"
               "  --jitter F            RMS error of the written reversals, in bits\n"
               "  --lowpass HZ, --q Q   the reader's second-order low-pass (none; Q 0.707)\n"
               "  --hum A, --hum-hz F   mains hum amplitude and frequency (50)\n"
               "  --preamp-offset D     DC before the AC coupling\n"
               "  --highpass HZ         AC coupling corner (20; 0 = DC coupled)\n"
               "  --dc D                the sound card's DC offset\n"
               "  --snr DB              weakest isolated pulse over the noise RMS (none)\n"
               "  --clip L              the input's full scale (32767)\n"
               "  --rate HZ             the sound card's rate (44100)\n"
               "  --write-rate HZ       the file's rate, resampled to from --rate (44100)\n"
               "  --lead S, --trail S   seconds before the first and after the last reversal (0.1)\n"
               "  --leading-zeros N, --trailing-zeros N (-1: to the end of the stripe)\n"
               "  --backward, --negative-first, --seed S\n");
}

bool ParseInt(const char* text, long long lo, long long hi, long long& value) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
  value = v;
  return true;
}

bool ParseDouble(const char* text, double& value) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !(v == v)) return false;
  value = v;
  return true;
}

// Options every command that reads a recording takes: --channel N, and --rate R for a
// headerless file of signed 16-bit little-endian samples (--channels C of them interleaved).
// True when argv[i] was one of them (i then points at its value); on a bad value `bad` is set.
bool AudioOption(int argc, char** argv, int& i, track2cli::AudioOptions& options, bool& bad) {
  const std::string opt = argv[i];
  if (opt != "--channel" && opt != "--rate" && opt != "--channels") return false;
  long long n = 0;
  const long long hi = opt == "--rate" ? 1000000 : 256;
  if (i + 1 >= argc || !ParseInt(argv[i + 1], 1, hi, n)) {
    std::fprintf(stderr, "track2: %s needs a whole number from 1 to %lld\n", opt.c_str(), hi);
    bad = true;
    return true;
  }
  ++i;
  (opt == "--channel" ? options.channel : opt == "--rate" ? options.rawRate : options.rawChannels) =
      static_cast<int>(n);
  return true;
}

int Decode(int argc, char** argv) {
  std::string path;
  long long bufferSeconds = 0;
  track2cli::AudioOptions audio;
  for (int i = 0; i < argc; ++i) {
    bool bad = false;
    if (AudioOption(argc, argv, i, audio, bad)) {
      if (bad) return kUsageError;
    } else if (std::strcmp(argv[i], "--buffer-seconds") == 0) {
      if (i + 1 >= argc || !ParseInt(argv[i + 1], 1, 24347, bufferSeconds)) {
        std::fprintf(stderr, "track2: --buffer-seconds needs a whole number of seconds from 1 to 24347\n");
        return kUsageError;
      }
      ++i;
    } else if (path.empty() && argv[i][0] != '-') {
      path = argv[i];
    } else {
      std::fprintf(stderr, "track2: unexpected argument %s\n", argv[i]);
      return kUsageError;
    }
  }
  if (path.empty()) {
    Usage();
    return kUsageError;
  }

  std::vector<std::int16_t> samples;
  std::string error;
  if (!track2cli::ReadAudio(path, audio, samples, error)) {
    std::fprintf(stderr, "track2: %s\n", error.c_str());
    return kUsageError;
  }
  std::vector<unsigned char> bytes = swipe::ToBytes(samples);
  swipe::Track2Decoder decoder;  // diagnostic lines to standard output

  // As the control does: every buffer's decode replaces the result, so the last one is the
  // verdict.
  std::string result;
  swipe::Track2Result last;
  std::size_t lastBytes = bytes.size();
  std::vector<unsigned char> lastBuffer;  // as it was before its decode, to say why it failed
  if (bufferSeconds == 0) {
    lastBuffer = bytes;
    last = decoder.Decode(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    result = last.text;
  } else {
    const std::size_t bufferBytes =
        static_cast<std::size_t>(bufferSeconds) * track2cli::kDecoderSampleRate * 2;
    for (std::size_t start = 0; start < bytes.size(); start += bufferBytes) {
      const std::size_t count = bytes.size() - start < bufferBytes ? bytes.size() - start : bufferBytes;
      lastBuffer.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                        bytes.begin() + static_cast<std::ptrdiff_t>(start + count));
      last = decoder.Decode(bytes.data() + start, static_cast<std::int32_t>(count));
      result = last.text;
      lastBytes = count;
      std::printf("Decoded: [%s] \n", result.c_str());
      std::fflush(stdout);
    }
  }
  std::printf("%s\n", result.c_str());
  std::fflush(stdout);

  // One verdict line on standard error: what the text is worth, and why.
  const swipe::Track2Verdict verdict =
      swipe::JudgeTrack2(lastBuffer, last, bufferSeconds == 0 ? "" : " (the last buffer's decode)");
  std::fprintf(stderr, "track2: %s\n", verdict.line.c_str());
  return verdict.status;
}

int Synth(int argc, char** argv) {
  swipe::SwipeParams p;
  std::string text;
  std::string output;
  bool havePeriod = false;
  bool haveStart = false;
  bool haveEnd = false;
  double period = 20;
  for (int i = 0; i < argc; ++i) {
    const std::string opt = argv[i];
    if (opt == "--backward") {
      p.backward = true;
      continue;
    }
    if (opt == "--negative-first") {
      p.firstPulsePositive = false;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "track2: %s needs a value\n", opt.c_str());
      return kUsageError;
    }
    const char* value = argv[++i];
    long long n = 0;
    bool ok = true;
    if (opt == "--text") {
      text = value;
    } else if (opt == "-o") {
      output = value;
    } else if (opt == "--shape") {
      if (std::strcmp(value, "bell") == 0) {
        p.shape = swipe::PulseShape::bell;
      } else if (std::strcmp(value, "lorentzian") == 0) {
        p.shape = swipe::PulseShape::lorentzian;
      } else {
        ok = false;
      }
    } else if (opt == "--period") {
      ok = ParseDouble(value, period) && period >= 1 && period <= 100000;
      havePeriod = true;
    } else if (opt == "--start-period") {
      ok = ParseDouble(value, p.startPeriod) && p.startPeriod >= 1 && p.startPeriod <= 100000;
      haveStart = true;
    } else if (opt == "--end-period") {
      ok = ParseDouble(value, p.endPeriod) && p.endPeriod >= 1 && p.endPeriod <= 100000;
      haveEnd = true;
    } else if (opt == "--wobble") {
      ok = ParseDouble(value, p.wobbleDepth) && p.wobbleDepth >= 0 && p.wobbleDepth < 0.9;
    } else if (opt == "--wobble-cycles") {
      ok = ParseDouble(value, p.wobbleCycles) && p.wobbleCycles >= 0 && p.wobbleCycles <= 1000;
    } else if (opt == "--amplitude") {
      ok = ParseDouble(value, p.amplitude) && p.amplitude >= 0 && p.amplitude <= 1e6;
    } else if (opt == "--width") {
      ok = ParseDouble(value, p.pulseWidth) && p.pulseWidth > 0 && p.pulseWidth <= 10;
    } else if (opt == "--noise") {
      ok = ParseDouble(value, p.noise) && p.noise >= 0 && p.noise <= 1e6;
    } else if (opt == "--dc") {
      ok = ParseInt(value, -32768, 32767, n);
      p.dcOffset = static_cast<int>(n);
    } else if (opt == "--lead" || opt == "--trail") {
      ok = ParseInt(value, 0, 100000000, n);
      (opt == "--lead" ? p.leadingSilence : p.trailingSilence) = static_cast<int>(n);
    } else if (opt == "--leading-zeros" || opt == "--trailing-zeros") {
      ok = ParseInt(value, 0, 100000, n);
      (opt == "--leading-zeros" ? p.leadingZeros : p.trailingZeros) = static_cast<int>(n);
    } else if (opt == "--seed") {
      ok = ParseInt(value, 0, 0x7FFFFFFFFFFFFFFFll, n);
      p.seed = static_cast<std::uint64_t>(n);
    } else {
      std::fprintf(stderr, "track2: unknown option %s\n", opt.c_str());
      return kUsageError;
    }
    if (!ok) {
      std::fprintf(stderr, "track2: bad value for %s: %s\n", opt.c_str(), value);
      return kUsageError;
    }
  }
  if (havePeriod) {
    if (!haveStart) p.startPeriod = period;
    if (!haveEnd) p.endPeriod = period;
  } else if (haveStart && !haveEnd) {
    p.endPeriod = p.startPeriod;
  } else if (haveEnd && !haveStart) {
    p.startPeriod = p.endPeriod;
  }
  if (text.empty() || output.empty()) {
    std::fprintf(stderr, "track2: synth needs --text and -o\n");
    return kUsageError;
  }
  if (!swipe::IsTrack2Text(text)) {
    std::fprintf(stderr, "track2: the text may hold only the characters 0-9 : ; < = > ?\n");
    return kUsageError;
  }
  const std::vector<std::int16_t> samples = swipe::SynthesizeSwipe(text, p);
  if (!swipe::WriteWav(output, samples)) {
    std::fprintf(stderr, "track2: cannot write %s\n", output.c_str());
    return kUsageError;
  }
  return 0;
}

// `track2 synth --model` / `--preset NAME`: a swipe through the physical model.
int SynthModel(int argc, char** argv) {
  swipe::SwipeModel m;
  for (int i = 0; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--preset") == 0 && !swipe::ModelPreset(argv[i + 1], m)) {
      std::string names;
      for (const std::string& n : swipe::ModelPresetNames()) names += " " + n;
      std::fprintf(stderr, "track2: unknown preset %s (presets:%s)\n", argv[i + 1], names.c_str());
      return kUsageError;
    }
  }
  std::string text;
  std::string bits;
  std::string output;
  long long writeRate = track2cli::kDecoderSampleRate;
  for (int i = 0; i < argc; ++i) {
    const std::string opt = argv[i];
    if (opt == "--model") continue;
    if (opt == "--backward" || opt == "--negative-first") {
      (opt == "--backward" ? m.backward : m.firstPulsePositive) = opt == "--backward";
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "track2: %s needs a value\n", opt.c_str());
      return kUsageError;
    }
    const char* value = argv[++i];
    long long n = 0;
    bool ok = true;
    auto number = [&](double& field, double lo, double hi) {
      ok = ParseDouble(value, field) && field >= lo && field <= hi;
    };
    if (opt == "--preset") {
      // applied above, before every other option
    } else if (opt == "--text") {
      text = value;
    } else if (opt == "--bits") {
      bits = value;
      ok = !bits.empty() && bits.find_first_not_of("01") == std::string::npos;
    } else if (opt == "-o") {
      output = value;
    } else if (opt == "--speed") {
      number(m.speed, 0.1, 1000);
    } else if (opt == "--profile") {
      ok = swipe::SpeedProfileFromName(value, m.profile);
    } else if (opt == "--speed-ratio") {
      number(m.speedRatio, 1, 100);
    } else if (opt == "--pw50") {
      number(m.pw50, 0.01, 10);
    } else if (opt == "--amplitude") {
      number(m.amplitude, 0, 1e6);
    } else if (opt == "--jitter") {
      number(m.jitter, 0, 0.5);
    } else if (opt == "--lowpass") {
      number(m.lowpassHz, 0, 1e6);
    } else if (opt == "--q") {
      number(m.q, 0.1, 100);
    } else if (opt == "--hum") {
      number(m.humVolts, 0, 1e6);
    } else if (opt == "--hum-hz") {
      number(m.humHz, 1, 1000);
    } else if (opt == "--preamp-offset") {
      number(m.preampOffset, -1e6, 1e6);
    } else if (opt == "--highpass") {
      number(m.highpassHz, 0, 1e5);
    } else if (opt == "--dc") {
      number(m.dcOffset, -32768, 32767);
    } else if (opt == "--snr") {
      number(m.snrDb, -40, 200);
    } else if (opt == "--clip") {
      number(m.clipLevel, 1, 32767);
    } else if (opt == "--lead" || opt == "--trail") {
      number(opt == "--lead" ? m.leadSeconds : m.trailSeconds, 0, 3600);
    } else if (opt == "--rate" || opt == "--write-rate") {
      ok = ParseInt(value, 8000, 384000, n);
      if (opt == "--rate") {
        m.sampleRate = static_cast<int>(n);
      } else {
        writeRate = n;
      }
    } else if (opt == "--leading-zeros" || opt == "--trailing-zeros") {
      ok = ParseInt(value, opt == "--leading-zeros" ? 0 : -1, 100000, n);
      (opt == "--leading-zeros" ? m.leadingZeros : m.trailingZeros) = static_cast<int>(n);
    } else if (opt == "--seed") {
      ok = ParseInt(value, 0, 0x7FFFFFFFFFFFFFFFll, n);
      m.seed = static_cast<std::uint64_t>(n);
    } else {
      std::fprintf(stderr, "track2: unknown model option %s\n", opt.c_str());
      return kUsageError;
    }
    if (!ok) {
      std::fprintf(stderr, "track2: bad value for %s: %s\n", opt.c_str(), value);
      return kUsageError;
    }
  }
  if ((text.empty() == bits.empty()) || output.empty()) {
    std::fprintf(stderr, "track2: synth needs --text or --bits (one of them) and -o\n");
    return kUsageError;
  }
  if (!text.empty() && !swipe::IsTrack2Text(text)) {
    std::fprintf(stderr, "track2: the text may hold only the characters 0-9 : ; < = > ?\n");
    return kUsageError;
  }
  std::vector<std::int16_t> samples =
      text.empty() ? swipe::SynthesizeModelBits(bits, m) : swipe::SynthesizeModelSwipe(text, m);
  if (writeRate != m.sampleRate) {
    // The system's mixer converting the sound card's rate to the rate the application asked for.
    std::string error;
    std::vector<std::int16_t> converted;
    if (!track2cli::Resample16(samples, m.sampleRate, static_cast<double>(writeRate), converted, error)) {
      std::fprintf(stderr, "track2: %s\n", error.c_str());
      return kUsageError;
    }
    samples.swap(converted);
  }
  if (!swipe::WriteWav(output, samples, static_cast<int>(writeRate))) {
    std::fprintf(stderr, "track2: cannot write %s\n", output.c_str());
    return kUsageError;
  }
  return 0;
}

// A single line on standard error that tells how far a long run is, rewritten in place; only
// when standard error is a terminal.
class ProgressLine {
 public:
  explicit ProgressLine(const char* what) : what_(what), shown_(isatty(STDERR_FILENO) == 1) {}
  ~ProgressLine() {
    if (shown_ && lastPercent_ >= 0) std::fprintf(stderr, "\r\033[K");
  }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Update(int done, int total) {
    if (!shown_ || total <= 0) return;
    const int percent = static_cast<int>(100LL * done / total);
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    std::fprintf(stderr, "\r%s: %d of %d (%d %%)", what_, done, total, percent);
    std::fflush(stderr);
  }

 private:
  const char* what_;
  bool shown_;
  int lastPercent_ = -1;
};

// `track2 accuracy [--card TEXT] FILE...`: the outcomes over recordings, each decoded by the
// sweep alone and with the second reading.
int AccuracyOverFiles(const std::vector<std::string>& paths, const std::string& card,
                      const track2cli::AudioOptions& audio) {
  std::vector<std::vector<std::int16_t>> recordings;
  for (const std::string& path : paths) {
    std::string error;
    if (!track2cli::ReadAudio(path, audio, recordings.emplace_back(), error)) {
      std::fprintf(stderr, "track2: %s\n", error.c_str());
      return kUsageError;
    }
  }
  class NullSink final : public swipe::DiagnosticSink {
   public:
    void WriteLine(const char*) override {}
  } sink;
  swipe::Track2Stages decoder(&sink);
  track2cli::Outcomes totals[2];
  for (std::size_t f = 0; f < paths.size(); ++f) {
    std::printf("%s:", paths[f].c_str());
    for (bool second : {false, true}) {
      std::vector<unsigned char> bytes = swipe::ToBytes(recordings[f]);
      decoder.SetSecondReading(second);
      const std::string text = decoder.DecodeTrack2(bytes.data(), static_cast<std::int32_t>(bytes.size()));
      const bool checked = decoder.LastResultChecked();
      track2cli::Outcomes one;
      one.Count(text, checked, card.empty() ? text : card);
      totals[second ? 1 : 0] += one;
      const char* outcome = one.noRead        ? "no read"
                            : one.unchecked   ? "unchecked text"
                            : one.falseChecked ? "FALSE checked read"
                            : card.empty()    ? "checked read"
                                              : "correct";
      std::printf(" %s: %s%s%s", second ? "| with the second reading" : "sweep alone", outcome,
                  text.empty() ? "" : " ", text.c_str());
    }
    std::printf("\n");
  }
  for (bool second : {false, true}) {
    const track2cli::Outcomes& o = totals[second ? 1 : 0];
    std::printf("%-24s %zu recordings: %d %s, %d unchecked texts, %d false checked reads, %d no reads\n",
                second ? "with the second reading" : "sweep alone", paths.size(), o.correct,
                card.empty() ? "checked reads" : "correct", o.unchecked, o.falseChecked, o.noRead);
  }
  if (card.empty()) std::printf("(without --card, a checked read cannot be told from a false one)\n");
  std::fflush(stdout);
  return 0;
}

int Accuracy(int argc, char** argv) {
  track2cli::AccuracyOptions options;
  std::string plotPath;
  std::string card;
  std::vector<std::string> files;
  track2cli::AudioOptions audio;
  bool gridOptions = false;
  bool audioOptions = false;
  for (int i = 0; i < argc; ++i) {
    long long n = 0;
    bool bad = false;
    if (AudioOption(argc, argv, i, audio, bad)) {
      if (bad) return kUsageError;
      audioOptions = true;
    } else if (std::strcmp(argv[i], "--quick") == 0) {
      options.quick = true;
      gridOptions = true;
    } else if (std::strcmp(argv[i], "--seeds") == 0 && i + 1 < argc && ParseInt(argv[i + 1], 1, 100000, n)) {
      options.seeds = static_cast<int>(n);
      gridOptions = true;
      ++i;
    } else if (std::strcmp(argv[i], "--plot") == 0 && i + 1 < argc) {
      plotPath = argv[++i];
      gridOptions = true;
    } else if (std::strcmp(argv[i], "--card") == 0 && i + 1 < argc) {
      card = argv[++i];
      if (!swipe::IsTrack2Text(card) || card.empty()) {
        std::fprintf(stderr, "track2: --card takes a Track 2 text (0-9 : ; < = > ?)\n");
        return kUsageError;
      }
    } else if (argv[i][0] != '-') {
      files.push_back(argv[i]);
    } else {
      std::fprintf(stderr, "track2: bad accuracy argument %s\n", argv[i]);
      return kUsageError;
    }
  }
  if (!files.empty() || !card.empty() || audioOptions) {
    if (files.empty() || gridOptions) {
      std::fprintf(stderr, "track2: accuracy over recordings takes FILE... (and --card), not the grid's options\n");
      return kUsageError;
    }
    return AccuracyOverFiles(files, card, audio);
  }
  std::string error;
  if (!plotPath.empty() && !track2cli::CanWritePicture(plotPath, error)) {
    std::fprintf(stderr, "track2: %s\n", error.c_str());
    return kUsageError;
  }
  track2cli::AccuracyMap map;
  {
    ProgressLine progress("track2 accuracy: swipes decoded");
    map = track2cli::ComputeAccuracyMap(options, [&](int done, int total) { progress.Update(done, total); });
  }
  track2cli::PrintAccuracyMap(map, stdout);
  std::fflush(stdout);
  if (!plotPath.empty() && !track2cli::WriteAccuracyPlot(plotPath, map, error)) {
    std::fprintf(stderr, "track2: %s\n", error.c_str());
    return kUsageError;
  }
  return 0;
}

bool ParseSeconds(const char* text, double& value) { return ParseDouble(text, value) && value >= 0 && value < 1e7; }

int Plot(int argc, char** argv) {
  std::string path;
  std::string output;
  long long pass = -1;
  long long window = -1;
  track2cli::SwipePlotOptions options;
  track2cli::AudioOptions audio;
  for (int i = 0; i < argc; ++i) {
    const std::string opt = argv[i];
    bool bad = false;
    if (AudioOption(argc, argv, i, audio, bad)) {
      if (bad) return kUsageError;
    } else if (opt == "-o" || opt == "--pass" || opt == "--window" || opt == "--from" || opt == "--to") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "track2: %s needs a value\n", opt.c_str());
        return kUsageError;
      }
      const char* value = argv[++i];
      bool ok = true;
      if (opt == "-o") {
        output = value;
      } else if (opt == "--pass") {
        ok = ParseInt(value, 0, swipe::Track2Stages::kPasses - 1, pass);
      } else if (opt == "--window") {
        ok = ParseInt(value, swipe::Track2Stages::kSmallestWindow, swipe::Track2Stages::kLargestWindow, window);
      } else if (opt == "--from") {
        ok = ParseSeconds(value, options.from);
      } else {
        ok = ParseSeconds(value, options.to);
      }
      if (!ok) {
        std::fprintf(stderr, "track2: bad value for %s: %s (--pass 0 to 9, --window 2 to 7, seconds from 0)\n",
                     opt.c_str(), value);
        return kUsageError;
      }
    } else if (path.empty() && argv[i][0] != '-') {
      path = argv[i];
    } else {
      std::fprintf(stderr, "track2: unexpected argument %s\n", argv[i]);
      return kUsageError;
    }
  }
  if (path.empty() || output.empty()) {
    std::fprintf(stderr, "track2: plot needs a sound file and -o PICTURE\n");
    return kUsageError;
  }
  if ((pass < 0) != (window < 0)) {
    std::fprintf(stderr, "track2: --pass and --window go together\n");
    return kUsageError;
  }
  if (options.from >= 0 && options.to >= 0 && options.to <= options.from) {
    std::fprintf(stderr, "track2: --to must come after --from\n");
    return kUsageError;
  }
  std::string error;
  track2cli::PictureKind kind;
  if (!track2cli::PictureKindOf(output, kind, error)) {
    std::fprintf(stderr, "track2: %s\n", error.c_str());
    return kUsageError;
  }
  std::vector<std::int16_t> samples;
  if (!track2cli::ReadAudio(path, audio, samples, error)) {
    std::fprintf(stderr, "track2: %s\n", error.c_str());
    return kUsageError;
  }
  track2cli::SwipeView view;
  if (!track2cli::GatherSwipeView(samples, static_cast<int>(pass), static_cast<int>(window), view, error)) {
    std::fprintf(stderr, "track2: %s\n", error.c_str());
    return kUsageError;
  }
  const std::size_t slash = path.find_last_of('/');
  options.title = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!track2cli::WriteSwipePlot(output, samples, view, options, error)) {
    std::fprintf(stderr, "track2: %s\n", error.c_str());
    return kUsageError;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage();
    return kUsageError;
  }
  const std::string command = argv[1];
  if (command == "decode") return Decode(argc - 2, argv + 2);
  if (command == "synth") {
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--model") == 0 || std::strcmp(argv[i], "--preset") == 0) {
        return SynthModel(argc - 2, argv + 2);
      }
    }
    return Synth(argc - 2, argv + 2);
  }
  if (command == "accuracy") return Accuracy(argc - 2, argv + 2);
  if (command == "plot") return Plot(argc - 2, argv + 2);
  Usage();
  return kUsageError;
}
