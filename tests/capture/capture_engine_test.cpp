// The capture engine against a scripted device: what a recording writes and beeps, its start
// failures, the buffer lengths that recTime gives, and the threading contract of start, stop and
// reset (nothing decoded that the stop took back, nothing freed that the device or a callback
// still holds, no callback left running).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "capture_doubles.h"
#include "capture_engine.h"
#include "scripted_wave_input.h"

#ifdef __linux__
#include <dirent.h>
#endif

namespace {

using capture_test::Bytes;
using capture_test::CheckedBlocks;
using capture_test::CountedBeeps;
using capture_test::KeptLines;
using capture_test::KeptSwipes;
using capture_test::ScriptedWaveInput;
using capture_test::SpellingDecoder;
using capture_test::Spelled;
using capture_test::WaitUntil;
using swipe::CaptureEngine;
using swipe::CaptureTiming;
using Delivery = ScriptedWaveInput::Delivery;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

CaptureTiming Quick() {
  CaptureTiming t;
  t.poll = milliseconds(2);
  t.stopPause = milliseconds(2);
  t.takeBackWait = milliseconds(50);
  return t;
}

// The engine's ports. On the heap: ThreadSanitizer forgets the lock order of a mutex only when
// its memory is freed, and stack addresses are reused from test to test.
struct Ports {
  explicit Ports(Delivery delivery) : device(delivery) {}
  ScriptedWaveInput device;
  CheckedBlocks blocks{device};
  CountedBeeps beeps;
  KeptLines lines;
  SpellingDecoder decoder;
};

// One engine with its device and the other ports. The engine goes first when it ends.
struct Rig {
  explicit Rig(Delivery delivery = Delivery::callbackThread, CaptureTiming timing = Quick(),
               swipe::DecodePort* decode = nullptr, swipe::FailedSwipeStore* store = nullptr)
      : ports(std::make_unique<Ports>(delivery)),
        device(ports->device),
        blocks(ports->blocks),
        beeps(ports->beeps),
        lines(ports->lines),
        decoder(ports->decoder) {
    engine = std::make_unique<CaptureEngine>(
        swipe::CapturePorts{device, blocks, beeps, lines, decode ? *decode : decoder, store},
        timing);
  }

  void WaitForStarts(int n) {
    ASSERT_TRUE(WaitUntil([&] { return device.Count("start") >= n; })) << "device not started";
  }
  // Hands back one buffer holding `text` and waits until it went through the callback.
  void Record(const std::string& text, std::size_t size = 1000) {
    ASSERT_TRUE(device.Fill(Spelled(text, size)));
    device.WaitForCallbacks();
  }
  // Nothing left behind: device closed, every block freed, no rule of the device broken.
  void ExpectReleased() {
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(blocks.Live(), 0u);
    EXPECT_EQ(blocks.BadFrees(), 0u);
    EXPECT_EQ(device.Violations(), std::vector<std::string>{});
    EXPECT_FALSE(decoder.Overlapped());
    EXPECT_FALSE(decoder.DecodedBeyondReserve());
  }

  std::unique_ptr<Ports> ports;
  ScriptedWaveInput& device;
  CheckedBlocks& blocks;
  CountedBeeps& beeps;
  KeptLines& lines;
  SpellingDecoder& decoder;
  std::unique_ptr<CaptureEngine> engine;
};

milliseconds Elapsed(Clock::time_point since) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - since);
}

// --- Buffer lengths -------------------------------------------------------------------------

struct LengthCase {
  long recTime;
  std::int16_t seconds;
  std::uint32_t length;
};

class RecTime : public testing::TestWithParam<LengthCase> {};

TEST_P(RecTime, LowSixteenBitsSignedGiveTheBufferLength) {
  const LengthCase c = GetParam();
  EXPECT_EQ(CaptureEngine::RecSecondsFor(c.recTime), c.seconds);
  Rig rig;
  rig.engine->BeginRecording(c.recTime);
  rig.WaitForStarts(1);
  EXPECT_EQ(rig.engine->RecSeconds(), c.seconds);
  EXPECT_EQ(rig.device.PreparedLengths(), std::vector<std::uint32_t>(3, c.length));
  EXPECT_EQ(rig.blocks.Requests(), std::vector<std::size_t>(3, c.length));
  const swipe::WaveFormat f = rig.device.LastFormat();
  EXPECT_EQ(f.formatTag, 1);
  EXPECT_EQ(f.channels, 1);
  EXPECT_EQ(f.samplesPerSec, 44100u);
  EXPECT_EQ(f.avgBytesPerSec, 88200u);
  EXPECT_EQ(f.blockAlign, 2);
  EXPECT_EQ(f.bitsPerSample, 16);
  EXPECT_EQ(f.cbSize, 18);
  rig.engine->StopRecording();
  rig.ExpectReleased();
  EXPECT_EQ(rig.lines.Lines(), std::vector<std::string>{"Recording..."});
}

