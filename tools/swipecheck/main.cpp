// swipecheck: what support asks when a card-swipe reader reads nothing.
//
//   swipecheck inputs
//       Every sound input with its number and name, which one is the system's default and which
//       one the InputDevice setting chooses (and where the setting comes from).
//   swipecheck record [--input NAME] [--seconds N] [-o FILE.wav]
//       Records like the control (the input the setting chooses, or NAME: the whole name or a
//       part of it), one buffer of N seconds (default 4), with the control's console lines; then
//       the input's level (peak in dBFS, share of clipped samples, DC offset, mains hum), whether
//       a swipe was heard, and the decoded text alone on the last line with the decoder's
//       verdict on standard error, as `track2 decode` prints them. -o keeps the recording.
//   swipecheck decode FILE.wav
//       The control's lines for a recording (16-bit mono PCM at 44100 Hz, as the control saves
//       failed swipes and -o writes), then the text and the verdict as above.
//
// Exit status: 0 a read that passed every check, 3 a text that did not, 1 no text, 2 usage or
// a file that cannot be read or written, 4 an input that cannot be recorded (and for `inputs`:
// no input at all).
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

#include "capture_engine.h"
#include "input_level.h"
#include "input_start.h"
#include "line_sink.h"
#include "process_heap_blocks.h"
#include "track2_decode_port.h"
#include "track2_verdict.h"
#include "wav_file.h"
#include "wave_inputs.h"
#include "winmm_wave_input.h"

namespace {

using swipe::Utf8;

constexpr int kUsage = 2;
constexpr int kCannotRecord = 4;

int Usage() {
  std::fputs("usage: swipecheck inputs\n"
             "       swipecheck record [--input NAME] [--seconds N] [-o FILE.wav]\n"
             "       swipecheck decode FILE.wav\n",
             stderr);
  return kUsage;
}

// --- Lines and the decoder as the control has them ------------------------------------------

// The support tool does not beep.
class NoBeep final : public swipe::Beeper {
 public:
  void Beep(unsigned, unsigned) override {}
};

// One buffer as the device handed it back, before the decoder wrote into it, with its result.
struct KeptBuffer {
  std::vector<unsigned char> bytes;
  std::string text;
  bool checked = false;
  bool framed = false;
};

// The control's decoder, keeping every buffer it is given.
class KeepingDecoder final : public swipe::DecodePort {
 public:
  explicit KeepingDecoder(swipe::LineSink& lines) : port_(lines) {}

  void Reserve(std::int32_t byteCount) override { port_.Reserve(byteCount); }
  swipe::Track2Result Decode(unsigned char* samples, std::int32_t byteCount) override {
    KeptBuffer kept;
    kept.bytes.assign(samples, samples + (byteCount > 0 ? byteCount : 0));
    const swipe::Track2Result result = port_.Decode(samples, byteCount);
    kept.text = result.text ? result.text : "";
    kept.checked = result.checked;
    kept.framed = result.framed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      buffers_.push_back(std::move(kept));
    }
    changed_.notify_all();
    return result;
  }

  bool WaitForBuffers(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return buffers_.size() >= count; });
  }
  std::vector<KeptBuffer> Buffers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return buffers_;
  }

 private:
  swipe::Track2DecodePort port_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<KeptBuffer> buffers_;
};

// The text alone on standard output, the verdict on standard error; returns the exit status.
int PrintVerdict(const KeptBuffer& buffer) {
  swipe::Track2Result result;
  result.text = buffer.text.c_str();
  result.checked = buffer.checked;
  result.framed = buffer.framed;
  const swipe::Track2Verdict verdict = swipe::JudgeTrack2(buffer.bytes, result, "");
  std::printf("%s\n", buffer.text.c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "swipecheck: %s\n", verdict.line.c_str());
  return verdict.status;
}

// --- inputs ----------------------------------------------------------------------------------

