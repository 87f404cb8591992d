// Track 2 decoder: from a buffer of recorded 16-bit samples of a magnetic-stripe swipe to the
// Track 2 character string (";", digits, "=", "?").
//
// When the sweep of detection settings accepts nothing, a second reading that follows the swipe
// (Track2Stages' header says how) may read the buffer; its text replaces the sweep's only when it
// passed every check, and its lines begin with "Second reading: ".
//
// This is what the card-swipe control uses: one DecodeTrack2 call per recorded buffer. The
// stages it runs, and what each of them found, are reached through Track2Stages
// (track2_stages.h), for tests, tools and diagnosis.
//
// All working state lives in the decoder object and is reset at every DecodeTrack2 call. One
// caller at a time; the object needs no locking and can be reused for any number of buffers.
#pragma once

#include <cstdint>
#include <memory>

namespace swipe {

// Where the decoder's diagnostic lines go: one complete line per call, without end of line.
class DiagnosticSink {
 public:
  virtual ~DiagnosticSink() = default;
  virtual void WriteLine(const char* text) = 0;
};

// Writes each line to the process's standard output, ends it and flushes it.
class StdoutSink final : public DiagnosticSink {
 public:
  void WriteLine(const char* text) override;
};

class Track2Stages;

// What one buffer's decode gave, beside its text.
struct Track2Result {
  const char* text = "";  // as DecodeTrack2 returns it: 16 characters or more, or empty
  // The text passed every check the decoder makes of a card: start and end sentinels on
  // character boundaries, odd parity of every character, the LRC character present and right
  // (one wrong bit repaired as framing does), Track 2's characters, clocking zeros after the LRC
  // and steady bit timing (see Track2Stages::LastResultChecked). An accepted sweep text that
  // lacks any of them is returned all the same, unchecked.
  bool checked = false;
  bool framed = false;    // at least one attempt framed a text (a swipe was there to read)
};

class Track2Decoder {
 public:
  static constexpr int kMinResultLength = 16;  // shorter texts are never returned
  // The longest line the sink receives: "Temp decoded: " and a text of at most 16383 characters.
  static constexpr int kLongestLine = 14 + 16383;

  // `sink` receives the "Temp decoded: " and "Second reading: " lines; null means standard
  // output. It must outlive the decoder.
  explicit Track2Decoder(DiagnosticSink* sink = nullptr);
  ~Track2Decoder();
  Track2Decoder(const Track2Decoder&) = delete;
  Track2Decoder& operator=(const Track2Decoder&) = delete;

  // Makes room for buffers of up to `byteCount` bytes; throws std::bad_alloc when it cannot.
  // Afterwards DecodeTrack2 on at most `byteCount` bytes allocates nothing.
  void Reserve(std::int32_t byteCount);

  // Decodes one buffer of 16-bit signed little-endian mono PCM at 44100 samples per second.
  // `byteCount` counts bytes; an odd last byte is ignored. Zeroes the first 50 bytes of
  // `samples` (when at least 300 bytes are given). Returns the Track 2 text (16 characters or
  // more) or the empty text; the text stays valid until the next call on this object.
  const char* DecodeTrack2(unsigned char* samples, std::int32_t byteCount);
  // DecodeTrack2, with what the decode made of the text.
  Track2Result Decode(unsigned char* samples, std::int32_t byteCount);

 private:
  std::unique_ptr<Track2Stages> stages_;
};

}  // namespace swipe
