#include "fasttext.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace busbroker {

CVeryFastText::CVeryFastText(size_t ringSize, bool wordWrap, int columns, int rows)
    : ringSize_(ringSize ? ringSize : 1),
      wordWrap_(wordWrap),
      ring_(new std::atomic<char>[ringSize_]),
      columns_(std::max(columns, 1)),
      rows_(std::max(rows, 1)) {
  for (size_t i = 0; i < ringSize_; ++i) ring_[i].store(0, std::memory_order_relaxed);
  lines_.push_back({0, 0});
}

// --- writers -------------------------------------------------------------------

namespace {

// A writer that waits for another spins a little, then yields.
void Pause(int& spins) {
  if (++spins > 200) {
    std::this_thread::yield();
  } else {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

}  // namespace

void CVeryFastText::StoreText(const char* data, size_t count) {
  if (!data || count == 0) return;
  if (count > ringSize_) {
    data += count - ringSize_;
    count = ringSize_;
  }
  const uint64_t position = reserved_.fetch_add(count, std::memory_order_relaxed);
  // A reader that sees one of the bytes below sees the reservation too.
  std::atomic_thread_fence(std::memory_order_release);
  // The slots are free once every writer a ring ahead has finished.
  int spins = 0;
  while (committed_.load(std::memory_order_acquire) + ringSize_ < position + count) Pause(spins);
  size_t index = static_cast<size_t>(position % ringSize_);
  for (size_t i = 0; i < count; ++i) {
    ring_[index].store(data[i], std::memory_order_relaxed);
    if (++index == ringSize_) index = 0;
  }
  while (committed_.load(std::memory_order_acquire) != position) Pause(spins);
  // Sequentially consistent with the collection's clearing of the flag and
  // its look at the committed count: either it sees these bytes, or the
  // flag is set again for the next one.
  committed_.store(position + count);
  if (!newText_.load()) newText_.store(true);
}

bool CVeryFastText::OutText(const char* format, ...) {
  if (!format) return false;
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed < 0) {
    va_end(args);
    return false;
  }
  std::string text(static_cast<size_t>(needed) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.pop_back();
  StoreText(text);
  return true;
}

CVeryFastText& CVeryFastText::operator<<(std::string_view text) {
  StoreText(text);
  return *this;
}

CVeryFastText& CVeryFastText::operator<<(char character) {
  StoreText(&character, 1);
  return *this;
}

CVeryFastText& CVeryFastText::operator<<(int number) {
  StoreText(std::to_string(number));
  return *this;
}

bool CVeryFastText::HasNewText() const { return newText_.load(std::memory_order_acquire); }

// --- store -------------------------------------------------------------------

uint64_t CVeryFastText::Oldest() const {
  const uint64_t reserved = reserved_.load(std::memory_order_relaxed);
  return std::max(base_.load(std::memory_order_relaxed), reserved > ringSize_ ? reserved - ringSize_ : 0);
}

uint64_t CVeryFastText::CopyOut(uint64_t position, size_t count, std::string& to) const {
  to.clear();
  const uint64_t end = committed_.load(std::memory_order_acquire);
  position = std::max(position, Oldest());
  if (position >= end) return position;
  count = static_cast<size_t>(std::min<uint64_t>(count, end - position));
  to.resize(count);
  size_t index = static_cast<size_t>(position % ringSize_);
  for (size_t i = 0; i < count; ++i) {
    to[i] = ring_[index].load(std::memory_order_relaxed);
    if (++index == ringSize_) index = 0;
  }
  // Bytes that a writer reserved meanwhile may have overwritten are dropped.
  std::atomic_thread_fence(std::memory_order_acquire);
  const uint64_t valid = Oldest();
  if (valid > position) {
    const size_t lost = static_cast<size_t>(std::min<uint64_t>(valid - position, to.size()));
    to.erase(0, lost);
    position += lost;
  }
  return position;
}

size_t CVeryFastText::ReadTextBuffer(char* destination) const {
  if (!destination) return ringSize_ + 1;
  std::string text;
  CopyOut(0, ringSize_, text);
  std::memcpy(destination, text.data(), text.size());
  destination[text.size()] = '\0';
  return text.size() + 1;
}

std::string CVeryFastText::Text() const {
  std::string text(ReadTextBuffer(nullptr), '\0');
  text.resize(ReadTextBuffer(text.data()) - 1);
  return text;
}

void CVeryFastText::ClearBuffer() {
  std::lock_guard<std::mutex> view(viewLock_);
  newText_.store(false);
  const uint64_t base = committed_.load(std::memory_order_acquire);
  base_.store(base);
  ResetLines(base);
  scrollPos_ = 1;
  atEnd_ = true;
}

// --- splitting ---------------------------------------------------------------

void CVeryFastText::ResetLines(uint64_t position) {
  lines_.clear();
  lines_.push_back({position, 0});
  parsed_ = position;
  current_.clear();
  skipBlanks_ = false;
}

void CVeryFastText::NewLine(uint64_t position) {
  lines_.push_back({position, 0});
  current_.clear();
  skipBlanks_ = false;
}

// The newest line has grown past the columns: it ends at the last blank that
// follows a non-blank within the columns, else at the columns; the next line
// starts at the first non-blank after the cut.
void CVeryFastText::Wrap() {
  Line& line = lines_.back();
  const size_t columns = static_cast<size_t>(columns_);
  size_t cut = columns;
  for (size_t i = columns - 1; i >= 1; --i) {
    if (current_[i] == ' ' && current_[i - 1] != ' ') {
      cut = i;
      break;
    }
  }
  size_t next = cut;
  while (next < current_.size() && current_[next] == ' ') ++next;
  const Line following{line.position + next, current_.size() - next};
  line.length = cut;
  current_.erase(0, next);
  skipBlanks_ = current_.empty();
  lines_.push_back(following);
}

void CVeryFastText::Split(const char* bytes, size_t count, uint64_t position) {
  for (size_t i = 0; i < count; ++i) {
    const char byte = bytes[i];
    const uint64_t at = position + i;
    if (byte == '\n') {
      NewLine(at + 1);
      continue;
    }
    Line& line = lines_.back();
    if (skipBlanks_) {
      if (byte == ' ') {
        line.position = at + 1;
        continue;
      }
      skipBlanks_ = false;
    }
    ++line.length;
    if (wordWrap_) {
      current_.push_back(byte);
      if (line.length > static_cast<size_t>(columns_)) Wrap();
    }
  }
  parsed_ = position + count;
}

void CVeryFastText::DropOverwritten(uint64_t oldest) {
  size_t dropped = 0;
  while (lines_.size() > 1 && lines_.front().position < oldest) {
    lines_.pop_front();
    ++dropped;
  }
  Line& newest = lines_.back();
  if (lines_.size() == 1 && newest.position < oldest) {
    // The line being written lost its beginning: it starts at the oldest byte.
    const uint64_t lost = oldest - newest.position;
    newest.length = lost < newest.length ? newest.length - static_cast<size_t>(lost) : 0;
    newest.position = oldest;
    current_.erase(0, std::min<size_t>(static_cast<size_t>(lost), current_.size()));
  }
  if (dropped == 0 || atEnd_) return;
  if (static_cast<size_t>(scrollPos_ - 1) < dropped) {
    atEnd_ = true;  // the lines shown are gone: the view follows the end again
  } else {
    scrollPos_ -= static_cast<int>(dropped);
  }
}

int CVeryFastText::MaxScrollPos() const {
  const int count = static_cast<int>(lines_.size());
  return std::max(1, count - rows_ + 1);
}

void CVeryFastText::FollowEnd() {
  scrollPos_ = MaxScrollPos();
  atEnd_ = true;
}

bool CVeryFastText::Collect() {
  std::lock_guard<std::mutex> view(viewLock_);
  newText_.store(false);  // before the copy: what comes after it counts as new
  committed_.load();      // (see StoreText)
  std::string bytes;
  const uint64_t start = CopyOut(parsed_, SIZE_MAX, bytes);
  const bool jumped = start > parsed_;  // more came than the ring keeps
  const uint64_t oldest = Oldest();
  if (jumped) NewLine(start);
  const size_t before = lines_.size();
  const uint64_t firstBefore = lines_.front().position;
  Split(bytes.data(), bytes.size(), start);
  DropOverwritten(oldest);
  if (atEnd_) FollowEnd();
  return jumped || !bytes.empty() || lines_.size() != before || lines_.front().position != firstBefore;
}

void CVeryFastText::Resize(int columns, int rows) {
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  std::lock_guard<std::mutex> view(viewLock_);
  if (columns != columns_) {
    columns_ = columns;
    if (wordWrap_) {
      const uint64_t top = lines_[static_cast<size_t>(scrollPos_ - 1)].position;
      std::string bytes;
      const uint64_t start = CopyOut(lines_.front().position, static_cast<size_t>(parsed_ - lines_.front().position), bytes);
      const uint64_t end = parsed_;
      ResetLines(start);
      Split(bytes.data(), bytes.size(), start);
      parsed_ = std::max(parsed_, end);
      if (!atEnd_) {
        // The same text stays at the top: the last line that starts at or
        // before it.
        size_t index = 0;
        for (size_t i = 0; i < lines_.size() && lines_[i].position <= top; ++i) index = i;
        scrollPos_ = static_cast<int>(index) + 1;
      }
    }
  }
  rows_ = rows;
  if (atEnd_) {
    FollowEnd();  // the view grows or shrinks upwards
  } else {
    scrollPos_ = std::min(scrollPos_, MaxScrollPos());
    atEnd_ = scrollPos_ >= MaxScrollPos();
  }
}

void CVeryFastText::Scroll(ScrollBy how, int position) {
  std::lock_guard<std::mutex> view(viewLock_);
  int to = scrollPos_;
  switch (how) {
    case ScrollBy::LineUp: to -= 1; break;
    case ScrollBy::LineDown: to += 1; break;
    case ScrollBy::PageUp: to -= rows_; break;
    case ScrollBy::PageDown: to += rows_; break;
    case ScrollBy::To: to = position; break;
  }
  scrollPos_ = std::clamp(to, 1, MaxScrollPos());
  atEnd_ = scrollPos_ >= MaxScrollPos();
}

CVeryFastText::View CVeryFastText::Visible() const {
  std::lock_guard<std::mutex> view(viewLock_);
  View shown;
  shown.lineCount = static_cast<int>(lines_.size());
  shown.scrollPos = scrollPos_;
  shown.rowsShown = rows_;
  shown.columns = columns_;
  shown.atEnd = atEnd_;
  const size_t first = static_cast<size_t>(scrollPos_ - 1);
  const size_t last = std::min(lines_.size(), first + static_cast<size_t>(rows_));
  shown.rows.resize(last > first ? last - first : 0);
  for (size_t i = first; i < last; ++i) {
    const Line& line = lines_[i];
    std::string& row = shown.rows[i - first];
    if (CopyOut(line.position, std::min(line.length, static_cast<size_t>(columns_)), row) != line.position)
      row.clear();  // overwritten: dropped at the next collection
  }
  return shown;
}

int CVeryFastText::LineCount() const {
  std::lock_guard<std::mutex> view(viewLock_);
  return static_cast<int>(lines_.size());
}

int CVeryFastText::ScrollPos() const {
  std::lock_guard<std::mutex> view(viewLock_);
  return scrollPos_;
}

bool CVeryFastText::AtEnd() const {
  std::lock_guard<std::mutex> view(viewLock_);
  return atEnd_;
}

std::string CVeryFastText::LineText(int index) const {
  std::lock_guard<std::mutex> view(viewLock_);
  std::string text;
  if (index < 0 || static_cast<size_t>(index) >= lines_.size()) return text;
  const Line& line = lines_[static_cast<size_t>(index)];
  if (CopyOut(line.position, line.length, text) != line.position) text.clear();  // overwritten
  return text;
}

}  // namespace busbroker
