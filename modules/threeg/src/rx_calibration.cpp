// utmRXAGCDynamicsAndRSSITable and utmRXRSSIFreqCompensation: the phone's
// receiver calibrated with the tester as a CW source on the downlink.
//
// Counts and indices of the in-data are checked before the phone or the
// tester is touched (2050); a reading that cannot be rounded to an integer
// fails with 2000.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "benchplat/clock.h"
#include "helpers.h"
#include "module_state.h"
#include "moduleframe/frame.h"
#include "threegtrim.h"

namespace threegtrim {
namespace {

using threeg::C3gppMobileTester;
using threeg::CDutInterface;
using moduleframe::Fail;
using moduleframe::Status;

constexpr int kRxMode = 1302;
constexpr int kGenerator = 50;
// Two levels closer than this count as the same, because list entries and AGC limits are doubles
// and an exact comparison could miss a match.
constexpr double kSameLevelDb = 0.01;

struct Clients {
  CDutInterface& phone;
  C3gppMobileTester& tester;
};

// Must come before the first use of the phone or tester. Fail does not return, so both pointers
// are non-null at the final dereference. The references stay valid only while the module state
// keeps the two objects.
Clients Need(const char* function) {
  threeg::ModuleState& state = threeg::State();
  if (!state.phone)
    Fail("DUT driver object pointer was uninitialized. Verify that utmSetup executed without errors.", function,
         kCodeBadInput);
  if (!state.tester)
    Fail("Mobile tester object pointer was uninitialized. Verify that utmSetup3gppMobileTester executed without "
         "errors.",
         function, kCodeBadInput);
  return {*state.phone, *state.tester};
}

// The format must take exactly one int. Text beyond 255 characters is cut by snprintf.
[[noreturn]] void FailWithNumber(const char* function, const char* format, int number) {
  char text[256];
  std::snprintf(text, sizeof text, format, number);
  Fail(text, function, kCodeBadArgument);
}

// The zero in out is never returned for a failed rounding, because Fail leaves the function first.
int Rounded(double value, const char* function) {
  int out = 0;
  if (!threeg::RoundToInt(value, &out)) Fail("A reading of the phone cannot be rounded to an integer.", function, kCodeUnexpected);
  return out;
}

// Zero and negative delays return at once. The test must precede the cast, which would turn -1
// into a sleep of about 49 days.
void Wait(int ms) {
  if (ms > 0) plat::Sleep(static_cast<uint32_t>(ms));
}

void Log(SystemParams* params, const char* format, auto... args) {
  moduleframe::MessageFormat(params->LogCallback, format, args...);
}

bool Yes(const char* text) { return text != nullptr && std::strcmp(text, "YES") == 0; }

// The bound is exclusive: -60.005 matches -60.0, while -60.02 does not. NaN matches nothing.
bool Near(double a, double b) { return std::fabs(a - b) < kSameLevelDb; }

}  // namespace
}  // namespace threegtrim

using namespace threegtrim;

