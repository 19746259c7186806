// The worker object: its thread, its binding to the window, the module
// callbacks of its position and the thread messages. The sequence engine that
// the thread runs is in sequence_engine.cpp.
#include "stationcore/test_plan.h"

#include <stdexcept>
#include <utility>

#include "benchplat/prompts.h"
#include "stationcore/text.h"

namespace station {
namespace {

// The worker bound to each position, through which the callbacks of the
// position find it.
std::array<std::atomic<CTestPlan*>, kPositions> g_workers{};

template <int N>
void ErrorCallbackOf(int type, int code, const char* title, const char* message) {
  if (CTestPlan* worker = g_workers[N].load()) worker->OnModuleError(type, code, title, message);
}

template <int N>
void LogCallbackOf(const char* text) {
  if (CTestPlan* worker = g_workers[N].load()) worker->OnModuleLog(text);
}

template <size_t... N>
constexpr std::array<UtmErrorCallback, kPositions> ErrorCallbacks(std::index_sequence<N...>) {
  return {&ErrorCallbackOf<static_cast<int>(N)>...};
}

template <size_t... N>
constexpr std::array<UtmLogCallback, kPositions> LogCallbacks(std::index_sequence<N...>) {
  return {&LogCallbackOf<static_cast<int>(N)>...};
}

constexpr auto kErrorCallbacks = ErrorCallbacks(std::make_index_sequence<kPositions>());
constexpr auto kLogCallbacks = LogCallbacks(std::make_index_sequence<kPositions>());

bool ValidPosition(int position) { return position >= 0 && position < kPositions; }

}  // namespace

UtmErrorCallback ModuleErrorCallback(int position) {
  return ValidPosition(position) ? kErrorCallbacks[static_cast<size_t>(position)] : nullptr;
}

UtmLogCallback ModuleLogCallback(int position) {
  return ValidPosition(position) ? kLogCallbacks[static_cast<size_t>(position)] : nullptr;
}

CTestPlan* WorkerAt(int position) {
  return ValidPosition(position) ? g_workers[static_cast<size_t>(position)].load() : nullptr;
}

CTestPlan::CTestPlan(StationState& station, int position) : station_(station), position_(position) {
  if (!ValidPosition(position)) throw std::out_of_range("phone position outside 0..7");
  thread_ = std::make_unique<plat::Thread>([this] { ThreadMain(); }, true, Format("position %d", position + 1));
}

CTestPlan::~CTestPlan() {
  Quit();
  bindGate_.Set();
  thread_->Join();
  CTestPlan* self = this;
  g_workers[static_cast<size_t>(position_)].compare_exchange_strong(self, nullptr);
  station_.DetachWake(position_, &wake_);
  entries_.Clear();
  params_ = SystemParams{};
}

void CTestPlan::BindToStation(StationWindow& window) {
  if (bound_.load()) {
    g_workers[static_cast<size_t>(position_)].store(this);
    return;
  }
  if (station_.equipment == nullptr || station_.checks == nullptr) {
    throw std::logic_error("the station's equipment access and checks must be set before a worker is bound");
  }
  window_ = &window;
  const StationOptions& options = station_.options;
  loopTest_ = options.loopTest;
  failToContinue_ = options.failToContinue;
  gpsTest_ = options.gpsTest;
  const TestSequence& sequence = station_.model.sequence;
  loopStartIndex_ = sequence.loopStartIndex;
  loopEndIndex_ = sequence.hasLoopEnd ? sequence.loopEndIndex : 0;

  ResultOptions results;
  results.position = position_;
  results.modelName = options.modelName;
  results.failToContinue = options.failToContinue;
  results.saveMilliSecond = station_.model.saveMilliSecond;
  results.programVersion = options.programVersion;
  results.dataFolder = options.dataFolder;
  results.logFolder = options.logFolder;
  recorder_ = std::make_unique<ResultRecorder>(std::move(results), window);

  params_.ErrorCallback = ModuleErrorCallback(position_);
  params_.LogCallback = ModuleLogCallback(position_);
  station_.AttachWake(position_, &wake_);
  g_workers[static_cast<size_t>(position_)].store(this);
  bound_.store(true);
  bindGate_.Set();
}

void CTestPlan::Resume() { thread_->Resume(); }

bool CTestPlan::PostStep(StepId id, intptr_t mode) {
  return plat::PostThreadMessage(ThreadId(), kWmRunStep, static_cast<uintptr_t>(id), mode);
}

void CTestPlan::Quit() {
  exiting_.store(true);
  wake_.Set();
  plat::PostThreadMessage(ThreadId(), kWmQuitWorker, 0, 0);
}

uint32_t CTestPlan::WaitEnded(uint32_t timeoutMs) { return thread_->WaitEnded(timeoutMs); }

PhoneCounters CTestPlan::Counters() const {
  return {counters_[0].load(), counters_[1].load(), counters_[2].load(), counters_[3].load(), counters_[4].load()};
}

void CTestPlan::ThreadMain() {
  // Nothing runs before the worker is bound (or told to quit first).
  bindGate_.Wait();
  started_.Set();
  if (bound_.load()) Run();
  // The end of the thread: the result file and the module libraries go.
  if (recorder_) recorder_->Close();
  for (plat::LibraryHandle& module : modules_) {
    if (module != nullptr) plat::FreeLibrary(module);
    module = nullptr;
  }
}

void CTestPlan::MessageLoop() {
  plat::Message message;
  while (plat::GetMessage(message)) {
    if (message.message == kWmRunStep) {
      OnRunStep(static_cast<StepId>(message.wParam), message.lParam);
    } else if (message.message == kWmQuitWorker) {
      entries_.Clear();
      plat::PostQuitMessage(0);
    }
  }
}

void CTestPlan::SendPhoneMessage(int code, std::string_view text, bool toFile) {
  recorder_->SendPhoneMessage(code, text, toFile);
}

void CTestPlan::SendNumber(int number) { SendPhoneMessage(msg::kErrorLine, Format("%d", number), true); }

void CTestPlan::SendLog(std::string_view text) { SendPhoneMessage(msg::kLogLine, text, false); }

void CTestPlan::ShowStatus(int line, std::string_view text, Rgb colour) {
  window_->ShowStatus(position_, line, text, colour);
}

void CTestPlan::OnModuleError(int type, int code, const char* title, const char* message) {
  // A coded failure of a module fails the running step.
  SetModuleErrorType(type);
  if (!station_.ModuleMessages()) return;
  // The power-on step reports its own failure (start failure).
  if (recorder_->Phone().currentStep == step::UTM_COMMON_START_DUT_CTS_ON) return;
  const std::string lines[] = {
      "************* ERROR INFO *************",
      "Error Title : ",
      title != nullptr ? title : "",
      "Error Type  : ",
      Format("%d", type),
      "Error ID    : ",
      Format("%d", code),
      "Error Message",
      message != nullptr ? message : "",
      "**************************************",
  };
  for (const std::string& line : lines) SendPhoneMessage(msg::kErrorLine, line, true);
}

void CTestPlan::OnModuleLog(const char* text) {
  if (!station_.ModuleMessages()) return;
  SendPhoneMessage(msg::kLogLine, text != nullptr ? text : "", true);
}

void CTestPlan::Prompt(const std::string& text) { plat::MessageBox(text, "benchdesk", plat::kMbOk); }

}  // namespace station