INSTANTIATE_TEST_SUITE_P(Table, RecTime,
                         testing::Values(LengthCase{0, 2, 176400}, LengthCase{-5, 2, 176400},
                                         LengthCase{32768, 2, 176400},
                                         LengthCase{65536, 2, 176400},
                                         LengthCase{65537, 1, 88200}, LengthCase{1, 1, 88200},
                                         LengthCase{3, 3, 264600}));

// 24347 seconds still fit a 32-bit signed length and are asked of the heap (which refuses
// here); from 24348 on the length can't be represented and nothing is asked for.
TEST(RecTimeTooLarge, FailsThroughTheStartFailure) {
  const struct {
    long recTime;
    std::vector<std::size_t> requests;
  } cases[] = {{24347, {2147405400u}}, {24348, {}}, {32767, {}}, {65536 + 30000, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recTime);
    Rig rig;
    rig.engine->BeginRecording(c.recTime);
    ASSERT_TRUE(WaitUntil([&] { return rig.lines.Lines().size() >= 3; }));
    EXPECT_EQ(rig.lines.Lines(),
              (std::vector<std::string>{"Recording...", "Error: 7", "ERROR EXCEPTION: "}));
    EXPECT_EQ(rig.blocks.Requests(), c.requests);
    EXPECT_EQ(rig.device.Count("prepare"), 0);
    rig.engine->StopRecording();
    rig.ExpectReleased();
  }
}

// --- Start failures -------------------------------------------------------------------------

struct FailureCase {
  const char* what;
  void (*script)(Rig&);
  const char* errorLine;
  int closes;      // the device was opened and must be closed by the stop
  int unprepares;  // buffers that were prepared
};

class StartFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(StartFailure, WritesTheCodeEndsTheWorkerAndTheStopCleansUp) {
  const FailureCase c = GetParam();
  Rig rig;
  c.script(rig);
  rig.engine->BeginRecording(2);
  // The outcome is reported once the lines are out, with the step that failed and its code.
  const swipe::StartOutcome outcome = rig.engine->WaitForStart(milliseconds(5000));
  EXPECT_EQ(outcome.stage, c.closes ? swipe::StartOutcome::Stage::startFailed
                                    : swipe::StartOutcome::Stage::openFailed);
  EXPECT_EQ("Error: " + std::to_string(outcome.code), c.errorLine);
  ASSERT_EQ(rig.lines.Lines().size(), 3u);
  EXPECT_EQ(rig.lines.Lines(),
            (std::vector<std::string>{"Recording...", c.errorLine, "ERROR EXCEPTION: "}));
  // Failed, not idle: the flag and the worker stay until the next stop.
  EXPECT_TRUE(rig.engine->IsRecording());
  EXPECT_TRUE(rig.engine->HasWorker());
  EXPECT_TRUE(rig.engine->InUse()) << "its worker keeps the engine in use";
  EXPECT_EQ(rig.engine->ReadTrack2Text(), "");

