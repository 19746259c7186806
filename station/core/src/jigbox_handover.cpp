// The line hand-over: the "MergeCalFin" message, its decode and its handler.
#include "benchplat/clock.h"
#include "benchplat/window.h"
#include "stationcore/jigbox.h"

namespace station {
namespace {

constexpr int kPositionCount = 8;

bool FirstLineCode(intptr_t code) { return code == 103 || code == 104 || code == 113 || code == 114; }
bool SecondLineCode(intptr_t code) { return code == 203 || code == 204 || code == 213 || code == 214; }

}  // namespace

HandoverOrder DecodeMergeCalFin(uintptr_t wParam, intptr_t lParam) {
  HandoverOrder order;
  // The message comes from other processes: a position code that names no
  // position is not acted on.
  const uintptr_t target = wParam % 10;
  if (target >= static_cast<uintptr_t>(kPositionCount)) return order;
  order.target = static_cast<int>(target);
  if (wParam > 9) {
    const uintptr_t partnerNumber = wParam / 10;
    if (partnerNumber >= 1 && partnerNumber <= static_cast<uintptr_t>(kPositionCount))
      order.partner = static_cast<int>(partnerNumber) - 1;
  }

  order.code = lParam;
  if (FirstLineCode(lParam)) {
    order.firstFlag = 1;
    order.code = lParam - 100;
  } else if (SecondLineCode(lParam)) {
    order.secondFlag = 1;
    order.code = lParam - 200;
  } else {
    order.firstFlag = -1;
  }

  const intptr_t digit = order.code % 10;  // negative codes give no digit 3 to 5
  order.release = digit == 3 || digit == 4 || digit == 5;
  order.lend = order.release && order.partner >= 0;
  order.waitBeforeLending = order.lend && digit == 3;
  order.secondCell = digit == 5;
  return order;
}

LineHandover::~LineHandover() { StopListening(); }

uint32_t LineHandover::Message() { return plat::RegisterWindowMessage(kMergeCalFin); }

bool LineHandover::Broadcast(uintptr_t wParam, intptr_t lParam) {
  return plat::BroadcastMessage(Message(), wParam, lParam);
}

intptr_t LineHandover::OnMergeCalFin(uintptr_t wParam, intptr_t lParam) {
  const HandoverOrder order = DecodeMergeCalFin(wParam, lParam);
  if (order.target < 0) return 0;

  // The port of a phone under test belongs to its phone link. The window's
  // own verdict broadcast (lParam 1 or 0) comes while the worker that sent the
  // verdict still counts as testing, after its phone link has been closed: it
  // always drives the jig box.
  const bool ownVerdict = lParam == 0 || lParam == 1;
  if (ownVerdict || !station_.UnderTest(order.target)) {
    if (!jig_.HandoverDrive(station_.PhonePort(order.target))) station_.DisablePosition(order.target);
  }

  if (order.firstFlag != 0) station_.SetFirstHandoverFlag(order.firstFlag);
  if (order.secondFlag != 0) station_.SetSecondHandoverFlag(order.secondFlag);
  if (!order.release) return 0;
  if (order.lend) {
    if (order.waitBeforeLending) plat::Sleep(500);
    station_.LendTester(order.target, order.partner);
  }
  if (order.secondCell) station_.SetSecondCell();
  station_.ReleaseWorker(order.target);
  return 0;
}

void LineHandover::Listen() {
  if (window_) return;
  const uint32_t message = Message();
  window_ = std::make_unique<plat::MessageWindow>(
      [this, message](const plat::WindowMessage& m) -> intptr_t {
        if (m.message == message) return OnMergeCalFin(m.wParam, m.lParam);
        return 0;
      },
      true, "MergeCalFin");
  window_->SetTopLevel(true);
}

void LineHandover::StopListening() {
  if (!window_) return;
  window_->SetTopLevel(false);
  window_.reset();
}

}  // namespace station
