// The station's start, run and end, and the two adapters that bind the
// workers' equipment access and the line hand-over to the positions that the
// start-up made.
#include "stationcore/station.h"

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "stationcore/equipment.h"
#include "stationcore/instruments.h"
#include "stationcore/test_plan.h"

namespace station {
namespace {

bool ValidPosition(int position) { return position >= 0 && position < kPositions; }

}  // namespace

// ---------------------------------------------------------------------------
// The workers' instrument access: each call reaches the position's own
// PositionInstruments on the calling worker's thread (the GPIB board and
// serial locks are taken inside). A tester that the hand-over lends is not
// written into the position from the hand-over's thread: it waits here and
// the position's worker takes it over at its next call.

class Station::Equipment final : public EquipmentAccess {
 public:
  explicit Equipment(Station& station) : station_(station) {}

  // The hand-over's thread: `position` uses this descriptor and tester kind
  // from its next call on.
  void Lend(int position, int descriptor, int kind) {
    if (!ValidPosition(position)) return;
    Slot& slot = slots_[static_cast<size_t>(position)];
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.lent = Lent{descriptor, kind};
  }
  // The tester kind that the position's last identification found.
  int IdentifiedKind(int position) const {
    return ValidPosition(position) ? slots_[static_cast<size_t>(position)].identifiedKind.load() : kTesterUnknown;
  }
  void Reset() {
    for (Slot& slot : slots_) {
      std::lock_guard<std::mutex> lock(slot.mutex);
      slot.lent.reset();
      slot.identifiedKind.store(kTesterUnknown);
    }
  }

  int IdentifyInstruments(int position) override {
    PositionInstruments* instruments = Instruments(position);
    if (instruments == nullptr) return kEquipNoAnswer;
    const StationOptions& options = station_.state_.options;
    IdentifyOptions identify;
    // Work position 0 is the battery and GPS position.
    identify.gpsOnly = options.workPosition == 0;
    const int result = instruments->IdentifyInstruments(identify);
    slots_[static_cast<size_t>(position)].identifiedKind.store(instruments->testerKind);
    return result;
  }
  TesterIdentity Tester(int position) override {
    PositionInstruments* instruments = Instruments(position);
    return instruments != nullptr ? instruments->Tester() : TesterIdentity{};
  }
  int SupplyAction(int action, int position, double value) override {
    PositionInstruments* instruments = Instruments(position);
    return instruments != nullptr ? instruments->SupplyAction(action, value) : -1;
  }
  int SupplyCommand(int position, bool query, std::string_view command) override {
    PositionInstruments* instruments = Instruments(position);
    return instruments != nullptr ? instruments->SupplyCommand(query, command) : 0;
  }
  int TesterCommand(int position, std::string_view command, bool query) override {
    PositionInstruments* instruments = Instruments(position);
    return instruments != nullptr ? instruments->TesterCommand(command, query) : -1;
  }
  std::string SupplyAnswer(int position) override {
    PositionInstruments* instruments = Instruments(position);
    return instruments != nullptr ? instruments->answer : std::string();
  }

  bool SwitchBoxOpen(int pair) override { return SwitchPort(pair) != kNoSerialPort; }
  void SwitchBoxPurge(int pair) override {
    const SerialHandle port = SwitchPort(pair);
    if (port != kNoSerialPort) PurgeSerialPort(port);
  }
  int SwitchBoxWrite(int pair, std::string_view text) override {
    const SerialHandle port = SwitchPort(pair);
    return port != kNoSerialPort ? WriteSerial(text, 0, port) : -1;
  }
  int SwitchBoxRead(int pair, std::string& answer) override {
    answer.clear();
    const SerialHandle port = SwitchPort(pair);
    if (port == kNoSerialPort) return -1;
    char buffer[256] = {};
    size_t count = 0;
    const int result = ReadSerialPending(port, buffer, sizeof buffer, &count);
    if (result < 0) return -1;
    // More than the buffer holds is still an answer; the rest stays queued.
    answer.assign(buffer, count);
    return 1;
  }

 private:
  struct Lent {
    int descriptor;
    int kind;
  };
  struct Slot {
    std::mutex mutex;
    std::optional<Lent> lent;  // guarded by mutex
    std::atomic<int> identifiedKind{kTesterUnknown};
  };

