/*
 * Turns a decode's result into an exit status and a one-line explanation. A checked, non-empty
 * text is reported at once. An unchecked text gets the reasons its attempt failed: the decode is
 * rerun on a copy of the original buffer with the sweep alone, and the attempt the sweep last
 * wrote is replayed so its state can be read. An empty result is explained by the buffer's size or
 * by whether anything framed.
 */
#include "track2_verdict.h"

#include <cstdio>

#include "track2_frame.h"
#include "track2_stages.h"

namespace swipe {

namespace {

// Why the attempt a sweep's unchecked text came from failed its checks: that attempt run again
// through the driver's own pass and attempt, on the buffer as it was before the decode.
std::string WhyUnchecked(std::vector<unsigned char> buffer, const std::string& text) {
  // Drops every line, so the rerun writes no "Temp decoded: " lines.
  class NullSink final : public DiagnosticSink {
   public:
    void WriteLine(const char*) override {}
  } sink;
  Track2Stages stages(&sink);
  const auto count = static_cast<std::int32_t>(buffer.size());
  // The sweep alone, so that LastStats() names the pass and window whose text the sweep wrote.
  stages.SetSecondReading(false);
  // The buffer is a by-value copy, so this zeroing leaves the caller's samples untouched.
  stages.DecodeTrack2(buffer.data(), count);  // zeroes the first bytes, as the decode did
  const DecodeStats stats = stages.LastStats();
  // -1 means no attempt framed, so there is no attempt to explain.
  if (stats.resultPass < 0) return "";
  // Replaying that pass and attempt on the same zeroed copy leaves the stages holding that
  // attempt's frame, parity and LRC state, which the checks below read.
  stages.RunPass(buffer.data(), count, stats.resultPass);
  stages.RunAttempt(stats.resultWindow);
  std::vector<std::string> reasons;
  if (!stages.FrameEndedAtSentinel()) reasons.push_back("no end sentinel on a character boundary");
  if (!stages.ParityErrors().empty()) {
    reasons.push_back("odd parity failed in " + std::to_string(stages.ParityErrors().size()) +
                      " character" + (stages.ParityErrors().size() == 1 ? "" : "s"));
  }
  if (!stages.LrcChecked()) {
    reasons.push_back("no LRC character");
  } else if (!stages.LrcErrors().empty()) {
    reasons.push_back("the LRC does not match");
  }
  // Skips the first and last characters; the first character outside Track 2's data set adds one
  // reason and stops.
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (!track2::IsDataCharacter(text[i])) {
      reasons.push_back("characters outside Track 2's digits and separator");
      break;
    }
  }
  std::string why;
  // Joined with ", "; empty when no check failed, and JudgeTrack2 then adds no parenthesis.
  for (const std::string& r : reasons) why += (why.empty() ? "" : ", ") + r;
  return why;
}

}  // namespace

Track2Verdict JudgeTrack2(const std::vector<unsigned char>& buffer, const Track2Result& result,
                          const std::string& which) {
  // A null text counts as empty.
  const std::string text = result.text ? result.text : "";
  Track2Verdict verdict;
  if (!text.empty() && result.checked) {
    verdict.status = Track2Verdict::kChecked;
    verdict.line = "read" + which +
                   ": the text passed every check (start and end sentinels on character "
                   "boundaries, odd parity of every character, LRC) and has " +
                   std::to_string(text.size()) + " characters";
    return verdict;
  }
  if (!text.empty()) {
    const std::string why = WhyUnchecked(buffer, text);
    verdict.status = Track2Verdict::kUnchecked;
    verdict.line = "unchecked text" + which + ": no attempt passed every check" +
                   (why.empty() ? "" : " (that attempt: " + why + ")") +
                   "; this is the last framed attempt's text, as the control returns it, and may "
                   "not be the card";
    return verdict;
  }
  verdict.status = Track2Verdict::kNoText;
  if (buffer.size() < static_cast<std::size_t>(Track2Stages::kMinByteCount)) {
    verdict.line = "no read" + which + ": fewer than " +
                   std::to_string(Track2Stages::kMinByteCount) +
                   " bytes of samples, nothing looked at";
  } else if (result.framed) {
    verdict.line = "no read" + which +
                   ": attempts framed, but the last framed text is shorter than " +
                   std::to_string(Track2Decoder::kMinResultLength) + " characters";
  } else {
    verdict.line = "no read" + which +
                   ": no attempt framed a text (no start sentinel in either direction)";
  }
  return verdict;
}

}  // namespace swipe
