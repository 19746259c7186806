// In-process stand-ins for the test modules' exports that the step runners
// call: every call is recorded with its whole in-data record (and the texts
// its pointers carried), each export answers from a script (result code and
// out-data bytes; the last reply repeats), and a failure is reported through
// the position's error callback as a module reports one. Bind() puts them
// into a worker's entry table. One script serves the test thread.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "boardverify.h"
#include "sharedsteps.h"
#include "stationcore/test_plan.h"
#include "threegtrim.h"
#include "threegverify.h"
#include "twogtrim.h"
#include "twogverify.h"

namespace station::fakes {

struct ScriptedCall {
  std::string exportName;
  std::vector<unsigned char> in;  // the in-data record as handed
  std::string text;               // the text fields, joined by '|'
};

struct Reply {
  int result = 0;
  std::vector<unsigned char> out;  // copied into the out-data (cut to its size)
  bool leaveOut = false;           // write nothing into the out-data
};

// The answer text of an AnswerOutdata.
inline Reply Answer(std::string_view text, int result = 0) {
  Reply reply;
  reply.result = result;
  reply.out.assign(text.begin(), text.end());
  reply.out.push_back(0);
  return reply;
}

// An out-data record.
template <typename T>
Reply Record(const T& out, int result = 0) {
  Reply reply;
  reply.result = result;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&out);
  reply.out.assign(bytes, bytes + sizeof(T));
  return reply;
}

inline Reply Fail(int code) {
  Reply reply;
  reply.result = code;
  reply.leaveOut = true;
  return reply;
}

class ScriptedModules {
 public:
  static ScriptedModules& Get() {
    static ScriptedModules modules;
    return modules;
  }

  void Reset() {
    calls_.clear();
    scripts_.clear();
  }
  // The replies of the export's next calls ("common.utmSendReceiveItpCommand").
  void Script(const std::string& exportName, std::vector<Reply> replies) { scripts_[exportName] = {std::move(replies), 0}; }

  std::vector<ScriptedCall> Calls(std::string_view exportName = {}) const {
    std::vector<ScriptedCall> found;
    for (const ScriptedCall& call : calls_) {
      if (exportName.empty() || call.exportName == exportName) found.push_back(call);
    }
    return found;
  }
  // The names of every call in order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const ScriptedCall& call : calls_) names.push_back(call.exportName);
    return names;
  }
  // The texts (joined) of each call of the export.
  std::vector<std::string> Texts(std::string_view exportName) const {
    std::vector<std::string> texts;
    for (const ScriptedCall& call : Calls(exportName)) texts.push_back(call.text);
    return texts;
  }
  // The in-data record of call n of the export (its pointers are not valid
  // any more; Texts holds what they pointed at).
  template <typename T>
  T In(std::string_view exportName, size_t n = 0) const {
    T record{};
    const std::vector<ScriptedCall> found = Calls(exportName);
    if (n < found.size()) std::memcpy(&record, found[n].in.data(), std::min(sizeof(T), found[n].in.size()));
    return record;
  }

  int Dispatch(const char* name, const void* in, size_t inSize, std::string text, void* out, size_t outSize,
               SystemParams* params) {
    ScriptedCall call{name, {}, std::move(text)};
    const auto* bytes = static_cast<const unsigned char*>(in);
    call.in.assign(bytes, bytes + inSize);
    calls_.push_back(std::move(call));
    Reply reply;
    auto found = scripts_.find(name);
    if (found != scripts_.end() && !found->second.first.empty()) {
      auto& [replies, next] = found->second;
      reply = replies[std::min(next, replies.size() - 1)];
      ++next;
    }
    if (!reply.leaveOut && !reply.out.empty()) std::memcpy(out, reply.out.data(), std::min(outSize, reply.out.size()));
    if (reply.result != 0) {
      std::snprintf(params->ErrorText, sizeof params->ErrorText, "%s\nscripted failure", name);
      const intptr_t callback = UtmCallbackValue(params->ErrorCallback);
      if (callback != 0 && callback != kUtmCallbackMessageBox && callback != kUtmCallbackNone) {
        params->ErrorCallback(kUtmErrorCoded, reply.result, name, params->ErrorText);
      }
    }
    return reply.result;
  }

  static void Bind(ModuleEntries& entries);

 private:
  std::vector<ScriptedCall> calls_;
  std::map<std::string, std::pair<std::vector<Reply>, size_t>> scripts_;
};

inline std::string TextOf(const char* text) { return text != nullptr ? text : "(null)"; }

// An export with its in-data and out-data types and the texts of its in-data.
#define SCRIPTED_EXPORT(fn, key, In, Out, texts)                                                        \
  inline int fn(void* indata, void* outdata, SystemParams* params) {                                    \
    if (indata == nullptr || outdata == nullptr || params == nullptr) return kUtmInvalidArgument;       \
    [[maybe_unused]] const In& in = *static_cast<const In*>(indata);                                   \
    return ScriptedModules::Get().Dispatch(key, indata, sizeof(In), texts, outdata, sizeof(Out), params); \
  }

