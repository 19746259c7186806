// The headset connector tests, the tone generation test and the audio
// analysis, loop and calibration tests.
#include <strings.h>

#include <cmath>

#include "board_state.h"
#include "boardverify.h"
#include "audio_analysis.h"
#include "moduleframe/frame.h"

using namespace boardverify;
using moduleframe::MessageFormat;
using moduleframe::RunExport;
using moduleframe::Status;
using moduleframe::StoreThreadErrorFormat;

namespace {

// A null params block gives a null callback, which is then handed to the message functions as it
// is.
UtmLogCallback Log(SystemParams* params) { return params != nullptr ? params->LogCallback : nullptr; }

// Both places that set up the audio source, SourceOn and utmCalibrateAudio, use this channel and
// the unit below, so a change here reaches every audio test that feeds a signal.
constexpr int kSourceChannel = 12;
constexpr int kVoltsUnit = 72;

// A switch step whose failure is reported with the module's own text and 4.
void Switched(int code, Status& status, const char* function, const char* format, const char* first,
              const char* second = nullptr) {
  // A zero code leaves status untouched, so the helper can wrap a switch call without a test at
  // the call site.
  if (code == 0) return;
  // The format is filled as a variable argument list: it must hold one %d for the code, then one
  // %s for each name passed. A format with two %s and no second name would read an argument that
  // was never given.
  if (second != nullptr) status = StoreThreadErrorFormat(4, function, format, code, first, second);
  else status = StoreThreadErrorFormat(4, function, format, code, first);
}

// Starts a sine at the given RMS voltage. The channel and the amplitude unit come before the
// level, and the output is switched on last, so that the signal appears with its level and
// frequency already set.
void SourceOn(CGenerator& source, double rms, double frequency, Status& status) {
  status = source.SetChannel(kSourceChannel);
  status = source.SetAmplitudeUnit(kVoltsUnit);
  // The callers count in RMS volts while the source is given the peak value of the sine, RMS times
  // the square root of two: 0.1 V RMS is set as about 0.1414.
  status = source.SetAmplitude(rms * std::sqrt(2.0));
  status = source.SetFrequency(frequency);
  status = source.SetOutput(1);
}

}  // namespace

// Reads the phone's own ADC while its microphone supply drives the loaded headset input. The load
// is in place before the supply is raised, and the supply is back at 0 V before the load is taken
// away.
extern "C" int utmPHF_HookDetect(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmPHF_HookDetect";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<PhfMicIndata*>(in);
    auto* result = static_cast<PhfHookDetectOutdata*>(out);
    // The mask names the phone and the switch, the two instruments used below, and the check runs
    // before either is fetched.
    status = CheckInstruments(kDutBit | kSwitchBit, data->DutNumber, kExport);
    moduleframe::imSwitch& matrix = *State().matrix;
    moduleframe::DutLibraryWrapper& phone = Phone(data->DutNumber);
    status = matrix.Connect("PHFAudioIn", "Load");
    status = phone.SetMicSupplyVoltage(data->MicSupplyVoltage, nullptr, 0);
    // The wait lies between the new supply voltage and the reading, so the ADC value belongs to
    // the settled level and not to the step.
    SleepMs(data->SettleTime);
    status = phone.GetGPADCValue2(3, &result->AdcValue, 0, 0, 1, nullptr, 0);
    status = phone.SetMicSupplyVoltage(0.0, nullptr, 0);
    status = matrix.Disconnect("PHFAudioIn", "Load");
  });
}

// Applies the same supply and load as utmPHF_HookDetect, but takes the voltage from outside with
// the multimeter on the same input, so the result does not depend on the phone's ADC.
extern "C" int utmPHF_MicBias(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmPHF_MicBias";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<PhfMicIndata*>(in);
    auto* result = static_cast<PhfMicBiasOutdata*>(out);
    status = CheckInstruments(kMultimeterBit | kDutBit | kSwitchBit, data->DutNumber, kExport);
    ModuleState& s = State();
    moduleframe::imSwitch& matrix = *s.matrix;
    moduleframe::DutLibraryWrapper& phone = Phone(data->DutNumber);
    status = s.multimeter->SetTrigger(0, -1.0);
    status = matrix.Connect("PHFAudioIn", "Load");
    // The load and the meter hang on the input together, so the voltage is measured under load.
    // Both are released in reverse order, after the supply is back at 0 V.
    status = matrix.Connect("PHFAudioIn", "DMM");
    status = phone.SetMicSupplyVoltage(data->MicSupplyVoltage, nullptr, 0);
    SleepMs(data->SettleTime);
    status = s.multimeter->MeasureVoltageDc(&result->Voltage, 8.0, 0.01);
    status = phone.SetMicSupplyVoltage(0.0, nullptr, 0);
    status = matrix.Disconnect("PHFAudioIn", "DMM");
    status = matrix.Disconnect("PHFAudioIn", "Load");
  });
}

