// twogtrim's crystal calibration on the simulated bench (the real 2G tester
// driver on the simulated 8960 behind the GPIB stand-in, the real GSM/EDGE
// phone library on the simulated phone behind the Vanto stand-in):
// - the phone commands of one calibration against the least its algorithm
//   needs (band, transmitter, temperature, one trim per measurement and the
//   fine tune's first, two stores): the ratio, against 1.0;
// - its tester messages against a bare loop of the same driver calls made
//   directly through the driver's exports (set-up, then start, wait and fetch
//   per measurement): the message ratio and the time ratio, against 1.1;
// - the calling thread's CPU time against the rest of the wall time (the
//   instruments and the waits before each measurement): the ratio, against 0.1;
// - the same for the power calibration and predistortion (six IQ captures of
//   the ramped burst, the tables computed and written): against 0.5;
// - the VCO, RSSI/AGC and AM offset calibrations: their phone commands and
//   tester messages against the same phone library and driver calls made
//   directly (the least each algorithm needs): against 1.0 and 1.1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "benchplat/dynlib.h"
#include "cellprobe2.h"
#include "handsettwog.h"
#include "module_bench.h"
#include "ratio_reporter.h"
#include "testkit/fake_bus.h"
#include "testkit/gpib_move.h"
#include "testkit/gpib_sim.h"
#include "testkit/radio_link.h"
#include "testkit/sim_phone.h"
#include "testkit/sim_phone_baseband.h"
#include "testkit/sim_phone_firmware.h"
#include "testkit/sim_phone_flash.h"
#include "testkit/sim_phone_twog.h"
#include "testkit/sim_position.h"
#include "testkit/sim_tester2g.h"
#include "twogtrim.h"

namespace {

using namespace modulebench;

constexpr int kAddress = 14;
// The fake bus, the module's set-up and the bare loop all find the phone by this one id.
constexpr const char* kPhoneId = "Zirovodur4-1";
// This limit serves both the message ratios and the time ratio.
constexpr double kTesterLimit = 1.1;
constexpr double kCpuLimit = 0.1;
constexpr double kPowerCpuLimit = 0.5;

// Shared by the module's calibration and the bare loop, so that both ask the phone for the same
// points.
constexpr int kAmPoints[twogtrim::kAMGainCalibPoints] = {10, 20, 30, 40, 60, 80, 100, 130, 160, 190, 220, 250};

// The input for one crystal calibration. The bare loop repeats the channel 62, the settings 200,
// 10 and 40, the 5 bursts and the power level 30 as literals, so a change here has to be made in
// BareLoop::Run too, or the two sides no longer do the same work.
twogtrim::XOCalibrationIndata XoIndata(int delayMs) {
  twogtrim::XOCalibrationIndata in{};
  in.MsTxChannel = 62;
  in.iPowTx = 200;
  in.VgaGain = 10;
  in.AmOffset = 40;
  in.NumberofBurstsForAveraging = 5;
  in.DelayTimeBeforeMeasure = delayMs;
  in.TemperatureBoundaries[0] = -20;
  in.TemperatureBoundaries[1] = 70;
  in.PpmTargets[0] = 0.0;
  in.ExpectedPowerLevel = 30;
  in.FrequencyBand = "GSM900";
  in.ModulationType = "GMSK";
  in.XOFineTTolerance = 0.05;
  // The upper end and both starting values come from the simulated phone's own constants, so they
  // stay in range if that hardware changes.
  in.MaxXOCoarseTuneSetting = testkit::SimPhoneHardware::kXoCoarseMax;
  in.XOCoarseTInit = testkit::SimPhoneHardware::kXoCoarseCentre;
  in.XOFineTInit = testkit::SimPhoneHardware::kXoFineCentre;
  // The same figure as the xoCoarsePpmPerStep that Bench gives the simulated crystal. Its offset
  // of 5.3 ppm is therefore 13.25 coarse steps away from zero: 5.3 - 0.4 * 13.25 = 0.
  in.Gradient = -0.4;
  in.TarFeXOFineTMin = 2.0;
  in.TarFeXOFineTMax = -1.0;
  in.NumberOfTemperatures = 2;
  return in;
}

// The simulated phone and tester together with the module under test. Members with initialisers
// are built in declaration order and refer to earlier ones: link to position, tester to link,
// served to tester, address to served. Keep that order. The constructor sets up the simulation
// only; the module is loaded by OpenModule.
struct Bench {
  testkit::FakeBus bus;
  // Shared with the phone's firmware, while the radio link refers to the same object. This is how
  // the phone and the tester come to work on one position.
  std::shared_ptr<testkit::SimPosition> position = std::make_shared<testkit::SimPosition>();
  testkit::RadioLink link{*position, 9};
  testkit::SimTester2g tester{testkit::SimTester2g::Agilent8960Edge(), &link};
  testkit::SimTester2gGpibModel served{tester};
  testkit::GpibSim address{0, kAddress, testkit::GpibSim::kNoSecondary, &served};
  testkit::SimPhone phone;
  std::unique_ptr<testkit::SimPhoneTwoG> radio;
  std::unique_ptr<testkit::SimPhoneBaseband> baseband;
  plat::LibraryHandle module = nullptr;
  // Handed to each module call. After a failure main prints the ErrorText found in it.
  SystemParams params{};
  std::string error;

