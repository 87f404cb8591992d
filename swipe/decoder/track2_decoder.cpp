#include "track2_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "track2_frame.h"
#include "track2_stages.h"

namespace swipe {
namespace {

using track2::kCharBits;
constexpr char kLinePrefix[] = "Temp decoded: ";
constexpr char kSecondPrefix[] = "Second reading: ";
static_assert(Track2Decoder::kLongestLine == sizeof kLinePrefix - 1 + Track2Stages::kMaxBits);
const char kEmptyText[] = "";
// Consecutive bits of a checked frame lie between these shares of the bit period apart.
constexpr double kLeastBitGap = 0.5;
constexpr double kMostBitGap = 1.5;

// Length of a bit text, never looking past the largest text a buffer holds.
inline int BoundedLength(const char* text) {
  const void* end = std::memchr(text, '\0', Track2Stages::kMaxBits);
  return end != nullptr ? static_cast<int>(static_cast<const char*>(end) - text) : Track2Stages::kMaxBits;
}

}  // namespace

void StdoutSink::WriteLine(const char* text) {
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------------
// The control's decoder: DecodeTrack2 and Reserve, run on a Track2Stages of its own.

Track2Decoder::Track2Decoder(DiagnosticSink* sink) : stages_(std::make_unique<Track2Stages>(sink)) {}

Track2Decoder::~Track2Decoder() = default;

void Track2Decoder::Reserve(std::int32_t byteCount) { stages_->Reserve(byteCount); }

const char* Track2Decoder::DecodeTrack2(unsigned char* samples, std::int32_t byteCount) {
  return stages_->DecodeTrack2(samples, byteCount);
}

Track2Result Track2Decoder::Decode(unsigned char* samples, std::int32_t byteCount) {
  Track2Result result;
  result.text = stages_->DecodeTrack2(samples, byteCount);
  const DecodeStats& stats = stages_->LastStats();
  result.checked = stages_->LastResultChecked() && result.text[0] != '\0';
  result.framed = stats.attemptsFramed > 0;
  return result;
}

// ---------------------------------------------------------------------------------------------
// Driver

Track2Stages::Track2Stages(DiagnosticSink* sink) : sink_(sink ? sink : &stdoutSink_) {
  // Room for the error lists of the longest frame (lrcErrors holds 5 entries at most), so
  // that attempts never allocate.
  parityErrors_.reserve(kBitTextSize / kCharBits + 1);
  lrcErrors_.reserve(8);
  classified_[0] = framed_[0] = reversed_[0] = characters_[0] = resultText_[0] = '\0';
}

void Track2Stages::Reset() {
  peakList_.clear();
  parityErrors_.clear();
  lrcErrors_.clear();
  reversedOnce_ = false;
  frameEndedAtSentinel_ = false;
  stats_ = DecodeStats{};
  second_.Clear();
  lastChecked_ = false;
  // Every text is NUL-terminated where it ends and nothing reads past the terminator, so
  // emptying the text is enough.
  resultText_[0] = '\0';
}

void Track2Stages::BeginAttempt() {
  parityErrors_.clear();
  lrcErrors_.clear();
  reversedOnce_ = false;
}

const char* Track2Stages::DecodeTrack2(unsigned char* samples, std::int32_t byteCount) {
  Reset();
  if (samples == nullptr || byteCount < kMinByteCount) return kEmptyText;
  std::memset(samples, 0, kZeroedBytes);
  stats_.accepted = Sweep(samples, byteCount);

  // The choice between the readings, all of it here. The text, the lines and the buffer are
  // the sweep's wherever it accepted; the second reading's text takes the place of the sweep's
  // only where the sweep accepted nothing, and only checked.
  if (stats_.accepted) {
    // The sweep accepts a frame without an LRC character after its end sentinel, with
    // characters outside Track 2's set, where a misread character passed for the end sentinel
    // in the middle of the data, and where bit recovery lost or added bits that parity and LRC
    // did not see. Such a text is returned as before but is not checked: checked needs the LRC
    // present and right, Track 2's characters, clocking zeros after the LRC character, as a
    // card has them, and one bit per bit period throughout the frame.
    lastChecked_ = lrcChecked_ && track2::IsCardText(resultText_, static_cast<int>(std::strlen(resultText_))) &&
                   AcceptedFrameIsCard();
    if (!lastChecked_ && secondReadingOn_ && std::strlen(resultText_) <= kSecondLongestText) {
      // Confirmation: not checked by the frame alone, the text is checked when the second
      // reading, run silently, reads the very same text.
      lastChecked_ = std::strcmp(second_.Read(samples, byteCount, true), resultText_) == 0;
    }
    return resultText_;
  }
  if (!secondReadingOn_) return std::strlen(resultText_) >= kMinResultLength ? resultText_ : kEmptyText;
  // Fallback: nothing accepted, so the second reading; its text is checked or empty.
  const char* second = second_.Read(samples, byteCount, false);
  if (second[0] != '\0') {
    std::strcpy(resultText_, second);
    lastChecked_ = true;
    WriteSecondLine(resultText_, "");
    return resultText_;
  }
  if (stats_.attemptsFramed > 0) WriteSecondLine("no checked read: ", second_.Info().failure);
  return std::strlen(resultText_) >= kMinResultLength ? resultText_ : kEmptyText;
}

const char* Track2Stages::RunSecondReading(const unsigned char* samples, std::int32_t byteCount) {
  return second_.Read(samples, byteCount, false);
}

// The sweep: ten detection sensitivities, six timing windows each, until an attempt is accepted.
// Writes each framed attempt's line and leaves the last framed text in resultText_; true when an
// attempt was accepted.
bool Track2Stages::Sweep(const unsigned char* samples, std::int32_t byteCount) {
  bool accepted = false;
  for (int pass = 0; pass < kPasses && !accepted; ++pass) {
    bool errorSeen = false;
    RunPass(samples, byteCount, pass);

    for (int windowSize = kLargestWindow; windowSize >= kSmallestWindow; --windowSize) {
      const char* framed = RunAttempt(windowSize);
      if (framed[0] == '\0') continue;
      ++stats_.attemptsFramed;

      // Judge the attempt. An error stays seen for the rest of the pass. A frame that did not
      // stop at an end sentinel on a character boundary was cut short or misread: its
      // characters may all pass parity while the text is wrong, so it is an error too.
      if (!lrcErrors_.empty()) errorSeen = true;
      if (!frameEndedAtSentinel_) errorSeen = true;
      if (!parityErrors_.empty()) {
        errorSeen = true;
      } else if (!errorSeen) {
        accepted = true;
      }

      std::strcpy(resultText_, BitsToCharacters(framed, kCharBits));
      stats_.resultPass = pass;
      stats_.resultWindow = windowSize;
      std::memcpy(line_, kLinePrefix, sizeof kLinePrefix - 1);
      std::strcpy(line_ + sizeof kLinePrefix - 1, resultText_);
      sink_->WriteLine(line_);

      if (accepted && std::strlen(resultText_) >= kMinResultLength) break;
      accepted = false;
    }
  }
  return accepted;
}

bool Track2Stages::AcceptedFrameIsCard() const {
  // The accepted frame came from the attempt's bits, or from them backwards.
  const char* bits = reversedOnce_ ? reversed_ : classified_;
  const int length = BoundedLength(bits);
  const int after = frameStart_ + kCharBits * (static_cast<int>(std::strlen(resultText_)) + 1);
  if (after + kSecondTrailingZeros > length) return false;
  for (int b = after; b < after + kSecondTrailingZeros; ++b) {
    if (bits[b] != '0') return false;
  }
  // One bit per bit period from the start sentinel to the LRC character: where bit recovery
  // skipped a stretch of pulses or made two bits of one period, bits were lost or added and
  // the characters may still pass parity and LRC.
  for (int b = frameStart_ + 1; b < after; ++b) {
    const int i = reversedOnce_ ? length - 1 - b : b;
    const int j = reversedOnce_ ? i + 1 : i - 1;  // the bit before it in the frame's order
    const double gap = std::abs(static_cast<double>(peakList_[static_cast<std::size_t>(bitRecord_[i])].position) -
                                peakList_[static_cast<std::size_t>(bitRecord_[j])].position);
    const double period = bitPeriod_[i];
    if (gap < kLeastBitGap * period || gap > kMostBitGap * period) return false;
  }
  return true;
}

void Track2Stages::WriteSecondLine(const char* first, const char* second) {
  char* out = line_;
  std::memcpy(out, kSecondPrefix, sizeof kSecondPrefix - 1);
  out += sizeof kSecondPrefix - 1;
  for (const char* text : {first, second}) {
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    out += length;
  }
  *out = '\0';
  sink_->WriteLine(line_);
}

void Track2Stages::RunPass(const unsigned char* samples, std::int32_t byteCount, int pass) {
  sensitivityFraction_ = (pass + 0.5) / 10;
  FindPeaks(samples, byteCount);
  CapLeadingIntervals();
  ++stats_.passes;
}

const char* Track2Stages::RunAttempt(int windowSize) {
  BeginAttempt();
  if (peakList_.size() < 6) return kEmptyText;
  const char* bits = ClassifyIntervals(windowSize);
  ++stats_.attemptsClassified;
  if (bits[0] == '\0') return kEmptyText;
  return FrameTrack2(bits);
}

// ---------------------------------------------------------------------------------------------
// Character framing

const char* Track2Stages::FrameTrack2(const char* bits) {
  const int length = BoundedLength(bits);
  // The start sentinel must follow the leading zeros.
  int first = 0;
  while (first < length && bits[first] != '1') ++first;
  if (first == length) first = 0;
  if (first == 0 || length - first < kCharBits || !track2::IsStartSentinel(bits + first)) {
    // Not framed forwards: the card may have been swiped the other way. Read it backwards once.
    if (reversedOnce_) return kEmptyText;
    reversedOnce_ = true;
    std::reverse_copy(bits, bits + length, reversed_);
    reversed_[length] = '\0';
    return FrameTrack2(reversed_);
  }

  // B: the text from the start sentinel on. (`bits` may be this object's own framed text.)
  char* B = framed_;
  int size = length - first;
  std::memmove(B, bits + first, static_cast<std::size_t>(size));
  B[size] = '\0';
  frameStart_ = first;
  repairedBit_ = -1;
  lrcChecked_ = false;

  // End sentinel: the first on a character boundary; failing that, the last one seen.
  int end = 0;
  bool aligned = false;
  for (int p = 1; p + kCharBits <= size && !aligned; ++p) {
    if (track2::IsEndSentinel(B + p)) {
      end = p;
      aligned = p % kCharBits == 0;
    }
  }
  frameEndedAtSentinel_ = aligned;

  if (end != 0) {
    if (size >= end + 2 * kCharBits) {
      // The LRC character follows the end sentinel: check it, then drop it.
      B[end + 2 * kCharBits] = '\0';
      CheckLrc(B);
      lrcChecked_ = aligned;  // after a misaligned end the length is no whole number of characters
    }
    size = end + kCharBits;
    B[size] = '\0';
  }

  CheckParity(B);

  // One wrong bit that both checks point at is flipped back; the error lists stay as found.
  if (parityErrors_.size() == 1) {
    int wrongColumns = 0;
    bool lrcParity = true;
    for (int e : lrcErrors_) {
      if (e == kLrcOwnParity) {
        lrcParity = false;
      } else {
        wrongColumns |= 1 << e;
      }
    }
    const int column = track2::RepairedColumn(wrongColumns, lrcParity);
    const long long index = column < 0 ? -1 : kCharBits * static_cast<long long>(parityErrors_[0]) + column;
    if (index >= 0 && index < size) {
      B[index] = B[index] == '0' ? '1' : '0';
      repairedBit_ = static_cast<int>(index);
    }
  }
  return B;
}

void Track2Stages::CheckParity(const char* bits) {
  parityErrors_.clear();
  const int length = BoundedLength(bits);
  const int chars = length / kCharBits;
  for (int c = 0; c < chars; ++c) {
    if (!track2::OddParity(bits + kCharBits * c)) parityErrors_.push_back(c);
  }
}

void Track2Stages::CheckLrc(const char* bits) {
  lrcErrors_.clear();
  const int length = BoundedLength(bits);
  if (length % kCharBits != 0) return;
  const int m = length / kCharBits;
  if (m == 0) return;
  const char* lrc = bits + kCharBits * (m - 1);
  const int wrongColumns = track2::LrcWrongColumns(bits, m - 1, lrc);
  for (int j = 0; j < 4; ++j) {
    if ((wrongColumns >> j) & 1) lrcErrors_.push_back(j);
  }
  if (!track2::OddParity(lrc)) lrcErrors_.push_back(kLrcOwnParity);
}

const char* Track2Stages::BitsToCharacters(const char* bits, int bitsPerChar) {
  characters_[0] = '\0';
  const int length = BoundedLength(bits);
  if (bitsPerChar < 1 || length <= bitsPerChar) return characters_;
  int out = 0;
  for (int start = 0; start + bitsPerChar <= length; start += bitsPerChar) {
    int value = 0;
    for (int j = 0; j < bitsPerChar - 1 && j < 30; ++j) {
      if (bits[start + j] == '1') value |= 1 << j;
    }
    characters_[out++] = static_cast<char>(48 + value);
  }
  characters_[out] = '\0';
  return characters_;
}

}  // namespace swipe
