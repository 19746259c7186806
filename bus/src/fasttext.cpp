#include "fasttext.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace busbroker {

namespace {
constexpr uint64_t kCopyPiece = 64 * 1024;
}

StoreLock::StoreLock() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
#ifdef PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
#endif
  pthread_mutex_init(&mutex_, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

StoreLock::~StoreLock() { pthread_mutex_destroy(&mutex_); }

CVeryFastText::CVeryFastText(size_t ringSize, bool wordWrap, int columns, int rows)
    : ringSize_(ringSize ? ringSize : 1),
      wordWrap_(wordWrap),
      ring_(ringSize_),
      columns_(std::max(columns, 1)),
      rows_(std::max(rows, 1)) {
  lines_.push_back({0, 0});
}

// --- writers -------------------------------------------------------------------

void CVeryFastText::Store(const char* data, size_t count) {
  if (count > ringSize_) {
    data += count - ringSize_;
    count = ringSize_;
  }
  const size_t index = static_cast<size_t>(total_ % ringSize_);
  const size_t first = std::min(count, ringSize_ - index);
  std::memcpy(ring_.data() + index, data, first);
  if (count > first) std::memcpy(ring_.data(), data + first, count - first);
  total_ += count;
  newText_ = true;
}

void CVeryFastText::StoreText(const char* data, size_t count) {
  if (!data || count == 0) return;
  std::lock_guard<StoreLock> guard(storeLock_);
  Store(data, count);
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

bool CVeryFastText::HasNewText() const {
  std::lock_guard<StoreLock> guard(storeLock_);
  return newText_;
}

// --- store -------------------------------------------------------------------

size_t CVeryFastText::ReadTextBuffer(char* destination) const {
  if (!destination) return ringSize_ + 1;
  std::lock_guard<StoreLock> guard(storeLock_);
  size_t count = 0;
  if (total_ >= ringSize_) {
    const size_t index = static_cast<size_t>(total_ % ringSize_);
    std::memcpy(destination, ring_.data() + index, ringSize_ - index);
    std::memcpy(destination + (ringSize_ - index), ring_.data(), index);
    count = ringSize_;
  } else {
    count = static_cast<size_t>(total_);
    std::memcpy(destination, ring_.data(), count);
  }
  destination[count] = '\0';
  return count + 1;
}

std::string CVeryFastText::Text() const {
  std::string text(ReadTextBuffer(nullptr), '\0');
  text.resize(ReadTextBuffer(text.data()) - 1);
  return text;
}

void CVeryFastText::ClearBuffer() {
  std::lock_guard<std::mutex> view(viewLock_);
  {
    std::lock_guard<StoreLock> store(storeLock_);
    total_ = 0;
    newText_ = false;
  }
  ResetLines(0);
  scrollPos_ = 1;
  atEnd_ = true;
}

void CVeryFastText::CopyOut(uint64_t position, size_t count, std::string& to) const {
  to.clear();
  AppendOut(position, count, to);
}

void CVeryFastText::AppendOut(uint64_t position, size_t count, std::string& to) const {
  if (position < OldestLocked() || position >= total_) return;
  count = static_cast<size_t>(std::min<uint64_t>(count, total_ - position));
  const size_t at = to.size();
  to.resize(at + count);
  const size_t index = static_cast<size_t>(position % ringSize_);
  const size_t first = std::min(count, ringSize_ - index);
  std::memcpy(to.data() + at, ring_.data() + index, first);
  if (count > first) std::memcpy(to.data() + at + first, ring_.data(), count - first);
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
  std::string bytes;
  uint64_t start = parsed_;
  uint64_t oldest = 0;
  bool jumped = false;
  uint64_t end = 0;
  {
    std::lock_guard<StoreLock> store(storeLock_);
    end = total_;
    newText_ = false;
  }
  // The new text is copied in pieces, so that writers never wait for more
  // than one piece; what writers overwrite meanwhile is skipped.
  for (uint64_t at = parsed_; at < end;) {
    std::lock_guard<StoreLock> store(storeLock_);
    oldest = OldestLocked();
    if (at < oldest) {
      bytes.clear();  // more came than the ring keeps
      at = oldest;
      jumped = true;
      end = std::max(end, total_);
    }
    if (bytes.empty()) start = at;
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(kCopyPiece, end - at));
    AppendOut(at, piece, bytes);
    at += piece;
  }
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
      uint64_t start = 0;
      {
        std::lock_guard<StoreLock> store(storeLock_);
        start = std::max(lines_.front().position, OldestLocked());
        CopyOut(start, static_cast<size_t>(parsed_ - start), bytes);
      }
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
  std::lock_guard<StoreLock> store(storeLock_);
  for (size_t i = first; i < last; ++i) {
    const Line& line = lines_[i];
    CopyOut(line.position, std::min(line.length, static_cast<size_t>(columns_)), shown.rows[i - first]);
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
  std::lock_guard<StoreLock> store(storeLock_);
  CopyOut(line.position, line.length, text);
  return text;
}

}  // namespace busbroker
