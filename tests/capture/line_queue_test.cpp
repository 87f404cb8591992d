// The queue between the card-swipe server's lines and an output that may stop taking them:
// lines come out whole and in order while there is room; lines that find no room are dropped
// and counted, and one notice with the count comes before the next line that fits.
#include <gtest/gtest.h>

#include <string>

#include "line_queue.h"

namespace {

using swipe::LineQueue;

// Everything queued, taken out run by run as a writer does.
std::string Drain(LineQueue& queue) {
  std::string out;
  for (;;) {
    std::size_t count = 0;
    const char* bytes = queue.Readable(count);
    if (count == 0) return out;
    out.append(bytes, count);
    queue.Consume(count);
  }
}

TEST(LineQueue, DrainedOutputHasEveryLineInOrderAcrossTheWrap) {
  LineQueue queue(64, "\r\n");
  std::string expected;
  std::string got;
  // Taken out after every third line, so that lines wrap round the end of the store.
  for (int i = 0; i < 50; ++i) {
    const std::string line = "Decoded: [" + std::to_string(i) + "] ";
    ASSERT_TRUE(queue.Put(line)) << i;
    expected += line + "\r\n";
    if (i % 3 == 2) got += Drain(queue);
  }
  got += Drain(queue);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(queue.Dropped(), 0u);
}

TEST(LineQueue, LinesWithoutRoomAreDroppedAndCountedOnceRoomComesBack) {
  LineQueue queue(200);
  // An output that takes nothing: the first lines fill the store, the rest are dropped.
  int kept = 0;
  for (int i = 0; i < 40; ++i) kept += queue.Put("line " + std::to_string(i)) ? 1 : 0;
  ASSERT_GT(kept, 0);
  ASSERT_LT(kept, 40);
  EXPECT_EQ(queue.Dropped(), static_cast<unsigned long>(40 - kept));
  const std::string stuck = Drain(queue);  // the output takes lines again
  EXPECT_EQ(stuck.substr(0, 7), "line 0\n");
  ASSERT_TRUE(queue.Put("after"));
  const std::string notice = "Console: " + std::to_string(40 - kept) +
                             " line(s) not written: the standard output was not being read.\n";
  EXPECT_EQ(Drain(queue), notice + "after\n") << "the count once, before the next line";
  ASSERT_TRUE(queue.Put("later"));
  EXPECT_EQ(Drain(queue), "later\n") << "said once";
}

TEST(LineQueue, LongestLinesFitExactlyOrAreDropped) {
  struct Case {
    std::size_t length;
    bool kept;
  } cases[] = {{15, true}, {16, false}, {1000, false}, {0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    LineQueue queue(16);  // a line of 15 and its end of line fill it
    EXPECT_EQ(queue.Put(std::string(c.length, 'x')), c.kept);
    EXPECT_EQ(Drain(queue), c.kept ? std::string(c.length, 'x') + "\n" : "");
  }
}

}  // namespace