// Asks the phone for the state of the sense line twice, first with the line tied to ground and
// then with it open. The settle time is spent after each change, so 100 ms costs 200 ms in all.
extern "C" int utmPHFSense(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmPHFSense";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<PhfSenseIndata*>(in);
    auto* result = static_cast<PhfSenseOutdata*>(out);
    status = CheckInstruments(kDutBit | kSwitchBit, data->DutNumber, kExport);
    moduleframe::imSwitch& matrix = *State().matrix;
    moduleframe::DutLibraryWrapper& phone = Phone(data->DutNumber);
    status = matrix.Connect("PHFSense", "GND");
    SleepMs(data->SettleTime);
    status = phone.GetPHFSenseStatus(&result->Grounded, 0, nullptr, 0);
    status = matrix.Disconnect("PHFSense", "GND");
    SleepMs(data->SettleTime);
    // The third state of the line is not tested: this reading is taken with the ground connection
    // already removed, and its call differs from the first one in the second argument, 1 instead
    // of 0.
    status = phone.GetPHFSenseStatus(&result->Released, 1, nullptr, 0);
  });
}

// Lets the phone play a tone and measures its AC voltage at the output point. The switch and meter
// failures get texts of their own with status 4, while a failed stop of the tone has a separate
// status.
extern "C" int utmAudioGeneration(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmAudioGeneration";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<AudioGenerationIndata*>(in);
    auto* result = static_cast<AudioGenerationOutdata*>(out);
    status = CheckInstruments(kMultimeterBit | kVbatSupplyBit | kDutBit | kSwitchBit, data->DutNumber, kExport);
    ModuleState& s = State();
    moduleframe::imSwitch& matrix = *s.matrix;
    moduleframe::DutLibraryWrapper& phone = Phone(data->DutNumber);
    if (data->AudioOutput == nullptr)
      status = StoreThreadErrorFormat(kUtmInvalidArgument, kExport, "Invalid audio channel (%s)", "");
    const char* point = Required(data->OutputPoint, "OutputPoint", kExport);
    const char* second = data->SecondPoint;
    // The optional second point is joined before the meter is, and is parted after it, so the
    // meter sees the output point only in its final wiring.
    if (second != nullptr)
      Switched(matrix.Connect(point, second), status, kExport, "Switch error %d when connecting %s to %s.", point,
               second);
    Switched(matrix.Connect(point, "DMM"), status, kExport, "Switch error %d when connecting %s to DMM.", point);
    status = phone.SimpleTone(data->AudioOutput, data->Frequency, data->Gain);
    SleepMs(data->SettleTime);
    if (const int code = s.multimeter->MeasureVoltageAc(&result->AcVoltage, -1.0, -1.0); code != 0)
      status = StoreThreadErrorFormat(4, kExport, "DMM error %d when measuring AC voltage.", code);
    // Frequency 0 with gain 0 is the call that ends the tone. Its failure is stored as
    // kUtmNoShutdown, which lets a caller tell a tone that may still be playing from a bad
    // measurement.
    if (const int code = phone.SimpleTone(data->AudioOutput, 0, 0); code != 0)
      status = StoreThreadErrorFormat(kUtmNoShutdown, kExport, "Dut error %d when shutting down tone generation.", code);
    Switched(matrix.Disconnect(point, "DMM"), status, kExport, "Switch error %d when disconnecting %s from DMM.", point);
    if (second != nullptr)
      Switched(matrix.Disconnect(point, second), status, kExport, "Switch error %d when disconnecting %s from %s.",
               point, second);
  });
}