// Levels[0] gives the first Ak value and the last level serves the AGC maximum. The levels between
// are sorted by value into lower AGC limit, upper AGC limit or a further Ak value. The results
// then replace the trial settings in the phone before they are stored.
extern "C" BENCHDESK_EXPORT int utmRXAGCDynamicsAndRSSITable(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmRXAGCDynamicsAndRSSITable";
  return threeg::RunWcdmaExport(indata, outdata, params, name, [&](Status& status) {
    const auto& in = *static_cast<RxAgcIndata*>(indata);
    auto& out = *static_cast<RxAgcOutdata*>(outdata);
    // These marks are set before the first check that can fail, so values that were not reached
    // read -99.
    out.AGC_CR = out.iAGC_LL = out.iAGC_UL = out.iAGC_MAX = -99;
    out.SmallestStep = out.LargestStep = -99.0;
    out.InterpolationResult = -99;
    out.RssiTableCount = 0;
    Clients c = Need(name);

    const int count = in.NumberOfLevels;
    if (count < 1 || count > kRxAgcLevels)
      FailWithNumber(name, "The number of levels %d lies outside 1..1026.", count);
    // Starts at 1 for Levels[0]. The loop sorts levels with the same tests as the measuring loop
    // below, so the count equals the number of writes to out.Ak. Six levels with one lower and one
    // upper limit in the middle give 1 + 2 = 3. Change both loops together.
    int akLevels = 1;
    for (int i = 1; i <= count - 2; ++i)
      if (!Near(in.Levels[i], in.LowerAgcLevel) && !Near(in.Levels[i], in.UpperAgcLevel)) ++akLevels;
    if (akLevels > kRxAgcAkValues)
      FailWithNumber(name, "The level list holds %d Ak levels, more than the 1024 the results hold.", akLevels);

    status = c.tester.SetInstrumentMode(kRxMode);
    const double carrierHz = threeg::DownlinkUarfcnToHz(in.DownlinkUarfcn);
    // Accepts a generator up to 1 MHz away from the channel's carrier: an offset of 0.5 MHz passes
    // and 1.5 MHz fails. The negated comparison also refuses NaN.
    if (!(std::fabs(carrierHz - in.GeneratorFrequencyMHz * 1e6) - 1e6 < 0.01))
      Fail("Channel and Frequency don't match according to the test specification.", name, kCodeBadArgument);
    status = c.tester.SetGeneratorFrequency(kGenerator, in.GeneratorFrequencyMHz * 1e6);
    status = c.tester.SetDownlinkPowerLevel(in.Levels[0]);
    status = c.tester.SetDownlinkPowerLevel2(1);

    status = c.phone.uddutSetCompensation(0);
    status = c.phone.uddutSetRxContinuousMode(in.DownlinkUarfcn);
    status = c.phone.uddutSetAGCParametersDynamic(127, 127, 0);
    // A starting value for the measurements; the iAGC_MAX found below replaces it near the end.
    status = c.phone.uddutSetAGCMax(in.AgcMax);
    status = c.phone.uddutSetRxRSSITableClear();

    auto calibrateAt = [&](double level) {
      double s = 0, unused1 = 0, unused2 = 0;
      status = c.phone.uddutGetRxTableCalibrate(level, in.RxArgument, &s, &unused1, &unused2);
      return s;
    };
    auto rxPower = [&] {
      double first = 0, second = 0, third = 0;
      status = c.phone.uddutGetRxPower(in.RxArgument, &first, &second, &third);
      return first;
    };
    // The first level was set before the phone was configured, so this one delay covers both.
    Wait(in.SettlingDelay);
    int ak = 0;
    out.Ak[ak++] = Rounded(calibrateAt(in.Levels[0]), name);
    for (int i = 1; i <= count - 2; ++i) {
      const double level = in.Levels[i];
      status = c.tester.SetDownlinkPowerLevel(level);
      Wait(in.SettlingDelay);
      const double s = calibrateAt(level);
      if (Near(level, in.LowerAgcLevel)) {
        out.iAGC_LL = Rounded(s, name);
        // With the parameters at zero, the same level is read again and the drop becomes AGC_CR:
        // 40 before and 28 after give 12. That value stays set for the levels that follow, so the
        // place of the lower limit in the list influences their readings.
        status = c.phone.uddutSetAGCParametersDynamic(0, 0, 0);
        const double s2 = rxPower();
        out.AGC_CR = Rounded(s - s2, name);
        status = c.phone.uddutSetAGCParametersDynamic(0, 0, out.AGC_CR);
      } else if (Near(level, in.UpperAgcLevel)) {
        out.iAGC_UL = Rounded(s, name);
      } else {
        out.Ak[ak++] = Rounded(s, name);
      }
    }

    const double last = in.Levels[count - 1];
    if (!Yes(in.CalculateAgcGmax)) {
      Log(params, "Measurement of AGC_GMAX at level %4.1f dBm", last);
      status = c.tester.SetDownlinkPowerLevel(last);
      Wait(in.SettlingDelay);
      out.iAGC_MAX = Rounded(rxPower(), name);
    } else {
      Log(params, "Calculation of AGC_GMAX");
      // The range test also catches an AGC_CR still at -99 because no middle level matched the
      // lower limit. Within range the maximum follows directly: 12 gives 83.
      if (out.AGC_CR < 0 || out.AGC_CR > 31) {
        out.iAGC_MAX = 0;
        Fail("Impossible value for AGC_CR, can not calculate the value for AGC_GMAX.", name, kCodeImpossibleValue);
      }
      out.iAGC_MAX = out.AGC_CR + 71;
    }

    double smallest = 0, largest = 0;
    int result = 0;
    status = c.phone.uddutSetRxTableInterpolate(&smallest, &largest, &result);
    // The phone's answers change sign here, so a reported -0.5 is returned as 0.5.
    out.SmallestStep = -smallest;
    out.LargestStep = -largest;
    out.InterpolationResult = result;

    status = c.phone.uddutSetAkTableUpload();
    // Overwrites the trial parameters of the measuring loop with the final ones, ahead of the GDFS
    // call two lines on.
    status = c.phone.uddutSetAGCParametersDynamic(out.iAGC_LL, out.iAGC_UL, out.AGC_CR);
    status = c.phone.uddutSetAGCMax(out.iAGC_MAX);
    status = c.phone.uddutSetRxTxParamToGDFS1(0);

    if (Yes(in.ReadRssiTable)) {
      double table[kRssiTableSize] = {};
      int read = 0;
      status = c.phone.uddutGetRSSITable(table, &read);
      // The count comes from the phone and bounds the loop over table and RssiTable, so it is
      // limited to 0..kRssiTableSize first.
      read = read < 0 ? 0 : (read > kRssiTableSize ? kRssiTableSize : read);
      for (int i = 0; i < read; ++i) out.RssiTable[i] = Rounded(table[i], name);
      out.RssiTableCount = read;
    }
    status = c.tester.SetDownlinkPowerLevel2(0);
  });
}