SCRIPTED_EXPORT(SendReceiveItp, "common.utmSendReceiveItpCommand", sharedsteps::ItpCommandIndata,
                sharedsteps::AnswerOutdata, TextOf(in.Command))
SCRIPTED_EXPORT(ReceiveDutRaw, "common.utmReceiveDutRaw", sharedsteps::ChannelIndata, sharedsteps::AnswerOutdata, "")
SCRIPTED_EXPORT(ClearDevice, "common.utmClearDevice", sharedsteps::ChannelIndata, UtmNoData, "")
SCRIPTED_EXPORT(StartDut, "common.utmStartDutCtsOn", sharedsteps::StartDutIndata, sharedsteps::StartDutOutdata, "")
SCRIPTED_EXPORT(Shutdown, "common.utmShutdownAndPowerOffDut", sharedsteps::ShutdownIndata, UtmNoData, "")
SCRIPTED_EXPORT(ChangeTimeouts, "common.utmChangeTimeouts", sharedsteps::ChangeTimeoutsIndata, UtmNoData, "")
SCRIPTED_EXPORT(MeasureCurrent, "common.utmMeasureCurrent", sharedsteps::MeasureCurrentIndata,
                sharedsteps::MeasureCurrentOutdata, "")
SCRIPTED_EXPORT(SetTimeout, "common.utmSetTimeout", sharedsteps::SetTimeoutIndata, UtmNoData, "")
SCRIPTED_EXPORT(SetVbatCurrentLimit, "common.utmSetVbatCurrentLimit", sharedsteps::SetVbatCurrentLimitIndata,
                UtmNoData, "")
SCRIPTED_EXPORT(BatteryCalibration, "baseband.utmBatteryVoltageCalibration",
                boardverify::BatteryVoltageCalibrationIndata, boardverify::BatteryVoltageCalibrationOutdata,
                TextOf(in.MeasuringPoint))
SCRIPTED_EXPORT(SetSystem, "wcdmaTest.utmSetSystem", threegverify::SetSystemIndata, UtmNoData, "")
SCRIPTED_EXPORT(WcdmaCable, "wcdmaTest.utmStationCableCompensation", threegverify::StationCableCompensationIndata,
                UtmNoData, "")
SCRIPTED_EXPORT(WcdmaDisplay, "wcdmaTest.utmToggle3gppMobileTesterDisplay",
                threegverify::Toggle3gppMobileTesterDisplayIndata, UtmNoData, "")
SCRIPTED_EXPORT(Firmware, "wcdmaTest.utmFirmwareCheck", UtmNoData, threegverify::FirmwareCheckOutdata, "")
SCRIPTED_EXPORT(GsmDisplay, "gsmTest.utmToggleGsmMobileTesterDisplay",
                twogverify::ToggleGsmMobileTesterDisplayIndata, UtmNoData, "")
SCRIPTED_EXPORT(GsmCable, "gsmTest.utmGSMMobileTesterCableCalibration",
                twogverify::GSMMobileTesterCableCalibrationIndata, UtmNoData, TextOf(in.szUpOrDownlink))
SCRIPTED_EXPORT(ResetRadio, "gsmTune.utmResetRadio", twogtrim::ResetRadioIndata, UtmNoData, "")
SCRIPTED_EXPORT(GsmRssi, "gsmTune.utmRSSICalibrationAndAGC", twogtrim::RSSICalibrationAndAGCIndata,
                twogtrim::RSSICalibrationAndAGCOutdata, TextOf(in.FrequencyBand) + "|" + TextOf(in.ModulationType))
SCRIPTED_EXPORT(GsmRough, "gsmTest.utmRoughOutputPowerCheck", twogverify::RoughOutputPowerCheckIndata,
                twogverify::RoughOutputPowerCheckOutdata, TextOf(in.SystemType) + "|" + TextOf(in.ModulationType))
SCRIPTED_EXPORT(WcdmaIoCheck, "wcdmaTest.utmInputOutputPowerCheck", threegverify::InputOutputPowerCheckIndata,
                threegverify::InputOutputPowerCheckOutdata, TextOf(in.Diversity))
SCRIPTED_EXPORT(WcdmaMaxPower, "wcdmaTest.utmMaximumOutputPower", threegverify::MaximumOutputPowerIndata,
                threegverify::MaximumOutputPowerOutdata, TextOf(in.ModulationType))

SCRIPTED_EXPORT(GsmXo, "gsmTune.utmXOCalibration", twogtrim::XOCalibrationIndata, twogtrim::XOCalibrationOutdata,
                TextOf(in.FrequencyBand) + "|" + TextOf(in.ModulationType))
SCRIPTED_EXPORT(GsmXoTest, "gsmTune.utmXOTestRD", twogtrim::XOTestRDIndata, twogtrim::XOTestRDOutdata,
                TextOf(in.FrequencyBand) + "|" + TextOf(in.ModulationType))
