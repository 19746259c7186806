// CVeryFastText: the scrolling text area of the trace window, without the
// drawing. Writers on any thread append bytes to a ring; the view collects the
// new text (at most ten times a second), splits it into display lines with
// optional word wrap, and draws the rows it is shown.
//
// Locks: the store lock guards the ring and is held by a writer only for its
// own copy, and by the view only while it copies bytes out; the view lock
// guards the line list and the view state. Splitting and drawing happen
// outside the store lock, so a writer never waits for the view.
//
// Every byte is one character: columns and wraps count bytes. A line ends
// before its LF; the LF belongs to no line.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace busbroker {

// The store's lock: held only for copies of a few bytes by the writers (and
// of the new text by the view, in pieces). An adaptive mutex: a waiter spins
// briefly while the holder is running, then sleeps, so that a holder that was
// preempted gets the processor back.
class StoreLock {
 public:
  StoreLock();
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  void lock() { pthread_mutex_lock(&mutex_); }
  void unlock() { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_;
};

class CVeryFastText {
 public:
  static constexpr size_t kTraceRingSize = 2000000;  // the trace window's ring

  // One display line: absolute position of its first byte (bytes stored
  // since the start or the last clear) and its length.
  struct Line {
    uint64_t position = 0;
    size_t length = 0;
  };

  // What the view shows: the text of the visible rows (each cut to the
  // columns), the line count, the 1-based line number of the top row, and
  // whether the newest line is in view.
  struct View {
    std::vector<std::string> rows;
    int lineCount = 1;
    int scrollPos = 1;
    int rowsShown = 1;
    int columns = 1;
    bool atEnd = true;
  };

  enum class ScrollBy { LineUp, LineDown, PageUp, PageDown, To };

  CVeryFastText(size_t ringSize, bool wordWrap, int columns = 80, int rows = 25);
  CVeryFastText(const CVeryFastText&) = delete;
  CVeryFastText& operator=(const CVeryFastText&) = delete;

  // --- writers (any thread) ---
  // Stores the bytes; more than the ring keeps the last ring-size bytes.
  void StoreText(const char* data, size_t count);
  void StoreText(std::string_view text) { StoreText(text.data(), text.size()); }
  // printf into a buffer of the text's own size, then stored. False when the
  // format cannot be converted.
  bool OutText(const char* format, ...) __attribute__((format(printf, 2, 3)));
  CVeryFastText& operator<<(std::string_view text);
  CVeryFastText& operator<<(const char* text) { return *this << std::string_view(text ? text : ""); }
  CVeryFastText& operator<<(char character);
  CVeryFastText& operator<<(int number);
  // Whether text was stored since the last collection.
  bool HasNewText() const;

  // --- store ---
  // Without a destination: the room needed (ring size + 1). Otherwise copies
  // the stored text, oldest first, ends it with a NUL and returns the count
  // with the NUL (1 for an empty store). The destination needs the room.
  size_t ReadTextBuffer(char* destination) const;
  std::string Text() const;  // the stored text, oldest first
  // Empties the ring; one empty line at scroll position 1.
  void ClearBuffer();
  size_t RingSize() const { return ringSize_; }

  // --- the view (the GUI thread) ---
  // Splits the text stored since the last collection into lines and moves
  // the view (it follows the end unless the user scrolled up and the lines
  // shown are still stored). True when anything changed.
  bool Collect();
  // A new text-area size in characters; a width change re-wraps the whole
  // stored text, keeping the end in view when it was, else the same text.
  void Resize(int columns, int rows);
  void Scroll(ScrollBy how, int position = 1);
  View Visible() const;
  int LineCount() const;
  int ScrollPos() const;
  bool AtEnd() const;
  // The text of line `index` (0 = oldest), empty when overwritten.
  std::string LineText(int index) const;

 private:
  void Store(const char* data, size_t count);  // store lock held
  uint64_t OldestLocked() const { return total_ > ringSize_ ? total_ - ringSize_ : 0; }
  void CopyOut(uint64_t position, size_t count, std::string& to) const;  // store lock held
  void AppendOut(uint64_t position, size_t count, std::string& to) const;  // store lock held
  // View lock held.
  void Split(const char* bytes, size_t count, uint64_t position);
  void NewLine(uint64_t position);
  void Wrap();
  void DropOverwritten(uint64_t oldest);
  void FollowEnd();
  int MaxScrollPos() const;
  void ResetLines(uint64_t position);

  const size_t ringSize_;
  const bool wordWrap_;

  mutable StoreLock storeLock_;
  std::vector<char> ring_;
  uint64_t total_ = 0;   // bytes stored since the start or the last clear
  bool newText_ = false;

  mutable std::mutex viewLock_;
  std::deque<Line> lines_;   // oldest first; the newest is the line being written
  uint64_t parsed_ = 0;      // absolute position of the next byte not split yet
  std::string current_;      // with word wrap: the bytes of the newest line
  bool skipBlanks_ = false;  // the newest line continues a wrapped one: blanks before it are dropped
  int columns_;
  int rows_;
  int scrollPos_ = 1;
  bool atEnd_ = true;
};

}  // namespace busbroker