  rig.engine->StopRecording();
  EXPECT_FALSE(rig.engine->IsRecording());
  EXPECT_FALSE(rig.engine->HasWorker());
  EXPECT_FALSE(rig.engine->InUse());
  EXPECT_EQ(rig.device.Count("close"), c.closes);
  EXPECT_EQ(rig.device.Count("unprepare"), c.unprepares);
  rig.ExpectReleased();
  EXPECT_EQ(rig.decoder.Calls(), 0);
  EXPECT_EQ(rig.beeps.Count(), 0u);
  EXPECT_EQ(rig.lines.Lines().size(), 3u) << "the clean-up writes nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StartFailure,
    testing::Values(
        FailureCase{"open", [](Rig& r) { r.device.FailCall("open", 1, 2); }, "Error: 2", 0, 0},
        FailureCase{"decoder room", [](Rig& r) { r.decoder.FailReserve(); }, "Error: 7", 1, 0},
        FailureCase{"second block", [](Rig& r) { r.blocks.FailAllocation(2); }, "Error: 7", 1, 1},
        FailureCase{"second prepare", [](Rig& r) { r.device.FailCall("prepare", 2, 11); },
                    "Error: 11", 1, 1},
        FailureCase{"third add", [](Rig& r) { r.device.FailCall("add", 3, 5); }, "Error: 5", 1,
                    3},
        FailureCase{"start", [](Rig& r) { r.device.FailCall("start", 1, 6); }, "Error: 6", 1, 3}),
    [](const testing::TestParamInfo<FailureCase>& info) {
      std::string name = info.param.what;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

// --- A recording ----------------------------------------------------------------------------

TEST(Recording, EveryBufferDecodedStoredBeepedAndRequeued) {
  Rig rig;
  rig.engine->BeginRecording(2);
  rig.WaitForStarts(1);
  EXPECT_EQ(rig.device.QueuedCount(), 3u);

  rig.Record(";4111=2512?", 1000);
  EXPECT_EQ(rig.engine->ReadTrack2Text(), ";4111=2512?");
  EXPECT_EQ(rig.device.QueuedCount(), 3u) << "the buffer goes back to the device";

  // A buffer without a card (silence after the swipe) keeps the card read before it; its line
  // says what that buffer gave.
  rig.Record("", 400);
  EXPECT_EQ(rig.engine->ReadTrack2Text(), ";4111=2512?");

  EXPECT_EQ(rig.lines.Lines(),
            (std::vector<std::string>{"Recording...", "Decoded: [;4111=2512?] ",
                                      "Recording stopped...", "Decoded: [] ",
                                      "Recording stopped..."}));
  EXPECT_EQ(rig.beeps.Beeps(), (std::vector<std::pair<unsigned, unsigned>>(2, {500u, 200u})));
  EXPECT_EQ(rig.decoder.ByteCounts(), (std::vector<std::int32_t>{1000, 400}))
      << "the decoder gets the bytes recorded, not the buffer length";
  EXPECT_EQ(rig.device.Count("add"), 5);

  rig.engine->StopRecording();
  rig.ExpectReleased();
  EXPECT_EQ(rig.lines.Lines().size(), 5u) << "queued buffers taken back are not decoded";
}

// The start's outcome as the control waits for it: under way while the device is still being
// opened, recording once it is started; a new start begins with its own outcome.
TEST(Begin, WaitForStartReportsTheStartStepsAsTheyEnd) {
  Rig rig;
  rig.device.SetOpenDelay(milliseconds(300));
  rig.engine->BeginRecording(2);
  EXPECT_EQ(rig.engine->WaitForStart(milliseconds(20)).stage, swipe::StartOutcome::Stage::pending);
  EXPECT_EQ(rig.engine->WaitForStart(milliseconds(5000)).stage,
            swipe::StartOutcome::Stage::recording);
  EXPECT_EQ(rig.device.Count("start"), 1);
  rig.device.FailCall("open", 2, 4);
  rig.engine->BeginRecording(2);
  const swipe::StartOutcome failed = rig.engine->WaitForStart(milliseconds(5000));
  EXPECT_EQ(failed.stage, swipe::StartOutcome::Stage::openFailed);
  EXPECT_EQ(failed.code, 4u);
  rig.engine->StopRecording();
  rig.ExpectReleased();
}

// An input that delivers only zeros (muted, or blocked by the system) is silent from its first
// full buffer of zeros, said once on the console, until a full buffer holds sound again. The
// short last buffer of a stop tells nothing.
TEST(Recording, FullBuffersOfZerosMakeTheInputSilent) {
  Rig rig;
  rig.engine->BeginRecording(1);
  ASSERT_EQ(rig.engine->WaitForStart(milliseconds(5000)).stage,
            swipe::StartOutcome::Stage::recording);
  const std::size_t full = CaptureEngine::kBytesPerSecond;
  const std::string silentLine =
      "Input silent: every sample of the last buffer was zero (muted, or blocked by the system)";
  auto silentLines = [&] {
    const auto lines = rig.lines.Lines();
    return std::count(lines.begin(), lines.end(), silentLine);
  };
  EXPECT_FALSE(rig.engine->InputSilent()) << "nothing heard yet";
  rig.Record("", 400);
  EXPECT_FALSE(rig.engine->InputSilent()) << "a short buffer tells nothing";
  rig.Record("", full);
  rig.Record("", full);
  EXPECT_TRUE(rig.engine->InputSilent());
  EXPECT_EQ(silentLines(), 1) << "one line as the input turns silent";
  Bytes oneSample(full, 0);
  oneSample[full - 1] = 1;
  ASSERT_TRUE(rig.device.Fill(oneSample));
  rig.device.WaitForCallbacks();
  EXPECT_FALSE(rig.engine->InputSilent());
  rig.Record("", full);
  EXPECT_TRUE(rig.engine->InputSilent());
  EXPECT_EQ(silentLines(), 2);
  rig.engine->BeginRecording(1);
  EXPECT_FALSE(rig.engine->InputSilent()) << "a new recording has heard nothing yet";
  rig.engine->StopRecording();
  rig.ExpectReleased();
}

// Which buffer's text the result keeps: a later text replaces an earlier one, an empty decode
// replaces nothing, and a text that did not pass every check never replaces one that did. A new
// recording starts from the empty text.
TEST(Recording, ResultKeepsTheBestLatestText) {
  struct Case {
    const char* name;
    std::vector<std::string> buffers;  // '~' first: framed but unchecked
    std::string kept;
  } cases[] = {
      {"later checked text replaces earlier", {"AAA", "BBB"}, "BBB"},
      {"empty decode keeps the read", {"AAA", "", ""}, "AAA"},
      {"unchecked never replaces checked", {"AAA", "~BBB", ""}, "AAA"},
      {"checked replaces unchecked", {"~AAA", "BBB"}, "BBB"},
      {"unchecked replaces unchecked", {"~AAA", "~BBB"}, "BBB"},
      {"unchecked alone is kept", {"", "~AAA", ""}, "AAA"},
      {"checked after unchecked after checked", {"AAA", "~BBB", "CCC"}, "CCC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.engine->BeginRecording(2);
    rig.WaitForStarts(1);
    std::vector<std::string> lines{"Recording..."};
    for (const std::string& buffer : c.buffers) {
      rig.Record(buffer);
      const std::string given = !buffer.empty() && buffer[0] == '~' ? buffer.substr(1) : buffer;
      lines.push_back("Decoded: [" + given + "] ");
      lines.push_back("Recording stopped...");
    }
    EXPECT_EQ(rig.engine->ReadTrack2Text(), c.kept);
    EXPECT_EQ(rig.lines.Lines(), lines) << "every line names its own buffer's text";
    EXPECT_EQ(rig.beeps.Count(), c.buffers.size());

    // The next recording starts empty, and its unchecked text is not held against the old one.
    rig.engine->BeginRecording(2);
    EXPECT_EQ(rig.engine->ReadTrack2Text(), "");
    rig.WaitForStarts(2);
    rig.Record("~ZZZ");
    EXPECT_EQ(rig.engine->ReadTrack2Text(), "ZZZ");
    rig.engine->StopRecording();
    rig.ExpectReleased();
  }
}

// Buffers that framed a swipe but gave no checked read go to the failed-swipe store, as they were
// recorded (the decoder zeroes what it was given); checked reads and buffers where nothing framed
// do not. The copy is taken in the start steps and given back at the stop; a store that says no
// costs nothing.
TEST(Recording, FailedSwipesAreKeptAsRecorded) {
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "store wants them" : "store says no");
    KeptSwipes store(enabled);
    Rig rig(Delivery::callbackThread, Quick(), nullptr, &store);
    rig.decoder.ZeroAfterDecode();
    rig.engine->BeginRecording(1);
    rig.WaitForStarts(1);
    EXPECT_EQ(store.Begins(), 1);
    EXPECT_EQ(rig.blocks.Live(), enabled ? 4u : 3u) << "three buffers and the copy";
    const std::vector<std::pair<std::string, bool>> buffers = {
        {"GOOD", false}, {"~UNCHECKED", true}, {"", false}, {"!FRAMED", true}};
    for (const auto& buffer : buffers) rig.Record(buffer.first, 700 + buffer.first.size());
    std::vector<capture_test::Bytes> expected;
    if (enabled) {
      for (const auto& buffer : buffers)
        if (buffer.second) expected.push_back(Spelled(buffer.first, 700 + buffer.first.size()));
    }
    EXPECT_EQ(store.Saved(), expected);
    EXPECT_EQ(rig.engine->ReadTrack2Text(), "GOOD") << "the result is kept as without the store";
    rig.engine->StopRecording();
    rig.ExpectReleased();
  }
}

TEST(Recording, RequeueFailureWritesTheCodeAndTheRecordingGoesOn) {
  Rig rig;
  rig.device.FailCall("add", 4, 5);  // the first re-queue
  rig.engine->BeginRecording(2);
  rig.WaitForStarts(1);
  rig.Record("A");
  EXPECT_EQ(rig.device.QueuedCount(), 2u);
  rig.Record("B");
  EXPECT_EQ(rig.engine->ReadTrack2Text(), "B");
  EXPECT_EQ(rig.lines.Lines(),
            (std::vector<std::string>{"Recording...", "Decoded: [A] ", "Error: 5",
                                      "Recording stopped...", "Decoded: [B] ",
                                      "Recording stopped..."}));
  rig.engine->StopRecording();
  rig.ExpectReleased();
}

TEST(Recording, ResultTextIsBoundedByItsBuffer) {
  struct HugeText final : swipe::DecodePort {
    void Reserve(std::int32_t) override {}
    swipe::Track2Result Decode(unsigned char*, std::int32_t) override { return {text.c_str(), true, true}; }
    const std::string text = std::string(CaptureEngine::kTrack2TextSize + 5000, '7');
  } decoder;
  const std::string& huge = decoder.text;
  Rig rig(Delivery::callbackThread, Quick(), &decoder);
  rig.engine->BeginRecording(1);
  rig.WaitForStarts(1);
  rig.Record("x");
  EXPECT_EQ(rig.engine->ReadTrack2Text(), huge.substr(0, CaptureEngine::kTrack2TextSize - 1));
  rig.engine->StopRecording();
  rig.ExpectReleased();
}

// --- Stop -----------------------------------------------------------------------------------

TEST(Stop, ReadRightAfterStartIsEmptyAndTheStopTakesItsTwoPauses) {
  Rig rig(Delivery::callbackThread, CaptureTiming{});
  rig.engine->StopRecording();
  EXPECT_TRUE(rig.device.Calls().empty()) << "nothing runs: nothing to stop";

  rig.engine->BeginRecording(2);
  EXPECT_EQ(rig.engine->ReadTrack2Text(), "");
  const auto start = Clock::now();
  rig.engine->StopRecording();
  EXPECT_GE(Elapsed(start), milliseconds(200));
  EXPECT_EQ(rig.device.Calls().back(), "close");
  rig.ExpectReleased();

  const auto calls = rig.device.Calls().size();
  rig.engine->StopRecording();
  EXPECT_EQ(rig.device.Calls().size(), calls) << "a second stop has nothing to do";
  EXPECT_EQ(rig.decoder.Calls(), 0);
  EXPECT_EQ(rig.lines.Lines(), std::vector<std::string>{"Recording..."});
}

class StopDelivery : public testing::TestWithParam<Delivery> {};

// The buffer being filled comes back with what it holds: decoded after the reader saw the old
// text; the two buffers still queued are taken back undecoded.
TEST_P(StopDelivery, BufferBeingFilledIsDecodedQueuedOnesAreNot) {
  Rig rig(GetParam());
  rig.engine->BeginRecording(2);
  rig.WaitForStarts(1);
  rig.Record("first");
  rig.device.SetHeldAtStop(Spelled("second", 600));
  EXPECT_EQ(rig.engine->ReadTrack2Text(), "first");

  rig.engine->StopRecording();
  EXPECT_EQ(rig.engine->ReadTrack2Text(), "second");
  EXPECT_EQ(rig.decoder.ByteCounts(), (std::vector<std::int32_t>{1000, 600}));
  EXPECT_EQ(rig.beeps.Count(), 2u);
  EXPECT_EQ(rig.lines.Lines(),
            (std::vector<std::string>{"Recording...", "Decoded: [first] ", "Recording stopped...",
                                      "Decoded: [second] ", "Recording stopped..."}));
  rig.ExpectReleased();
}

TEST_P(StopDelivery, WaitsForACallbackThatIsStillDecoding) {
  Rig rig(GetParam());
  rig.decoder.SetDelay(milliseconds(300));
  rig.engine->BeginRecording(2);
  rig.WaitForStarts(1);
  ASSERT_TRUE(rig.device.Fill(Spelled("slow")));
  ASSERT_TRUE(WaitUntil([&] { return rig.decoder.Inside() == 1; }));

  rig.engine->StopRecording();
  EXPECT_EQ(rig.decoder.Inside(), 0);
  EXPECT_EQ(rig.decoder.Calls(), 1);
  EXPECT_EQ(rig.engine->ReadTrack2Text(), "slow");
  EXPECT_EQ(rig.lines.Lines().back(), "Recording stopped...");
  rig.ExpectReleased();
}

TEST_P(StopDelivery, ManyStartsAndStopsLeaveNothingBehind) {
#ifdef __linux__
  auto threads = [] {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
      while (readdir(dir)) ++n;
      closedir(dir);
    }
    return n;
  };
  std::thread([] {}).join();  // runtimes (a sanitizer's, say) start their own threads once
  const int threadsBefore = threads();
#endif
  const std::string a(5000, 'A');
  const std::string b(7000, 'B');
  const int cycles = 300;
  {
    Rig rig(GetParam());
    rig.device.AutoFill(milliseconds(1), [&](int n) {
      return Spelled(n % 3 == 0 ? a : n % 3 == 1 ? b : std::string(), 8000);
    });
    // A reader like GetTrack2 alongside: it must only ever see whole texts.
    std::atomic<bool> reading{true};
    std::atomic<int> torn{0};
    std::thread reader([&] {
      while (reading.load()) {
        const std::string text = rig.engine->ReadTrack2Text();
        if (!text.empty() && text != a && text != b) ++torn;
      }
    });
    std::mt19937 random(12345);
    for (int i = 0; i < cycles; ++i) {
      rig.engine->BeginRecording(i % 2 ? 1 : 0);
      std::this_thread::sleep_for(milliseconds(random() % 4));
      if (i % 3 != 0) rig.engine->StopRecording();  // otherwise the next start stops it
    }
    rig.engine->StopRecording();
    reading = false;
    reader.join();

    EXPECT_EQ(torn.load(), 0);
    rig.ExpectReleased();
    EXPECT_FALSE(rig.engine->HasWorker());
    EXPECT_EQ(rig.lines.Count("Recording..."), cycles);
    EXPECT_EQ(rig.beeps.Count(), static_cast<std::size_t>(rig.decoder.Calls()));
    EXPECT_EQ(rig.lines.Count("Recording stopped..."), rig.decoder.Calls());
    EXPECT_GT(rig.decoder.Calls(), 0) << "buffers came back during the cycles";
  }
#ifdef __linux__
  EXPECT_EQ(threads(), threadsBefore) << "a thread outlived its recording";
#endif
}

