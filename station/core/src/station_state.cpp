/*
 * Keeps the state that the threads of a station share: the runner bound to each step, the engine
 * values read once from the model file, the tester shared by a pair of positions, and the state
 * words of the positions. A tester request is granted at once or left waiting, and a release
 * passes the tester on to the waiter through its event. State changes are stored first and then
 * announced through the wake events attached to the position. TesterShare and the wake lists each
 * have their own mutex.
 */
#include "stationcore/station_state.h"

#include <algorithm>
#include <utility>

#include "stationcore/band_values.h"
#include "stationcore/test_plan.h"

namespace station {

// ---------------------------------------------------------------------------
// Runner table

void StepRunnerTable::Set(StepId id, StepRunnerFn runner) {
  // An empty function erases the entry, so Has can go by the key alone and Run finds no empty
  // function to call.
  if (runner) {
    runners_[id] = std::move(runner);
  } else {
    runners_.erase(id);
  }
}

bool StepRunnerTable::Has(StepId id) const { return runners_.count(id) != 0; }

bool StepRunnerTable::Missing(StepId id) const { return !Has(id) && StepRunnerFor(id) != StepRunner::Default; }

int StepRunnerTable::Run(StepId id, CTestPlan& plan, int band, int modulation, int channel) const {
  auto found = runners_.find(id);
  // A step of kind Default passes without a runner; another kind reports kStepNotLoaded, which
  // matches Missing.
  if (found == runners_.end()) return StepRunnerFor(id) == StepRunner::Default ? kStepPassed : kStepNotLoaded;
  return found->second(plan, band, modulation, channel);
}

// ---------------------------------------------------------------------------
// Model values

EngineModel EngineModelFrom(const ModelFile& model) {
  EngineModel values;
  values.sequence = model.Sequence();
  const ModelCommon& common = model.Common();
  values.sleepTimeBeforeCleanup = common.sleepTimeBeforeCleanup;
  values.sleepTimeAfterCleanup = common.sleepTimeAfterCleanup;
  values.startCurrent = common.startCurrent;
  values.lcdOffBeforeBattCal = common.lcdOffBeforeBattCal;
  values.lcdOnAfterBattCal = common.lcdOnAfterBattCal;
  values.powerSupplyQex = common.powerSupplyQex;
  values.saveMilliSecond = common.saveMilliSecond;
  const ModelItem& item7 = model.Item(7);
  values.startTimeLimits = {static_cast<double>(item7.Int("Entry_0_Value_LL")),
                            static_cast<double>(item7.Int("Entry_0_Value_UL"))};
  values.testerStepVoltage = item7.Value(1);
  values.gsmTxChannels = GsmTxChannels(model);
  return values;
}

// ---------------------------------------------------------------------------
// Tester sharing

TesterShare::TesterShare() {
  for (auto& event : granted_) event = std::make_unique<plat::Event>(false, false);
}

size_t TesterShare::Index(int position) {
  // A position out of range is clamped, not refused: -1 counts as position 0.
  return static_cast<size_t>(std::clamp(position, 0, kPositions - 1));
}

// The caller holds mutex_. Positions 2 and 3 both give pair 1 and so compete for one tester.
void TesterShare::GrantLocked(int position) {
  const size_t p = Index(position);
  const size_t pair = p / 2;
  if (busy_[pair]) {
    state_[p] = kWaiting;
    return;
  }
  busy_[pair] = true;
  state_[p] = kGranted;
  granted_[p]->Set();
}

void TesterShare::Request(int position) {
  std::lock_guard<std::mutex> lock(mutex_);
  GrantLocked(position);
}

void TesterShare::Release(int position) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t p = Index(position);
  const size_t pair = p / 2;
  // A call from a position without the grant leaves the pair busy for its holder.
  if (state_[p] == kGranted) {
    state_[p] = kNone;
    busy_[pair] = false;
  }
  for (size_t q : {pair * 2, pair * 2 + 1}) {
    if (state_[q] == kWaiting) {
      GrantLocked(static_cast<int>(q));
      break;
    }
  }
}

// True means the grant came before the withdrawal, so the caller still holds the tester and has to
// release it.
bool TesterShare::Withdraw(int position) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t p = Index(position);
  if (state_[p] == kWaiting) {
    state_[p] = kNone;
    return false;
  }
  return state_[p] == kGranted;
}

int TesterShare::State(int position) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_[Index(position)];
}

bool TesterShare::Busy(int pair) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return busy_[static_cast<size_t>(std::clamp(pair, 0, kPositions / 2 - 1))];
}

// ---------------------------------------------------------------------------
// Station words

StationState::StationState() = default;

int StationState::PositionState(int position) const {
  if (position < 0 || position >= kPositions) return kPositionIdle;
  return positionState_[static_cast<size_t>(position)].load();
}

void StationState::SetPositionState(int position, int state) {
  if (position < 0 || position >= kPositions) return;
  // Stored before the wake, so a woken thread reads the new state.
  positionState_[static_cast<size_t>(position)].store(state);
  Wake(position);
}

void StationState::SetReady(int value) {
  ready_.store(value);
  WakeAll();
}

void StationState::SetStopCount(int count) {
  stopCount_.store(count);
  WakeAll();
}

// The list holds bare pointers: the event must be detached before it is destroyed.
void StationState::AttachWake(int position, plat::Event* wake) {
  if (position < 0 || position >= kPositions || wake == nullptr) return;
  std::lock_guard<std::mutex> lock(wakeMutex_);
  wakes_[static_cast<size_t>(position)].push_back(wake);
}

void StationState::DetachWake(int position, plat::Event* wake) {
  if (position < 0 || position >= kPositions) return;
  // Wake sets events under the same lock, so after this call no wake touches the detached event.
  std::lock_guard<std::mutex> lock(wakeMutex_);
  auto& list = wakes_[static_cast<size_t>(position)];
  list.erase(std::remove(list.begin(), list.end(), wake), list.end());
}

// Does no range check; SetPositionState has made it.
void StationState::Wake(int position) {
  std::lock_guard<std::mutex> lock(wakeMutex_);
  for (plat::Event* wake : wakes_[static_cast<size_t>(position)]) wake->Set();
}

void StationState::WakeAll() {
  std::lock_guard<std::mutex> lock(wakeMutex_);
  for (auto& list : wakes_) {
    for (plat::Event* wake : list) wake->Set();
  }
}

}  // namespace station
