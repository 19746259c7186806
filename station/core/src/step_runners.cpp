// The step runners of the common and baseband steps, the station's own steps
// and the radio steps; the station-side checks.
#include "stationcore/step_runners.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

#include "benchplat/clock.h"
#include "benchplat/paths.h"
#include "benchplat/prompts.h"
#include "boardverify.h"
#include "stationcore/band_values.h"
#include "sharedsteps.h"
#include "stationcore/station.h"
#include "stationcore/text.h"
#include "threegtrim.h"
#include "threegverify.h"
#include "twogtrim.h"
#include "twogverify.h"

namespace station {
namespace {

constexpr const char* kMissingEntry = "Invalid function pointer - ";
constexpr int kCommTimeoutMs = 3000;

// Without a loaded model the runners read one shared empty model, so they need no null check. The
// reference stays valid because the empty model is static.
const ModelFile& Model(CTestPlan& plan) {
  static const ModelFile kEmpty;
  const ModelFile* model = plan.Station().modelFile;
  return model != nullptr ? *model : kEmpty;
}

// The last argument is the one LogRow calls toFile: an error row goes to the file too, while
// LogRow leaves the choice to its caller.
void ErrorRow(CTestPlan& plan, std::string_view text) { plan.SendPhoneMessage(msg::kErrorLine, text, true); }
void LogRow(CTestPlan& plan, std::string_view text, bool toFile) { plan.SendPhoneMessage(msg::kLogLine, text, toFile); }

// False (and the missing-entry row) when the entry point is not bound.
bool Bound(CTestPlan& plan, UtmFunction entry, const char* name) {
  if (entry != nullptr) return true;
  ErrorRow(plan, std::string(kMissingEntry) + name);
  return false;
}

// A phone command as the module takes it: without its line end.
std::string ModuleCommand(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return std::string(text);
}

// Text without its carriage returns and line feeds.
std::string WithoutLineEnds(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

// The zero-ended text of a module's answer buffer, read no further than the
// buffer (also when the module left no zero).
std::string BufferText(const char* buffer, size_t size) { return std::string(buffer, strnlen(buffer, size)); }

// kEmpty stands apart from kFailed because a successful call with an empty payload can still mean
// success: PhoneCommandCheck accepts it when "OK" is expected. Steps that need a value test for
// kOk and so treat kEmpty as a failure.
enum class Itp { kOk, kMissing, kFailed, kEmpty };

// utmSendReceiveItpCommand with the phone number, channel 1 and the command.
Itp SendReceive(CTestPlan& plan, std::string_view command, std::string& answer) {
  // Cleared before anything can fail, so after each result other than kOk the caller holds an
  // empty text and not the answer of an earlier command.
  answer.clear();
  UtmFunction send = plan.Entries().common.utmSendReceiveItpCommand;
  if (!Bound(plan, send, "utmSendReceiveItpCommand")) return Itp::kMissing;
  // The in-data keeps just the pointer from c_str(), so this string must live until the call has
  // returned.
  const std::string text = ModuleCommand(command);
  sharedsteps::ItpCommandIndata in{plan.PhoneNumber(), 1, text.c_str()};
  auto out = std::make_unique<sharedsteps::AnswerOutdata>();
  if (send(&in, out.get(), &plan.Params()) != 0) return Itp::kFailed;
  answer = BufferText(out->Text, sizeof out->Text);
  return answer.empty() ? Itp::kEmpty : Itp::kOk;
}

// A call of an export with zeroed out-data of type Out: its result.
template <typename Out, typename In>
int CallExport(CTestPlan& plan, UtmFunction entry, In& in, Out& out) {
  return entry(&in, &out, &plan.Params());
}

// For exports that hand back nothing: they still get a valid address for their out-data, and the
// result of the call is all there is to judge.
int CallNoOut(CTestPlan& plan, UtmFunction entry, void* in) {
  UtmNoData none{};
  return entry(in, &none, &plan.Params());
}

// The numbers of a text from `from` on: integers separated by commas and
// blanks; false when fewer than `count` follow.
bool ReadInts(std::string_view text, size_t from, int* values, int count) {
  // The copy gives strtol the closing zero that a string_view need not have. The start is limited
  // to the size of the text because substr throws for a start beyond the end.
  const std::string rest(text.substr(std::min(from, text.size())));
  const char* p = rest.c_str();
  for (int k = 0; k < count; ++k) {
    while (*p == ' ' || *p == ',' || *p == '\t') ++p;
    // strtol leaves end at p when no number stands there, and that is how a short list is noticed.
    // Numbers read before that point are already in values, so a caller must not use them after
    // false. Example: "301, 3500" with count 4 fills two values and then returns false.
    char* end = nullptr;
    const long value = std::strtol(p, &end, 10);
    if (end == p) return false;
    // long can be wider than int; clamping first keeps the conversion from changing a huge number
    // into some other value.
    values[k] = static_cast<int>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
    p = end;
  }
  return true;
}

// Where the fields after `tag` begin: after the tag when the answer holds it
// (a whole line), else at the first character that is not a line end or a
// blank (the payload).
size_t FieldsStart(std::string_view text, std::string_view tag) {
  // Example with the tag "TEMP:": in "TEMP:512" the fields start at 5, while the bare payload
  // "\r\n512" has no tag and starts at 2. An answer of nothing but blanks gives its size, where
  // ReadInts then finds no number.
  const size_t at = text.find(tag);
  if (at != std::string_view::npos) return at + tag.size();
  size_t k = 0;
  while (k < text.size() && (text[k] == '\r' || text[k] == '\n' || text[k] == ' ')) ++k;
  return k;
}

// The voltage of a supply setting in millivolts, truncated.
int Millivolts(double volts) { return static_cast<int>(std::clamp(volts * 1000.0, -2.0e9, 2.0e9)); }

double SecondsOfDay(const plat::LocalTime& t) { return t.hour * 3600.0 + t.minute * 60.0 + t.second; }

// The current through the module or the station, in mA; false for no
// reading (a failed reading is never 0 mA).
bool MeasureCurrent(CTestPlan& plan, bool throughModule, double& milliamps) {
  // Both ways read amperes and return milliamperes, so 0.025 A becomes 25.0. On false, milliamps
  // keeps what the caller had in it, so the result has to be tested before the value is used.
  const ModelCommon& common = Model(plan).Common();
  if (throughModule) {
    UtmFunction measure = plan.Entries().common.utmMeasureCurrent;
    if (!Bound(plan, measure, "utmMeasureCurrent")) return false;
    sharedsteps::MeasureCurrentIndata in{plan.PhoneNumber(), common.measurementRange, common.averageCount,
                                         common.intergrationRate};
    sharedsteps::MeasureCurrentOutdata out{};
    if (measure(&in, &out, &plan.Params()) != 0 || !std::isfinite(out.Current)) return false;
    milliamps = out.Current * 1000.0;
    return true;
  }
  EquipmentAccess& equipment = plan.Equipment();
  // The supply is asked first and its answer is fetched as text afterwards; a negative result
  // means there is no new answer worth reading.
  if (equipment.SupplyAction(kSupplyMeasureCurrent, plan.Position(), 0.0) < 0) return false;
  const std::string text = equipment.SupplyAnswer(plan.Position());
  char* end = nullptr;
  const double amps = std::strtod(text.c_str(), &end);
  // Rejects text that holds no number as well as "nan" and "inf", which strtod accepts as numbers.
  if (end == text.c_str() || !std::isfinite(amps)) return false;
  milliamps = amps * 1000.0;
  return true;
}

int ClearLink(CTestPlan& plan) { return plan.Checks().ClearDevice(plan); }

// PhoneCommandCheck gives 1 for a match and 0 otherwise, so this turns it into a plain yes or no.
// It goes through the checks object of the plan, like ClearLink.
bool Check(CTestPlan& plan, std::string_view command, std::string_view expected) {
  return plan.Checks().PhoneCommandCheck(plan, command, expected) == 1;
}

// --- the common module's steps -----------------------------------------------

int ChangeTimeouts(CTestPlan& plan) {
  UtmFunction entry = plan.Entries().common.utmChangeTimeouts;
  if (!Bound(plan, entry, "utmChangeTimeouts")) return kStepFailed;
  sharedsteps::ChangeTimeoutsIndata in{plan.PhoneNumber(), kCommTimeoutMs, Model(plan).Item(4).IntValue(0)};
  return CallNoOut(plan, entry, &in) == 0 ? kStepPassed : kStepFailed;
}

// Order matters: the supply gets its voltage, half a second passes, and then its output goes on,
// so that the phone is not powered at an earlier setting. With powerSupplyQex set, the station
// leaves the supply alone here and the start call alone gets the voltage values.
int DutOn(CTestPlan& plan) {
  const ModelItem& item6 = Model(plan).Item(6);
  EquipmentAccess& equipment = plan.Equipment();
  if (!plan.Station().model.powerSupplyQex) {
    equipment.SupplyAction(kSupplySetVoltage, plan.Position(), item6.Value(0));
    plat::Sleep(500);
    equipment.SupplyAction(kSupplyOutputOn, plan.Position(), 0.0);
  }
  UtmFunction start = plan.Entries().common.utmStartDutCtsOn;
  if (!Bound(plan, start, "utmStartDutCtsOn")) return kStepFailed;
  sharedsteps::StartDutIndata in{plan.PhoneNumber(), 1, item6.Value(0), item6.Value(1), item6.Value(2)};
  sharedsteps::StartDutOutdata out{};
  // Marked before the start call, so the power-on mark stands even when the start fails.
  plan.Recorder().MarkPowerOn();
  if (start(&in, &out, &plan.Params()) != 0) return kStepFailed;
  plan.Recorder().Phone().startDurationMs = out.StartTime;
  plat::Sleep(500);
  // The result is not looked at: the exchange runs between two pauses, and the step passes
  // whatever the phone answers.
  plan.Checks().PhoneCommandCheck(plan, "VERS\r\n", "");
  plat::Sleep(500);
  return kStepPassed;
}

int Shutdown(CTestPlan& plan) {
  UtmFunction entry = plan.Entries().common.utmShutdownAndPowerOffDut;
  if (!Bound(plan, entry, "utmShutdownAndPowerOffDut")) return kStepFailed;
  sharedsteps::ShutdownIndata in{plan.PhoneNumber(), 1, 0.0, 0.0};
  if (CallNoOut(plan, entry, &in) != 0) return kStepFailed;
  LogRow(plan, "ShutDown DONE", false);
  plat::Sleep(1000);
  return kStepPassed;
}

int RtcWrite(CTestPlan& plan) {
  plat::Sleep(500);
  // Read after the pause, so the time sent is not already half a second old. The fields go out
  // without leading zeros: five past nine is sent as 9,5.
  const plat::LocalTime t = plat::GetLocalTime();
  const std::string command =
      Format("RRTC=2,%d,%d,%d,%d,%d,%d\r\n", t.year, t.month, t.day, t.hour, t.minute, t.second);
  if (!Check(plan, command, "OK")) return kStepFailed;
  plan.Recorder().ReportValue(command, 0.0);
  return kStepPassed;
}

int RtcRead(CTestPlan& plan) {
  std::string answer;
  if (SendReceive(plan, "RRTC=1\r\n", answer) != Itp::kOk) return kStepFailed;
  int hour = 0, minute = 0, second = 0;
  if (!answer::RtcTime(answer, hour, minute, second)) {
    ErrorRow(plan, "RTC answer without its time: " + WithoutLineEnds(answer));
    return kStepFailed;
  }
  // The clock of the PC is read after the answer has arrived, so the time the exchange took counts
  // towards the difference.
  const int pc = static_cast<int>(SecondsOfDay(plat::GetLocalTime()));
  const int difference = TimeOfDayDifference(pc, hour * 3600 + minute * 60 + second);
  // A difference outside -2 to 2 seconds does not change the return value. Here, as in the other
  // measuring steps, kStepPassed says that the step ran, and the verdict on the value is left to
  // CompareResult.
  plan.Recorder().CompareResult("RTC Verification(sec)", difference, -2.0, 2.0);
  return kStepPassed;
}

// The hardware version of the station, when it may go into a phone command.
bool HardwareVersion(CTestPlan& plan, std::string& version) {
  // The version is later placed between double quotes in a command. A quote in it would close the
  // field early and a line end would cut the command, so such a version is refused before anything
  // is sent.
  version = plan.Station().options.hwVersion;
  if (HardwareVersionIsClean(version)) return true;
  ErrorRow(plan, "The hardware version holds a double quote, a control character or a line end: not sent");
  return false;
}

int HwVersionWrite(CTestPlan& plan) {
  std::string version;
  if (!HardwareVersion(plan, version)) return kStepFailed;
  const std::string command = "HWVR=2,\"" + version + "\"\r\n";
  std::string answer;
  if (SendReceive(plan, command, answer) != Itp::kOk) return kStepFailed;
  // The phone has to repeat the version it stored; an answer without it fails the step, and no
  // result line is recorded.
  if (answer.find(version) == std::string::npos) return kStepFailed;
  plan.Recorder().CompareResult(command, 0.0, 0.0, 0.0);
  return kStepPassed;
}

// Reads the version back and compares it with the one set for the station. A version that does not
// match still returns kStepPassed, because the verdict comes from the compared value.
int HwVersionRead(CTestPlan& plan) {
  std::string version;
  if (!HardwareVersion(plan, version)) return kStepFailed;
  std::string answer;
  if (SendReceive(plan, "HWVR=1,0\r\n", answer) != Itp::kOk) return kStepFailed;
  std::string shown;
  for (char c : answer) {
    if (c != ',' && c != '\r' && c != '\n') shown.push_back(c);
  }
  LogRow(plan, "//__Read:" + shown, true);
  // The compared value is the place of the version in the answer. In 1,"A1" the version A1 stands
  // at 3, which lies within 0 to 100, and a version not found gives -1, which does not. An empty
  // version would be found at 0 everywhere, so it is counted as not found.
  const size_t at = version.empty() ? std::string::npos : answer.find(version);
  plan.Recorder().CompareResult("HW Vesion Check", at == std::string::npos ? -1.0 : static_cast<double>(at), 0.0,
                                100.0);
  return kStepPassed;
}

int CalDateWrite(CTestPlan& plan) {
  const plat::LocalTime t = plat::GetLocalTime();
  // Month and day are padded to two digits, so the date has a fixed width. It is kept apart from
  // the command because the answer is searched for it at the end.
  const std::string date = Format("\"%d%02d%02d\"\r\n", t.year, t.month, t.day);
  const std::string command = "CALD=2," + date;
  std::string answer;
  UtmFunction send = plan.Entries().common.utmSendReceiveItpCommand;
  // SendReceive makes the same check, but this one comes first and puts the name of the step into
  // the error row.
  if (!Bound(plan, send, "CAL DATE Write")) return kStepFailed;
  if (SendReceive(plan, command, answer) != Itp::kOk) return kStepFailed;
  plan.Recorder().CompareResult(command, 0.0, 0.0, 0.0);
  // No answer carries the date's line end.
  return answer.find(WithoutLineEnds(date)) != std::string::npos ? kStepPassed : kStepFailed;
}

// --- the baseband module's steps ----------------------------------------------

int Thermistor(CTestPlan& plan) {
  // Two readings, half a second apart, are averaged. If either exchange fails or has no number,
  // the step ends without a compared value, so a single reading is not judged.
  int readings[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    if (k == 1) plat::Sleep(500);
    std::string answer;
    if (SendReceive(plan, "temp=0,0\r\n", answer) != Itp::kOk) return kStepFailed;
    if (!answer::Temperature(answer, readings[k])) {
      ErrorRow(plan, "Thermistor answer without its value: " + WithoutLineEnds(answer));
      return kStepFailed;
    }
  }
  const ModelItem& item7 = Model(plan).Item(7);
  // Without limits in the model both bounds are 512, and a mean of exactly 512 is all that passes.
  const double low = item7.Has("Entry_2_Value_LL") ? item7.Double("Entry_2_Value_LL") : 512.0;
  const double high = item7.Has("Entry_2_Value_UL") ? item7.Double("Entry_2_Value_UL") : 512.0;
  // Added as long long because two int readings near the limit of int would overflow. The division
  // drops the remainder: 511 and 514 add up to 1025 and give 512.
  const long long sum = static_cast<long long>(readings[0]) + readings[1];
  plan.Recorder().CompareResult("Thermister Check", static_cast<double>(sum / 2), low, high);
  return kStepPassed;
}

int BatteryCal(CTestPlan& plan) {
  // Two ways lead to the same four figures, a low and a high voltage with the ADC count of each.
  // Without powerSupplyQex the station sets the supply and talks to the phone itself; with it, one
  // module call does the work. The evaluation after the branch is shared, so each way has to fill
  // all four.
  const ModelFile& model = Model(plan);
  const ModelItem& item0 = model.Item(0);
  const ModelItem& item1 = model.Item(1);
  const double v1 = item0.Value(4), v2 = item0.Value(5), v3 = item0.Value(6);
  const int point = item0.IntValue(1);
  if (!Bound(plan, plan.Entries().common.utmSendReceiveItpCommand, "utmSendReceiveItpCommand")) return kStepFailed;

  double lowVolts = 0.0, highVolts = 0.0;
  int lowAdc = 0, highAdc = 0;
  EquipmentAccess& equipment = plan.Equipment();
  const int position = plan.Position();
  if (!plan.Station().model.powerSupplyQex) {
    equipment.SupplyCommand(position, false, "VOLT:RANG LOW");
    equipment.SupplyCommand(position, false, "CURR 1.000000");
    // The exchange runs in a fixed order: LVBA=0, one LVBA=5 for each of the two voltages, LVBA=1
    // and then LVBA=3 for the values. Each command must be answered before the next is sent, and
    // the first failure ends the step.
    if (!Check(plan, "LVBA=0\r\n", "OK")) return kStepFailed;
    for (double volts : {v1, v2}) {
      equipment.SupplyAction(kSupplySetVoltage, position, volts);
      // The supply gets a second to reach the voltage before the phone is told which voltage it is
      // now seeing. For 3.5 V the command carries 3500.
      plat::Sleep(1000);
      if (!Check(plan, Format("LVBA=5,%4d,%d\r\n", Millivolts(volts), point), "OK")) return kStepFailed;
    }
    equipment.SupplyAction(kSupplySetVoltage, position, v3);
    if (!Check(plan, "LVBA=1\r\n", "OK")) return kStepFailed;
    std::string answer;
    if (SendReceive(plan, "LVBA=3\r\n", answer) != Itp::kOk) return kStepFailed;
    std::array<int, 4> values{};
    if (!answer::BatteryPoints(answer, values)) {
      ErrorRow(plan, "Battery calibration answer without its four values: " + WithoutLineEnds(answer));
      return kStepFailed;
    }
    // The answer holds count and millivolts in turn, low point first: 301,3500,615,4000 means
    // count 301 at 3.5 V and count 615 at 4.0 V.
    lowAdc = values[0];
    lowVolts = values[1] / 1000.0;
    highAdc = values[2];
    highVolts = values[3] / 1000.0;
  } else {
    UtmFunction limit = plan.Entries().common.utmSetVbatCurrentLimit;
    if (!Bound(plan, limit, "utmSetCurrentLimit")) return kStepFailed;
    sharedsteps::SetVbatCurrentLimitIndata limitIn{plan.PhoneNumber(), 1.0, 1000.0};
    if (CallNoOut(plan, limit, &limitIn) != 0) return kStepFailed;
    UtmFunction calibrate = plan.Entries().baseband.utmBatteryVoltageCalibration;
    if (!Bound(plan, calibrate, "utmBatteryVoltageCalibration")) return kStepFailed;
    // The fields are filled by position, so their order has to follow the struct: here v3 stands
    // before v1 and v2, although the other way sets it last.
    boardverify::BatteryVoltageCalibrationIndata in{item0.IntValue(2), item0.IntValue(3), point, v3, v1, v2,
                                                    "VBATSense"};
    boardverify::BatteryVoltageCalibrationOutdata out{};
    if (calibrate(&in, &out, &plan.Params()) != 0) return kStepFailed;
    lowVolts = out.LowVoltage;
    lowAdc = out.LowAdc;
    highVolts = out.HighVoltage;
    highAdc = out.HighAdc;
  }

  ResultRecorder& recorder = plan.Recorder();
  const double adc0 = item1.Value(4), adc1023 = item1.Value(5);
  // adc0 is the voltage of count 0 and adc1023 that of count 1023, with 1023 steps between them. A
  // range of 0 V to 5.115 V gives 0.005 V per count.
  const double step = (adc1023 - adc0) / 1023.0;
  LogRow(plan, Format("//__ADC volt L: %.2f V / H: %.2f V / %.2f mV ", adc0, adc1023, step * 1000.0), true);
  const Limits lowLimits = item1.LimitPair(1), highLimits = item1.LimitPair(3);
  // Tested before any call of nominal, which divides by the step.
  const bool usable = step != 0.0 && std::isfinite(step);
  auto nominal = [&](double volts) {
    // Adding 0.5 and taking the floor rounds to the nearest count, below zero as well. With 0 V at
    // count 0 and 0.005 V per count, 3.5 V gives 700.5 and so 700. The clamp comes before the cast
    // because an out-of-range double has no defined int value.
    const double adc = (volts - adc0) / step + 0.5;
    return static_cast<int>(std::clamp(std::floor(adc), -2.0e9, 2.0e9));
  };
  if (!usable) {
    // A model whose ADC range is one voltage gives no step: nothing can be
    // nominal, and both differences fail.
    ErrorRow(plan, Format("//__ADC range of the model is %.3f V to %.3f V: no ADC step", adc0, adc1023));
  } else {
    LogRow(plan,
           Format("//__Nominal ADC values L: %.2f V / %d ADC / H: %.2f V / %d ADC.", lowVolts, nominal(lowVolts),
                  highVolts, nominal(highVolts)),
           true);
  }
  // Takes the place of both differences when there is no step, so the result lines are still
  // written and the record keeps its shape.
  const double failing = -1.0e9;
  recorder.ReportValue("Battery Cal - dLowVBAT", lowVolts);
  recorder.ReportValue("Battery Cal - iLowMeasADC", lowAdc);
  recorder.CompareResult("Battery Cal - iLowMeasADC_diff",
                         usable ? static_cast<double>(lowAdc - nominal(lowVolts)) : failing, lowLimits.low,
                         lowLimits.high);
  recorder.ReportValue("Battery Cal - dHighVBAT", highVolts);
  recorder.ReportValue("Battery Cal - iHighMeasADC", highAdc);
  recorder.CompareResult("Battery Cal - iHighMeasADC_diff",
                         usable ? static_cast<double>(highAdc - nominal(highVolts)) : failing, highLimits.low,
                         highLimits.high);
  return kStepPassed;
}

// --- the station's own steps --------------------------------------------------

int SysSleep(CTestPlan&) {
  // The step is refused: the operator gets a message, no command goes to the phone, and the result
  // is a failure on each call.
  plat::MessageBox("Sleep Test is not Allowed", "benchdesk", plat::kMbOk);
  return kStepFailed;
}

// Sets one timeout in milliseconds on channel 1. GpsTest uses it to raise the timeout for its long
// commands and to put kCommTimeoutMs back at its end.
int SetTimeout(CTestPlan& plan, int ms) {
  UtmFunction entry = plan.Entries().common.utmSetTimeout;
  if (!Bound(plan, entry, "utmChangeTimeouts")) return kStepFailed;
  sharedsteps::SetTimeoutIndata in{plan.PhoneNumber(), 1, ms};
  return CallNoOut(plan, entry, &in) == 0 ? kStepPassed : kStepFailed;
}

int GpsTest(CTestPlan& plan, bool onePCell) {
  const ModelFile& model = Model(plan);
  const ModelCommon& common = model.Common();
  const StationOptions& options = plan.Station().options;
  // The tester is set up as the signal source when the option asks for it or the station runs as
  // OnePCell. Otherwise this part is skipped and the test begins with the timeout, whatever the
  // tester is set to.
  if (options.gpsWithCalEquipment || onePCell) {
    EquipmentAccess& equipment = plan.Equipment();
    const int position = plan.Position();
    // Type 1 uses the GPS L1 carrier at 1575.42 MHz; each other type gets a frequency 200 kHz
    // above it.
    const bool l1 = common.gpsType == 1;
    const double power = plan.Settings().gpsCellPower;
    const int kind = equipment.Tester(position).kind;
    std::vector<std::pair<std::string, bool>> commands;
    if (kind == kTesterCmu200) {
      const LossTable& loss = model.WcdmaLoss();
      // The sixth loss value is needed below. The count and the list are tested separately because
      // the count of the table need not agree with the length of its list.
      if (loss.count < 6 || loss.loss.size() < 6) {
        ErrorRow(plan, "//_EquipMent_Setting_Error_>>");
        return kStepFailed;
      }
      // The sign is dropped, so a loss entered as -1.5 or as 1.5 is sent as 1.5.
      const double sixth = std::fabs(loss.loss[5]);
      // The second member of each pair marks a query, whose answer has to be read. The closing
      // *OPC? is the one query here: it is answered when the tester has finished the operations
      // before it.
      commands = {{Format("1;SENS:CORR:LOSS:INP2 %.1f", sixth), false},
                  {Format("1;SENS:CORR:LOSS:OUTP2 %.1f", sixth), false},
                  {Format("1;SOUR:RFG:LEV  %.1f", power), false},
                  {l1 ? "1;SOUR:RFG:FREQ 1.57542 GHZ" : "1;SOUR:RFG:FREQ 1.57562 GHZ", false},
                  {"1;INIT:RFG;*OPC?", true}};
    } else if (kind == kTester8960) {
      commands = {{"CALL:OPER:MODE CW", false},
                  {l1 ? "CALL:RFG:FREQ 1.57542 GHZ" : "CALL:RFG:FREQ 1.57562 GHZ", false},
                  {Format("CALL:POW %.1f DBM", power), false}};
    } else {
      ErrorRow(plan, "//_EquipMent_Setting_Error_>>");
      return kStepFailed;
    }
    // The commands run in list order and the first one that does not return 1 ends the step, so
    // the phone is not put into its GPS test with a half-configured source.
    for (const auto& [command, query] : commands) {
      if (equipment.TesterCommand(position, command, query) != 1) {
        ErrorRow(plan, "//_EquipMent_Setting_Error_>> " + command);
        return kStepFailed;
      }
    }
    LogRow(plan, "//_EquipMent_Setting_OK>>", true);
    plat::Sleep(3000);
  }
  // Raised to 60 seconds before the first GPS command, so that the slow sensitivity reading does
  // not run into the normal 3 seconds.
  if (SetTimeout(plan, 60000) != kStepPassed) return kStepFailed;
  if (!Check(plan, "AT+GPSSTEST=0,1\r\n", "OK")) {
    ErrorRow(plan, "//_GPS_Activation_FAIL>>");
    return kStepFailed;
  }
  plat::Sleep(500);
  LogRow(plan, "//_GPS_Activation_OK>>", true);

  std::string answer;
  const Itp got = SendReceive(plan, "AT+GPSSTEST=1,0\r\n", answer);
  if (got == Itp::kMissing) {
    Check(plan, "AT+GPSSTEST=0,0\r\n", "OK");
    return kStepFailed;
  }
  ResultRecorder& recorder = plan.Recorder();
  int value = 0;
  // Both a failed exchange and an answer without a number take the other branch. Neither returns
  // at once, because the GPS test in the phone still has to be switched off below.
  if (got == Itp::kOk && answer::GpsValue(answer, value)) {
    plat::Sleep(1000);
    ClearLink(plan);
    recorder.CompareResult("AGPS Sensitivity", value, common.gpsLsl, common.gpsUsl);
  } else {
    // The text of the phone is shown when there was an answer that could not be read; after a
    // failed exchange there is none to show.
    ErrorRow(plan, got == Itp::kOk ? "//_GPS_Sensitivity_Read_Fail_Retry>> " + WithoutLineEnds(answer)
                                   : std::string("//_GPS_Sensitivity_Read_Fail_Retry>>"));
    recorder.CompareResult("AGPS Sensitivity", -1.0, common.gpsLsl, common.gpsUsl);
    // Set directly, since limits that happen to include -1 or 0 would otherwise let a phone
    // without a reading pass.
    recorder.Phone().compareState = kCompareFailed;
    plan.SetModuleErrorType(0);
    plat::Sleep(500);
    recorder.CompareResult("AGPS Sensitivity", 0.0, common.gpsLsl, common.gpsUsl);
  }
  // Reached after a good reading and after a failed one alike, so a missing sensitivity value does
  // not leave the phone in its GPS test.
  if (!Check(plan, "AT+GPSSTEST=0,0\r\n", "OK")) {
    ErrorRow(plan, "//_GPS_DeActivation_FAIL>>");
    return kStepFailed;
  }
  plat::Sleep(500);
  LogRow(plan, "//_GPS_DeActivation_OK>>", true);
  return SetTimeout(plan, kCommTimeoutMs);
}

int TestStepCheck(CTestPlan& plan) {
  // With the option off the flag is not asked for, and the step passes without a result line.
  if (!plan.Station().options.pbaTestSkipCheck) return kStepPassed;
  plat::Sleep(1000);
  if (Check(plan, "AT+GETTESTNV=4\r\n", "4,P")) {
    // The value is a yes or no put into a compared line: 1 lies inside the window of 0 to 2, and
    // -1 lies outside it. TestStepWrite records its outcomes in the same way.
    plan.Recorder().CompareResult("PBA_STEP_CHECK_OK", 1.0, 0.0, 2.0);
    return kStepPassed;
  }
  plan.Recorder().CompareResult("PBA_STEP_CHECK_FAIL", -1.0, 0.0, 2.0);
  return kStepFailed;
}

int TestStepWrite(CTestPlan& plan) {
  const ModelCommon& common = Model(plan).Common();
  if (!common.stepWrite) return kStepPassed;
  ResultRecorder& recorder = plan.Recorder();
  // A phone that already failed gets no "P" step flag: the flag would tell
  // the next station that this calibration passed.
  if (recorder.Phone().runResult == kRunFail || recorder.Phone().compareState == kCompareFailed) {
    ErrorRow(plan, "//_CAL_STEP_WRITE skipped: the phone has failed");
    return kStepPassed;
  }
  const bool throughModule = plan.Station().model.powerSupplyQex;
  // The idle current found by ReferenceCurrent. Subtracting it leaves the share that the phone
  // itself draws.
  const double reference = plan.ReferenceCurrentMa();
  const uint64_t start = plat::GetTickCount64();
  int awake = 0;
  // Two good rounds are needed, not necessarily in a row. With a reference of 5 mA and a start
  // current of 20 mA, readings of 30 and 34 average 32, and 27 is above 20, so the round counts. A
  // round with a failed reading does not count. The time is tested before each round, so the last
  // one may end a little after 15 seconds.
  while (awake <= 1 && plat::GetTickCount64() - start < 15000) {
    double m1 = 0.0, m2 = 0.0;
    const bool first = MeasureCurrent(plan, throughModule, m1);
    plat::Sleep(500);
    const bool second = MeasureCurrent(plan, throughModule, m2);
    if (first && second && std::fabs((m1 + m2) / 2.0) - reference > common.startCurrent) ++awake;
  }
  if (awake <= 1) {
    recorder.CompareResult("Phone_Wake_Up", -1.0, 0.0, 1.0);
    return kStepFailed;
  }
  ClearLink(plan);
  // Written and then read back with a separate command: the first check covers the reply to the
  // write, the second what the phone holds afterwards. Each has its own result line, so the record
  // shows which of them failed.
  if (!Check(plan, "AT+SETTESTNV=7,\"P\"\r\n", "7,P")) {
    recorder.CompareResult("CAL_STEP_WRITE_FAIL", -1.0, 0.0, 2.0);
    return kStepFailed;
  }
  recorder.CompareResult("CAL_STEP_WRITE_OK", 1.0, 0.0, 2.0);
  if (Check(plan, "AT+GETTESTNV=7\r\n", "7,P")) {
    recorder.CompareResult("CAL_STEP_WRITE_CHECK_OK", 1.0, 0.0, 2.0);
    return kStepPassed;
  }
  recorder.CompareResult("CAL_STEP_WRITE_CHECK_FAIL", -1.0, 0.0, 2.0);
  return kStepFailed;
}

// --- radio steps without band values ------------------------------------------

int WcdmaBand(CTestPlan& plan, int band) {
  // Turns a band index into the number of the WCDMA band: index 2 is band 4 and index 4 is band 8.
  // The range check below must grow along with this table.
  static constexpr int kBands[] = {1, 2, 4, 5, 8};
  if (band < 0 || band > 4) {
    ErrorRow(plan, Format("//__SetBAND : no WCDMA band for band index %d", band));
    return kStepFailed;
  }
  UtmFunction entry = plan.Entries().wcdmaTest.utmSetSystem;
  if (!Bound(plan, entry, "utmSetSystem")) return kStepFailed;
  threegverify::SetSystemIndata in{kBands[band]};
  if (CallNoOut(plan, entry, &in) != 0) return kStepFailed;
  LogRow(plan, Format("//__SetBAND : WCDMA BAND %d - OK ", kBands[band]), true);
  return kStepPassed;
}

int FirmwareCheck(CTestPlan& plan) {
  UtmFunction entry = plan.Entries().wcdmaTest.utmFirmwareCheck;
  if (!Bound(plan, entry, "utmWCDMAFirmwareCheck")) return kStepFailed;
  UtmNoData in{};
  auto out = std::make_unique<threegverify::FirmwareCheckOutdata>();
  if (entry(&in, out.get(), &plan.Params()) != 0) return kStepFailed;
  const std::string used = BufferText(out->UsedFirmware, sizeof out->UsedFirmware);
  const std::string recommended = BufferText(out->RecommendedFirmware, sizeof out->RecommendedFirmware);
  plan.Recorder().ReportValue("utmWCDMAFirmwareCheck-iFirmwareCheck", out->iFirmwareCheck);
  // The versions are compared as text, character by character. A used version that sorts at or
  // before the recommended one gives 0 and fits the window of 0 to 0; one that sorts after it
  // gives -1 and misses it.
  plan.Recorder().CompareResult("RecommandFirmware : " + recommended, used <= recommended ? 0.0 : -1.0, 0.0, 0.0);
  return kStepPassed;
}

// Shared by two steps that differ in the mode and in the name shown when the entry point is
// missing.
int ResetRadio(CTestPlan& plan, int mode, const char* name) {
  UtmFunction entry = plan.Entries().gsmTune.utmResetRadio;
  if (!Bound(plan, entry, name)) return kStepFailed;
  twogtrim::ResetRadioIndata in{mode};
  return CallNoOut(plan, entry, &in) == 0 ? kStepPassed : kStepFailed;
}

// The band's RSSI calibration: 2G_CAL_RSSI compares its three values, the
// cable check its first one against the cable's window.
int GsmRssi(CTestPlan& plan, int band, int modulation, bool cableCheck) {
  UtmFunction entry = plan.Entries().gsmTune.utmRSSICalibrationAndAGC;
  if (!Bound(plan, entry, "utmRSSICalibrationAndAGC")) return kStepFailed;
  // One structure holds the in-data and the limits for the same band and modulation, so the values
  // measured and the limits applied cannot come from different bands.
  RssiValues values = GsmRssiValues(Model(plan), band, modulation);
  twogtrim::RSSICalibrationAndAGCOutdata out{};
  if (entry(&values.in, &out, &plan.Params()) != 0) return kStepFailed;
  ResultRecorder& recorder = plan.Recorder();
  // The cable check runs the same measurement but uses a fixed window and stops after the high AGC
  // value; the limits of the model play no part in it.
  if (cableCheck) {
    recorder.CompareResult("RF Cable check - RX", out.iRSSIValueAGCHigh, 50.0, 200.0);
    return kStepPassed;
  }
  recorder.CompareResult("RSSICalibrationAndAGC-iRSSIValueAGCHigh", out.iRSSIValueAGCHigh, values.limits[0].low,
                         values.limits[0].high);
  recorder.CompareResult("RSSICalibrationAndAGC-iRSSIValueAGCMid", out.iRSSIValueAGCMid, values.limits[1].low,
                         values.limits[1].high);
  recorder.CompareResult("RSSICalibrationAndAGC-iRSSIValueAGCLow", out.iRSSIValueAGCLow, values.limits[2].low,
                         values.limits[2].high);
  return kStepPassed;
}

// The band's rough output power: 2G_TESTT_ROUGH against the band's limit, the
// cable check against the cable's window.
int GsmRough(CTestPlan& plan, int band, int modulation, bool cableCheck) {
  UtmFunction entry = plan.Entries().gsmTest.utmRoughOutputPowerCheck;
  if (!Bound(plan, entry, "utmGSMEDGERoughOutputPowerCheck")) return kStepFailed;
  RoughValues values = GsmRoughValues(Model(plan), band, modulation);
  // The model knows nothing about the position, so the phone number is added here, before the
  // call.
  values.in.DutNo = plan.PhoneNumber();
  twogverify::RoughOutputPowerCheckOutdata out{};
  if (entry(&values.in, &out, &plan.Params()) != 0) return kStepFailed;
  // Same measurement, different judgement: the window of 5 to 99 is wide, since the question here
  // is whether the signal gets through the cable and not how exact the power is.
  if (cableCheck) {
    plan.Recorder().CompareResult("RF Cable check - TX", out.Power, 5.0, 99.0);
  } else {
    plan.Recorder().CompareResult("2G_Rough_TxCheck-dFullOutputPower", out.Power, values.limit.low,
                                  values.limit.high);
  }
  return kStepPassed;
}

int WcdmaIoCheck(CTestPlan& plan, int band) {
  UtmFunction entry = plan.Entries().wcdmaTest.utmInputOutputPowerCheck;
  if (!Bound(plan, entry, "utmInputOutputPowerCheck")) return kStepFailed;
  IoCheckValues values = WcdmaIoCheckValues(Model(plan), band);
  threegverify::InputOutputPowerCheckOutdata out{};
  if (entry(&values.in, &out, &plan.Params()) != 0) return kStepFailed;
  // Results, names and limits belong together by index. A new figure has to take the same place in
  // all three, and the count in the loop has to follow.
  const double results[] = {out.dOutputPower, static_cast<double>(out.iAkAverage),
                            static_cast<double>(out.iPowerSense), static_cast<double>(out.iIntegrityCode),
                            static_cast<double>(out.iNumberOfRefLevelTries)};
  static constexpr const char* kNames[] = {
      "InputOutputPowerCheck-dOutputPower", "InputOutputPowerCheck-iAkAverage", "InputOutputPowerCheck-iPowerSense",
      "InputOutputPowerCheck-iIntegrityCode", "InputOutputPowerCheck-iNumberOfRefLevelTries"};
  for (size_t k = 0; k < 5; ++k) {
    plan.Recorder().CompareResult(kNames[k], results[k], values.limits[k].low, values.limits[k].high);
  }
  return kStepPassed;
}

int WcdmaMaxPower(CTestPlan& plan, int band) {
  UtmFunction entry = plan.Entries().wcdmaTest.utmMaximumOutputPower;
  if (!Bound(plan, entry, "utmWCDMAMaximumOutputPower")) return kStepFailed;
  MaxPowerValues values = WcdmaMaxPowerValues(Model(plan), band);
  auto out = std::make_unique<threegverify::MaximumOutputPowerOutdata>();
  if (entry(&values.in, out.get(), &plan.Params()) != 0) return kStepFailed;
  ResultRecorder& recorder = plan.Recorder();
  // The loop takes its count from the in-data, so result k belongs to the channel that was asked
  // for at k.
  const int channels = values.in.NumberOfChannels;
  for (int k = 0; k < channels; ++k) {
    recorder.CompareResult(Format("Maximum Output Power Ch %4d", values.in.Channels[k]), out->Power[k],
                           values.power.low, values.power.high);
  }
  // The lists hold eight results a word; whatever count the module gives,
  // no line is read from beyond their room.
  const int last = std::clamp(out->LastWord, -1, threegverify::kMaxChannels - 1);
  for (int j = 0; j <= last; ++j) {
    // Each word is named after the first of its eight channels. With 10 channels, word 0 takes
    // channel index 0 and word 1 takes index 8; a word 2 would ask for index 16 and is held at the
    // last one, 9. Without channels the name shows 0.
    const int channel = channels > 0 ? values.in.Channels[std::min(j * 8, channels - 1)] : 0;
    recorder.CompareResult(Format("iIntegrity Code Ch %4d / %2d", channel, j), out->IntegrityCodes[j],
                           values.integrity.low, values.integrity.high);
    recorder.CompareResult(Format("No of Ref Level adjust Ch %4d / %2d", channel, j), out->RefLevelAdjustments[j],
                           values.refLevel.low, values.refLevel.high);
  }
  return kStepPassed;
}

// --- the tuning steps ----------------------------------------------------------

// The pattern's call of a bound entry point; false (the module has reported)
// when it is missing or fails.
template <typename In, typename Out>
bool Called(CTestPlan& plan, UtmFunction entry, const char* name, In* in, Out* out) {
  // The order of the two conditions matters: a missing entry point is reported and the call is
  // then skipped, so a null pointer is not called.
  return Bound(plan, entry, name) && entry(in, out, &plan.Params()) == 0;
}

// Compared lines of one record: name, value and limit pair each.
struct Compared {
  // Holds a bare pointer, so the text must outlive the record; the callers pass string literals.
  // Names built with Format cannot go in here and are compared one by one instead.
  const char* name;
  double value;
  Limits limits;
};

void CompareAll(CTestPlan& plan, std::initializer_list<Compared> lines) {
  // Written in list order, so the order in the braces is the order of the lines in the record.
  for (const Compared& line : lines) {
    plan.Recorder().CompareResult(line.name, line.value, line.limits.low, line.limits.high);
  }
}

int GsmXo(CTestPlan& plan, int band, int modulation) {
  XoValues values = GsmXoValues(Model(plan), band, modulation);
  twogtrim::XOCalibrationOutdata out{};
  if (!Called(plan, plan.Entries().gsmTune.utmXOCalibration, "utmXOCalibration", &values.in, &out)) return kStepFailed;
  const auto& l = values.limits;
  // Limits are matched by index: line k uses l[k], in the order GsmXoValues fills them. The casts
  // are needed because a braced list does not accept an int for a double. The same holds for the
  // other steps that use CompareAll.
  CompareAll(plan, {{"GsmCXO_No_of_ppm_to_TComp", out.PpmTarget, l[0]},
                    {"GsmCXO_Calibrated_XOCoarseT", static_cast<double>(out.CalibratedXOCoarseT), l[1]},
                    {"GsmCXO_Calibrated_XOFineT", static_cast<double>(out.CalibratedXOFineT), l[2]},
                    {"GsmCXO_No_of_iteration step", static_cast<double>(out.IterationSteps), l[3]},
                    {"GsmCXO TarFreqerr XOFineT Min", out.TarFreqErrXOFineTMin, l[4]},
                    {"GsmCXO TarFreqerr XOFineT Max", out.TarFreqErrXOFineTMax, l[5]},
                    {"GsmCXO FreqErr at Calib Point", out.FreqErrAtCalibPoint, l[6]},
                    {"GsmCXO Calibration OK", static_cast<double>(out.CalibrationOK), l[7]}});
  return kStepPassed;
}

int GsmXoTest(CTestPlan& plan, int band, int modulation) {
  XoTestValues values = GsmXoTestValues(Model(plan), band, modulation);
  twogtrim::XOTestRDOutdata out{};
  // The call writes no lines of its own when the measurement fails, so the three lines below
  // appear together or not at all.
  if (!Called(plan, plan.Entries().gsmTune.utmXOTestRD, "utmXOTestRD", &values.in, &out)) return kStepFailed;
  const auto& l = values.limits;
  CompareAll(plan, {{"XOTestRD-dGsm8XOT FreqOff low XOCoarseT", out.FreqOffLowXOCoarseT, l[0]},
                    {"XOTestRD-dGsm8XOT FreqOff high XOCoarseT", out.FreqOffHighXOCoarseT, l[1]},
                    {"XOTestRD-dGsm8XOT Gradient (high-low)", out.Gradient, l[2]}});
  return kStepPassed;
}

int GsmVco(CTestPlan& plan, int band, int modulation) {
  VcoValues values = GsmVcoValues(Model(plan), band, modulation);
  twogtrim::VCOFullCalibrationOutdata out{};
  if (!Called(plan, plan.Entries().gsmTune.utmVCOFullCalibration, "utmVCOFullCalibration", &values.in, &out))
    return kStepFailed;
  // Two integer settings and one measured gain share the list, each with its own pair of limits
  // for this band and modulation.
  const auto& l = values.limits;
  CompareAll(plan, {{"VCOFullCalibration-iFMGainMid", static_cast<double>(out.iFMGainMid), l[0]},
                    {"VCOFullCalibration-iPLLBWMid", static_cast<double>(out.iPLLBWMid), l[1]},
                    {"VCOFullCalibration-dMeasuredVcoGain", out.dMeasuredVcoGain, l[2]}});
  return kStepPassed;
}

// Per channel its VCO and FM gain; the sub-band offsets are those of
// channels 1, 2, 4 and 5 to the middle channel.
int GsmVcoTest(CTestPlan& plan, int band, int modulation) {
  VcoTestValues values = GsmVcoTestValues(Model(plan), band, modulation);
  twogtrim::VCOTestRnDOutdata out{};
  if (!Called(plan, plan.Entries().gsmTune.utmVCOTestRnD, "utmVCOTestRnd", &values.in, &out)) return kStepFailed;
  ResultRecorder& recorder = plan.Recorder();
  // The channel numbers for the line names come from the in-data, so each line shows the channel
  // that was really measured.
  const int* channels = values.in.MsTxChannel;
  for (size_t k = 0; k < twogtrim::kVcoTestChannels; ++k) {
    recorder.CompareResult(Format("utmVCOTestRnd-VcoGain[%d Ch]", channels[k]), out.VcoGain[k], values.vcoGain[k].low,
                           values.vcoGain[k].high);
    recorder.CompareResult(Format("utmVCOTestRnd-FmGain[%d Ch]", channels[k]), out.FmGain[k], values.fmGain[k].low,
                           values.fmGain[k].high);
  }
  // Integer division gives the index of the middle channel: with five channels it is 2.
  constexpr size_t kMiddle = twogtrim::kVcoTestChannels / 2;
  for (size_t k = 0; k + 1 < twogtrim::kVcoTestChannels; ++k) {
    // The offsets have no entry for the middle channel itself, so the index skips it: offsets 0
    // and 1 belong to channels 0 and 1, offsets 2 and 3 to channels 3 and 4.
    const size_t channel = k < kMiddle ? k : k + 1;
    recorder.CompareResult(Format("utmVCOTestRnd-Sub-bandoffset[%d - %d]", channels[channel], channels[kMiddle]),
                           out.SubBandOffset[k], values.subBand[k].low, values.subBand[k].high);
  }
  return kStepPassed;
}

int GsmPowerSetup(CTestPlan& plan, int band) {
  UtmFunction entry = plan.Entries().gsmTune.utmSetupPowerCalAndPreDist;
  if (!Bound(plan, entry, "utmSetupPowerCalAndPreDist")) return kStepFailed;
  // Depends on the band alone. No figures come back, so no line is recorded and the result of the
  // call decides the step.
  twogtrim::SetupPowerCalAndPreDistIndata in = GsmPowerSetupValues(Model(plan), band);
  return CallNoOut(plan, entry, &in) == 0 ? kStepPassed : kStepFailed;
}

// Per power zone the six flags, then the four figures of the whole table;
// every line names the calibration channel.
int GsmPowerCal(CTestPlan& plan, int band) {
  PowerCalValues values = GsmPowerCalValues(Model(plan), band);
  twogtrim::PowerCalAndPreDistOutdata out{};
  if (!Called(plan, plan.Entries().gsmTune.utmPowerCalAndPreDist, "utmPowerCalAndPreDist", &values.in, &out))
    return kStepFailed;
  // Pairs a line text with the place where the block of that flag begins in the flat ZoneFlags
  // array. Each text takes the channel first and the zone second.
  struct ZoneLine {
    const char* format;
    int group;
  };
  static constexpr ZoneLine kZoneLines[] = {
      {"TX_%d[ch]-iAM_Remap %d", twogtrim::kZoneLutExponent},
      {"TX_%d[ch]-iPM_OF_flag %d", twogtrim::kZonePMOverFlow},
      {"TX_%d[ch]-iNeg_amp_flag %d", twogtrim::kZoneNegAmp},
      {"TX_%d[ch]-iCompression_flag %d", twogtrim::kZoneCompression},
      {"TX_%d[ch]-iAM_Remap_OF_flag %d", twogtrim::kZoneAMRemapOverFlow},
      {"TX_%d[ch]-iAM_OF_flag %d", twogtrim::kZoneAMCoeffStorageOF},
  };
  ResultRecorder& recorder = plan.Recorder();
  const int channel = values.in.Channel;
  // The zones are counted from 0 in the array and from 1 in the line, so the entry at group + 0 is
  // shown as zone 1. The limits depend on the kind of flag k and are the same for each zone.
  for (int zone = 0; zone < twogtrim::kPowerZones; ++zone) {
    for (size_t k = 0; k < std::size(kZoneLines); ++k) {
      recorder.CompareResult(Format(kZoneLines[k].format, channel, zone + 1), out.ZoneFlags[kZoneLines[k].group + zone],
                             values.zone[k].low, values.zone[k].high);
    }
  }
  // Built on each call because it holds measured values, unlike the constant table of zone lines
  // above. These figures exist once for the whole table, so their names carry the channel but no
  // zone.
  const struct {
    const char* format;
    double value;
    Limits limits;
  } figures[] = {{"TX_%d[ch]-iTotal_LUT_Scaling", static_cast<double>(out.NegativeOverflowZone), values.lutScaling},
                 {"TX_%d[ch]-dInitial_Burst_Mag_PZ0", out.ReferenceBurstPower, values.initialBurst},
                 {"TX_%d[ch]-dBurstAmp_PZ1", out.Pz1BurstPower, values.pz1Burst},
                 {"TX_%d[ch]-iAMGain_PZ1", static_cast<double>(out.Pz1AMGain), values.pz1Gain}};
  for (const auto& figure : figures) {
    recorder.CompareResult(Format(figure.format, channel), figure.value, figure.limits.low, figure.limits.high);
  }
  return kStepPassed;
}

int GsmAmOffset(CTestPlan& plan, int band) {
  AmOffsetValues values = GsmAmOffsetValues(Model(plan), band);
  twogtrim::AMOffsetCalibrationOutdata out{};
  if (!Called(plan, plan.Entries().gsmTune.utmAMOffsetCalibration, "utmAMOffsetCalibration", &values.in, &out))
    return kStepFailed;
  // The first and third figures are measured as double and the other two are integer settings,
  // which is why just those two are cast.
  const auto& l = values.limits;
  CompareAll(plan,
             {{"AMOffsetCalibration-dMaxDiff_AMOffsetVolt_AllAMGain", out.dMaxDiff_AMOffsetVolt_AllAMGain, l[0]},
              {"AMOffsetCalibration-iMaxDiff_AMOffset_CalRef", static_cast<double>(out.iMaxDiff_AMOffset_CalRef), l[1]},
              {"AMOffsetCalibration-dADC_Offset", out.dADC_Offset, l[2]},
              {"AMOffsetCalibration-iAMOffsetRefValue", static_cast<double>(out.iAMOffsetRefValue), l[3]}});
  return kStepPassed;
}

int WcdmaRssiComp(CTestPlan& plan, int band) {
  RssiCompValues values = WcdmaRssiCompValues(Model(plan), band);
  auto out = std::make_unique<threegtrim::RssiFreqCompOutdata>();
  if (!Called(plan, plan.Entries().wcdmaTune.utmRXRSSIFreqCompensation, "utmRXRSSIFreqCompensation", values.in.get(),
              out.get()))
    return kStepFailed;
  ResultRecorder& recorder = plan.Recorder();
  // The step limits are shared by all channels. The name shows the place in the list, starting at
  // 1, and not the channel number.
  for (int k = 0; k < values.in->NumberOfChannels; ++k) {
    recorder.CompareResult(Format("RXRSSIFreqCompensation-rgiValueAtFreq %d", k + 1), out->Steps[k], values.step.low,
                           values.step.high);
  }
  // The reference reading has limits of its own and comes once, after the steps.
  recorder.CompareResult("RXRSSIFreqCompensation-dRSSIValueAtRefChannel", out->ReferenceReading, values.reference.low,
                         values.reference.high);
  return kStepPassed;
}

int WcdmaRxAgc(CTestPlan& plan, int band) {
  RxAgcValues values = WcdmaRxAgcValues(Model(plan), band);
  auto out = std::make_unique<threegtrim::RxAgcOutdata>();
  if (!Called(plan, plan.Entries().wcdmaTune.utmRXAGCDynamicsAndRSSITable, "utmRXAGCDynamicsAndRSSITable",
              values.in.get(), out.get()))
    return kStepFailed;
  const auto& l = values.limits;
  // Short form of the cast that the braced list needs for integer values.
  const auto i = [](int value) { return static_cast<double>(value); };
  // The three Ak entries are the averages at -25, -50 and -95 dBm, in that order, so Ak[0] belongs
  // to the strongest level.
  CompareAll(plan, {{"RXAGCDynamicsAndRSSITable-iAGC_LL", i(out->iAGC_LL), l[0]},
                    {"RXAGCDynamicsAndRSSITable-iAGC_UL", i(out->iAGC_UL), l[1]},
                    {"RXAGCDynamicsAndRSSITable-Ak_average_at_RF_Level_Minus_25_dBm", i(out->Ak[0]), l[2]},
                    {"RXAGCDynamicsAndRSSITable-Ak_average_at_RF_Level_Minus_50_dBm", i(out->Ak[1]), l[3]},
                    {"RXAGCDynamicsAndRSSITable-Ak_average_at_RF_Level_Minus_95_dBm", i(out->Ak[2]), l[4]},
                    {"RXAGCDynamicsAndRSSITable-iAGC_MAX", i(out->iAGC_MAX), l[5]},
                    {"RXAGCDynamicsAndRSSITable-AGC_CR", i(out->AGC_CR), l[6]},
                    {"RXAGCDynamicsAndRSSITable-Smallest_Ak_RSSI_step_size", out->SmallestStep, l[7]},
                    {"RXAGCDynamicsAndRSSITable-Largest_AK_RSSI_step_size", out->LargestStep, l[8]}});
  // Reported without limits: it appears in the record but cannot fail the phone here.
  plan.Recorder().ReportValue("RXAGCDynamicsAndRSSITable-iInterpolation_result", out->InterpolationResult);
  return kStepPassed;
}

// Exact and in capitals: "yes" counts as no, and so does a null pointer, which strcmp must not be
// given.
bool Yes(const char* word) { return word != nullptr && std::strcmp(word, "YES") == 0; }

// The delta gain at a PA switch point: a heading, then per channel the power
// at the switch point, at its neighbour and the delta gain.
void DeltaGainBlock(CTestPlan& plan, const threegtrim::TxCalibrationIndata& in,
                    const threegtrim::TxCalibrationOutdata& out, bool second) {
  // Bounds the count by the size of the result rows, so a larger number in the in-data does not
  // lead the loop past their end.
  const int channels = std::clamp(in.NumberOfChannels, 0, threegtrim::kTxEntries);
  // The two switch points look at opposite neighbours: the first is compared with the step below
  // it, the second with the step above it. For a first point of 10 the heading names 10 and 9, for
  // a second point of 20 it names 20 and 21.
  const int sw = second ? out.SW2 : out.SW1;
  LogRow(plan,
         second ? Format("//_Deltagain at Switchpoint 2\n//_Sw2= %d \t Sw2+1=%d\n "
                         "//_Channel\tPower(SW2)\tPower(Sw2+1)\tDeltaGain(dB)",
                         sw, sw + 1)
                : Format("//_Deltagain at Switchpoint 1\n//_Sw1= %d \t Sw1-1=%d\n "
                         "//_Channel\tPower(SW1)\tPower(Sw1-1)\tDeltaGain(dB)",
                         sw, sw - 1),
         true);
  // The six rows of SwitchPointGain are: the delta gains of points 1 and 2 in rows 0 and 1, the
  // power at point 1 and at its neighbour in rows 2 and 3, and the same for point 2 in rows 4 and
  // 5.
  const double* delta = out.SwitchPointGain[second ? 1 : 0];
  const double* atSwitch = out.SwitchPointGain[second ? 4 : 2];
  const double* beside = out.SwitchPointGain[second ? 5 : 3];
  for (int k = 0; k < channels; ++k) {
    LogRow(plan, Format("//_%d_%.2f_%.2f_%.2f", in.Channels[k], atSwitch[k], beside[k], delta[k]), true);
  }
}

int WcdmaTxCal(CTestPlan& plan, int band) {
  TxCalValues values = WcdmaTxCalValues(Model(plan), band);
  auto out = std::make_unique<threegtrim::TxCalibrationOutdata>();
  if (!Called(plan, plan.Entries().wcdmaTune.utmTXOutputPowerCalibration, "utmTXOutputPowerCalibration",
              values.in.get(), out.get()))
    return kStepFailed;
  const threegtrim::TxCalibrationIndata& in = *values.in;
  const threegtrim::TxCalibrationOutdata& o = *out;
  const auto& l = values.limits;
  const auto i = [](int value) { return static_cast<double>(value); };
  ResultRecorder& recorder = plan.Recorder();
  // The limits are used up in the order of the lines: l[0] to l[3] here, l[4] for each of the
  // channel lines and l[5] to l[15] in the second list. Inserting a line shifts the index of those
  // after it and must be matched in WcdmaTxCalValues.
  CompareAll(plan, {{"TX_Calibration-dPfsr_cal", o.Pfsrcal, l[0]},
                    {"TX_Calibration-iADC_init", i(o.ADCinit), l[1]},
                    {"TX_Calibration-iAPCfsrtest", i(o.APCfsrtest), l[2]},
                    {"TX_Calibration-dPmaxonCHfsr", o.PmaxOnCHfsr, l[3]}});
  // Limited to the room of the channel results, as in DeltaGainBlock.
  const int channels = std::clamp(in.NumberOfChannels, 0, threegtrim::kTxEntries);
  for (int k = 0; k < channels; ++k) {
    recorder.CompareResult(Format("TX_Calibration-rgdPpmaxchannel %d", k + 1), o.PpmaxChannel[k], l[4].low, l[4].high);
  }
  CompareAll(plan, {{"TX_Calibration-dPower_ripple_vs_freq", o.PowerRippleVsFreq, l[5]},
                    {"TX_Calibration-dDelta_power_delta_Freq_CL", o.DeltaPowerDeltaFreqCL, l[6]},
                    {"TX_Calibration-dPower_range_AM_sweep", o.PowerRangeAmSweep, l[7]},
                    {"TX_Calibration-iADC_range_AM_sweep", i(o.AdcRangeAmSweep), l[8]},
                    {"TX_Calibration-dPower_range_RM_sweep", o.PowerRangeRmSweep, l[9]},
                    {"TX_Calibration-iSth", i(o.Sth), l[10]},
                    {"TX_Calibration-iPosCL", i(o.PosCL), l[11]},
                    {"TX_Calibration-iADC_14", i(o.AdcTargetPosMax), l[12]},
                    {"TX_Calibration-dTpabs", o.Tpabs, l[13]},
                    {"TX_Calibration-iADC_FSR", i(o.ADC_FSR), l[14]},
                    {"TX_Calibration-iPosPmin", i(o.PosPmin), l[15]}});
  // These six are reported for information and have no limits, so none of them decides the result
  // here.
  recorder.ReportValue("TX_Calibration-dMR.check", o.MrCheck);
  recorder.ReportValue("TX_Calibration-ichannel for MR.check", o.MrCheckChannel);
  recorder.ReportValue("TX_Calibration-iADC_freq_offset_out_of_range", o.AdcFreqOffsetOutOfRange);
  recorder.ReportValue("TX_Calibration-iAPC_freq_offset_out_of_range", o.ApcFreqOffsetOutOfRange);
  recorder.ReportValue("TX_Calibration-iADC_Target_out_of_range", o.AdcTargetOutOfRange);
  recorder.ReportValue("TX_Calibration-iIntegrity_code", o.IntegrityCode);
  // The gain rows are logged when the in-data asked for switch points and for the calibration of
  // that point; otherwise the calibration was not requested and there is nothing to show.
  if (Yes(in.UsePaSwitchPoints)) {
    if (Yes(in.CalibrateSwitchPoint1)) DeltaGainBlock(plan, in, o, false);
    if (Yes(in.CalibrateSwitchPoint2)) DeltaGainBlock(plan, in, o, true);
  }
  return kStepPassed;
}

// The supply's current limit after a cable step, when the modules drive the
// supply.
int CurrentLimitAfterLoss(CTestPlan& plan) {
  if (!plan.Station().model.powerSupplyQex) return kStepPassed;
  UtmFunction limit = plan.Entries().common.utmSetVbatCurrentLimit;
  if (!Bound(plan, limit, "utmSetCurrentLimit")) return kStepFailed;
  // The limit is value 1 of item 6, the same value that DutOn hands to the start call.
  sharedsteps::SetVbatCurrentLimitIndata in{plan.PhoneNumber(), Model(plan).Item(6).Value(1), 100.0};
  return CallNoOut(plan, limit, &in) == 0 ? kStepPassed : kStepFailed;
}

// The tester's own loss correction tables.
struct CorrectionTable {
  // The two lists run in parallel: gain[k] belongs to mhz[k], so both must have the same length.
  // CorrectionCommands takes the length from mhz alone.
  std::vector<int> mhz;
  std::vector<const char*> gain;  // as the tester takes them
};

// Used by SetLoss for a OnePCell station whose handover flag is -1. Static, so the reference and
// the pointers into the table stay valid.
const CorrectionTable& OnePCellFirstLine() {
  static const CorrectionTable table{
      {810, 900, 960, 1700, 1740, 1755, 1800, 1850, 1900, 1950, 2000, 2100, 2200},
      {"-3.7", "-3.9", "-4.0", "-5.3", "-5.4", "-5.3", "-5.5", "-5.5", "-5.5", "-5.6", "-5.7", "-5.8", "-6.0"}};
  return table;
}
// The counterpart for a handover flag of 1, with 20 points where the first line has 13.
const CorrectionTable& OnePCellSecondLine() {
  static const CorrectionTable table{
      {825, 835, 845, 885, 900, 910, 1715, 1735, 1745, 1765, 1800, 1855, 1885, 1905, 1940, 2000, 2105, 2140, 2160, 2200},
      {"-3.32", "-3.78", "-3.87", "-3.83", "-3.63", "-3.92", "-4.82", "-5.64", "-5.72", "-5.19",
       "-5.65", "-5.84", "-5.35", "-5.90", "-6.10", "-6.02", "-6.33", "-6.33", "-6.46", "-6.45"}};
  return table;
}
// Used outside OnePCell when the station is separating without the two-port option; its losses are
// higher than those of PlainCell at each of the same five frequencies.
const CorrectionTable& SeparatedCell() {
  static const CorrectionTable table{{800, 900, 1800, 1900, 2100}, {"-2.2", "-2.2", "-3.3", "-3.3", "-3.8"}};
  return table;
}
const CorrectionTable& PlainCell() {
  static const CorrectionTable table{{800, 900, 1800, 1900, 2100}, {"-1.5", "-1.5", "-2.1", "-2.1", "-2.5"}};
  return table;
}

// The two testers take a table in different shapes, so the same data is written out in two ways.
// For each other kind the list stays empty, and SetLoss then sends nothing.
std::vector<std::string> CorrectionCommands(int kind, const CorrectionTable& table) {
  std::vector<std::string> commands;
  if (kind == kTester8960) {
    // This tester wants all frequencies in one command and all gains in a second, matched by their
    // order, before the correction is switched on. The plain table begins with 800 MHZ,900 MHZ and
    // -1.5,-1.5.
    std::string frequencies = "SYSTEM:CORRECTION:SFREQUENCY ";
    std::string gains = "SYSTEM:CORRECTION:SGAIN ";
    for (size_t k = 0; k < table.mhz.size(); ++k) {
      frequencies += (k ? "," : "") + Format("%d MHZ", table.mhz[k]);
      gains += (k ? "," : "") + std::string(table.gain[k]);
    }
    commands = {frequencies, gains, "SYST:CORR:STAT ON"};
  } else if (kind == kTesterCmu200) {
    commands.emplace_back("CONF:USER:CORR:LOSS:TABL:ENAB ON");
    for (size_t k = 0; k < table.mhz.size(); ++k) {
      // This tester takes a loss instead of a gain, so the minus sign is skipped: "-1.5" is sent
      // as 1.5, and the first plain line becomes LINE1 800MHZ,0,1.5,0,0.
      const char* loss = table.gain[k][0] == '-' ? table.gain[k] + 1 : table.gain[k];
      commands.push_back(
          Format("CONF:USER:CORR:LOSS:TABL:LINE%zu %dMHZ,0,%s,0,0", k + 1, table.mhz[k], loss));
    }
    commands.emplace_back("SORT:USER:CORR:LOSS:TABL");
  }
  return commands;
}

}  // namespace

// ---------------------------------------------------------------------------
// Answers

namespace answer {

bool Temperature(std::string_view text, int& value) {
  // Accepts the whole line with its tag as well as the bare payload, and takes the first number
  // after it.
  return ReadInts(text, FieldsStart(text, "TEMP:"), &value, 1);
}

bool BatteryPoints(std::string_view text, std::array<int, 4>& values) {
  // All four numbers must be present; with fewer the result is false and the array may be partly
  // filled.
  return ReadInts(text, FieldsStart(text, "LVBA:"), values.data(), 4);
}

bool RtcTime(std::string_view text, int& hour, int& minute, int& second) {
  // Split at commas; fields 4, 5 and 6 are the time.
  std::vector<std::string_view> fields;
  // Cuts the text at each comma and keeps empty pieces, so the place of a field does not move when
  // one before it is empty.
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    fields.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    // Reached for each comma found. The last piece has no comma behind it and leaves the loop
    // above after taking the rest of the text.
    start = comma + 1;
  }
  // Six fields are the least that hold a time: the payload starts with three date fields, and
  // hour, minute and second stand at index 3, 4 and 5.
  if (fields.size() < 6) return false;
  int* out[] = {&hour, &minute, &second};
  for (int k = 0; k < 3; ++k) {
    // Text after the number, such as a line end behind the seconds, does not matter. A field
    // without a number ends the reading, and the outputs may then be partly filled.
    if (!ReadInts(fields[3 + k], 0, out[k], 1)) return false;
  }
  // A second of 60 is accepted, which leaves room for a leap second.
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 61;
}

bool GpsValue(std::string_view text, int& value) {
  constexpr std::string_view kTag = "+GPSSTEST:1,";
  // A full line such as +GPSSTEST:1,37 is read behind its tag and gives 37.
  const size_t at = text.find(kTag);
  if (at != std::string_view::npos) return ReadInts(text, at + kTag.size(), &value, 1);
  // The payload without the echo: "1,<value>".
  const size_t from = FieldsStart(text, kTag);
  // The leading 1 repeats the kind of request, so an answer to the other command, which starts
  // with 0, is not taken for a reading. From "1,37" the two characters are skipped and 37 is read.
  if (text.substr(from, 2) != "1,") return false;
  return ReadInts(text, from + 2, &value, 1);
}

}  // namespace answer

// Gives the shorter way around the clock, between -43200 and 43200 seconds, and positive when the
// phone is behind. With the PC at 10 seconds after midnight and the phone at 86395, the plain
// difference is -86385; adding a day gives 15. Without this step a test around midnight would look
// almost a day off.
int TimeOfDayDifference(int pcSeconds, int phoneSeconds) {
  int difference = (pcSeconds - phoneSeconds) % 86400;
  if (difference > 43200) difference -= 86400;
  if (difference < -43200) difference += 86400;
  return difference;
}

bool HardwareVersionIsClean(std::string_view version) {
  for (char c : version) {
    // char may be signed, and bytes from 0x80 on would then be negative and count as control
    // characters. As unsigned values they are accepted.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Station-side checks

int StationSideChecks::PhoneCommandCheck(CTestPlan& plan, std::string_view command, std::string_view expected) {
  // Gives 1 when the phone answered as expected and 0 in each other case, a missing entry point
  // included. The reason for a 0 reaches the operator through the error rows, not through the
  // result.
  std::string answer;
  const Itp got = SendReceive(plan, command, answer);
  // The module hands back the payload: it has checked the echo and the
  // closing "OK" already, so "OK" is met by a successful call, also with an
  // empty payload.
  const std::string wanted = WithoutLineEnds(expected);
  if (got == Itp::kEmpty && wanted == "OK") return 1;
  if (got != Itp::kOk) return 0;
  // An empty expectation accepts any answer that has text, but not an empty payload, which the
  // line above has already turned into 0.
  if (wanted.empty() || wanted == "OK") return 1;
  // Looks at the text up to three times and reads more from the phone in between, so an expected
  // value that arrives late is still found.
  for (int check = 0; check < 3; ++check) {
    if (answer.find(wanted) != std::string::npos) return 1;
    // An "OK" without the wanted text means the phone has finished its answer with something else,
    // so reading on would bring nothing. The wanted text is looked for first because a good answer
    // can hold both.
    if (answer.find("OK") != std::string::npos) {
      ErrorRow(plan, "Phone Response Fail");
      return 0;
    }
    if (answer.find("Error") != std::string::npos) {
      ErrorRow(plan, "Phone Response Error");
      return 0;
    }
    // Leaves before a further read, whose text no later pass would look at.
    if (check == 2) break;
    UtmFunction receive = plan.Entries().common.utmReceiveDutRaw;
    if (!Bound(plan, receive, "utmSendReceiveItpCommand")) return 0;
    sharedsteps::ChannelIndata in{plan.PhoneNumber(), 1};
    auto out = std::make_unique<sharedsteps::AnswerOutdata>();
    if (receive(&in, out.get(), &plan.Params()) != 0) return 0;
    // Appended, not replaced, so a value split between two reads is found as a whole.
    answer += BufferText(out->Text, sizeof out->Text);
  }
  return 0;
}

// The channel is 1, as in SendReceive, so this acts on the link the commands use.
int StationSideChecks::ClearDevice(CTestPlan& plan) {
  UtmFunction clear = plan.Entries().common.utmClearDevice;
  if (!Bound(plan, clear, "UtmClearDevice")) return kStepFailed;
  sharedsteps::ChannelIndata in{plan.PhoneNumber(), 1};
  return CallNoOut(plan, clear, &in) == 0 ? kStepPassed : kStepFailed;
}

int StationSideChecks::ReferenceCurrent(CTestPlan& plan) {
  plan.ShowStatus(0, "Ref Curr Test", kBlack);
  plan.ShowStatus(1, "Testing.", kGreen);
  // The level is set before the first reading, since the current depends on the supply voltage.
  plan.Equipment().SupplyAction(kSupplyStartLevel, plan.Position(), 4.0);
  const double startCurrent = Model(plan).Common().startCurrent;
  double m2 = 0.0, difference = 0.0;
  // Each pass takes two readings, each after a second of waiting, so 30 passes last at least a
  // minute. m2 and the difference are declared outside the loop because the error row at the end
  // shows their last values.
  for (int pass = 0; pass < 30; ++pass) {
    double m1 = 0.0;
    plat::Sleep(1000);
    const bool first = MeasureCurrent(plan, false, m1);
    plat::Sleep(1000);
    const bool second = MeasureCurrent(plan, false, m2);
    if (!first || !second) continue;  // no reading is no reference
    difference = std::fabs(m2 - m1);
    // With Testing() false, the first valid pair is taken as it is, without a test for stability
    // or height.
    if (!plan.Testing()) {
      plan.SetReferenceCurrentMa(std::max(m1, m2));
      return kStepPassed;
    }
    plan.ShowStatus(0, "Remove Phone", kBlack);
    // While testing, the reference is taken once the current is steady and low. With a start
    // current of 20 mA, readings of 5.00 and 5.05 pass; 60.00 and 60.05 are steady but too high,
    // so the loop goes on and the operator is asked to remove the phone.
    if (difference <= 0.1 && m2 <= startCurrent) {
      // The larger reading is kept, so TestStepWrite subtracts the higher idle current and does
      // not take the idle draw for a waking phone.
      plan.SetReferenceCurrentMa(std::max(m1, m2));
      return kStepPassed;
    }
  }
  ErrorRow(plan, Format("Measure Current : %.3f\tCurr 1 - curr 2 : %.3f", m2, difference));
  return kStepFailed;
}

int StationSideChecks::HeadInformation(CTestPlan& plan) {
  // The result is 1 when a full header was read and -1 otherwise, which covers a model that does
  // not ask for the header at all.
  if (!Model(plan).Common().getHeadInfo) return -1;
  ClearLink(plan);
  std::string answer;
  const Itp got = SendReceive(plan, "AT+HEADINFO=1,1\r\n", answer);
  // An empty answer is let through here and ends further down, where it has too few line feeds.
  if (got == Itp::kMissing || got == Itp::kFailed) return -1;
  PhoneHeaderInfo& header = plan.Recorder().Phone().header;
  if (answer.find("ERROR") != std::string::npos || answer.find("error") != std::string::npos) {
    // A refusal is written into the header itself, so the record shows that the phone answered but
    // gave no information.
    header = {kHeadInfoRefused, " ", " "};
    return -1;
  }
  // The fields stand after the 2nd, 7th and 8th line feed.
  std::vector<std::string> lines;
  size_t start = 0;
  // Splits so that lines[n] is the text after the n-th line feed, with lines[0] before the first.
  // Eight line feeds give nine pieces, the least that the last field needs.
  for (size_t lf; (lf = answer.find('\n', start)) != std::string::npos; start = lf + 1) {
    lines.push_back(answer.substr(start, lf - start));
  }
  lines.push_back(answer.substr(start));
  auto field = [&](size_t lineFeeds) {
    if (lines.size() <= lineFeeds) return std::string();
    std::string text = WithoutLineEnds(lines[lineFeeds]);
    // Cut to the width of a header field, after the carriage return has been taken off so that it
    // does not use up a place.
    if (text.size() > kHeadFieldWidth) text.resize(kHeadFieldWidth);
    return text;
  };
  // Tested before the header is assigned, so a short answer leaves the earlier header as it was.
  if (lines.size() <= 8) return -1;  // too few line feeds
  header = {field(2), field(7), field(8)};
  const std::string& third = header.softwareVersion;
  // The characters from '0' to '@' are the digits and the seven signs after them in ASCII; letters
  // are refused. The header is filled by now and keeps its fields even when this test gives -1.
  if (third.size() != 14 || !std::all_of(third.begin(), third.end(), [](char c) { return c >= '0' && c <= '@'; })) {
    return -1;
  }
  plat::Sleep(100);
  ClearLink(plan);
  return 1;
}

int StationSideChecks::FailRecord(CTestPlan& plan) {
  const std::filesystem::path path = plat::MapPath(Format(kOnePCellFailFileFormat, plan.Position()));
  // Each position has its own file, and "wb" empties it first, so it holds just the last failed
  // step. The result is -2 when it cannot be opened.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return -2;
  const std::string_view name = StepShortName(plan.Recorder().Phone().lastFailedStep);
  // Written by length because a string_view need not end in a zero.
  std::fwrite(name.data(), 1, name.size(), file);
  std::fclose(file);
  return 1;
}

// ---------------------------------------------------------------------------
// The runners

namespace {

// The one list behind Serves, Register and Unregister. An id added here also needs its case in
// StepRunners::Run, because the default there returns kStepPassed and the step would pass without
// doing anything.
constexpr StepId kServed[] = {
    step::TEST_STEP_CHECK,
    step::TEST_STEP_WRITE,
    step::UTM_BASEBAND_BATTERY_CAL,
    step::UTM_BASEBAND_THERMISTOR_CHECK,
    step::UTM_COMMON_START_DUT_CTS_ON,
    step::UTM_COMMON_SHUTDOWN_AND_POWEROFF_DUT,
    step::UTM_COMMON_CHANGE_TIMEOUTS,
    step::UTM_COMMON_RTC_WRITE,
    step::UTM_COMMON_RTC_READ,
    step::UTM_COMMON_HWVERSION_WRITE,
    step::UTM_COMMON_HWVERSION_READ,
    step::UTM_COMMON_CALDATE_WRITE,
    step::UTM_COMMON_SYSSLEEP,
    step::UTM_COMMON_GPSTEST,
    step::UTM_SET_RF_ATTENUATION,
    step::UTM_WCDMA_TEST_SETSYSTEM,
    step::UTM_WCDMA_TEST_STATION_CABLE_COMPENSATION,
    step::UTM_WCDMA_TEST_FIRMWARECHECK,
    step::UTM_GSMEDGE_TUNE_RESETRADIO,
    step::UTM_GSMEDGE_TUNE_RESETRADIO_0,
    step::UTM_GSMEDGE_TEST_CALBLE_CALIBRATION,
    step::UTM_GSMEDGE_TUNE_RSSICALIBRATIONANDAGC,
    step::CABLECHECK_RX,
    step::UTM_GSMEDGE_TEST_ROUGHOUTPUTPOWERCHECK,
    step::CABLECHECK_TX,
    step::UTM_WCDMA_TEST_INPUTOUTPUTPOWERCHECK,
    step::UTM_WCDMA_TEST_MAXOUTPUTPOWER,
    step::UTM_WCDMA_TUNE_RXRSSIFREQCOMPENSATION,
    step::UTM_WCDMA_TUNE_RXAGCDYNAMICSANDRSSITABLE,
    step::UTM_WCDMA_TUNE_TXOUTPUTPOWERCALIBRATION,
    step::UTM_GSMEDGE_TUNE_XOCALIBRATION,
    step::UTM_GSMEDGE_TUNE_XOTESTRD,
    step::UTM_GSMEDGE_TUNE_VCOFULLCALIBRATION,
    step::UTM_GSMEDGE_TUNE_VCOTESTRND,
    step::UTM_GSMEDGE_TUNE_SETUPPOWERCALANDPREDIST,
    step::UTM_GSMEDGE_TUNE_POWERCALANDPREDIST,
    step::UTM_GSMEDGE_TUNE_AMOFFSETCALIBRATION,
};

}  // namespace

bool StepRunners::Serves(StepId id) { return std::find(std::begin(kServed), std::end(kServed), id) != std::end(kServed); }

void StepRunners::Register(StepRunnerTable& table) {
  for (StepId id : kServed) {
    // The function keeps a pointer to this object, so the object must stay alive until Unregister
    // has run. The id is copied, since the loop variable is gone when the step is called.
    table.Set(id, [this, id](CTestPlan& plan, int band, int modulation, int channel) {
      return Run(id, plan, band, modulation, channel);
    });
  }
}

void StepRunners::Unregister(StepRunnerTable& table) {
  // A null function makes Set erase the entry, after which the table treats the step as having no
  // runner.
  for (StepId id : kServed) table.Set(id, nullptr);
}

bool StepRunners::OnePCell(CTestPlan& plan) const {
  // Either the option of the station or its binding is enough. GpsTest, SetLoss and both cable
  // steps ask here, so they agree on the mode.
  return plan.Station().options.cellMode == CellMode::OnePCell || station_.Binding().OnePCell();
}

// The channel of the table call is not used: the steps take their channels from the model values.
// Steps that do not depend on band or modulation get the plan alone.
int StepRunners::Run(StepId id, CTestPlan& plan, int band, int modulation, int) {
  switch (id) {
    case step::UTM_GSMEDGE_TUNE_RSSICALIBRATIONANDAGC: return GsmRssi(plan, band, modulation, false);
    case step::CABLECHECK_RX: return GsmRssi(plan, band, modulation, true);
    case step::UTM_GSMEDGE_TEST_ROUGHOUTPUTPOWERCHECK: return GsmRough(plan, band, modulation, false);
    case step::CABLECHECK_TX: return GsmRough(plan, band, modulation, true);
    case step::UTM_WCDMA_TEST_INPUTOUTPUTPOWERCHECK: return WcdmaIoCheck(plan, band);
    case step::UTM_WCDMA_TEST_MAXOUTPUTPOWER: return WcdmaMaxPower(plan, band);
    case step::UTM_WCDMA_TUNE_RXRSSIFREQCOMPENSATION: return WcdmaRssiComp(plan, band);
    case step::UTM_WCDMA_TUNE_RXAGCDYNAMICSANDRSSITABLE: return WcdmaRxAgc(plan, band);
    case step::UTM_WCDMA_TUNE_TXOUTPUTPOWERCALIBRATION: return WcdmaTxCal(plan, band);
    case step::UTM_GSMEDGE_TUNE_XOCALIBRATION: return GsmXo(plan, band, modulation);
    case step::UTM_GSMEDGE_TUNE_XOTESTRD: return GsmXoTest(plan, band, modulation);
    case step::UTM_GSMEDGE_TUNE_VCOFULLCALIBRATION: return GsmVco(plan, band, modulation);
    case step::UTM_GSMEDGE_TUNE_VCOTESTRND: return GsmVcoTest(plan, band, modulation);
    case step::UTM_GSMEDGE_TUNE_SETUPPOWERCALANDPREDIST: return GsmPowerSetup(plan, band);
    case step::UTM_GSMEDGE_TUNE_POWERCALANDPREDIST: return GsmPowerCal(plan, band);
    case step::UTM_GSMEDGE_TUNE_AMOFFSETCALIBRATION: return GsmAmOffset(plan, band);
    case step::TEST_STEP_CHECK: return TestStepCheck(plan);
    case step::TEST_STEP_WRITE: return TestStepWrite(plan);
    case step::UTM_BASEBAND_BATTERY_CAL: return BatteryCal(plan);
    case step::UTM_BASEBAND_THERMISTOR_CHECK: return Thermistor(plan);
    case step::UTM_COMMON_START_DUT_CTS_ON: return DutOn(plan);
    case step::UTM_COMMON_SHUTDOWN_AND_POWEROFF_DUT: return Shutdown(plan);
    case step::UTM_COMMON_CHANGE_TIMEOUTS: return ChangeTimeouts(plan);
    case step::UTM_COMMON_RTC_WRITE: return RtcWrite(plan);
    case step::UTM_COMMON_RTC_READ: return RtcRead(plan);
    case step::UTM_COMMON_HWVERSION_WRITE: return HwVersionWrite(plan);
    case step::UTM_COMMON_HWVERSION_READ: return HwVersionRead(plan);
    case step::UTM_COMMON_CALDATE_WRITE: return CalDateWrite(plan);
    case step::UTM_COMMON_SYSSLEEP: return SysSleep(plan);
    case step::UTM_COMMON_GPSTEST: return GpsTest(plan, OnePCell(plan));
    case step::UTM_SET_RF_ATTENUATION: return SetLoss(plan);
    case step::UTM_WCDMA_TEST_SETSYSTEM: return WcdmaBand(plan, band);
    case step::UTM_WCDMA_TEST_STATION_CABLE_COMPENSATION: return WcdmaLoss(plan);
    case step::UTM_WCDMA_TEST_FIRMWARECHECK: return FirmwareCheck(plan);
    // The constant is beyond the range of a positive int, so it is written as unsigned and cast.
    // The module gets the same bits, which read as -2147483647.
    case step::UTM_GSMEDGE_TUNE_RESETRADIO: return ResetRadio(plan, static_cast<int>(0x80000001u), "utmResetRadio");
    case step::UTM_GSMEDGE_TUNE_RESETRADIO_0: return ResetRadio(plan, 0, "utmResetRadio_0");
    case step::UTM_GSMEDGE_TEST_CALBLE_CALIBRATION: return GsmLoss(plan);
    default: return kStepPassed;
  }
}

int StepRunners::SetLoss(CTestPlan& plan) {
  // A phone of the second cell needs no loss table.
  if (station_.SecondCell()) return kStepPassed;
  const StationOptions& options = plan.Station().options;
  const int kind = plan.Equipment().Tester(plan.Position()).kind;
  // Stays null when no table applies, and the step then passes without touching the tester.
  const CorrectionTable* table = nullptr;
  if (OnePCell(plan)) {
    // The flag tells the two lines apart: -1 selects the first table and 1 the second. For another
    // value no table is sent.
    const int marker = station_.FirstHandoverFlag();
    if (marker == -1) table = &OnePCellFirstLine();
    if (marker == 1) table = &OnePCellSecondLine();
  } else {
    // The separated table needs both conditions: separating set and the two-port option off. All
    // other stations outside OnePCell get the plain table.
    table = options.separating && !options.separating2Port ? &SeparatedCell() : &PlainCell();
  }
  if (table == nullptr) return kStepPassed;
  for (const std::string& command : CorrectionCommands(kind, *table)) {
    if (plan.Equipment().TesterCommand(plan.Position(), command, false) != 1) {
      // Without its loss table the tester measures off by the cable.
      ErrorRow(plan, "//_SET_LOSS tester command failed: " + command);
      return kStepFailed;
    }
  }
  return kStepPassed;
}

int StepRunners::WcdmaLoss(CTestPlan& plan) {
  const ModuleEntries::WcdmaTest& entries = plan.Entries().wcdmaTest;
  // The entry points are checked before the first call, so a missing one ends the step before the
  // display or the losses have been changed. The one for the current limit counts just when the
  // modules drive the supply, as in CurrentLimitAfterLoss.
  if (!Bound(plan, entries.utmToggle3gppMobileTesterDisplay, "utmToggle3gppMobileTesterDisplay") ||
      !Bound(plan, entries.utmStationCableCompensation, "utmStationCableCompensation")) {
    return kStepFailed;
  }
  if (plan.Station().model.powerSupplyQex &&
      !Bound(plan, plan.Entries().common.utmSetVbatCurrentLimit, "utmSetCurrentLimit")) {
    return kStepFailed;
  }
  threegverify::Toggle3gppMobileTesterDisplayIndata display{0};
  if (CallNoOut(plan, entries.utmToggle3gppMobileTesterDisplay, &display) != 0) return kStepFailed;
  const LossTable& loss = Model(plan).WcdmaLoss();
  const bool onePCell = OnePCell(plan);
  auto in = std::make_unique<threegverify::StationCableCompensationIndata>();
  // The count of the model is held to the number of points the in-data has room for; a negative
  // count becomes 0.
  const int count = std::clamp(loss.count, 0, threegverify::kCompensationPoints);
  for (int k = 0; k < count; ++k) {
    const auto n = static_cast<size_t>(k);
    // A column may be shorter than the count says. The missing points are sent as 0.0, so nothing
    // is read past the end of a list.
    in->frequencyMHz[k] = n < loss.frequency.size() ? loss.frequency[n] : 0.0;
    // OnePCell has its own loss column for the same frequencies, since its cabling differs.
    const std::vector<double>& column = onePCell ? loss.loss1P : loss.loss;
    in->lossDb[k] = n < column.size() ? column[n] : 0.0;
  }
  in->count = count;
  if (CallNoOut(plan, entries.utmStationCableCompensation, in.get()) != 0) return kStepFailed;
  return CurrentLimitAfterLoss(plan);
}

int StepRunners::GsmLoss(CTestPlan& plan) {
  const ModuleEntries::GsmTest& entries = plan.Entries().gsmTest;
  if (!Bound(plan, entries.utmToggleGsmMobileTesterDisplay, "utmToggleGsmMobileTesterDisplay")) return kStepFailed;
  twogverify::ToggleGsmMobileTesterDisplayIndata display{plan.PhoneNumber(), 0};
  if (CallNoOut(plan, entries.utmToggleGsmMobileTesterDisplay, &display) != 0) return kStepFailed;
  const ModelFile& model = Model(plan);
  const bool onePCell = OnePCell(plan);
  // Downlink first, then uplink, with one call each. The pairs hold pointers, so the tables of the
  // model are not copied, and a failed downlink call ends the step before the uplink is sent.
  for (const auto& [table, link] : {std::pair{&model.GsmDownlinkLoss(), "Down"}, std::pair{&model.GsmUplinkLoss(), "Up"}}) {
    if (!Bound(plan, entries.utmGSMMobileTesterCableCalibration, "twogverifyCableCalibration")) return kStepFailed;
    // Fresh and zeroed for each direction, so points of a longer downlink table do not remain
    // behind a shorter uplink table.
    auto in = std::make_unique<twogverify::GSMMobileTesterCableCalibrationIndata>();
    in->DutNo = plan.PhoneNumber();
    const int count = std::clamp(table->count, 0, twogverify::kCableCalibrationPoints);
    const std::vector<double>& column = onePCell ? table->loss1P : table->loss;
    for (int k = 0; k < count; ++k) {
      const auto n = static_cast<size_t>(k);
      // The model gives MHz and this module takes Hz, so 900 becomes 900000000. The WCDMA step
      // passes its frequencies in MHz and needs no such factor.
      in->dFrequency[k] = (n < table->frequency.size() ? table->frequency[n] : 0.0) * 1000000.0;
      in->dLoss[k] = n < column.size() ? column[n] : 0.0;
    }
    in->nPoints = count;
    // Points to a string literal, which outlives the call.
    in->szUpOrDownlink = link;
    if (CallNoOut(plan, entries.utmGSMMobileTesterCableCalibration, in.get()) != 0) return kStepFailed;
  }
  return CurrentLimitAfterLoss(plan);
}

}  // namespace station
