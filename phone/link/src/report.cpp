#include "report.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <utility>

#include "benchplat/prompts.h"

namespace handsetlink {

namespace {

struct HeldReport {
  ErrorMessageCallback mode;
  std::string text;
  std::string caption;
  uint32_t boxType;
};

thread_local int tHolds = 0;
thread_local std::deque<HeldReport>* tHeld = nullptr;

void DeliverNow(const HeldReport& report) {
  if (!report.mode) return;
  if (IsMessageBoxMode(report.mode))
    plat::MessageBox(report.text, report.caption, report.boxType);
  else
    report.mode(report.text.c_str(), report.caption.c_str());
}

// The error mode given to lower layers in place of -1.
void BoxThroughServer(const char* text, const char* caption) {
  Deliver(reinterpret_cast<ErrorMessageCallback>(kErrorModeMessageBox), text ? text : "", caption ? caption : "");
}

}  // namespace

std::string FormatV(size_t room, const char* format, va_list args) {
  if (room == 0) return {};
  std::string text(room, '\0');
  int n = std::vsnprintf(text.data(), room, format, args);
  if (n < 0) return {};
  text.resize(std::min(static_cast<size_t>(n), room - 1));
  return text;
}

std::string Format(size_t room, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(room, format, args);
  va_end(args);
  return text;
}

uint32_t ErrorBoxType() { return plat::kMbOk | plat::kMbIconError | plat::kMbTaskModal | plat::kMbTopmost; }

void Deliver(ErrorMessageCallback mode, std::string text, std::string caption, uint32_t boxType) {
  if (!mode) return;
  HeldReport report{mode, std::move(text), std::move(caption), boxType};
  if (tHolds > 0) {
    if (!tHeld) tHeld = new std::deque<HeldReport>;
    tHeld->push_back(std::move(report));
    return;
  }
  DeliverNow(report);
}

ErrorMessageCallback LowerErrorMode(ErrorMessageCallback mode) {
  return IsMessageBoxMode(mode) ? &BoxThroughServer : mode;
}

void EnterHold() { ++tHolds; }

bool LeaveHold() { return --tHolds == 0; }

void FlushHeldReports() noexcept {
  // A report delivered here may come back into the server (a callback that
  // calls it again): take the queue first, so that new reports of such calls
  // queue or go out on their own.
  while (tHolds == 0 && tHeld && !tHeld->empty()) {
    HeldReport report = std::move(tHeld->front());
    tHeld->pop_front();
    try {
      DeliverNow(report);
    } catch (...) {
      // A callback's exception must not leave a lock's release.
    }
  }
  if (tHeld && tHeld->empty()) {
    delete tHeld;
    tHeld = nullptr;
  }
}

}  // namespace handsetlink