int Inputs() {
  const swipe::WaveInputs inputs = swipe::ListWaveInputs();
  const swipe::InputSetting setting = swipe::ReadInputSetting();
  const int chosen = swipe::FindWaveInput(inputs.names, setting.value);
  if (inputs.names.empty()) {
    std::printf("No sound input device is present.\n");
  } else {
    std::printf("Sound inputs:\n");
    for (std::size_t i = 0; i < inputs.names.size(); ++i) {
      const int n = static_cast<int>(i);
      std::printf("  %d  %s%s%s\n", n, Utf8(inputs.names[i]).c_str(),
                  n == inputs.preferred ? "  (default)" : "",
                  n == chosen ? "  (chosen by InputDevice)" : "");
    }
  }
  const std::string origin = Utf8(swipe::OriginText(setting.origin));
  if (setting.value.empty()) {
    std::printf("InputDevice: not set; recordings use the default input.\n");
  } else if (chosen >= 0) {
    std::printf("InputDevice: \"%s\" (%s) chooses input %d, %s.\n", Utf8(setting.value).c_str(),
                origin.c_str(), chosen, Utf8(inputs.names[static_cast<std::size_t>(chosen)]).c_str());
  } else {
    std::printf("InputDevice: \"%s\" (%s) names no present input: recordings fail.\n",
                Utf8(setting.value).c_str(), origin.c_str());
  }
  return inputs.names.empty() ? kCannotRecord : 0;
}

// --- record ----------------------------------------------------------------------------------

bool WriteFile(const std::wstring& path, const std::vector<unsigned char>& bytes) {
  std::FILE* file = _wfopen(path.c_str(), L"wb");
  if (!file) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  written = std::fclose(file) == 0 && written;
  return written;
}

void PrintLevel(const swipe::InputLevel& level) {
  std::printf("Recorded: %.2f s\n", static_cast<double>(level.samples) / 44100.0);
  if (level.allZero) {
    std::printf("Peak: silent, every sample zero (the input is muted, or the system blocks it)\n");
    return;
  }
  std::printf("Peak: %.1f dBFS\n", level.peakDbfs);
  std::printf("Clipped: %.3f %% of samples\n", 100.0 * level.clippedShare);
  std::printf("DC offset: %.1f (%.3f %% of full scale)\n", level.dcOffset,
              100.0 * level.dcOffset / 32768.0);
  std::printf("Mains hum: %.1f dBFS at %d Hz\n", level.humDbfs, level.humHz);
}