  Bench() {
    bus.AddInstrument("VANTO1", "Vanto");
    bus.AddLogicalId(kPhoneId, "VANTO1", 1, 4);
    bus.AddInstrument("GSMT1", "AGE5515C E1968A");
    bus.AddLogicalId("GsmMobileTester1", "GSMT1");
    // The tester is first declared on the fake bus and, once that is installed, moved to board 0,
    // address 14, where the simulated 8960 is served.
    if (!bus.Install() || !testkit::MoveOntoGpib("GSMT1", 0, kAddress)) {
      error = "cannot install the bus server's tree";
      return;
    }
    phone.LinkAt(bus.Root() / "vanto/VANTO1/channel4");
    // What an earlier run stored in the phone's flash must not reach this one, so the file goes
    // before the hardware of the same name is made. A file that does not exist is no error for
    // remove.
    std::filesystem::remove(*testkit::SimPhoneFlash::FileOf("bench_twogtrim"));
    testkit::SimPhoneHardware hw = testkit::SimPhoneHardware::Made(21, "bench_twogtrim");
    // Fixed figures instead of the made ones, so that the crystal starts from the same error in
    // each run. With 0 ppm per degree, temperature plays no part. One coarse step is worth 100
    // fine steps.
    hw.xoOffsetPpm = 5.3;
    hw.xoCoarsePpmPerStep = -0.4;
    hw.xoFinePpmPerStep = -0.004;
    hw.xoPpmPerC = 0;
    phone.Firmware().SetHardware(hw);
    phone.Firmware().SetIdentity("bench_twogtrim", 21);
    phone.Firmware().AttachPosition(position);
    position->SetBattery(3.8);
    radio = std::make_unique<testkit::SimPhoneTwoG>(phone);
    baseband = std::make_unique<testkit::SimPhoneBaseband>(phone);
  }
  // The module is closed first, while the simulated phone and tester can still answer its cleanup.
  ~Bench() {
    CloseModule();
    baseband.reset();
    radio.reset();
  }
  // Looks the export up by name at each call and returns its code, or -1 if there is no such
  // export. The structures pass as void pointers, so the compiler cannot check that in and out
  // belong to the named function.
  int Call(const char* name, void* in, void* out) {
    auto fn = reinterpret_cast<UtmFunction>(plat::GetProcAddress(module, name));
    return fn ? fn(in, out, &params) : -1;
  }
  bool OpenModule() {
    module = plat::LoadLibrary("twogtrim.dll");
    if (!module) return false;
    // The phone side is set up first, and the tester only if that gave 0. After a failure the
    // module stays loaded, and the destructor closes it.
    UtmNoData none{};
    twogtrim::SetupIndata setup{kPhoneId, "handsettwog.dll"};
    twogtrim::SetupGSMMobileTesterIndata tester{"GsmMobileTester1", "cellprobe2.dll", "YES", 0};
    twogtrim::TesterTypeOutdata type{};
    return Call("utmSetup", &setup, &none) == 0 && Call("utmSetupGSMMobileTester", &tester, &type) == 0;
  }
  // May be called twice: main closes the module early and the destructor calls this again, which
  // then finds a null handle. The cleanup has to come before FreeLibrary, as its code lives in the
  // library.
  void CloseModule() {
    if (!module) return;
    UtmNoData none{};
    Call("utmCleanup", &none, &none);
    plat::FreeLibrary(module);
    module = nullptr;
  }
  // The caller's out receives the result; main takes the number of measurements from its
  // IterationSteps.
  int Calibrate(int delayMs, twogtrim::XOCalibrationOutdata& out) {
    twogtrim::XOCalibrationIndata in = XoIndata(delayMs);
    return Call("utmXOCalibration", &in, &out);
  }
  int CalibrateVco() {
    twogtrim::VCOFullCalibrationIndata in{};
    in.MsTxChannel = 62;
    in.FrequencyBand = "GSM900";
    in.ModulationType = "GMSK";
    // Both tables get the same falling thresholds: 40 for i = 0, 30 for i = 1, and so on in steps
    // of 10.
    for (int i = 0; i < twogtrim::kVcoThresholds; ++i) in.FMGainThresholds[i] = in.PLLBwThresholds[i] = 40 - 10 * i;
    in.ReferenceVcoGain = 27.0;
    in.FMGainLast = in.PLLBwLast = 14;
    twogtrim::VCOFullCalibrationOutdata out{};
    return Call("utmVCOFullCalibration", &in, &out);
  }
  int CalibrateRssi() {
    // Filled by position, so the order has to follow the structure's fields. The levels -90, -65
    // and -40 and channel 62 are the same as in BareLoop::RunRssi.
    twogtrim::RSSICalibrationAndAGCIndata in{62, 0, -90.0, -65.0, -40.0, "GSM900", "GMSK"};
    twogtrim::RSSICalibrationAndAGCOutdata out{};
    return Call("utmRSSICalibrationAndAGC", &in, &out);
  }
  int CalibrateAmOffset() {
    twogtrim::AMOffsetCalibrationIndata in{};
    for (int j = 0; j < twogtrim::kAMGainCalibPoints; ++j) in.rgiAMGainCalibPoints[j] = kAmPoints[j];
    // The bare loop passes the same 50 to its coupling readings.
    in.AMOffsetRefValue = 50;
    in.AMOffsetStepSize = 0.001;
    in.UseAverage = 1;
    twogtrim::AMOffsetCalibrationOutdata out{};
    return Call("utmAMOffsetCalibration", &in, &out);
  }
  // The power calibration of GSM900 with `delayMs` before each capture.
  int CalibratePower(int delayMs) {
    UtmNoData none{};
    twogtrim::SetupPowerCalAndPreDistIndata ramp{0, 3096, 1, 3, 2, -10e-6, 1, -84};
    // The ramp set-up goes first, and its code is returned at once if it is not 0, without a
    // calibration being tried.
    if (int code = Call("utmSetupPowerCalAndPreDist", &ramp, &none)) return code;
    twogtrim::PowerCalAndPreDistIndata in{};
    in.Band = 900;
    in.ExpectedPower = 30;
    in.StartAMGain = 236;
    in.Channel = 62;
    // One delay serves both kinds of capture, so the caller sets all the waiting with a single
    // figure.
    in.ZoneCaptureDelay = delayMs;
    in.ReferenceCaptureDelay = delayMs;
    in.AMScale = 1;
    in.MinBurstMagnitude = 3.0;
    in.BackOff = 1.0;
    const double zones[] = {33, 32, 30, 28, 26, 24};
    for (int a = 0; a < 6; ++a) in.ZoneTargets[a] = zones[a];
    // Each table is flat at first and then falls by 2 per entry. GMSK holds 32 up to i = 5, then
    // 30 at i = 6; 8PSK holds 26 up to i = 8, then 24 at i = 9. Both reach -20 at i = 31.
    for (int i = 0; i < 32; ++i) {
      in.GmskTargets[i] = 32 - 2 * (i > 5 ? i - 5 : 0);
      in.EpskTargets[i] = 26 - 2 * (i > 8 ? i - 8 : 0);
    }
    // These fall from the first entry on: at k = 11 GMSK is at 32 - 27.5 = 4.5 and 8PSK at 26 - 22
    // = 4.
    for (int k = 0; k < 12; ++k) {
      in.GmskMsTargets[k] = 32 - 2.5 * k;
      in.EpskMsTargets[k] = 26 - 2 * k;
    }
    twogtrim::PowerCalAndPreDistOutdata out{};
    return Call("utmPowerCalAndPreDist", &in, &out);
  }
};

// The driver and the phone library called directly, as the least a crystal
// calibration of `measurements` measurements needs.
struct BareLoop {
  // Loaded as soon as the object is made; Open checks both handles before it uses them.
  plat::LibraryHandle driver = plat::LoadLibrary("cellprobe2.dll");
  plat::LibraryHandle library = plat::LoadLibrary("handsettwog.dll");
  CIfcGsmMobileTester* tester = nullptr;
  CudDutInterface* phone = nullptr;
  template <typename F>
  F* Find(plat::LibraryHandle from, const char* name) {
    // F is the function type that decltype takes from the header's declaration, so calls through
    // the pointer are checked against the real signature although the address is found at run
    // time. A missing export gives null.
    return reinterpret_cast<F*>(plat::GetProcAddress(from, name));
  }
  // The steps stop at the first failure. tester and phone start as null, and the destructor closes
  // only those that are set.
  bool Open() {
    if (!driver || !library) return false;
    char type[256] = {};
    auto init = Find<decltype(GsmMobileTester_Initialize)>(driver, "GsmMobileTester_Initialize");
    auto open = Find<decltype(uddutInitialize)>(library, "uddutInitialize");
    auto tracking = Find<decltype(GsmMobileTester_SetStateTracking)>(driver, "GsmMobileTester_SetStateTracking");
    // State tracking on, as the module's set-up leaves it.
    return init && open && tracking && init(&tester, &Quiet, "GsmMobileTester1", type) == 0 &&
           tracking(tester, 1) == 0 && open(&phone, &Quiet, kPhoneId, "Tarquel", 256) == 0;
  }
  ~BareLoop() {
    // The handles are closed before the libraries are released, since the closing functions live
    // in them.
    if (auto exit = Find<decltype(GsmMobileTester_Exit)>(driver, "GsmMobileTester_Exit"); exit && tester) exit(tester);
    if (auto close = Find<decltype(uddutClose)>(library, "uddutClose"); close && phone) close(phone);
    if (driver) plat::FreeLibrary(driver);
    if (library) plat::FreeLibrary(library);
  }
  // Makes a fixed set of calls for the given number of measurements and searches for nothing: the
  // trims are constants, as only the messages and the time matter. The codes are joined with |, so
  // a failure does not stop the later calls. Codes 1 and 2 would give 3, so the result can only be
  // tested against 0.
  int Run(int measurements) {
    auto mode = Find<decltype(GsmMobileTester_SetInstrumentMode)>(driver, "GsmMobileTester_SetInstrumentMode");
    auto network = Find<decltype(GsmMobileTester_SetNetworkParameters)>(driver, "GsmMobileTester_SetNetworkParameters");
    auto channel = Find<decltype(GsmMobileTester_SetTrafficChannel)>(driver, "GsmMobileTester_SetTrafficChannel");
    auto expected = Find<decltype(GsmMobileTester_SetExpectedPowerLevel)>(driver, "GsmMobileTester_SetExpectedPowerLevel");
    auto bursts = Find<decltype(GsmMobileTester_SetModulationMeasurementConditions)>(
        driver, "GsmMobileTester_SetModulationMeasurementConditions");
    auto start = Find<decltype(GsmMobileTester_StartMeasurement)>(driver, "GsmMobileTester_StartMeasurement");
    auto wait = Find<decltype(GsmMobileTester_WaitForMeasurementComplete)>(driver, "GsmMobileTester_WaitForMeasurementComplete");
    auto fetch = Find<decltype(GsmMobileTester_GetMeasuredPhaseAndFrequencyError2)>(
        driver, "GsmMobileTester_GetMeasuredPhaseAndFrequencyError2");
    auto band = Find<decltype(uddutSetFrequencyBandAndModulationType)>(library, "uddutSetFrequencyBandAndModulationType");
    auto tx = Find<decltype(uddutSetSwitchedTx0)>(library, "uddutSetSwitchedTx0");
    auto temperature = Find<decltype(uddutReadRadioTemp)>(library, "uddutReadRadioTemp");
    auto fine = Find<decltype(uddutSetXoFineTune)>(library, "uddutSetXoFineTune");
    auto storeCoarse = Find<decltype(uddutStoreXoCoarseTuneToGDFS)>(library, "uddutStoreXoCoarseTuneToGDFS");
    auto storeFine = Find<decltype(uddutStoreXOFineTuneToGDFS)>(library, "uddutStoreXOFineTuneToGDFS");
    int result = mode(tester, 31) | network(tester, 22, -1, -1, -1, -1) | channel(tester, 62, -1) |
                 expected(tester, 30.0) | bursts(tester, 5) | band(phone, "GSM900", "GMSK") |
                 tx(phone, 62, 200, 10, 40);
    int celsius = 0;
    // This first fine tune, outside the loop, is the extra one in main's leastPhone.
    result |= temperature(phone, &celsius) | fine(phone, 512);
    // One trim, start, wait and fetch per measurement. The values nobody needs are passed as
    // nullptr.
    for (int k = 0; k < measurements; ++k) {
      double error = 0;
      int integrity = 0;
      result |= fine(phone, 512) | start(tester, 1) | wait(tester, 1) |
                fetch(tester, nullptr, nullptr, &error, &integrity);
    }
    // The two stores that end the calibration, with fixed values in place of found ones.
    return result | storeCoarse(phone, 32) | storeFine(phone, 512);
  }
  // The VCO calibration's calls: band, the gain at the channel, both stores.
  int RunVco() {
    auto band = Find<decltype(uddutSetFrequencyBandAndModulationType)>(library, "uddutSetFrequencyBandAndModulationType");
    auto gain = Find<decltype(uddutGetVcoGainAndDiff)>(library, "uddutGetVcoGainAndDiff");
    auto fm = Find<decltype(uddutCalculateAndStoreFmGainAllBandsToGDFS)>(library, "uddutCalculateAndStoreFmGainAllBandsToGDFS");
    auto pll = Find<decltype(uddutStorePllBwToGDFS)>(library, "uddutStorePllBwToGDFS");
    double measured = 0;
    int difference = 0;
    // Four phone calls and none to the tester. The codes are joined as in Run, so only 0 means
    // that all went well.
    return band(phone, "GSM900", "GMSK") | gain(phone, 62, 27.0, &measured, &difference) | fm(phone, 62, 4) |
           pll(phone, 4);
  }
  // The receiver calibration's calls: the phone receiving, the tester's
  // downlink at three levels each read by the phone, the stores.
  int RunRssi() {
    auto band = Find<decltype(uddutSetFrequencyBandAndModulationType)>(library, "uddutSetFrequencyBandAndModulationType");
    auto rx = Find<decltype(uddutSetSwitchedRx)>(library, "uddutSetSwitchedRx");
    auto clear = Find<decltype(uddutResetLocalRSSIOffsetTable)>(library, "uddutResetLocalRSSIOffsetTable");
    auto measure = Find<decltype(uddutMeasRSSIAndCalcOffsetStoreLocal)>(library, "uddutMeasRSSIAndCalcOffsetStoreLocal");
    auto store = Find<decltype(uddutStoreRSSIOffsetTableToGDFS)>(library, "uddutStoreRSSIOffsetTableToGDFS");
    auto learn = Find<decltype(uddutLearnRXGainControlParameters)>(library, "uddutLearnRXGainControlParameters");
    auto mode = Find<decltype(GsmMobileTester_SetInstrumentMode)>(driver, "GsmMobileTester_SetInstrumentMode");
    auto network = Find<decltype(GsmMobileTester_SetNetworkParameters)>(driver, "GsmMobileTester_SetNetworkParameters");
    auto downlink = Find<decltype(GsmMobileTester_SetContinuousModulatedDownlink)>(
        driver, "GsmMobileTester_SetContinuousModulatedDownlink");
    int result = band(phone, "GSM900", "GMSK") | rx(phone, 62, 3) | mode(tester, 31) |
                 network(tester, 22, -1, -1, -1, -1) | clear(phone);
    // Paired by index: "High" goes with -90, "Mid" with -65 and "Low" with -40. The two arrays
    // must stay in step.
    const char* settings[] = {"High", "Mid", "Low"};
    const int levels[] = {-90, -65, -40};
    for (int k = 0; k < 3; ++k) {
      int offset = 0, value = 0;
      result |= downlink(tester, 50, 62, levels[k]) | measure(phone, settings[k], levels[k], &offset, &value);
    }
    return result | downlink(tester, 0, -1, -1000) | store(phone) | learn(phone, "GDFSToLocal", -1) |
           learn(phone, "LocalToGDFS", 0);
  }
  // The AM offset calibration's calls: three readings of the coupling.
  int RunAmOffset() {
    auto coupling = Find<decltype(uddutMeasAmOffsetAmGainCoupling)>(library, "uddutMeasAmOffsetAmGainCoupling");
    // One entry longer than the shared table: entry 0 stays 0 and the points move up by one, so
    // points[1] is 10 and points[2] is 20. The count passed below includes the extra entry.
    int points[twogtrim::kAMGainCalibPoints + 1] = {0};
    for (int j = 0; j < twogtrim::kAMGainCalibPoints; ++j) points[j + 1] = kAmPoints[j];
    int result = 0;
    for (int k = 0; k < 3; ++k) {
      int reading[twogtrim::kAMGainCalibPoints + 1] = {};
      result |= coupling(phone, 50, twogtrim::kAMGainCalibPoints + 1, points, reading);
    }
    return result;
  }
};

// Phone commands and tester messages of one run.
struct Counts {
  // Kept as double because they are only printed and divided.
  double phone = 0, tester = 0;
};

// The benchmark functions reach their subjects through these. g_bare stays null until the module
// is closed, and g_measurements is 0 until the first calibration has run, so main has to run the
// two benchmarks separately and in that order.
Bench* g_bench = nullptr;
BareLoop* g_bare = nullptr;
int g_measurements = 0;

void BM_BareDriverLoop(benchmark::State& state) {
  for (auto _ : state) {
    // Does as many measurements as the module's own calibration needed; with another number the
    // two times could not be compared.
    if (g_bare->Run(g_measurements) != 0) {
      state.SkipWithError("the bare loop failed");
      break;
    }
  }
}
BENCHMARK(BM_BareDriverLoop)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

void BM_XOCalibration(benchmark::State& state) {
  for (auto _ : state) {
    twogtrim::XOCalibrationOutdata out{};
    // No wait before the measurements, as the bare loop has none either.
    if (g_bench->Calibrate(0, out) != 0) {
      state.SkipWithError("the calibration failed");
      break;
    }
  }
}
BENCHMARK(BM_XOCalibration)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench bench;
  // The module is opened only if the simulation stands. An empty error text therefore means that
  // OpenModule failed.
  if (!bench.error.empty() || !bench.OpenModule()) {
    std::fprintf(stderr, "bench_twogtrim: %s\n", bench.error.empty() ? "the module does not set up" : bench.error.c_str());
    return 1;
  }
  g_bench = &bench;
  // One calibration: its measurements and messages.
  size_t phoneBefore = bench.phone.Received().size(), testerBefore = bench.tester.Writes().size();
  twogtrim::XOCalibrationOutdata out{};
  if (bench.Calibrate(0, out) != 0) {
    std::fprintf(stderr, "bench_twogtrim: the calibration failed: %s\n", bench.params.ErrorText);
    return 1;
  }
  // The counts before were taken after OpenModule, so the messages of the set-up are left out.
  const double phoneCommands = static_cast<double>(bench.phone.Received().size() - phoneBefore);
  const double testerMessages = static_cast<double>(bench.tester.Writes().size() - testerBefore);
  // Saved now, because out is used again for the timed calibration below.
  g_measurements = out.IterationSteps;
  // Three commands for band, transmitter and temperature, one trim per measurement plus the first
  // fine tune, and two stores. With 6 measurements that is 3 + 7 + 2 = 12.
  const double leastPhone = 3 + (g_measurements + 1) + 2;