// Has the phone analyse a signal on one of its inputs. The signal comes either from the audio
// source or from the phone itself, and this choice decides which instruments are needed, how
// Amplitude is read and what must be switched off at the end.
extern "C" int utmAudioAnalyze(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmAudioAnalyze";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<AudioAnalyzeIndata*>(in);
    auto* result = static_cast<AudioAnalyzeOutdata*>(out);
    const bool toneMode = data->PhoneOutput != nullptr;
    // Both points are needed before anything is switched; with only one of them the wiring is left
    // alone. Each later use of the switch is guarded by this flag, because only then does the mask
    // ask for a switch.
    const bool switched = data->SignalPoint != nullptr && data->InputPoint != nullptr;
    // With both points and no phone output the mask is 0x10 + 0x80 + 0x100 = 0x190; a phone tone
    // without points needs only the phone, 0x10.
    const int mask = kDutBit | (switched ? kSwitchBit : 0) | (toneMode ? 0 : kAudioSourceBit);
    status = CheckInstruments(mask, data->DutNumber, kExport);
    ModuleState& s = State();
    moduleframe::DutLibraryWrapper& phone = Phone(data->DutNumber);
    int gain = 0;
    if (!toneMode) {
      // Written as a negated comparison so that a NaN is refused together with zero and negative
      // values.
      if (!(data->Amplitude > 0.0))
        status = StoreThreadErrorFormat(kUtmInvalidArgument, kExport, "Amplitude is not positve (%.3f)", data->Amplitude);
    } else {
      // In tone mode the amplitude is a gain in whole dB. A value of 6.5 differs from its whole
      // part by 0.5 and logs the warning; 6.0 passes silently.
      if (std::fabs(data->Amplitude - std::trunc(data->Amplitude)) > 2.220446e-16)
        moduleframe::Message(Log(params), "Warning: Amplitude converted to integer gain value.");
      gain = WholeNumber(data->Amplitude, "The tone's gain", kExport);
    }
    if (data->PhoneInput == nullptr)
      status = StoreThreadErrorFormat(kUtmInvalidArgument, kExport, "Invalid audio input (%s)", "");
    const char* connect = "Switch error %d when connecting %s to %s.";
    if (switched) {
      Switched(s.matrix->Connect(data->SignalPoint, data->InputPoint), status, kExport, connect, data->SignalPoint,
               data->InputPoint);
      // The extra point joins the same input point as the signal, so both are connected to it
      // during the analysis.
      if (data->ExtraPoint != nullptr)
        Switched(s.matrix->Connect(data->ExtraPoint, data->InputPoint), status, kExport, connect, data->ExtraPoint,
                 data->InputPoint);
    }
    if (!toneMode) {
      // The frequency passes through unsigned, so a negative number reaches the source as a very
      // large positive one.
      SourceOn(*s.audioSource, data->Amplitude, static_cast<double>(static_cast<unsigned>(data->Frequency)), status);
    } else {
      if (switched && data->PhoneOutputPoint != nullptr)
        Switched(s.matrix->Connect(data->SignalPoint, data->PhoneOutputPoint), status, kExport, connect,
                 data->SignalPoint, data->PhoneOutputPoint);
      status = phone.SimpleTone(data->PhoneOutput, data->Frequency, gain);
    }
    SleepMs(data->SettleTime);
    // The first two values are filled by the phone call directly, the other four only after it has
    // returned 0.
    status = boardverify::AnalyzeAudio(phone, data->PhoneInput, data->SampleRate, data->AnalysisValue,
                                       data->KeepAnalyser, result->Values);
    const char* disconnect = "Switch error %d when disconnecting %s from %s.";
    if (!toneMode) {
      status = s.audioSource->SetOutput(0);
    } else {
      // With KeepTone the tone goes on playing after the export has returned, although the points
      // are still disconnected below.
      if (!data->KeepTone) status = phone.SimpleTone(data->PhoneOutput, 0, 0);
      if (switched && data->PhoneOutputPoint != nullptr)
        Switched(s.matrix->Disconnect(data->SignalPoint, data->PhoneOutputPoint), status, kExport, disconnect,
                 data->SignalPoint, data->PhoneOutputPoint);
    }
    // The input side is opened last and in reverse order, after the signal has been dealt with.
    if (switched) {
      if (data->ExtraPoint != nullptr)
        Switched(s.matrix->Disconnect(data->ExtraPoint, data->InputPoint), status, kExport,
                 "Switch error %d when discconnecting %s from %s.", data->ExtraPoint, data->InputPoint);
      Switched(s.matrix->Disconnect(data->SignalPoint, data->InputPoint), status, kExport, disconnect,
               data->SignalPoint, data->InputPoint);
    }
  });
}