INSTANTIATE_TEST_SUITE_P(Callbacks, StopDelivery,
                         testing::Values(Delivery::callbackThread, Delivery::callerThread,
                                         Delivery::callerThreadOverlapping),
                         [](const testing::TestParamInfo<Delivery>& info) {
                           switch (info.param) {
                             case Delivery::callbackThread:
                               return "OnCallbackThread";
                             case Delivery::callerThread:
                               return "OnCallersThread";
                             case Delivery::callerThreadOverlapping:
                               break;
                           }
                           return "OnCallersThreadOverlapping";
                         });

// A device that hands the buffer being filled back on the stopping thread while its own thread
// is still in a callback: the second decode waits for the first instead of running beside it.
// The first decode ends only once the stop's callback has begun, so without that wait the two
// would overlap every time.
TEST(Stop, BufferHandedBackDuringAnotherCallbackWaitsForItsDecode) {
  Rig rig(Delivery::callerThreadOverlapping);
  std::promise<void> firstInside;
  rig.decoder.WhileDecoding([&](int number) {
    if (number != 1) return;
    firstInside.set_value();
    rig.device.WaitForCallbacksBegun(2);
  });
  rig.engine->BeginRecording(2);
  rig.WaitForStarts(1);
  rig.device.SetHeldAtStop(Spelled("second", 600));
  ASSERT_TRUE(rig.device.Fill(Spelled("first")));
  firstInside.get_future().wait();

  rig.engine->StopRecording();
  EXPECT_FALSE(rig.decoder.Overlapped());
  EXPECT_EQ(rig.decoder.Calls(), 2);
  EXPECT_EQ(rig.engine->ReadTrack2Text(), "second");
  const std::vector<std::string> lines = rig.lines.Lines();
  const auto first = std::find(lines.begin(), lines.end(), "Decoded: [first] ");
  ASSERT_NE(first, lines.end());
  EXPECT_NE(std::find(first, lines.end(), "Decoded: [second] "), lines.end());
  EXPECT_EQ(rig.lines.Count("Recording stopped..."), 2);
  EXPECT_EQ(rig.beeps.Count(), 2u);
  rig.ExpectReleased();
}

