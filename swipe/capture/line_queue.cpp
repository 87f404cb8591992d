/*
 * A ring of bytes: Put appends whole lines after Append wraps them past the end, and Readable and
 * Consume hand them out from start_ in order.
 */
#include "line_queue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace swipe {

LineQueue::LineQueue(std::size_t capacity, const char* endOfLine)
    : capacity_(capacity),
      endOfLine_(endOfLine),
      endLength_(std::strlen(endOfLine)),
      bytes_(new char[capacity]) {}

bool LineQueue::Put(const std::string& line) {
  char notice[112];
  std::size_t noticeLength = 0;
  if (dropped_ > 0) {
    const int made = std::snprintf(
        notice, sizeof notice,
        "Console: %lu line(s) not written: the standard output was not being read.%s", dropped_,
        endOfLine_);
    // snprintf returns the untruncated length, so it is clamped to what the buffer holds.
    noticeLength = made > 0 ? std::min(static_cast<std::size_t>(made), sizeof notice - 1) : 0;
  }
  const std::size_t room = capacity_ - used_;
  // The notice and the line go in together or not at all; a refusal only raises the count.
  if (line.size() + endLength_ + noticeLength > room) {
    ++dropped_;
    return false;
  }
  if (noticeLength > 0) Append(notice, noticeLength);
  dropped_ = 0;
  Append(line.data(), line.size());
  Append(endOfLine_, endLength_);
  return true;
}

void LineQueue::Append(const char* bytes, std::size_t count) {
  // Example: capacity 8, start 6, used 1 puts the end at 7. Three bytes go one at 7, then two at 0
  // and 1.
  std::size_t end = (start_ + used_) % capacity_;
  while (count > 0) {
    const std::size_t run = std::min(count, capacity_ - end);
    std::copy(bytes, bytes + run, bytes_.get() + end);
    bytes += run;
    count -= run;
    used_ += run;
    end = (end + run) % capacity_;
  }
}

const char* LineQueue::Readable(std::size_t& count) const {
  // Stops at the buffer's end; wrapped bytes come in the next call.
  count = std::min(used_, capacity_ - start_);
  return bytes_.get() + start_;
}

void LineQueue::Consume(std::size_t count) {
  count = std::min(count, used_);
  start_ = (start_ + count) % capacity_;
  used_ -= count;
  // Starting over at 0 gives the next run the most room before the wrap.
  if (used_ == 0) start_ = 0;
}

}  // namespace swipe