int Record(int argc, wchar_t** argv) {
  std::wstring input, output;
  bool inputGiven = false;
  long seconds = 4;
  for (int i = 0; i < argc; ++i) {
    const std::wstring opt = argv[i];
    if (i + 1 >= argc) return Usage();
    const wchar_t* value = argv[++i];
    if (opt == L"--input") {
      input = value;
      inputGiven = true;
    } else if (opt == L"--seconds") {
      wchar_t* end = nullptr;
      seconds = std::wcstol(value, &end, 10);
      if (end == value || *end != L'\0' || seconds < 1 || seconds > 600) return Usage();
    } else if (opt == L"-o") {
      output = value;
    } else {
      return Usage();
    }
  }
  if (inputGiven && input.empty()) return Usage();

  swipe::InputChoice choice;
  if (inputGiven) {
    const swipe::WaveInputs inputs = swipe::ListWaveInputs();
    choice.setting = {input, swipe::InputSetting::Origin::asked};
    const int found = swipe::FindWaveInput(inputs.names, input);
    choice.kind = inputs.names.empty() ? swipe::InputChoice::Kind::noInputs
                  : found < 0          ? swipe::InputChoice::Kind::absent
                                       : swipe::InputChoice::Kind::named;
    choice.device = found < 0 ? WAVE_MAPPER : static_cast<UINT>(found);
    choice.name = found < 0 ? input : inputs.names[static_cast<std::size_t>(found)];
  } else {
    choice = swipe::ChooseWaveInput();
  }

  swipe::WinmmWaveInput device;
  swipe::ProcessHeapBlocks blocks;
  NoBeep beeper;
  swipe::StdoutLineSink lines;
  KeepingDecoder decoder(lines);
  swipe::CaptureEngine engine({device, blocks, beeper, lines, decoder});
  const swipe::StartReport report = swipe::StartOnInput(engine, device, lines, seconds, choice);
  if (report.failure != swipe::StartReport::Failure::none) {
    std::fprintf(stderr, "swipecheck: %s\n", Utf8(swipe::StartFailureText(report)).c_str());
    return kCannotRecord;
  }
  // One full buffer; the input starts a second or two after it is started.
  const bool filled = decoder.WaitForBuffers(1, std::chrono::seconds(seconds + 15));
  engine.StopRecording();
  const std::vector<KeptBuffer> buffers = decoder.Buffers();
  if (!filled || buffers.empty()) {
    std::fprintf(stderr, "swipecheck: the input \"%s\" gave nothing back in time\n",
                 Utf8(report.input).c_str());
    return kCannotRecord;
  }

  std::vector<unsigned char> recording;
  for (const KeptBuffer& b : buffers) recording.insert(recording.end(), b.bytes.begin(), b.bytes.end());
  std::printf("Input: %s\n", Utf8(report.input).c_str());
  PrintLevel(swipe::MeasureInputLevel(recording));
  bool framed = false;
  for (const KeptBuffer& b : buffers) framed = framed || b.framed;
  std::printf("Swipe heard: %s\n", framed ? "yes" : "no");
  if (!output.empty()) {
    const auto header = swipe::WavHeader(static_cast<std::uint32_t>(recording.size()));
    std::vector<unsigned char> file(header.begin(), header.end());
    file.insert(file.end(), recording.begin(), recording.end());
    if (!WriteFile(output, file)) {
      std::fprintf(stderr, "swipecheck: cannot write %s\n", Utf8(output).c_str());
      return kUsage;
    }
    std::printf("Kept: %s\n", Utf8(output).c_str());
  }

  // The verdict on the buffer whose text the control would return (the recording's best, latest
  // text), or, without a text, on the last buffer that framed one, or the first buffer.
  const std::string text = engine.ReadTrack2Text();
  const KeptBuffer* judged = &buffers.front();
  for (const KeptBuffer& b : buffers) {
    if (text.empty() ? b.framed : b.text == text) judged = &b;
  }
  KeptBuffer verdict = *judged;
  verdict.text = text;
  return PrintVerdict(verdict);
}

// --- decode ----------------------------------------------------------------------------------

int Decode(const std::wstring& path) {
  std::vector<unsigned char> file;
  std::FILE* in = _wfopen(path.c_str(), L"rb");
  if (in) {
    unsigned char chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
      file.insert(file.end(), chunk, chunk + got);
    std::fclose(in);
  }
  KeptBuffer buffer;
  std::string error = "cannot be read";
  if (!in || !swipe::ReadWavSamples(file, buffer.bytes, error)) {
    std::fprintf(stderr, "swipecheck: %s: %s\n", Utf8(path).c_str(), error.c_str());
    return kUsage;
  }
  // The lines the control writes for a buffer: the decoder's, then its own.
  swipe::StdoutLineSink lines;
  swipe::Track2DecodePort decoder(lines);
  std::vector<unsigned char> samples = buffer.bytes;  // the decoder writes into its buffer
  const auto count = static_cast<std::int32_t>(samples.size());
  decoder.Reserve(count);
  const swipe::Track2Result result = decoder.Decode(samples.data(), count);
  buffer.text = result.text ? result.text : "";
  buffer.checked = result.checked;
  buffer.framed = result.framed;
  lines.WriteLine("Decoded: [" + buffer.text + "] ");
  lines.WriteLine("Recording stopped...");
  return PrintVerdict(buffer);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return Usage();
  const std::wstring command = argv[1];
  if (command == L"inputs" && argc == 2) return Inputs();
  if (command == L"record") return Record(argc - 2, argv + 2);
  if (command == L"decode" && argc == 3) return Decode(argv[2]);
  return Usage();
}