  // The VCO, receiver and AM offset calibrations, once each, after the crystal's
  // (the tester in the state the bare loop leaves it in).
  const char* const kCalibrations[] = {"VCO", "RSSI/AGC", "AM offset"};
  // Index 0 is the VCO, 1 the receiver and 2 the AM offset, here, in the names and in the bare
  // loop's turn below. The printed ratios rely on the three agreeing.
  Counts module[3], least[3];
  for (int c = 0; c < 3; ++c) {
    const size_t phoneAt = bench.phone.Received().size(), testerAt = bench.tester.Writes().size();
    const int code = c == 0 ? bench.CalibrateVco() : c == 1 ? bench.CalibrateRssi() : bench.CalibrateAmOffset();
    if (code != 0) {
      std::fprintf(stderr, "bench_twogtrim: the %s calibration failed: %s\n", kCalibrations[c], bench.params.ErrorText);
      return 1;
    }
    module[c] = {static_cast<double>(bench.phone.Received().size() - phoneAt),
                 static_cast<double>(bench.tester.Writes().size() - testerAt)};
  }

  // CPU time against the rest of the wall time, with a 20 ms wait before each measurement.
  const auto wallStart = std::chrono::steady_clock::now();
  // Covers the calling thread only; time that other threads spend counts as instrument time in the
  // rest.
  const double cpuStart = ThreadCpuSeconds();
  bench.Calibrate(20, out);
  const double cpu = ThreadCpuSeconds() - cpuStart;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

