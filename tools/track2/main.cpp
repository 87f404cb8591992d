// track2: the card-swipe decoder on sound files.
//
//   track2 decode FILE [options]
//       Prints the decoder's "Temp decoded: " lines, then the decoded Track 2 text alone on the
//       last line (an empty line when nothing was decoded), and one verdict line on standard
//       error. Exit status 0 for a read that passed every check, 3 for a text that did not (the
//       text the control returns all the same), 1 when there is no text, 2 for usage and input
//       errors. With --buffer-seconds N the file is cut into consecutive buffers of N seconds (the
//       last one possibly shorter) and each is decoded as the control does with a recording: every
//       decode replaces the result, and a "Decoded: [text] " line follows each buffer.
//   track2 synth --text TEXT [options] -o FILE.wav
//       Writes a synthesized swipe (16-bit mono, 44100 Hz).
//   track2 synth --model|--preset NAME (--text TEXT | --bits 0110...) [options] -o FILE.wav
//       The same through the physical swipe model (card, swipe, head, reader).
//   track2 accuracy [--seeds N] [--quick] [--plot MAP.png|.svg|.pdf]
//       Runs the decoder over a grid of swipes made by the physical model (speed profile x PW50
//       x the reader's Q x noise, both directions), the sweep alone and with the second
//       reading, and prints per cell the share read correctly, then the cells with false
//       checked reads and the totals of correct reads, unchecked texts, false checked reads
//       and no reads; with --plot also draws them as a heatmap per noise level. A progress line
//       on standard error when it is a terminal.
//   track2 accuracy [--card TEXT] [sound file options] FILE...
//       The same outcomes over recordings: per file and in all, by the sweep alone and with the
//       second reading; --card names the card swiped.
//   track2 plot FILE -o PICTURE.png|.svg|.pdf [options]
//       Draws what the decoder saw and did in one recording: the waveform with the thresholds
//       and pulses of one attempt (the one the result came from, unless --pass and --window
//       name another, or --second asks for the second reading, read or not), the bits, the bit
//       period along the swipe and the framed characters.
//       Exit status 0 when the picture was written, 2 when not (nothing is left behind).
// FILE is any sound file libsndfile reads, resampled to 44100 Hz. Every option is declared once,
// in Options() below, with its range, default and help; the usage text is made from there.
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "accuracy.h"
#include "audio_input.h"
#include "options.h"
#include "resample.h"
#include "picture_file.h"
#include "swipe_plot.h"
#include "swipe_view.h"
#include "swipe_model.h"
#include "swipe_synth.h"
#include "track2_decoder.h"
#include "track2_frame.h"
#include "track2_stages.h"
#include "track2_verdict.h"

