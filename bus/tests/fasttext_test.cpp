// The text area's model: the ring, the line list with word wrap, the view that
// follows the end or stays where the user scrolled, clearing and re-wrapping.
#include "fasttext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using busbroker::CVeryFastText;
using ScrollBy = CVeryFastText::ScrollBy;

namespace {

std::vector<std::string> Lines(const CVeryFastText& text) {
  std::vector<std::string> lines;
  for (int i = 0; i < text.LineCount(); ++i) lines.push_back(text.LineText(i));
  return lines;
}

std::string Numbered(int from, int count) {
  std::string text;
  for (int i = from; i < from + count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST(FastTextStore, MoreThanTheRingAtOnceKeepsTheLastRingSizeBytes) {
  CVeryFastText text(16, true);
  const std::string bytes = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  text.StoreText(bytes);
  EXPECT_EQ(text.Text(), bytes.substr(bytes.size() - 16));
  text.Collect();
  EXPECT_EQ(Lines(text), (std::vector<std::string>{bytes.substr(bytes.size() - 16)}));
}

TEST(FastTextStore, ReadTextBufferGivesTheStoredTextOldestFirstWithItsNul) {
  CVeryFastText text(10, false);
  EXPECT_EQ(text.ReadTextBuffer(nullptr), 11u);
  char room[11];
  EXPECT_EQ(text.ReadTextBuffer(room), 1u);  // empty: the NUL alone
  EXPECT_EQ(room[0], '\0');

  text << "abc" << 'd' << 42;
  EXPECT_EQ(text.ReadTextBuffer(room), 7u);
  EXPECT_STREQ(room, "abcd42");

  text.StoreText("efghijklmn");  // the write index runs past the end
  EXPECT_EQ(text.ReadTextBuffer(room), 11u);
  EXPECT_STREQ(room, "efghijklmn");
  EXPECT_TRUE(text.OutText("%s-%d", "x", 7));
  EXPECT_EQ(text.ReadTextBuffer(room), 11u);
  EXPECT_STREQ(room, "hijklmnx-7");
}

// Each case is split twice: stored at once, and byte by byte with a
// collection after each byte (a line that grows over many collections).
struct WrapCase {
  const char* name;
  std::string input;
  bool wrap;
  int columns;
  std::vector<std::string> lines;
};

TEST(FastTextLines, SplitAndWrap) {
  const std::vector<WrapCase> cases = {
      {"no blanks: cut at the columns", std::string(100, 'x'), true, 80,
       {std::string(80, 'x'), std::string(20, 'x')}},
      {"cut at the last blank after a non-blank", "aaa bbb ccc", true, 8, {"aaa bbb", "ccc"}},
      {"blanks after the cut are dropped", "aaaa     bbbb", true, 6, {"aaaa", "bbbb"}},
      {"leading blanks are no cut", "   aaaa", true, 4, {"   a", "aaa"}},
      {"a line of exactly the columns stays whole", "abcd\nef", true, 4, {"abcd", "ef"}},
      {"long word after a short one", "a " + std::string(12, 'b'), true, 5, {"a", "bbbbb", "bbbbb", "bb"}},
      {"without wrap a line is as long as it is", std::string(100, 'x'), false, 80, {std::string(100, 'x')}},
      {"LF ends a line and belongs to none", "a\n\nb\n", true, 80, {"a", "", "b", ""}},
      {"binary bytes are characters", std::string("\0\x01\xB6", 3), true, 2, {std::string("\0\x01", 2), "\xB6"}},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.name);
    CVeryFastText whole(1000, c.wrap, c.columns, 25);
    whole.StoreText(c.input);
    EXPECT_TRUE(whole.Collect());
    EXPECT_EQ(Lines(whole), c.lines);

    CVeryFastText bytewise(1000, c.wrap, c.columns, 25);
    for (char byte : c.input) {
      bytewise << byte;
      bytewise.Collect();
    }
    EXPECT_EQ(Lines(bytewise), c.lines);
  }
}

TEST(FastTextView, FillsFromTheTopThenFollowsTheEnd) {
  CVeryFastText text(10000, true, 80, 5);
  EXPECT_EQ(text.ScrollPos(), 1);
  text.StoreText(Numbered(1, 3));
  text.Collect();
  CVeryFastText::View view = text.Visible();
  EXPECT_EQ(view.scrollPos, 1);
  EXPECT_EQ(view.rows, (std::vector<std::string>{"line 1", "line 2", "line 3", ""}));

  text.StoreText(Numbered(4, 17));  // 20 lines and the empty newest one
  EXPECT_TRUE(text.HasNewText());
  text.Collect();
  EXPECT_FALSE(text.HasNewText());
  view = text.Visible();
  EXPECT_EQ(view.lineCount, 21);
  EXPECT_EQ(view.scrollPos, 17);
  EXPECT_TRUE(view.atEnd);
  EXPECT_EQ(view.rows, (std::vector<std::string>{"line 17", "line 18", "line 19", "line 20", ""}));
  EXPECT_FALSE(text.Collect());  // nothing new
}

TEST(FastTextView, AScrolledUpViewStaysWhileTheRangeGrows) {
  CVeryFastText text(10000, true, 80, 5);
  text.StoreText(Numbered(1, 20));
  text.Collect();
  text.Scroll(ScrollBy::LineUp);
  text.Scroll(ScrollBy::PageUp);
  EXPECT_EQ(text.ScrollPos(), 11);
  EXPECT_FALSE(text.AtEnd());

  text.StoreText(Numbered(21, 10));
  text.Collect();
  CVeryFastText::View view = text.Visible();
  EXPECT_EQ(view.lineCount, 31);
  EXPECT_EQ(view.scrollPos, 11);
  EXPECT_EQ(view.rows.front(), "line 11");

  // Scrolling down to the end makes the view follow again; positions are
  // kept within the range.
  text.Scroll(ScrollBy::To, 1000);
  EXPECT_TRUE(text.AtEnd());
  EXPECT_EQ(text.ScrollPos(), 27);
  text.StoreText(Numbered(31, 2));
  text.Collect();
  EXPECT_EQ(text.ScrollPos(), 29);
  text.Scroll(ScrollBy::To, -5);
  EXPECT_EQ(text.ScrollPos(), 1);
  text.Scroll(ScrollBy::LineDown);
  text.Scroll(ScrollBy::PageDown);
  EXPECT_EQ(text.ScrollPos(), 7);
}

TEST(FastTextView, OverwrittenLinesDrop) {
  // Lines of ten bytes each in a ring of 100.
  CVeryFastText text(100, true, 80, 5);
  auto line = [](int i) {
    std::string text = "line " + std::to_string(1000 + i);
    return text + "\n";
  };
  for (int i = 0; i < 8; ++i) text.StoreText(line(i));
  text.Collect();
  EXPECT_EQ(text.LineCount(), 9);
  text.Scroll(ScrollBy::To, 3);  // the user looks at line 1002
  ASSERT_FALSE(text.AtEnd());

  for (int i = 8; i < 11; ++i) text.StoreText(line(i));  // lines 0 to 0 are overwritten
  text.Collect();
  EXPECT_EQ(text.LineText(0), "line 1001");
  EXPECT_EQ(text.ScrollPos(), 2);  // the same text stays in view
  EXPECT_EQ(text.Visible().rows.front(), "line 1002");

  for (int i = 11; i < 14; ++i) text.StoreText(line(i));  // now the line shown is gone too
  text.Collect();
  EXPECT_EQ(text.LineCount(), 11);
  EXPECT_EQ(text.LineText(0), "line 1004");
  EXPECT_TRUE(text.AtEnd());
  EXPECT_EQ(text.Visible().rows.front(), "line 1010");

  // More than the ring between two collections: the view starts over at the
  // oldest byte kept.
  text.StoreText(std::string(250, 'z'));
  text.Collect();
  EXPECT_EQ(Lines(text), (std::vector<std::string>{std::string(80, 'z'), std::string(20, 'z')}));
}

TEST(FastTextView, ClearBufferLeavesOneEmptyLineAtPositionOne) {
  CVeryFastText text(1000, true, 80, 5);
  text.StoreText(Numbered(1, 30));
  text.Collect();
  text.Scroll(ScrollBy::To, 4);
  text.ClearBuffer();
  EXPECT_EQ(text.LineCount(), 1);
  EXPECT_EQ(text.ScrollPos(), 1);
  EXPECT_TRUE(text.AtEnd());
  EXPECT_EQ(text.Text(), "");
  EXPECT_FALSE(text.HasNewText());
  text.StoreText("after\n");
  text.Collect();
  EXPECT_EQ(Lines(text), (std::vector<std::string>{"after", ""}));
}

TEST(FastTextView, AWidthChangeReWrapsKeepingTheEndOrTheSameText) {
  const std::string logical = std::string(25, 'a') + "\n" + std::string(25, 'b') + "\n" + std::string(25, 'c') + "\n";
  CVeryFastText text(10000, true, 10, 3);
  text.StoreText(logical);
  text.Collect();
  EXPECT_EQ(text.LineCount(), 10);  // 3 x (10, 10, 5) and the empty newest line
  text.Resize(20, 3);
  EXPECT_EQ(Lines(text), (std::vector<std::string>{std::string(20, 'a'), std::string(5, 'a'), std::string(20, 'b'),
                                                   std::string(5, 'b'), std::string(20, 'c'), std::string(5, 'c'), ""}));
  EXPECT_TRUE(text.AtEnd());
  EXPECT_EQ(text.ScrollPos(), 5);

  // Scrolled up to the second part of the b line (its bytes 20 to 24): after
  // narrowing, the top row is the line that holds the same text.
  text.Scroll(ScrollBy::To, 4);
  ASSERT_EQ(text.Visible().rows.front(), std::string(5, 'b'));
  text.Resize(10, 3);
  EXPECT_FALSE(text.AtEnd());
  EXPECT_EQ(text.ScrollPos(), 6);  // a 10, b 10 10 5
  EXPECT_EQ(text.Visible().rows, (std::vector<std::string>{std::string(5, 'b'), std::string(10, 'c'),
                                                           std::string(10, 'c')}));

  // A taller view that reaches the end follows it again.
  text.Resize(10, 8);
  EXPECT_TRUE(text.AtEnd());
  EXPECT_EQ(text.ScrollPos(), 3);
}

TEST(FastTextStore, WritersOnManyThreadsKeepTheirLinesWholeAndInOrder) {
  constexpr int kThreads = 8;
  constexpr int kLines = 4000;
  CVeryFastText text(1 << 20, false, 80, 25);
  std::atomic<bool> writing{true};
  std::thread collector([&] {
    while (writing.load()) {
      text.Collect();
      text.Visible();
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&text, t] {
      for (int i = 0; i < kLines; ++i) text.StoreText("T" + std::to_string(t) + " " + std::to_string(i) + "\n");
    });
  for (std::thread& writer : writers) writer.join();
  writing.store(false);
  collector.join();
  text.Collect();

  std::vector<int> next(kThreads, 0);
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines + 1));
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    int thread = -1, number = -1;
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "T%d %d", &thread, &number), 2) << lines[i];
    ASSERT_TRUE(thread >= 0 && thread < kThreads) << lines[i];
    EXPECT_EQ(number, next[static_cast<size_t>(thread)]++) << lines[i];
    EXPECT_EQ(lines[i], "T" + std::to_string(thread) + " " + std::to_string(number));
  }
  EXPECT_FALSE(text.HasNewText());
}

}  // namespace
