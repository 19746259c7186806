// How soon a start wait of the phone service library notices the operator's
// Abort and the end of its total limit. Both are looked at between the
// single-character reads, so the limit is one internal wait (500 ms by
// default): the figures are the time from the Abort to the wait's return, and
// the time past the total limit, each with its ratio to the internal wait.
// The phone is the simulated one behind the Vanto adapter stand-in; it stays
// silent, so every read runs to its full internal wait.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>

#include "cancel_dialog.h"
#include "handsetbasics.h"
#include "ratio_reporter.h"
#include "testkit/fake_bus.h"
#include "testkit/sim_phone.h"

namespace {

constexpr int kInternalWaitMs = 500;
constexpr int kTotalLimitMs = 1200;

using Clock = std::chrono::steady_clock;

// A view that tells when the dialog is shown and presses its Abort.
class Operator {
 public:
  Operator() {
    handsetbasics::SetDialogViewFactory(
        [this](handsetbasics::DialogActions& actions) { return std::make_unique<View>(*this, actions); });
  }
  ~Operator() { handsetbasics::SetDialogViewFactory(nullptr); }

  bool WaitShown() {
    std::unique_lock<std::mutex> lock(mutex_);
    return shown_cv_.wait_for(lock, std::chrono::seconds(10), [this] { return visible_; });
  }
  void PressAbort() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (actions_) actions_->Cancel();
  }

 private:
  class View : public handsetbasics::DialogView {
   public:
    View(Operator& owner, handsetbasics::DialogActions& actions) : owner_(owner) {
      std::lock_guard<std::mutex> guard(owner_.mutex_);
      owner_.actions_ = &actions;
    }
    ~View() override {
      std::lock_guard<std::mutex> guard(owner_.mutex_);
      owner_.actions_ = nullptr;
      owner_.visible_ = false;
    }
    void Show(const handsetbasics::DialogState& state) override {
      {
        std::lock_guard<std::mutex> guard(owner_.mutex_);
        owner_.visible_ = state.visible;
      }
      owner_.shown_cv_.notify_all();
    }

   private:
    Operator& owner_;
  };

  std::mutex mutex_;
  std::condition_variable shown_cv_;
  handsetbasics::DialogActions* actions_ = nullptr;
  bool visible_ = false;
};

struct Bench {
  testkit::FakeBus bus;
  testkit::SimPhone phone;
  Operator op;
  CudDutInterface* handle = nullptr;

  bool Open() {
    bus.AddInstrument("VANTO1", "Vanto");
    bus.AddLogicalId("Zirovodur1-1", "VANTO1", 1, 1);
    if (!bus.Install()) return false;
    phone.LinkAt(bus.Root() / "vanto/VANTO1/channel1");
    return uddutInitialize(&handle, nullptr, "Zirovodur1-1", "Tarquel", 0) == 0 &&
           uddutSetInternalWaitForStartSymbolTimeout(handle, kInternalWaitMs) == 0;
  }
  ~Bench() { uddutClose(handle); }
};

Bench* g_bench = nullptr;

void BM_AbortToReturn(benchmark::State& state) {
  if (uddutShowMessageBox(g_bench->handle, 1) != 0 || uddutSetTimeout(g_bench->handle, 60000) != 0) {
    state.SkipWithError("set-up failed");
    return;
  }
  for (auto _ : state) {
    auto wait = std::async(std::launch::async, [] { return uddutWaitForItpStartSymbol(g_bench->handle); });
    if (!g_bench->op.WaitShown()) {
      state.SkipWithError("the dialog was not shown");
      break;
    }
    // Somewhere within a read, as an operator's click would come.
    std::this_thread::sleep_for(std::chrono::milliseconds(kInternalWaitMs / 3));
    const Clock::time_point pressed = Clock::now();
    g_bench->op.PressAbort();
    const int result = wait.get();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - pressed).count());
    if (result != HANDSETBASICS_TIMEOUT) {
      state.SkipWithError("the wait did not end by the abort");
      break;
    }
  }
}
BENCHMARK(BM_AbortToReturn)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

void BM_PastTheTotalLimit(benchmark::State& state) {
  if (uddutShowMessageBox(g_bench->handle, 0) != 0 || uddutSetTimeout(g_bench->handle, kTotalLimitMs) != 0) {
    state.SkipWithError("set-up failed");
    return;
  }
  for (auto _ : state) {
    const Clock::time_point began = Clock::now();
    const int result = uddutWaitForItpStartSymbol(g_bench->handle);
    const double past = std::chrono::duration<double>(Clock::now() - began).count() - kTotalLimitMs / 1000.0;
    state.SetIterationTime(past > 0 ? past : 0);
    if (result != HANDSETBASICS_TIMEOUT) {
      state.SkipWithError("the wait did not time out");
      break;
    }
  }
}
BENCHMARK(BM_PastTheTotalLimit)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench bench;
  if (!bench.Open()) {
    std::fprintf(stderr, "bench_handsetbasics: cannot open the simulated phone\n");
    return 1;
  }
  g_bench = &bench;

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double limit = kInternalWaitMs / 1000.0;
  auto abort = reporter.seconds.find("BM_AbortToReturn");
  if (abort != reporter.seconds.end())
    std::printf("\nAbort noticed after %.0f ms; ratio to the %d ms internal wait: %.3f\n", abort->second * 1e3,
                kInternalWaitMs, abort->second / limit);
  auto past = reporter.seconds.find("BM_PastTheTotalLimit");
  if (past != reporter.seconds.end())
    std::printf("Total limit noticed %.0f ms after it passed; ratio to the %d ms internal wait: %.3f\n",
                past->second * 1e3, kInternalWaitMs, past->second / limit);
  return 0;
}