// Sends a signal from the audio source through a loop inside the phone and measures what comes out
// at one or two points. The points are measured one after the other with the same signal running.
extern "C" int utmAudioLoop(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmAudioLoop";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<AudioLoopIndata*>(in);
    auto* result = static_cast<AudioLoopOutdata*>(out);
    status = CheckInstruments(kMultimeterBit | kDutBit | kSwitchBit | kAudioSourceBit, data->DutNumber, kExport);
    ModuleState& s = State();
    moduleframe::imSwitch& matrix = *s.matrix;
    moduleframe::DutLibraryWrapper& phone = Phone(data->DutNumber);
    const char* input = Required(data->PhoneInput, "PhoneInput", kExport);
    const char* output = Required(data->PhoneOutput, "PhoneOutput", kExport);
    const char* mode = Required(data->LoopMode, "LoopMode", kExport);
    const char* source = Required(data->SourcePoint, "SourcePoint", kExport);
    const char* first = Required(data->FirstMeasuringPoint, "FirstMeasuringPoint", kExport);
    // The load points are checked before anything is connected. The second one matters only when
    // there is a second measuring point, so it may stay null otherwise.
    if (data->Load) {
      Required(data->FirstLoadPoint, "FirstLoadPoint", kExport);
      if (data->SecondMeasuringPoint != nullptr) Required(data->SecondLoadPoint, "SecondLoadPoint", kExport);
    }
    double scratch = 0.0;
    // This reading is thrown away; it is taken before the source is connected, with the same
    // settings as the real measurements.
    status = DmmMeasureVoltageAc(s.multimeter.get(), &scratch, 2.0, 0.01);
    status = matrix.Connect(source, "AudioSource");
    MessageFormat(Log(params), "Setting up Audio loop. In: %s, Out: %s, Mode: %s ", input, output, mode);
    status = phone.SetAudioLoop1(input, output, mode, nullptr, 0);
    MessageFormat(Log(params), "Input signal: %1.0f Hz, %1.3f mVRMS ", data->Frequency, data->InputLevel);
    // Turns millivolts into volts and scales them: an InputLevel of 200 with a LevelFactor of 0.5
    // gives 0.1 V RMS, logged as 100 mV.
    const double volts = data->InputLevel * 0.001 * data->LevelFactor;
    SourceOn(*s.audioSource, volts, data->Frequency, status);
    MessageFormat(Log(params), "Input voltage set to %4.0f mV (RMS)", volts * 1000.0);
    if (data->Load) status = matrix.Connect(data->FirstLoadPoint, "Load");
    status = matrix.Connect(first, "Dmm");
    // This is the only settling wait. The second point is measured without another one, since the
    // loop and the source keep running unchanged.
    SleepMs(data->SettleTime);
    status = DmmMeasureVoltageAc(s.multimeter.get(), &result->First, 2.0, 0.01);
    // The first point leaves the meter, and its load is removed, before the second is connected,
    // so the two outputs are never joined through the meter or the load.
    status = matrix.Disconnect(first, "Dmm");
    if (data->Load) status = matrix.Disconnect(data->FirstLoadPoint, "Load");
    if (const char* second = data->SecondMeasuringPoint; second != nullptr) {
      if (data->Load) status = matrix.Connect(data->SecondLoadPoint, "Load");
      status = matrix.Connect(second, "Dmm");
      status = DmmMeasureVoltageAc(s.multimeter.get(), &result->Second, 2.0, 0.01);
      status = matrix.Disconnect(second, "Dmm");
      if (data->Load) status = matrix.Disconnect(data->SecondLoadPoint, "Load");
    }
    status = matrix.Disconnect(source, "AudioSource");
    status = s.audioSource->SetOutput(0);
    // Takes the same input, output and mode as the set-up call, so these three must stay unchanged
    // in between.
    status = phone.PostSetAudioLoop(input, output, mode, nullptr, 0);
  });
}