SCRIPTED_EXPORT(GsmVco, "gsmTune.utmVCOFullCalibration", twogtrim::VCOFullCalibrationIndata,
                twogtrim::VCOFullCalibrationOutdata, TextOf(in.FrequencyBand) + "|" + TextOf(in.ModulationType))
SCRIPTED_EXPORT(GsmVcoTest, "gsmTune.utmVCOTestRnD", twogtrim::VCOTestRnDIndata, twogtrim::VCOTestRnDOutdata,
                TextOf(in.FrequencyBand) + "|" + TextOf(in.ModulationType))
SCRIPTED_EXPORT(GsmPowerSetup, "gsmTune.utmSetupPowerCalAndPreDist", twogtrim::SetupPowerCalAndPreDistIndata,
                UtmNoData, "")
SCRIPTED_EXPORT(GsmPowerCal, "gsmTune.utmPowerCalAndPreDist", twogtrim::PowerCalAndPreDistIndata,
                twogtrim::PowerCalAndPreDistOutdata, "")
SCRIPTED_EXPORT(GsmAmOffset, "gsmTune.utmAMOffsetCalibration", twogtrim::AMOffsetCalibrationIndata,
                twogtrim::AMOffsetCalibrationOutdata, "")
SCRIPTED_EXPORT(WcdmaRssiComp, "wcdmaTune.utmRXRSSIFreqCompensation", threegtrim::RssiFreqCompIndata,
                threegtrim::RssiFreqCompOutdata, "")
SCRIPTED_EXPORT(WcdmaRxAgc, "wcdmaTune.utmRXAGCDynamicsAndRSSITable", threegtrim::RxAgcIndata,
                threegtrim::RxAgcOutdata, TextOf(in.ReadRssiTable) + "|" + TextOf(in.CalculateAgcGmax))
SCRIPTED_EXPORT(WcdmaTxCal, "wcdmaTune.utmTXOutputPowerCalibration", threegtrim::TxCalibrationIndata,
                threegtrim::TxCalibrationOutdata,
                TextOf(in.DoubleSweep) + "|" + TextOf(in.UsePaSwitchPoints) + "|" + TextOf(in.CalibrateSwitchPoint1) +
                    "|" + TextOf(in.CalibrateSwitchPoint2))

#undef SCRIPTED_EXPORT

inline void ScriptedModules::Bind(ModuleEntries& entries) {
  ModuleEntries::Common& c = entries.common;
  c.utmSendReceiveItpCommand = &SendReceiveItp;
  c.utmReceiveDutRaw = &ReceiveDutRaw;
  c.utmClearDevice = &ClearDevice;
  c.utmStartDutCtsOn = &StartDut;
  c.utmShutdownAndPowerOffDut = &Shutdown;
  c.utmChangeTimeouts = &ChangeTimeouts;
  c.utmMeasureCurrent = &MeasureCurrent;
  c.utmSetTimeout = &SetTimeout;
  c.utmSetVbatCurrentLimit = &SetVbatCurrentLimit;
  entries.baseband.utmBatteryVoltageCalibration = &BatteryCalibration;
  entries.wcdmaTest.utmSetSystem = &SetSystem;
  entries.wcdmaTest.utmStationCableCompensation = &WcdmaCable;
  entries.wcdmaTest.utmToggle3gppMobileTesterDisplay = &WcdmaDisplay;
  entries.wcdmaTest.utmFirmwareCheck = &Firmware;
  entries.gsmTest.utmToggleGsmMobileTesterDisplay = &GsmDisplay;
  entries.gsmTest.utmGSMMobileTesterCableCalibration = &GsmCable;
  entries.gsmTune.utmResetRadio = &ResetRadio;
  entries.gsmTune.utmRSSICalibrationAndAGC = &GsmRssi;
  entries.gsmTest.utmRoughOutputPowerCheck = &GsmRough;
  entries.wcdmaTest.utmInputOutputPowerCheck = &WcdmaIoCheck;
  entries.wcdmaTest.utmMaximumOutputPower = &WcdmaMaxPower;
  ModuleEntries::GsmTune& g = entries.gsmTune;
  g.utmXOCalibration = &GsmXo;
  g.utmXOTestRD = &GsmXoTest;
  g.utmVCOFullCalibration = &GsmVco;
  g.utmVCOTestRnD = &GsmVcoTest;
  g.utmSetupPowerCalAndPreDist = &GsmPowerSetup;
  g.utmPowerCalAndPreDist = &GsmPowerCal;
  g.utmAMOffsetCalibration = &GsmAmOffset;
  entries.wcdmaTune.utmRXRSSIFreqCompensation = &WcdmaRssiComp;
  entries.wcdmaTune.utmRXAGCDynamicsAndRSSITable = &WcdmaRxAgc;
  entries.wcdmaTune.utmTXOutputPowerCalibration = &WcdmaTxCal;
}

}  // namespace station::fakes