TEST(Stop, WaitsForAWorkerStillInItsStartSteps) {
  Rig rig;
  rig.device.SetOpenDelay(milliseconds(300));
  const auto start = Clock::now();
  rig.engine->BeginRecording(2);
  std::this_thread::sleep_for(milliseconds(20));
  rig.engine->StopRecording();
  EXPECT_GE(Elapsed(start), milliseconds(300));
  const std::vector<std::string> calls = rig.device.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "open");
  EXPECT_EQ(calls.back(), "close");
  EXPECT_EQ(rig.device.Count("start"), 1) << "the start steps ran to their end first";
  rig.ExpectReleased();
}

// A device that never gives its queued buffers back: the stop ends all the same and frees none
// of the blocks the device could still write into.
TEST(Stop, BlocksTheDeviceKeepsAreNotFreed) {
  CaptureTiming timing = Quick();
  timing.takeBackWait = milliseconds(10);
  timing.takeBackAttempts = 3;
  Rig rig(Delivery::callbackThread, timing);
  rig.device.SetResetKeepsBuffers(true);
  rig.engine->BeginRecording(2);
  rig.WaitForStarts(1);
  rig.engine->StopRecording();
  EXPECT_EQ(rig.device.Count("reset"), 3) << "the stop gave up after its attempts";
  EXPECT_EQ(rig.device.Count("unprepare"), 0);
  EXPECT_EQ(rig.blocks.Live(), 3u);
  EXPECT_EQ(rig.blocks.BadFrees(), 0u);
  EXPECT_FALSE(rig.engine->HasWorker());
  EXPECT_TRUE(rig.engine->InUse()) << "the device may still write into its blocks";
}