// Steps through the levels for each path, stores the output readings and averages the gain. The
// source is started once before the first path and stopped after the last; the phone loop is set
// up and ended anew for each path.
extern "C" int utmCalibrateAudio(void* in, void* out, SystemParams* params) {
  constexpr const char* kExport = "utmCalibrateAudio";
  return RunExport(in, out, params, kExport, [&](Status& status) {
    auto* data = static_cast<CalibrateAudioIndata*>(in);
    auto* result = static_cast<CalibrateAudioOutdata*>(out);
    status = CheckInstruments(kMultimeterBit | kDutBit | kSwitchBit | kAudioSourceBit, 1, kExport);
    // The per-path lists hold four entries, the lists their counts.
    if (data->PathCount < 0 || data->PathCount > kAudioPaths)
      status = StoreThreadErrorFormat(kUtmInvalidArgument, kExport, "The path count (%d) is not within 0 to %d",
                                      data->PathCount, kAudioPaths);
    // A null level list is accepted only together with a count of 0.
    if (data->LevelCount < 0 || (data->LevelCount > 0 && data->Levels == nullptr))
      status = StoreThreadErrorFormat(kUtmInvalidArgument, kExport, "The level list does not hold %d levels",
                                      data->LevelCount);
    // The table is checked only when something will be written to it. With 2 paths and 3 levels,
    // Readings[0] and Readings[1] must be set, and each must have room for 3 doubles; the error
    // text counts paths from 1.
    if (data->PathCount > 0 && data->LevelCount > 0) {
      if (result->Readings == nullptr)
        status = StoreThreadErrorFormat(kUtmInvalidArgument, kExport, "The readings table is null");
      for (int path = 0; path < data->PathCount; ++path)
        if (result->Readings[path] == nullptr)
          status = StoreThreadErrorFormat(kUtmInvalidArgument, kExport, "The readings of path %d are null", path + 1);
    }
    ModuleState& s = State();
    moduleframe::imSwitch& matrix = *s.matrix;
    moduleframe::DutLibraryWrapper& phone = Phone(1);
    CGenerator& source = *s.audioSource;
    // Without paths the loop below does not run and the three names go unused, so they are then
    // taken as they are, null included.
    const char* input = data->PathCount > 0 ? Required(data->PhoneInput, "PhoneInput", kExport) : data->PhoneInput;
    const char* output = data->PathCount > 0 ? Required(data->PhoneOutput, "PhoneOutput", kExport) : data->PhoneOutput;
    const char* mode = data->PathCount > 0 ? Required(data->LoopMode, "LoopMode", kExport) : data->LoopMode;
    status = source.SetChannel(kSourceChannel);
    status = source.SetFrequency(data->Frequency);
    status = source.SetAmplitudeUnit(kVoltsUnit);
    // A small starting amplitude is set before the output goes on; the real level follows in the
    // level loop.
    status = source.SetAmplitude(0.01);
    status = source.SetOutput(1);
    for (int path = 0; path < data->PathCount; ++path) {
      const char* measuring = Required(data->MeasuringPoints[path], "MeasuringPoints", kExport);
      const char* sourcePoint = Required(data->SourcePoints[path], "SourcePoints", kExport);
      // A path with the source point "NONE" is measured without a feed: its source connection is
      // neither made nor undone, but the levels are still stepped.
      const bool fed = strcasecmp(sourcePoint, "NONE") != 0;
      status = matrix.Connect("DMM", measuring);
      if (fed) status = matrix.Connect(sourcePoint, "AudioSource");
      double scratch = 0.0;
      status = DmmMeasureVoltageAc(s.multimeter.get(), &scratch, 0.5, 0.0001);
      if (data->PathNames[path] == nullptr) status = moduleframe::StoreThreadErrorCode("Invalid input", kExport, kUtmInvalidArgument);
      MessageFormat(Log(params), "Calibrating path %s on testpoint %s", data->PathNames[path], sourcePoint);
      status = phone.SetAudioLoop1(input, output, mode, nullptr, 0);
      double amplification = 0.0;
      for (int j = 0; j < data->LevelCount; ++j) {
        const double level = data->Levels[j] * 0.001;
        status = source.SetAmplitude(level * std::sqrt(2.0));
        MessageFormat(Log(params), "Input voltage set to %4.0f mV (RMS)", level * 1000.0);
        // The first level of each path has its own wait, as it follows the switching and the loop
        // set-up; later levels only follow an amplitude step.
        SleepMs(j == 0 ? data->FirstSettleTime : data->SettleTime);
        double reading = 0.0;
        status = DmmMeasureVoltageAc(s.multimeter.get(), &reading, 0.5, 0.0001);
        result->Readings[path][j] = reading * 1000.0;
        MessageFormat(Log(params), "Dut voltage measured to %4.0f mV (mVRMS)", reading * 1000.0);
        // A running mean of output over input, both in volts. With levels of 10 and 20 mV and
        // readings of 20 and 60 mV the ratios are 2 and 3, and the mean goes from 2 to (1 * 2 + 3)
        // / 2 = 2.5.
        amplification = (j * amplification + reading / level) / (j + 1);
        // There is one field for all paths, so after several paths it holds the mean of the last
        // one; with no levels it is not written.
        result->Amplification = amplification;
      }
      // The limit is tested for each path on its own mean. Without levels the mean is still 0.0,
      // so any minimum above zero reports the error.
      if (data->MinimumAmplification > amplification)
        status = StoreThreadErrorFormat(kUtmErrorCoded, kExport,
                                        "Measured amplification too low, %f1.4 possible disconnection", amplification);
      status = phone.PostSetAudioLoop(input, output, mode, nullptr, 0);
      if (fed) status = matrix.Disconnect(sourcePoint, "AudioSource");
    }
    status = source.SetOutput(0);
    status = matrix.Disconnect("DMM", "AudioSource");
  });
}
