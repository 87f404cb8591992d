// The real wave input with no sound server (the test's environment points Wine's sound driver
// at a server that does not exist): the device can't be opened, the worker says so and ends,
// and the stop cleans up. Once through the engine, once through the server's recording, whose
// start fails with the reason.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "capture_doubles.h"
#include "capture_engine.h"
#include "process_heap_blocks.h"
#include "recording.h"
#include "winmm_wave_input.h"

namespace {

using capture_test::CountedBeeps;
using capture_test::KeptLines;
using capture_test::SpellingDecoder;
using capture_test::WaitUntil;

TEST(NoSoundServer, OpenFailsWithBadDeviceId) {
  swipe::WinmmWaveInput device;
  swipe::ProcessHeapBlocks blocks;
  CountedBeeps beeps;
  KeptLines lines;
  SpellingDecoder decoder;
  swipe::CaptureEngine engine({device, blocks, beeps, lines, decoder});
  engine.BeginRecording(2);
  ASSERT_TRUE(WaitUntil([&] { return lines.Lines().size() >= 3; }));
  EXPECT_EQ(lines.Lines(),
            (std::vector<std::string>{"Recording...", "Error: 2", "ERROR EXCEPTION: "}));
  EXPECT_TRUE(engine.IsRecording()) << "failed, not idle, until the next stop";
  EXPECT_EQ(engine.ReadTrack2Text(), "");
  engine.StopRecording();
  EXPECT_FALSE(engine.IsRecording());
  EXPECT_FALSE(engine.HasWorker());
  EXPECT_EQ(decoder.Calls(), 0);
  EXPECT_EQ(beeps.Count(), 0u);
}

// The server's recording fails the start itself: with the reason, within two seconds, and
// nothing left running for a stop to end. (Its console lines, which the server's writer thread
// puts out a moment later, are checked on a whole process's output by velquist.no_device.)
TEST(NoSoundServer, RecordingStartFailsWithTheReason) {
  const auto start = std::chrono::steady_clock::now();
  const swipe::StartReport report = swipe::BeginRecording(0);
  const auto took = std::chrono::steady_clock::now() - start;
  const swipe::InputState state = swipe::RecordingInputState();
  const auto stop = std::chrono::steady_clock::now();
  swipe::StopRecording();
  const auto stopped = std::chrono::steady_clock::now() - stop;

  EXPECT_EQ(report.failure, swipe::StartReport::Failure::noInputs);
  EXPECT_EQ(report.code, 2u);
  EXPECT_NE(swipe::StartFailureText(report).find(L"no sound input device"), std::wstring::npos);
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_EQ(state, swipe::InputState::noInput);
  EXPECT_LT(stopped, std::chrono::milliseconds(100)) << "nothing was left to stop";
  EXPECT_EQ(swipe::ReadTrack2Text(), "");
  EXPECT_FALSE(swipe::RecordingInUse());
}

}  // namespace