  // The position's instruments with a lent tester taken over; null for no
  // position or before the start-up.
  PositionInstruments* Instruments(int position) {
    if (!ValidPosition(position) || !station_.startup_) return nullptr;
    PositionInstruments& instruments = station_.startup_->Position(position).instruments;
    Slot& slot = slots_[static_cast<size_t>(position)];
    std::optional<Lent> lent;
    {
      std::lock_guard<std::mutex> lock(slot.mutex);
      lent.swap(slot.lent);
    }
    if (lent) {
      instruments.testerDescriptor = lent->descriptor;
      instruments.testerKind = lent->kind;
    }
    return &instruments;
  }
  SerialHandle SwitchPort(int pair) const {
    if (pair < 0 || pair >= kPositions / 2 || !station_.startup_) return kNoSerialPort;
    return station_.startup_->SwitchPort(pair);
  }

  Station& station_;
  std::array<Slot, kPositions> slots_;
};

// ---------------------------------------------------------------------------
// The hand-over's view of the station. It runs on the hand-over's thread
// while the workers run; it only reads what the start-up wrote before the
// hand-over listened and uses the workers' thread-safe flags and events.

class Station::Handover final : public HandoverStation {
 public:
  explicit Handover(Station& station) : station_(station) {}

  int PhonePort(int position) override {
    return ValidPosition(position) && station_.startup_ ? station_.startup_->Position(position).settings.phonePort
                                                        : kNoPort;
  }
  bool UnderTest(int position) override {
    CTestPlan* worker = Worker(position);
    return worker != nullptr && worker->Testing();
  }
  void DisablePosition(int position) override {
    if (CTestPlan* worker = Worker(position)) worker->SetInitState(-1);
  }
  void SetFirstHandoverFlag(int value) override { station_.firstHandoverFlag_.store(value); }
  void SetSecondHandoverFlag(int value) override { station_.secondHandoverFlag_.store(value); }
  void LendTester(int target, int partner) override {
    if (!ValidPosition(target) || !ValidPosition(partner) || !station_.startup_) return;
    station_.binding_.LendTester(target, partner);
    const PositionInstruments& lender = station_.startup_->Position(partner).instruments;
    station_.equipment_->Lend(target, lender.testerDescriptor2, station_.equipment_->IdentifiedKind(partner));
  }
  void SetSecondCell() override { station_.secondCell_.store(true); }
  void ReleaseWorker(int position) override {
    if (CTestPlan* worker = Worker(position)) worker->FinalStart().Set();
  }

 private:
  CTestPlan* Worker(int position) {
    if (!ValidPosition(position) || !station_.startup_) return nullptr;
    return station_.startup_->Position(position).worker.get();
  }

  Station& station_;
};

// ---------------------------------------------------------------------------
// Start, run, stop

Station::Station(StationState& state, StationChecks& checks, StartupDevices* devices)
    : state_(state),
      checks_(checks),
      devices_(devices != nullptr ? *devices : ownDevices_),
      equipment_(std::make_unique<Equipment>(*this)),
      handoverView_(std::make_unique<Handover>(*this)),
      handover_(std::make_unique<LineHandover>(ownDevices_.Jig(), *handoverView_)) {}

Station::~Station() { Stop(); }

HandoverStation& Station::HandoverView() { return *handoverView_; }

StartupExit Station::Start(const StartupOptions& options, const std::filesystem::path& libraryFolder) {
  Stop();
  // The runners go in before any worker is bound; every new worker starts
  // with its marks clear.
  binding_.Register(state_.runners);
  stepRunners_.Register(state_.runners);
  for (int i = 0; i < kPositions; ++i) binding_.ClearMarks(i);
  binding_.SetOnePCell(false);
  equipment_->Reset();
  firstHandoverFlag_.store(0);
  secondHandoverFlag_.store(0);
  secondCell_.store(false);
  state_.equipment = equipment_.get();
  state_.checks = &checks_;

  startup_ = std::make_unique<StationStartup>(state_, devices_);
  if (StartupExit exit = startup_->SetupStation(options)) return exit;
  return CopyPositionLibraries(libraryFolder);
}

void Station::Run(StationWindow& window) {
  if (!startup_) return;
  handover_->Listen();
  for (int i = 0; i < kPositions; ++i) {
    if (CTestPlan* worker = startup_->Position(i).worker.get()) {
      worker->BindToStation(window);
      worker->Resume();
    }
  }
  state_.SetReady(kStationReady);
}

void Station::Stop() {
  // No hand-over reaches a worker that goes.
  handover_->StopListening();
  if (!startup_) return;
  // The workers end first: until they have, they may still reach the
  // positions through the equipment access.
  for (int i = 0; i < kPositions; ++i) startup_->Position(i).worker.reset();
  startup_.reset();
  for (const StepInfo& info : StepTable()) {
    if (ModuleBinding::Serves(info.id)) state_.runners.Set(info.id, nullptr);
  }
  StepRunners::Unregister(state_.runners);
  if (state_.equipment == equipment_.get()) state_.equipment = nullptr;
}

}  // namespace station