// After such a stop the device could not be closed and still holds its buffers (and the
// headers they were prepared with). A start closes it before it opens one again; while the
// device keeps them, the start fails instead of preparing those headers anew.
TEST(Stop, DeviceThatCouldNotBeClosedIsClosedBeforeTheNextOpen) {
  CaptureTiming timing = Quick();
  timing.takeBackWait = milliseconds(10);
  timing.takeBackAttempts = 3;
  Rig rig(Delivery::callbackThread, timing);
  rig.device.SetResetKeepsBuffers(true);
  rig.engine->BeginRecording(2);
  rig.WaitForStarts(1);
  rig.engine->StopRecording();
  ASSERT_TRUE(rig.device.IsOpen()) << "the close failed";

  rig.engine->BeginRecording(1);
  ASSERT_TRUE(WaitUntil([&] { return rig.lines.Count("ERROR EXCEPTION: ") == 1; }));
  EXPECT_EQ(rig.lines.Lines(), (std::vector<std::string>{"Recording...", "Recording...",
                                                         "Error: 33", "ERROR EXCEPTION: "}));
  EXPECT_EQ(rig.device.Count("open"), 1);
  EXPECT_EQ(rig.device.Count("prepare"), 3);
  EXPECT_EQ(rig.device.Violations(), std::vector<std::string>{});

  // Once the device lets go, the next start closes it, frees the old blocks and records afresh.
  rig.device.SetResetKeepsBuffers(false);
  rig.engine->BeginRecording(1);
  rig.WaitForStarts(2);
  EXPECT_EQ(rig.device.Count("open"), 2);
  std::vector<std::uint32_t> lengths(3, 176400);
  lengths.insert(lengths.end(), 3, 88200);
  EXPECT_EQ(rig.device.PreparedLengths(), lengths);
  EXPECT_EQ(rig.blocks.Live(), 3u);
  rig.Record("again");
  EXPECT_EQ(rig.engine->ReadTrack2Text(), "again");
  rig.engine->StopRecording();
  rig.ExpectReleased();
}