namespace {

constexpr int kUsageError = 2;

// What the arguments of any command set. Each command reads only its own settings; the defaults
// are the libraries' own.
struct Settings {
  std::string file;                  // decode, plot: the recording
  std::vector<std::string> files;    // accuracy over recordings
  track2cli::AudioOptions audio;
  long long bufferSeconds = 0;       // decode: 0, the whole file in one buffer
  std::string text;                  // synth
  std::string bits;
  std::string output;                // synth, plot
  swipe::SwipeParams simple;         // synth
  double period = swipe::SwipeParams{}.startPeriod;
  swipe::SwipeModel model;           // synth --model
  long long writeRate = track2cli::kDecoderSampleRate;
  track2cli::AccuracyOptions accuracy;
  std::string plotPath;
  std::string card;
  long long pass = -1;               // plot: the attempt shown, -1 the result's
  long long window = -1;
  bool second = false;               // plot the second reading
  track2cli::SwipePlotOptions plot;
};

using Option = track2cli::Option<Settings>;

// The commands, as masks of the options they take.
enum : unsigned {
  kDecode = 1,
  kSynth = 2,
  kModel = 4,     // synth --model or --preset
  kAccuracy = 8,
  kPlot = 16,
  kReadsRecordings = kDecode | kAccuracy | kPlot,
};

const char* ShapeName(swipe::PulseShape shape) {
  return shape == swipe::PulseShape::bell ? "bell" : "lorentzian";
}

bool IsBits(const char* value) {
  const std::string bits = value;
  return !bits.empty() && bits.find_first_not_of("01") == std::string::npos;
}

std::string PresetNames() {
  std::string names;
  for (const std::string& n : swipe::ModelPresetNames()) names += (names.empty() ? "one of " : ", ") + n;
  return names;
}

// The options both synthesizers take with one meaning: `part` is the synthesizer's settings.
template <typename Synth>
void AddSwipeOptions(std::vector<Option>& t, unsigned command, Synth Settings::*part) {
  using S = Settings;
  t.push_back(track2cli::Real<S>(command, "--amplitude", "A", [part](S& s) -> auto& { return (s.*part).amplitude; },
                                 {0, 1e6}, "height of an isolated pulse (the model's at 10 inches per second)"));
  t.push_back(track2cli::Real<S>(command, "--dc", "D", [part](S& s) -> auto& { return (s.*part).dcOffset; },
                                 {-32768, 32767}, "the sound card's DC offset"));
  t.push_back(track2cli::Whole<S>(command, "--leading-zeros", "N",
                                  [part](S& s) -> auto& { return (s.*part).leadingZeros; }, 0, 100000,
                                  "clocking zeros before the start sentinel"));
  t.push_back(track2cli::Flag<S>(command, "--backward", [part](S& s) { (s.*part).backward = true; },
                                 "the card swiped the other way"));
  t.push_back(track2cli::Flag<S>(command, "--negative-first", [part](S& s) { (s.*part).firstPulsePositive = false; },
                                 "the first pulse read is negative"));
  t.push_back(track2cli::Whole<S>(command, "--seed", "S", [part](S& s) -> auto& { return (s.*part).seed; }, 0,
                                  0x7FFFFFFFFFFFFFFFll, "seed of the noise, wobble, hum and jitter"));
}

// Every option of every command, in the order the usage lists them.
const std::vector<Option>& Options() {
  using S = Settings;
  using swipe::SpeedProfile;
  using track2cli::Flag;
  using track2cli::Real;
  using track2cli::Text;
  using track2cli::Whole;
  static const std::vector<Option> table = [] {
    std::vector<Option> t;
    // Reading a recording.
    t.push_back(Whole<S>(kReadsRecordings, "--channel", "N", [](S& s) -> auto& { return s.audio.channel; }, 1, 256,
                         "the channel read, counted from 1"));
    t.push_back(Whole<S>(kReadsRecordings, "--rate", "R", [](S& s) -> auto& { return s.audio.rawRate; }, 1, 1000000,
                         "a headerless file of signed 16-bit little-endian samples at R Hz"));
    t.push_back(Whole<S>(kReadsRecordings, "--channels", "C", [](S& s) -> auto& { return s.audio.rawChannels; }, 1,
                         256, "channels interleaved in a headerless file"));
    // decode
    t.push_back(Whole<S>(kDecode, "--buffer-seconds", "N", [](S& s) -> auto& { return s.bufferSeconds; }, 1, 24347,
                         "decode buffers of N seconds one after the other, as the control does"));
    // synth, both synthesizers
    t.push_back(Text<S>(kSynth | kModel, "--text", "TEXT", [](S& s, const char* v) { return s.text = v, true; }, "",
                        "the card's Track 2 text, e.g. ;4111111111111111=2512101?"));
    t.push_back(Text<S>(kSynth | kModel | kPlot, "-o", "FILE", [](S& s, const char* v) { return s.output = v, true; },
                        "", "the file written: a WAV file, or the picture of plot (.png, .svg or .pdf)"));
    // synth
    t.push_back(Real<S>(kSynth, "--period", "P", [](S& s) -> auto& { return s.period; }, {1, 100000},
                        "bit period in samples, start and end"));
    t.push_back(Real<S>(kSynth, "--start-period", "P", [](S& s) -> auto& { return s.simple.startPeriod; },
                        {1, 100000}, "bit period of the first bit read"));
    t.push_back(Real<S>(kSynth, "--end-period", "P", [](S& s) -> auto& { return s.simple.endPeriod; }, {1, 100000},
                        "bit period of the last bit read"));
    t.push_back(Real<S>(kSynth, "--wobble", "F", [](S& s) -> auto& { return s.simple.wobbleDepth; },
                        {0, 0.9, false, true}, "relative speed wobble (0.05 = +/-5 %)"));
    t.push_back(Real<S>(kSynth, "--wobble-cycles", "C", [](S& s) -> auto& { return s.simple.wobbleCycles; },
                        {0, 1000}, "wobble cycles along the swipe"));
    t.push_back(track2cli::Choice<S>(kSynth, "--shape", "NAME", [](S& s) -> auto& { return s.simple.shape; },
                                     {swipe::PulseShape::bell, swipe::PulseShape::lorentzian}, ShapeName,
                                     "pulse shape: bell or lorentzian"));
    t.push_back(Real<S>(kSynth, "--width", "F", [](S& s) -> auto& { return s.simple.pulseWidth; },
                        {0, 10, true, false}, "pulse width as a fraction of the bit period"));
    t.push_back(Real<S>(kSynth, "--noise", "R", [](S& s) -> auto& { return s.simple.noise; }, {0, 1e6},
                        "white noise RMS in sample units"));
    t.push_back(Whole<S>(kSynth, "--lead", "N", [](S& s) -> auto& { return s.simple.leadingSilence; }, 0, 100000000,
                         "silence before the swipe, in samples"));
    t.push_back(Whole<S>(kSynth, "--trail", "N", [](S& s) -> auto& { return s.simple.trailingSilence; }, 0,
                         100000000, "silence after the swipe, in samples"));
    t.push_back(Whole<S>(kSynth, "--trailing-zeros", "N", [](S& s) -> auto& { return s.simple.trailingZeros; }, 0,
                         100000, "clocking zeros after the LRC character"));
    AddSwipeOptions(t, kSynth, &S::simple);
    // synth --model
    t.push_back(Flag<S>(kModel, "--model", [](S&) {}, "the physical swipe model: card, swipe, head, reader"));
    Option preset = Text<S>(kModel, "--preset", "NAME",
                            [](S& s, const char* v) { return swipe::ModelPreset(v, s.model); }, PresetNames(),
                            "the model set as real readers recorded, before the other options");
    preset.early = true;
    t.push_back(preset);
    t.push_back(Text<S>(kModel, "--bits", "BITS", [](S& s, const char* v) { return IsBits(v) && (s.bits = v, true); },
                        "0s and 1s", "any F2F bits instead of a Track 2 text"));
    t.push_back(Real<S>(kModel, "--speed", "IPS", [](S& s) -> auto& { return s.model.speed; }, {0.1, 1000},
                        "head speed where it meets the stripe, inches per second"));
    t.push_back(track2cli::Choice<S>(
        kModel, "--profile", "P", [](S& s) -> auto& { return s.model.profile; },
        {SpeedProfile::constant, SpeedProfile::accelerating, SpeedProfile::decelerating, SpeedProfile::hesitation},
        swipe::SpeedProfileName, "how the speed changes along the swipe"));
    t.push_back(Real<S>(kModel, "--speed-ratio", "R", [](S& s) -> auto& { return s.model.speedRatio; }, {1, 100},
                        "how far the profile changes the speed"));
    t.push_back(Real<S>(kModel, "--pw50", "F", [](S& s) -> auto& { return s.model.pw50; }, {0.01, 10},
                        "pulse width at half height, in bits"));
    t.push_back(Real<S>(kModel, "--jitter", "F", [](S& s) -> auto& { return s.model.jitter; }, {0, 0.5},
                        "RMS error of the written reversals, in bits"));
    t.push_back(Real<S>(kModel, "--shoulder", "H", [](S& s) -> auto& { return s.model.shoulder; }, {0, 10},
                        "a same-polarity shoulder on every pulse, H of its height; 0: none"));
    t.push_back(Real<S>(kModel, "--shoulder-samples", "D", [](S& s) -> auto& { return s.model.shoulderSamples; },
                        {-1000, 1000}, "the shoulder's distance from its pulse in samples, negative before"));
    t.push_back(Real<S>(kModel, "--shoulder-spread", "F", [](S& s) -> auto& { return s.model.shoulderSpread; },
                        {0, 1}, "each shoulder's height and distance vary by up to this share"));
    t.push_back(Flag<S>(kModel, "--shoulder-either-side", [](S& s) { s.model.shoulderEitherSide = true; },
                        "each shoulder before or after its pulse at random"));
    t.push_back(Real<S>(kModel, "--hesitation-width", "F", [](S& s) -> auto& { return s.model.hesitationWidth; },
                        {0.002, 1}, "the share of the stripe a hesitation's dip spans"));
    t.push_back(Real<S>(kModel, "--lowpass", "HZ", [](S& s) -> auto& { return s.model.lowpassHz; }, {0, 1e6},
                        "corner of the reader's second-order low-pass; 0: none"));
    t.push_back(Real<S>(kModel, "--q", "Q", [](S& s) -> auto& { return s.model.q; }, {0.1, 100},
                        "the low-pass's quality factor"));
    t.push_back(Real<S>(kModel, "--hum", "A", [](S& s) -> auto& { return s.model.humVolts; }, {0, 1e6},
                        "mains hum amplitude"));
    t.push_back(Real<S>(kModel, "--hum-hz", "F", [](S& s) -> auto& { return s.model.humHz; }, {1, 1000},
                        "mains hum frequency"));
    t.push_back(Real<S>(kModel, "--preamp-offset", "D", [](S& s) -> auto& { return s.model.preampOffset; },
                        {-1e6, 1e6}, "DC before the AC coupling"));
    t.push_back(Real<S>(kModel, "--highpass", "HZ", [](S& s) -> auto& { return s.model.highpassHz; }, {0, 1e5},
                        "AC coupling corner; 0: DC coupled"));
    t.push_back(Real<S>(kModel, "--snr", "DB", [](S& s) -> auto& { return s.model.snrDb; }, {-40, 200},
                        "weakest isolated pulse over the noise RMS; 200: no noise"));
    t.push_back(Real<S>(kModel, "--clip", "L", [](S& s) -> auto& { return s.model.clipLevel; }, {1, 32767},
                        "the input's full scale"));
    t.push_back(Whole<S>(kModel, "--rate", "HZ", [](S& s) -> auto& { return s.model.sampleRate; }, 8000, 384000,
                         "the sound card's rate"));
    t.push_back(Whole<S>(kModel, "--write-rate", "HZ", [](S& s) -> auto& { return s.writeRate; }, 8000, 384000,
                         "the file's rate, resampled to from --rate"));
    t.push_back(Real<S>(kModel, "--lead", "S", [](S& s) -> auto& { return s.model.leadSeconds; }, {0, 3600},
                        "seconds before the first reversal"));
    t.push_back(Real<S>(kModel, "--trail", "S", [](S& s) -> auto& { return s.model.trailSeconds; }, {0, 3600},
                        "seconds after the last reversal"));
    t.push_back(Whole<S>(kModel, "--trailing-zeros", "N", [](S& s) -> auto& { return s.model.trailingZeros; }, -1,
                         100000, "zeros after the LRC character; -1: to the end of the stripe"));
    AddSwipeOptions(t, kModel, &S::model);
    // accuracy
    t.push_back(Whole<S>(kAccuracy, "--seeds", "N", [](S& s) -> auto& { return s.accuracy.seeds; }, 1, 100000,
                         "swipes per cell of the grid"));
    t.push_back(Flag<S>(kAccuracy, "--quick", [](S& s) { s.accuracy.quick = true; }, "a smaller grid, for a smoke run"));
    t.push_back(Text<S>(kAccuracy, "--plot", "MAP", [](S& s, const char* v) { return s.plotPath = v, true; }, "",
                        "also draw the map: a .png, .svg or .pdf picture"));
    t.push_back(Text<S>(
        kAccuracy, "--card", "TEXT",
        [](S& s, const char* v) { return *v != '\0' && swipe::IsTrack2Text(v) && (s.card = v, true); },
        "a Track 2 text: 0-9 : ; < = > ?", "the card swiped in the recordings FILE..."));
    // plot
    t.push_back(Whole<S>(kPlot, "--pass", "N", [](S& s) -> auto& { return s.pass; }, 0,
                         swipe::Track2Stages::kPasses - 1, "the sweep's pass shown (with --window)"));
    t.push_back(Whole<S>(kPlot, "--window", "K", [](S& s) -> auto& { return s.window; },
                         swipe::Track2Stages::kSmallestWindow, swipe::Track2Stages::kLargestWindow,
                         "the timing window of the attempt shown (with --pass)"));
    t.push_back(Flag<S>(kPlot, "--second", [](S& s) { s.second = true; },
                        "the second reading's pulses, bits and clock, whether it read or not"));
    t.push_back(Real<S>(kPlot, "--from", "S", [](S& s) -> auto& { return s.plot.from; }, {0, 1e7, false, true},
                        "the part drawn starts here, in seconds"));
    t.push_back(Real<S>(kPlot, "--to", "S", [](S& s) -> auto& { return s.plot.to; }, {0, 1e7, false, true},
                        "and ends here"));
    return t;
  }();
  return table;
}

void Usage() {
  std::fprintf(stderr,
               "usage: track2 decode FILE [options]\n"
               "       track2 synth --text TEXT [options] -o FILE.wav\n"
               "       track2 synth --model|--preset NAME (--text TEXT | --bits 0101...) [options] -o FILE.wav\n"
               "       track2 accuracy [--seeds N] [--quick] [--plot MAP.png|.svg|.pdf]\n"
               "       track2 accuracy [--card TEXT] [options] FILE...\n"
               "       track2 plot FILE -o PICTURE.png|.svg|.pdf [options]\n"
               "FILE: any sound file libsndfile reads, resampled to 44100 Hz.\n");
  const struct {
    const char* title;
    unsigned command;
  } sections[] = {{"sound file options (decode, accuracy FILE..., plot):", kReadsRecordings},
                  {"decode options:", kDecode},
                  {"synth options:", kSynth},
                  {"synth --model or --preset NAME options:", kModel},
                  {"accuracy options:", kAccuracy},
                  {"plot options:", kPlot}};
  for (const auto& section : sections) {
    std::fprintf(stderr, "%s\n", section.title);
    track2cli::PrintOptions(stderr, Options(), section.command,
                            section.command == kReadsRecordings ? 0u : static_cast<unsigned>(kReadsRecordings));
  }
}

// Reads a command's arguments; `positional` takes what is not an option.
bool Parse(unsigned command, int argc, char** argv, Settings& s,
           const std::function<bool(Settings&, const char*)>& positional = nullptr,
           std::set<std::string>* seen = nullptr) {
  return track2cli::ParseArguments(Options(), command, argc, argv, s, positional, seen);
}

// The one recording of decode and plot.
bool TakeFile(Settings& s, const char* arg) {
  if (!s.file.empty()) return false;
  s.file = arg;
  return true;
}

int Decode(int argc, char** argv) {
  Settings s;
  if (!Parse(kDecode, argc, argv, s, TakeFile)) return kUsageError;
  if (s.file.empty()) {
    Usage();
    return kUsageError;
  }

  std::vector<std::int16_t> samples;
  std::string error;
  if (!track2cli::ReadAudio(s.file, s.audio, samples, error)) {
    std::fprintf(stderr, "track2: %s\n", error.c_str());
    return kUsageError;
  }
  std::vector<unsigned char> bytes = swipe::ToBytes(samples);
  swipe::Track2Decoder decoder;  // diagnostic lines to standard output

  // As the control does: every buffer's decode replaces the result, so the last one is the
  // verdict.
  const long long bufferSeconds = s.bufferSeconds;
  std::string result;
  swipe::Track2Result last;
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
  Settings s;
  std::set<std::string> seen;
  if (!Parse(kSynth, argc, argv, s, nullptr, &seen)) return kUsageError;
  swipe::SwipeParams& p = s.simple;
  const bool haveStart = seen.count("--start-period") != 0;
  const bool haveEnd = seen.count("--end-period") != 0;
  if (seen.count("--period") != 0) {
    if (!haveStart) p.startPeriod = s.period;
    if (!haveEnd) p.endPeriod = s.period;
  } else if (haveStart && !haveEnd) {
    p.endPeriod = p.startPeriod;
  } else if (haveEnd && !haveStart) {
    p.startPeriod = p.endPeriod;
  }
  if (s.text.empty() || s.output.empty()) {
    std::fprintf(stderr, "track2: synth needs --text and -o\n");
    return kUsageError;
  }
  if (!swipe::IsTrack2Text(s.text)) {
    std::fprintf(stderr, "track2: the text may hold only the characters 0-9 : ; < = > ?\n");
    return kUsageError;
  }
  const std::vector<std::int16_t> samples = swipe::SynthesizeSwipe(s.text, p);
  if (!swipe::WriteWav(s.output, samples)) {
    std::fprintf(stderr, "track2: cannot write %s\n", s.output.c_str());
    return kUsageError;
  }
  return 0;
}

// `track2 synth --model` / `--preset NAME`: a swipe through the physical model.
int SynthModel(int argc, char** argv) {
  Settings s;
  if (!Parse(kModel, argc, argv, s)) return kUsageError;
  const swipe::SwipeModel& m = s.model;
  if ((s.text.empty() == s.bits.empty()) || s.output.empty()) {
    std::fprintf(stderr, "track2: synth needs --text or --bits (one of them) and -o\n");
    return kUsageError;
  }
  if (!s.text.empty() && !swipe::IsTrack2Text(s.text)) {
    std::fprintf(stderr, "track2: the text may hold only the characters 0-9 : ; < = > ?\n");
    return kUsageError;
  }
  std::vector<std::int16_t> samples =
      s.text.empty() ? swipe::SynthesizeModelBits(s.bits, m) : swipe::SynthesizeModelSwipe(s.text, m);
  if (s.writeRate != m.sampleRate) {
    // The system's mixer converting the sound card's rate to the rate the application asked for.
    std::string error;
    std::vector<std::int16_t> converted;
    if (!track2cli::Resample16(samples, m.sampleRate, static_cast<double>(s.writeRate), converted, error)) {
      std::fprintf(stderr, "track2: %s\n", error.c_str());
      return kUsageError;
    }
    samples.swap(converted);
  }
  if (!swipe::WriteWav(s.output, samples, static_cast<int>(s.writeRate))) {
    std::fprintf(stderr, "track2: cannot write %s\n", s.output.c_str());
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
  Settings s;
  std::set<std::string> seen;
  auto takeFile = [](Settings& settings, const char* arg) {
    settings.files.push_back(arg);
    return true;
  };
  if (!Parse(kAccuracy, argc, argv, s, takeFile, &seen)) return kUsageError;
  const bool gridOptions = seen.count("--quick") + seen.count("--seeds") + seen.count("--plot") != 0;
  bool recordingOptions = !s.files.empty() || seen.count("--card") != 0;
  for (const Option& o : Options()) {
    if (o.commands == kReadsRecordings && seen.count(o.name) != 0) recordingOptions = true;
  }
  if (recordingOptions) {
    if (s.files.empty() || gridOptions) {
      std::fprintf(stderr, "track2: accuracy over recordings takes FILE... (and --card), not the grid's options\n");
      return kUsageError;
    }
    return AccuracyOverFiles(s.files, s.card, s.audio);
  }
  std::string error;
  if (!s.plotPath.empty() && !track2cli::CanWritePicture(s.plotPath, error)) {
    std::fprintf(stderr, "track2: %s\n", error.c_str());
    return kUsageError;
  }
  track2cli::AccuracyMap map;
  {
    ProgressLine progress("track2 accuracy: swipes decoded");
    map = track2cli::ComputeAccuracyMap(s.accuracy, [&](int done, int total) { progress.Update(done, total); });
  }
  track2cli::PrintAccuracyMap(map, stdout);
  std::fflush(stdout);
  if (!s.plotPath.empty() && !track2cli::WriteAccuracyPlot(s.plotPath, map, error)) {
    std::fprintf(stderr, "track2: %s\n", error.c_str());
    return kUsageError;
  }
  return 0;
}

int Plot(int argc, char** argv) {
  Settings s;
  if (!Parse(kPlot, argc, argv, s, TakeFile)) return kUsageError;
  track2cli::SwipePlotOptions& options = s.plot;
  if (s.file.empty() || s.output.empty()) {
    std::fprintf(stderr, "track2: plot needs a sound file and -o PICTURE\n");
    return kUsageError;
  }
  if ((s.pass < 0) != (s.window < 0)) {
    std::fprintf(stderr, "track2: --pass and --window go together\n");
    return kUsageError;
  }
  if (s.second && s.pass >= 0) {
    std::fprintf(stderr, "track2: --second shows the second reading, not an attempt of --pass\n");
    return kUsageError;
  }
  if (s.second) s.pass = track2cli::kShowSecondReading;
  if (options.from >= 0 && options.to >= 0 && options.to <= options.from) {
    std::fprintf(stderr, "track2: --to must come after --from\n");
    return kUsageError;
  }
  std::string error;
  track2cli::PictureKind kind;
  if (!track2cli::PictureKindOf(s.output, kind, error)) {
    std::fprintf(stderr, "track2: %s\n", error.c_str());
    return kUsageError;
  }
  std::vector<std::int16_t> samples;
  if (!track2cli::ReadAudio(s.file, s.audio, samples, error)) {
    std::fprintf(stderr, "track2: %s\n", error.c_str());
    return kUsageError;
  }
  track2cli::SwipeView view;
  if (!track2cli::GatherSwipeView(samples, static_cast<int>(s.pass), static_cast<int>(s.window), view, error)) {
    std::fprintf(stderr, "track2: %s\n", error.c_str());
    return kUsageError;
  }
  const std::size_t slash = s.file.find_last_of('/');
  options.title = slash == std::string::npos ? s.file : s.file.substr(slash + 1);
  if (!track2cli::WriteSwipePlot(s.output, samples, view, options, error)) {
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
