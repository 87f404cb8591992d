#include "track2_decoder.h"

#include <cstdio>
#include <cstring>

namespace swipe {
namespace {

constexpr int kCharBits = 5;             // 4 data bits, least significant first, then odd parity
constexpr char kStartSentinel[] = "11010";
constexpr char kLinePrefix[] = "Temp decoded: ";
const char kEmptyText[] = "";

// Length of a bit text, never looking past the largest text a buffer holds.
inline int BoundedLength(const char* text) {
  const void* end = std::memchr(text, '\0', Track2Decoder::kMaxBits);
  return end != nullptr ? static_cast<int>(static_cast<const char*>(end) - text) : Track2Decoder::kMaxBits;
}

// Whether a bit text, read backwards, has the start sentinel right after its leading zeros:
// what framing it backwards needs first. Most texts of a noisy buffer fail here, and are then
// never reversed.
bool BackwardsStartsAtSentinel(const char* bits, int length) {
  int last = length - 1;
  while (last >= 0 && bits[last] != '1') --last;
  if (last < kCharBits - 1 || last == length - 1) return false;
  for (int j = 0; j < kCharBits; ++j) {
    if (bits[last - j] != kStartSentinel[j]) return false;
  }
  return true;
}

}  // namespace

void StdoutSink::WriteLine(const char* text) {
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

Track2Decoder::Track2Decoder(DiagnosticSink* sink) : sink_(sink ? sink : &stdoutSink_) {
  // Room for the error lists of the longest frame, so that attempts never allocate.
  parityErrors_.reserve(kBitTextSize / kCharBits + 1);
  lrcErrors_.reserve(8);
  std::memset(classified_, 0, sizeof classified_);
  std::memset(windowBits_, 0, sizeof windowBits_);
  std::memset(spareBits_, 0, sizeof spareBits_);
  std::memset(framed_, 0, sizeof framed_);
  std::memset(reversed_, 0, sizeof reversed_);
  std::memset(characters_, 0, sizeof characters_);
  std::memset(driverBits_, 0, sizeof driverBits_);
  std::memset(driverFramed_, 0, sizeof driverFramed_);
  std::memset(resultText_, 0, sizeof resultText_);
}

void Track2Decoder::Reset() {
  peakList_.clear();
  parityErrors_.clear();
  lrcErrors_.clear();
  timingTolerance_ = 0.2;
  reversedOnce_ = false;
  frameEndedAtSentinel_ = false;
  stats_ = DecodeStats{};
  // Every text is NUL-terminated where it ends; nothing reads past the terminator, so emptying
  // a text is enough (a full clear of 16 KiB per stage call would cost more than the stage).
  resultText_[0] = '\0';
}

void Track2Decoder::BeginAttempt() {
  parityErrors_.clear();
  lrcErrors_.clear();
  reversedOnce_ = false;
}

// ---------------------------------------------------------------------------------------------
// Driver

const char* Track2Decoder::DecodeTrack2(unsigned char* samples, std::int32_t byteCount) {
  Reset();
  if (samples == nullptr || byteCount < kMinByteCount) return kEmptyText;
  std::memset(samples, 0, static_cast<std::size_t>(byteCount < kZeroedBytes ? byteCount : kZeroedBytes));

  LoadSamples(samples, byteCount);
  bool accepted = false;
  for (int pass = 0; pass < kPasses && !accepted; ++pass) {
    sensitivityFraction_ = (pass + 0.5) / 10;
    bool errorSeen = false;
    ScanPeaks();
    CapLeadingIntervals();
    ++stats_.passes;
    // A noise-like list is read for all six windows at once (the same texts, sooner); a
    // swipe's, one window at a time, as the sweep reaches it.
    const bool allWindows = peakList_.size() >= 6 && IntervalsLookLikeNoise();
    if (allWindows) ClassifyWindows();

    for (int windowSize = kLargestWindow; windowSize >= kSmallestWindow; --windowSize) {
      BeginAttempt();
      if (peakList_.size() < 6) continue;
      const char* bits = allWindows ? WindowBits(windowSize) : ClassifyIntervals(windowSize);
      ++stats_.attemptsClassified;
      if (bits[0] == '\0') continue;
      std::strcpy(driverBits_, bits);

      parityErrors_.clear();
      lrcErrors_.clear();
      const char* framed = FrameTrack2(driverBits_);
      if (framed[0] == '\0') continue;
      std::strcpy(driverFramed_, framed);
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

      std::strcpy(resultText_, BitsToCharacters(driverFramed_, kCharBits));
      std::memcpy(line_, kLinePrefix, sizeof kLinePrefix - 1);
      std::strcpy(line_ + sizeof kLinePrefix - 1, resultText_);
      sink_->WriteLine(line_);

      if (accepted && std::strlen(resultText_) >= kMinResultLength) break;
      accepted = false;
    }
  }
  stats_.accepted = accepted;
  return std::strlen(resultText_) >= kMinResultLength ? resultText_ : kEmptyText;
}

// ---------------------------------------------------------------------------------------------
// Character framing

const char* Track2Decoder::FrameTrack2(const char* bits) {
  frameEndedAtSentinel_ = false;
  const int length = BoundedLength(bits);
  // `bits` may be this decoder's own framed text.
  std::memmove(framed_, bits, static_cast<std::size_t>(length));
  framed_[length] = '\0';
  const char* result = FrameOnce(length);
  if (result != nullptr) return result;

  // Not framed forwards: the card may have been swiped the other way. Read it backwards once.
  if (reversedOnce_) return kEmptyText;
  reversedOnce_ = true;
  if (!BackwardsStartsAtSentinel(framed_, length)) return kEmptyText;
  for (int i = 0; i < length; ++i) reversed_[i] = framed_[length - 1 - i];
  reversed_[length] = '\0';
  std::memcpy(framed_, reversed_, static_cast<std::size_t>(length) + 1);
  result = FrameOnce(length);
  return result != nullptr ? result : kEmptyText;
}

// Frames the text already copied into framed_. Null when no start sentinel follows the
// leading zeros (the text is left as it was).
const char* Track2Decoder::FrameOnce(int length) {
  char* B = framed_;
  int first = 0;
  while (first < length && B[first] != '1') ++first;
  if (first == length) first = 0;
  if (first == 0 || length - first < kCharBits ||
      std::memcmp(B + first, kStartSentinel, kCharBits) != 0) {
    return nullptr;
  }
  std::memmove(B, B + first, static_cast<std::size_t>(length - first) + 1);
  length -= first;

  // End sentinel: the first "11111" on a character boundary; failing that, the last one seen.
  int end = 0;
  bool aligned = false;
  int run = 0;
  for (int q = 0; q < length; ++q) {
    run = B[q] == '1' ? run + 1 : 0;
    if (run >= 5) {
      const int p = q - 4;
      if (p >= 1) {
        end = p;
        if (p % kCharBits == 0) {
          aligned = true;
          break;
        }
      }
    }
  }
  frameEndedAtSentinel_ = aligned;

  if (end != 0) {
    if (length >= end + 2 * kCharBits) {
      // The LRC character follows the end sentinel: check it, then drop it.
      B[end + 2 * kCharBits] = '\0';
      CheckLrc(B);
    }
    length = end + kCharBits;
    B[length] = '\0';
  }

  CheckParity(B);

  // One wrong bit that both checks point at is flipped back; the error lists stay as found.
  if (parityErrors_.size() == 1) {
    const int c = parityErrors_[0];
    if (lrcErrors_.size() == 1 && lrcErrors_[0] != 5) {
      const long long index = static_cast<long long>(kCharBits) * c + lrcErrors_[0];
      if (index >= 0 && index < length) B[index] = B[index] == '0' ? '1' : '0';
    } else if (lrcErrors_.empty()) {
      const int index = kCharBits * c + 4;
      B[index] = B[index] == '0' ? '1' : '0';
    }
  }
  return B;
}

void Track2Decoder::CheckParity(const char* bits) {
  parityErrors_.clear();
  const int length = BoundedLength(bits);
  const int chars = length / kCharBits;
  for (int c = 0; c < chars; ++c) {
    const char* ch = bits + kCharBits * c;
    const int ones = (ch[0] == '1') + (ch[1] == '1') + (ch[2] == '1') + (ch[3] == '1');
    if (ones % 2 == (ch[4] == '1' ? 1 : 0)) parityErrors_.push_back(c);
  }
}

void Track2Decoder::CheckLrc(const char* bits) {
  lrcErrors_.clear();
  const int length = BoundedLength(bits);
  if (length % kCharBits != 0) return;
  const int m = length / kCharBits;
  if (m == 0) return;
  const char* lrc = bits + kCharBits * (m - 1);
  for (int j = 0; j < 4; ++j) {
    int ones = 0;
    for (int c = 0; c < m - 1; ++c) ones += bits[kCharBits * c + j] == '1';
    if (ones % 2 != (lrc[j] == '1' ? 1 : 0)) lrcErrors_.push_back(j);
  }
  const int ones = (lrc[0] == '1') + (lrc[1] == '1') + (lrc[2] == '1') + (lrc[3] == '1');
  if (ones % 2 == (lrc[4] == '1' ? 1 : 0)) lrcErrors_.push_back(5);
}

const char* Track2Decoder::BitsToCharacters(const char* bits, int bitsPerChar) {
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