// --- Start while recording ------------------------------------------------------------------

TEST(Begin, WhileRecordingStopsFirstEmptiesTheTextAndUsesTheNewLength) {
  Rig rig(Delivery::callbackThread, CaptureTiming{});
  rig.engine->BeginRecording(2);
  rig.WaitForStarts(1);
  rig.Record("old");
  ASSERT_EQ(rig.engine->ReadTrack2Text(), "old");

  const auto start = Clock::now();
  rig.engine->BeginRecording(65537);
  EXPECT_GE(Elapsed(start), milliseconds(200));
  EXPECT_EQ(rig.engine->ReadTrack2Text(), "");
  rig.WaitForStarts(2);

  const std::vector<std::string> calls = rig.device.Calls();
  const auto close = std::find(calls.begin(), calls.end(), "close");
  ASSERT_NE(close, calls.end());
  EXPECT_NE(std::find(close, calls.end(), "open"), calls.end())
      << "the old device is closed before the new one opens";
  std::vector<std::uint32_t> lengths(3, 176400);
  lengths.insert(lengths.end(), 3, 88200);
  EXPECT_EQ(rig.device.PreparedLengths(), lengths);
  EXPECT_EQ(rig.lines.Count("Recording..."), 2);

  rig.engine->StopRecording();
  rig.ExpectReleased();
}

// --- Decoder room -------------------------------------------------------------------------

// The decoder gets room for a full buffer in the start steps, so a buffer handed back full at
// once is decoded without the callback taking memory (the decoder's own test shows that its
// decode allocates nothing within the room).
TEST(DecoderRoom, ReservedForTheBufferLengthBeforeTheInputStarts) {
  Rig rig;
  rig.engine->BeginRecording(3);
  rig.WaitForStarts(1);
  EXPECT_EQ(rig.decoder.Reserves(), std::vector<std::int32_t>{264600});
  rig.Record("full", 264600);
  EXPECT_EQ(rig.decoder.ByteCounts(), std::vector<std::int32_t>{264600});
  EXPECT_EQ(rig.engine->ReadTrack2Text(), "full");
  rig.engine->StopRecording();
  rig.ExpectReleased();
  // A length that can't be represented asks for no room either.
  Rig tooLarge;
  tooLarge.engine->BeginRecording(24348);
  ASSERT_TRUE(WaitUntil([&] { return tooLarge.lines.Count("ERROR EXCEPTION: ") == 1; }));
  EXPECT_TRUE(tooLarge.decoder.Reserves().empty());
  tooLarge.engine->StopRecording();
  tooLarge.ExpectReleased();
}

// --- Reset ----------------------------------------------------------------------------------

// Another control's class object is asked for while a card was just read: the recording is
// the same for every control, so it goes on untouched and the text stays. A stop here would
// hand back the buffer being filled, and its empty decode would erase the card.
TEST(Reset, IdleTouchesNothingRunningRecordingGoesOnWithItsText) {
  Rig rig;
  rig.engine->ResetRecordingState();
  EXPECT_TRUE(rig.device.Calls().empty());

  rig.engine->BeginRecording(2);
  rig.WaitForStarts(1);
  rig.Record("kept");
  rig.device.SetHeldAtStop(Spelled("", 600));
  const std::vector<std::string> calls = rig.device.Calls();
  rig.engine->ResetRecordingState();
  EXPECT_EQ(rig.device.Calls(), calls) << "nothing stopped, nothing waited for";
  EXPECT_EQ(rig.engine->ReadTrack2Text(), "kept");
  EXPECT_TRUE(rig.engine->IsRecording());
  EXPECT_TRUE(rig.engine->HasWorker());

  rig.Record("next");
  EXPECT_EQ(rig.engine->ReadTrack2Text(), "next");
  EXPECT_EQ(rig.decoder.Calls(), 2);
  rig.engine->StopRecording();
  rig.ExpectReleased();
}