  // The power calibration alike, with a 20 ms wait before each capture.
  const auto powerStart = std::chrono::steady_clock::now();
  const double powerCpuStart = ThreadCpuSeconds();
  // The ramp set-up inside CalibratePower is timed along with the calibration itself.
  if (bench.CalibratePower(20) != 0) {
    std::fprintf(stderr, "bench_twogtrim: the power calibration failed\n");
    return 1;
  }
  const double powerCpu = ThreadCpuSeconds() - powerCpuStart;
  const double powerWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - powerStart).count();

  RatioReporter reporter;
  // The name filter is needed here: the bare loop is not open yet, and its benchmark would go
  // through a null g_bare. The same reporter takes both runs, so that it can pair them at the end.
  benchmark::RunSpecifiedBenchmarks(&reporter, "BM_XOCalibration");
  bench.CloseModule();  // the bare loop opens the instrument itself

  // Declared after bench and so destroyed before it, which lets the bare loop close its handles
  // while the simulated instruments still exist.
  BareLoop bare;
  if (!bare.Open()) {
    std::fprintf(stderr, "bench_twogtrim: the bare loop does not open the instruments\n");
    return 1;
  }
  g_bare = &bare;
  // Taken after Open, so the messages of opening the tester are left out, just as they are on the
  // module's side.
  testerBefore = bench.tester.Writes().size();
  bare.Run(g_measurements);
  const double bareMessages = static_cast<double>(bench.tester.Writes().size() - testerBefore);
  // The same order as the module's calibrations, again after a crystal run, so that each pair of
  // counts starts from a like state.
  for (int c = 0; c < 3; ++c) {
    const size_t phoneAt = bench.phone.Received().size(), testerAt = bench.tester.Writes().size();
    const int code = c == 0 ? bare.RunVco() : c == 1 ? bare.RunRssi() : bare.RunAmOffset();
    if (code != 0) {
      std::fprintf(stderr, "bench_twogtrim: the bare %s calls failed\n", kCalibrations[c]);
      return 1;
    }
    least[c] = {static_cast<double>(bench.phone.Received().size() - phoneAt),
                static_cast<double>(bench.tester.Writes().size() - testerAt)};
  }
  // Now that g_bare and g_measurements are set, the second benchmark can run. Shutdown comes after
  // both runs.
  benchmark::RunSpecifiedBenchmarks(&reporter, "BM_BareDriverLoop");
  benchmark::Shutdown();

  std::printf("Crystal calibration, %d measurements: %.0f phone commands, the least the algorithm needs %.0f; "
              "ratio %.2f (limit 1.0)\n",
              g_measurements, phoneCommands, leastPhone, phoneCommands / leastPhone);
  std::printf("Tester messages: %.0f, a bare loop of the same driver calls %.0f; ratio %.3f (limit %.1f, %.3f of it)\n",
              testerMessages, bareMessages, testerMessages / bareMessages, kTesterLimit,
              testerMessages / bareMessages / kTesterLimit);
  if (auto pair = reporter.Pair("BM_XOCalibration", "BM_BareDriverLoop")) {
    const double ratio = pair->first / pair->second;
    std::printf("Time per calibration %.2f ms, the bare loop %.2f ms; ratio %.3f (limit %.1f, %.3f of it)\n",
                pair->first * 1e3, pair->second * 1e3, ratio, kTesterLimit, ratio / kTesterLimit);
  }
  // What the thread did not spend computing. With 200 ms of wall time and 10 ms of CPU time the
  // rest is 190 ms and the ratio 0.053, or 0.526 of the limit 0.1.
  const double rest = wall - cpu;
  std::printf("Thread CPU %.2f ms against %.2f ms of instrument time and waits; ratio %.3f (limit %.1f, %.3f of it)\n",
              cpu * 1e3, rest * 1e3, cpu / rest, kCpuLimit, cpu / rest / kCpuLimit);
  const double powerRest = powerWall - powerCpu;
  std::printf("Power calibration: thread CPU %.2f ms against %.2f ms of instrument time and waits; ratio %.3f "
              "(limit %.1f, %.3f of it)\n",
              powerCpu * 1e3, powerRest * 1e3, powerCpu / powerRest, kPowerCpuLimit,
              powerCpu / powerRest / kPowerCpuLimit);
  for (int c = 0; c < 3; ++c) {
    std::printf("%s calibration: %.0f phone commands, the same library calls alone %.0f; ratio %.2f (limit 1.0)\n",
                kCalibrations[c], module[c].phone, least[c].phone, module[c].phone / least[c].phone);
    // The bare AM offset calls use the phone library alone, so their tester count can be 0. The
    // ratio is left out then, as it would divide by zero, and the module's own count is printed by
    // itself.
    if (least[c].tester > 0)
      std::printf("%s calibration: %.0f tester messages, the same driver calls alone %.0f; ratio %.3f (limit %.1f, "
                  "%.3f of it)\n",
                  kCalibrations[c], module[c].tester, least[c].tester, module[c].tester / least[c].tester, kTesterLimit,
                  module[c].tester / least[c].tester / kTesterLimit);
    else
      std::printf("%s calibration: %.0f tester messages, none needed\n", kCalibrations[c], module[c].tester);
  }
  g_bench = nullptr;
  g_bare = nullptr;
  return 0;
}
