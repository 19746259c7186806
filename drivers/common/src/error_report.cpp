#include "driverframe/error_report.h"

#include <benchplat/eventlog.h>
#include <benchplat/prompts.h>

#include <cstdio>
#include <cstring>

namespace driverframe {

std::string FormatTextV(const char* format, va_list args) {
  if (!format) return {};
  char buffer[kMessageSize];
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) return {};
  return std::string(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatTextV(format, args);
  va_end(args);
  return text;
}

void CopyText(char* buffer, long size, std::string_view text) {
  if (!buffer || size < 1) return;
  size_t n = text.size() < static_cast<size_t>(size - 1) ? text.size() : static_cast<size_t>(size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

namespace {

struct DeferredBox {
  std::string text, caption;
};
// How deep the open scopes of this thread are nested, and the boxes they keep.
// No allocation while no box is kept: a scope opens in every driver export.
thread_local int t_depth = 0;
thread_local std::vector<DeferredBox>* t_deferred = nullptr;

void ShowNow(std::string_view text, std::string_view caption) {
  plat::MessageBox(text, caption, plat::kMbOk | plat::kMbIconError | plat::kMbTaskModal | plat::kMbTopmost);
}

}  // namespace

void ShowErrorBox(std::string_view text, std::string_view caption) {
  if (t_depth > 0) {
    if (!t_deferred) t_deferred = new std::vector<DeferredBox>;
    t_deferred->push_back({std::string(text), std::string(caption)});
    return;
  }
  ShowNow(text, caption);
}

CDeferredBoxes::CDeferredBoxes() : outermost_(t_depth == 0) { ++t_depth; }

CDeferredBoxes::~CDeferredBoxes() {
  if (--t_depth > 0) return;
  std::vector<DeferredBox>* boxes = t_deferred;
  t_deferred = nullptr;
  if (!boxes) return;
  try {
    for (const DeferredBox& box : *boxes) ShowNow(box.text, box.caption);
  } catch (...) {
  }
  delete boxes;
}

void ReportThrough(ErrorMessageCallback callback, const std::string& text, const std::string& caption) {
  if (!callback) return;
  if (IsMessageBoxCallback(callback)) {
    ShowErrorBox(text, caption);
    return;
  }
  callback(text.c_str(), caption.c_str());
}

void WriteEventWarning(std::string_view source, int code, std::string_view caption, std::string_view message) {
  std::string text(30, ' ');
  text += '\n';
  text += caption;
  text += '\n';
  text += message;
  plat::ReportEvent(source, plat::EventType::Warning, static_cast<uint32_t>(code), text);
}

void CErrorCallbackList::Register(ErrorMessageCallback callback, Owner owner) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::erase_if(nodes_, [owner](const Node& node) { return node.owner == owner; });
  if (!callback) return;
  auto it = nodes_.begin();
  while (it != nodes_.end() && it->callback != callback) ++it;
  nodes_.insert(it, Node{callback, owner});
}

int CErrorCallbackList::CallAll(const std::string& text, const std::string& caption) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::vector<Node> copy = nodes_;
  int boxes = 0;
  for (const Node& node : copy) {
    if (!node.callback) continue;
    if (IsMessageBoxCallback(node.callback)) {
      ++boxes;
      continue;
    }
    node.callback(text.c_str(), caption.c_str());
  }
  return boxes;
}

void CErrorCallbackList::Deliver(const std::string& text, const std::string& caption) const {
  int boxes = CallAll(text, caption);
  for (int i = 0; i < boxes; ++i) ShowErrorBox(text, caption);
}

size_t CErrorCallbackList::Count() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return nodes_.size();
}

bool CErrorCallbackList::Holds(Owner owner) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (const Node& node : nodes_)
    if (node.owner == owner) return true;
  return false;
}

void CErrorCallbackList::Clear() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  nodes_.clear();
}

}  // namespace driverframe
