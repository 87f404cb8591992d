// The Track 2 decoder as the capture engine's decode port. Its "Temp decoded: " lines go to the
// same line sink as the engine's own, so they keep their order on the way out.
#pragma once

#include <string>

#include "capture_engine.h"
#include "line_sink.h"
#include "track2_decoder.h"

namespace swipe {

class Track2DecodePort final : public DecodePort {
 public:
  explicit Track2DecodePort(LineSink& lines) : lines_(lines), decoder_(&lines_) {}
  Track2DecodePort(const Track2DecodePort&) = delete;
  Track2DecodePort& operator=(const Track2DecodePort&) = delete;

  // One caller at a time: the engine decodes one buffer at a time.
  void Reserve(std::int32_t byteCount) override { decoder_.Reserve(byteCount); }
  Track2Result Decode(unsigned char* samples, std::int32_t byteCount) override {
    return decoder_.Decode(samples, byteCount);
  }

 private:
  // Hands the decoder's lines to the engine's sink through one text made once, long enough for
  // the longest line, so that a decode takes no memory for them.
  class Lines final : public DiagnosticSink {
   public:
    explicit Lines(LineSink& sink) : sink_(sink) { line_.reserve(Track2Decoder::kLongestLine); }
    void WriteLine(const char* text) override {
      line_.assign(text);
      sink_.WriteLine(line_);
    }

   private:
    LineSink& sink_;
    std::string line_;
  };

  Lines lines_;
  Track2Decoder decoder_;
};

}  // namespace swipe