// A reset while a stop is under way on another thread returns without waiting for it. Here the
// stop waits for a callback that asks for the reset on a thread of its own and waits for it.
TEST(Reset, DoesNotWaitForAStopUnderWay) {
  Rig rig;
  std::atomic<bool> resetReturned{false};
  std::atomic<bool> returnedDuringStop{false};
  std::atomic<bool> inUseDuringStop{false};
  std::thread resetter;
  rig.decoder.WhileDecoding([&](int number) {
    if (number != 2) return;  // the buffer the stop hands back
    resetter = std::thread([&] {
      rig.engine->ResetRecordingState();
      inUseDuringStop = rig.engine->InUse();  // never waits either
      resetReturned = true;
    });
    returnedDuringStop = WaitUntil([&] { return resetReturned.load(); });
  });
  rig.engine->BeginRecording(2);
  rig.WaitForStarts(1);
  rig.Record("kept");
  rig.device.SetHeldAtStop(Spelled("last", 600));
  rig.engine->StopRecording();
  resetter.join();
  EXPECT_TRUE(returnedDuringStop.load());
  EXPECT_TRUE(inUseDuringStop.load()) << "a stop under way keeps the engine in use";
  EXPECT_EQ(rig.engine->ReadTrack2Text(), "last");
  EXPECT_FALSE(rig.engine->HasWorker());
  rig.ExpectReleased();
}

// A start that failed keeps its open device and queued buffers for the stop, which releases
// them; the reset neither forgets them nor waits for that stop.
TEST(Reset, AfterAFailedStartLeavesTheDeviceToTheStop) {
  Rig rig;
  rig.device.FailCall("start", 1, 6);
  rig.engine->BeginRecording(2);
  ASSERT_TRUE(WaitUntil([&] { return rig.lines.Count("ERROR EXCEPTION: ") == 1; }));
  EXPECT_EQ(rig.device.QueuedCount(), 3u);
  rig.engine->ResetRecordingState();
  EXPECT_TRUE(rig.device.IsOpen());
  EXPECT_EQ(rig.device.QueuedCount(), 3u);
  EXPECT_TRUE(rig.engine->IsRecording());
  rig.engine->StopRecording();
  EXPECT_FALSE(rig.engine->IsRecording());
  rig.ExpectReleased();
}

}  // namespace

// --- Calls from inside a start or stop ------------------------------------------------------

namespace {

// A device that hands the buffer being filled back on the stopping thread runs its decode inside
// the stop, as a system that delivers messages to that thread runs a host's handler there. A
// start or stop asked for from inside returns at once and changes nothing (waiting would wait for
// the call it interrupted); the outer call goes on: a read's stop ends the recording with the
// card, a restart starts its new recording.
TEST(Reentry, StartAndStopFromInsideAStopOrRestartReturnAtOnce) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "inside a restart" : "inside a read's stop");
    Rig rig(Delivery::callerThread);
    bool inside = false;
    bool flagged = false;
    rig.decoder.WhileDecoding([&](int number) {
      if (number != 2) return;  // the buffer the stop hands back
      inside = true;
      flagged = rig.engine->OperationOnThisThread();
      rig.engine->StopRecording();
      rig.engine->BeginRecording(5);
    });
    rig.engine->BeginRecording(2);
    rig.WaitForStarts(1);
    EXPECT_FALSE(rig.engine->OperationOnThisThread());
    rig.Record("first");
    rig.device.SetHeldAtStop(Spelled("card", 600));
    if (restart) {
      rig.engine->BeginRecording(3);
    } else {
      rig.engine->StopRecording();
    }
    ASSERT_TRUE(inside);
    EXPECT_TRUE(flagged) << "the calls inside were told apart";
    EXPECT_FALSE(rig.engine->OperationOnThisThread());
    if (restart) {
      rig.WaitForStarts(2);
      EXPECT_EQ(rig.engine->RecSeconds(), 3) << "the restart's length, not the call inside it";
      EXPECT_EQ(rig.device.Count("open"), 2);
      EXPECT_EQ(rig.engine->ReadTrack2Text(), "");
      rig.engine->StopRecording();
    } else {
      EXPECT_EQ(rig.engine->ReadTrack2Text(), "card");
      EXPECT_FALSE(rig.engine->HasWorker());
      EXPECT_EQ(rig.device.Count("open"), 1) << "nothing started inside the stop";
    }
    rig.ExpectReleased();
  }
}

// The text is forgotten on request only when no recording is under way: a running one keeps it;
// once stopped, it goes.
TEST(ForgetText, OnlyWhenNoRecordingIsUnderWay) {
  Rig rig;
  rig.engine->BeginRecording(2);
  rig.WaitForStarts(1);
  rig.Record("card");
  rig.engine->ForgetTextWhenIdle();
  EXPECT_EQ(rig.engine->ReadTrack2Text(), "card") << "the recording runs on";
  rig.engine->StopRecording();
  EXPECT_EQ(rig.engine->ReadTrack2Text(), "card") << "a stop leaves it to its reader";
  rig.engine->ForgetTextWhenIdle();
  EXPECT_EQ(rig.engine->ReadTrack2Text(), "");
  rig.ExpectReleased();
}

}  // namespace
