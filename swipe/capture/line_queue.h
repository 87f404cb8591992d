// Lines on their way to an output that may stop taking them (a pipe that nobody reads): a store
// of bytes of fixed size, whole lines each with its end of line, taken out in the order they came.
// Put never waits and takes no memory: a line that does not fit is dropped and counted, and the
// next line that fits comes after one line that says how many were dropped. Not locked: the
// owner keeps calls apart; the bytes of Readable may be read without the lock while only Put
// runs meanwhile (Put writes only where Readable does not reach).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace swipe {

class LineQueue {
 public:
  // `endOfLine` ("\n", "\r\n") must outlive the queue.
  explicit LineQueue(std::size_t capacity, const char* endOfLine = "\n");
  LineQueue(const LineQueue&) = delete;
  LineQueue& operator=(const LineQueue&) = delete;

  // Keeps `line` and its end of line; false when it was dropped for want of room.
  bool Put(const std::string& line);
  // The oldest bytes not yet taken, as one run (the rest follows once they are Consumed);
  // `count` is 0 when the queue is empty.
  const char* Readable(std::size_t& count) const;
  // The first `count` bytes of Readable are gone.
  void Consume(std::size_t count);

  bool Empty() const { return used_ == 0; }
  // Lines dropped since the last notice went into the queue.
  unsigned long Dropped() const { return dropped_; }

 private:
  void Append(const char* bytes, std::size_t count);

  const std::size_t capacity_;
  const char* const endOfLine_;
  const std::size_t endLength_;
  std::unique_ptr<char[]> bytes_;
  std::size_t start_ = 0;  // the oldest byte
  std::size_t used_ = 0;
  unsigned long dropped_ = 0;
};

}  // namespace swipe