// Measures the same generator level on each listed channel and writes the deviations from a
// reference channel as whole compensation steps. Channels and FrequenciesMHz are parallel lists:
// entry i of both must describe the same channel.
extern "C" BENCHDESK_EXPORT int utmRXRSSIFreqCompensation(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmRXRSSIFreqCompensation";
  return threeg::RunWcdmaExport(indata, outdata, params, name, [&](Status& status) {
    const auto& in = *static_cast<RssiFreqCompIndata*>(indata);
    auto& out = *static_cast<RssiFreqCompOutdata*>(outdata);
    Clients c = Need(name);

    const int count = in.NumberOfChannels;
    if (count < 1 || count > kRssiChannels)
      FailWithNumber(name, "The number of channels %d lies outside 1..1023.", count);
    if (in.ReferenceIndex < 0 || in.ReferenceIndex >= count)
      FailWithNumber(name, "The reference channel index %d lies outside the channel list.", in.ReferenceIndex);
    // StepSize divides every deviation below. Zero, infinity and NaN are refused here, before the
    // instruments are set up.
    if (in.StepSize == 0 || !std::isfinite(in.StepSize))
      Fail("The size of one compensation step must be a number other than 0.", name, kCodeBadArgument);

    status = c.tester.SetInstrumentMode(kRxMode);
    status = c.tester.SetGeneratorFrequency(kGenerator, in.FrequenciesMHz[0] * 1e6);
    status = c.tester.SetDownlinkPowerLevel(in.DownlinkLevel);
    status = c.tester.SetDownlinkPowerLevel2(1);

    // Every channel's reading is the third value of the phone's answer.
    auto reading = [&] {
      double first = 0, second = 0, third = 0;
      status = c.phone.uddutGetRxPower(in.RxArgument, &first, &second, &third);
      return third;
    };
    double readings[kRssiChannels] = {};
    status = c.phone.uddutSetCompensation(0);
    status = c.phone.uddutSetRxContinuousMode(in.Channels[0]);
    Wait(in.SettlingDelay);
    readings[0] = reading();
    for (int i = 1; i < count; ++i) {
      status = c.phone.uddutSetChannel(in.Channels[i]);
      status = c.tester.SetGeneratorFrequency(kGenerator, in.FrequenciesMHz[i] * 1e6);
      // Phone and generator have both moved by now, so one wait serves the two. Later channels get
      // half the delay of the first, where the receiver had just been started.
      Wait(in.SettlingDelay / 2);
      readings[i] = reading();
    }
    const double reference = readings[in.ReferenceIndex];
    // With a step of 0.25, a reading of -60.5 against a reference of -61.0 gives 2 steps. The
    // reference channel itself gives 0. The whole list is rounded before the phone is written, so
    // a failed rounding leaves its stored steps alone.
    for (int i = 0; i < count; ++i) out.Steps[i] = Rounded((readings[i] - reference) / in.StepSize, name);
    out.ReferenceReading = reference;

    status = c.phone.uddutSetRSSIFreqCompWrite(out.Steps, count);
    status = c.phone.uddutSetRSSIFreqComp(1);
    status = c.tester.SetDownlinkPowerLevel2(0);
  });
}
