// gaugelink: a SCPI multimeter behind the bus server.
#include "gaugelink.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "benchplat/prompts.h"
#include "benchplat/version.h"

// Puts a C interface over a SCPI multimeter reached through the bus server. A handle is the
// address of a heap object that holds the error callback, the bus connection and the trigger mode.
// Apart from construction and destruction, the entry points go through one wrapper that locks the
// object and turns exceptions into a code. Commands are built as text, sent through the
// connection, and the answer is parsed as a number. Initialization must succeed before a command
// can reach the meter. Failures detected on a live handle are both returned and reported through
// its callback.
BENCHDESK_LIBRARY_VERSION("gaugelink", 1, 0, 0, 0)

namespace {

// The methods do not take the lock themselves: Run holds it around them, and since it is not
// recursive, locking again here would hang.
struct Meter {
  std::mutex lock;
  // Null for no reports, a function, or the message-box mode value cast to this type.
  ErrorMessageCallback callback = nullptr;
  std::string id;
  // Null until CMultiMeter_Initialize succeeds and again after one fails; Send and Query test it
  // first.
  std::unique_ptr<CBusBroker> bus;
  // True while the last accepted trigger setting was the bus one; decides which commands
  // CMultiMeter_GetMeasurement sends.
  bool busTrigger = false;

  // Hands the code back so that callers can report and return in one statement. The callback runs
  // with the handle's lock held, so it must not call into the same handle.
  int Report(int code, const std::string& text) const {
    if (callback == nullptr || code == GAUGELINK_OK) return code;
    const std::string caption = "gaugelink " + id;
    // This value is a mode, not an address, so it has to be recognised before the pointer is
    // called.
    if (reinterpret_cast<intptr_t>(callback) == BUS_ERROR_MODE_MESSAGE_BOX)
      plat::MessageBox(text, caption, plat::kMbIconError | plat::kMbTopmost | plat::kMbTaskModal);
    else
      callback(text.c_str(), caption.c_str());
    return code;
  }

  // A bus-server result as a driver code.
  int BusCode(int result, const char* what) const {
    if (result == BUS_OK) return GAUGELINK_OK;
    // Only the time-out keeps a code of its own; other bus failures share one, and the raw result
    // survives in the text.
    const int code = result == BUS_ERR_TIMEOUT ? GAUGELINK_TIMEOUT : GAUGELINK_BUS_ERROR;
    return Report(code, std::string(code == GAUGELINK_TIMEOUT ? "Time-out in " : "Bus error in ") + what + " (" +
                            std::to_string(result) + ").");
  }

  int Send(const std::string& command, const char* what) {
    if (!bus) return Report(GAUGELINK_GENERAL, std::string("Instrument not initialized in ") + what + ".");
    return BusCode(bus->Send(command.c_str(), 0), what);
  }

  int Query(const std::string& command, std::string* answer, const char* what) {
    if (!bus) return Report(GAUGELINK_GENERAL, std::string("Instrument not initialized in ") + what + ".");
    char buffer[256] = {};
    // Goes in as the room in the buffer; its value after the call is taken as the length of the
    // answer.
    int length = sizeof buffer;
    if (int code = BusCode(bus->SendReceive(command.c_str(), buffer, &length), what); code != 0) return code;
    // Clamped to 0 to 255, so a length outside the buffer can never reach the assignment.
    answer->assign(buffer, static_cast<size_t>(std::max(0, std::min(length, static_cast<int>(sizeof buffer) - 1))));
    while (!answer->empty() && (answer->back() == '\n' || answer->back() == '\r')) answer->pop_back();
    return GAUGELINK_OK;
  }

  // Writes *value only when the whole answer is one number, so a failed call leaves the caller's
  // variable as it was.
  int Reading(const std::string& command, double* value, const char* what) {
    std::string answer;
    if (int code = Query(command, &answer, what); code != 0) return code;
    // from_chars accepts neither leading blanks nor a plus sign. For "+3.6E+00" parsing begins at
    // index 1.
    size_t begin = 0;
    while (begin < answer.size() && (answer[begin] == ' ' || answer[begin] == '+')) ++begin;
    double reading = 0;
    const char* end = answer.data() + answer.size();
    auto [ptr, ec] = std::from_chars(answer.data() + begin, end, reading);
    // Requiring ptr to reach the end rejects trailing text: "3.6 V" stops after 3.6 and is
    // unreadable.
    if (ec != std::errc() || ptr != end || begin == answer.size())
      return Report(GAUGELINK_BAD_ANSWER, std::string("Unreadable reading \"") + answer.substr(0, 64) + "\" in " +
                                              what + ".");
    *value = reading;
    return GAUGELINK_OK;
  }
};

std::string Argument(double value) {
  if (value < 0) return "DEF";
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

Meter* From(CMultiMeterHandle handle) { return reinterpret_cast<Meter*>(handle); }

// Runs an operation under the handle's lock with one catch-all.
template <typename Body>
int Run(CMultiMeterHandle handle, const char* name, Body&& body) {
  Meter* meter = From(handle);
  // Without an object there is no callback, so this failure is returned unreported.
  if (meter == nullptr) return GAUGELINK_GENERAL;
  std::lock_guard lock(meter->lock);
  try {
    return body(*meter);
  } catch (...) {
    return meter->Report(GAUGELINK_EXCEPTION, std::string("An unexpected exception occurred in method ") + name + ".");
  }
}

// Arguments are checked before the connection, so a bad one is reported as such even on a handle
// that is not initialized. Range 8 with resolution -1 sends "MEAS:VOLT:DC? 8,DEF".
int Measure(CMultiMeterHandle handle, const char* name, const char* function, double* value, double range,
            double resolution) {
  return Run(handle, name, [&](Meter& meter) {
    if (value == nullptr) return meter.Report(GAUGELINK_INVALID_ARGUMENT, std::string("Null value in ") + name + ".");
    // Zero is refused, while negative values pass and become DEF in Argument.
    if (!std::isfinite(range) || !std::isfinite(resolution) || range == 0 || resolution == 0)
      return meter.Report(GAUGELINK_INVALID_ARGUMENT, std::string("Invalid range or resolution in ") + name + ".");
    return meter.Reading(std::string("MEAS:") + function + "? " + Argument(range) + "," + Argument(resolution), value,
                         name);
  });
}

// Leaves the caller's output arguments untouched.
int NotImplemented(CMultiMeterHandle handle, const char* name) {
  return Run(handle, name, [&](Meter& meter) {
    return meter.Report(GAUGELINK_GENERAL, std::string("Method ") + name + " is not implemented.");
  });
}

}  // namespace

extern "C" {

int CMultiMeter_Constructor(CMultiMeterHandle* handle, ErrorMessageCallback callback) {
  if (handle == nullptr) return GAUGELINK_GENERAL;
  // The nothrow form turns a failed allocation into a return code; *handle is then left unwritten.
  auto* meter = new (std::nothrow) Meter;
  if (meter == nullptr) return GAUGELINK_GENERAL;
  meter->callback = callback;
  *handle = reinterpret_cast<CMultiMeterHandle>(meter);
  return GAUGELINK_OK;
}

// Bypasses Run because the lock is part of the object being deleted. The handle must not be in use
// elsewhere or used afterwards.
int CMultiMeter_Destructor(CMultiMeterHandle handle) {
  Meter* meter = From(handle);
  if (meter == nullptr) return GAUGELINK_GENERAL;
  delete meter;
  return GAUGELINK_OK;
}

int CMultiMeter_Initialize(CMultiMeterHandle handle, const char* id, char* type, int length) {
  return Run(handle, "CMultiMeter_Initialize", [&](Meter& meter) {
    // Emptied before the checks, so a later failure leaves an empty type rather than old text.
    if (type != nullptr && length > 0) type[0] = '\0';
    if (id == nullptr || *id == '\0')
      return meter.Report(GAUGELINK_INVALID_ARGUMENT, "No instrument id in CMultiMeter_Initialize.");
    // Stored before anything can fail on the bus, so that the report captions already name this
    // id.
    meter.id = id;
    // The previous connection goes first; a failed second initialization therefore leaves the
    // handle closed, not on the old meter.
    meter.bus.reset();
    char instrument[BUS_ID_ROOM] = {};
    int subPart = -1;
    auto bus = std::make_unique<CBusBroker>(nullptr);
    if (bus->GetInfo(id, instrument, &subPart) != 0)
      return meter.Report(GAUGELINK_BUS_ERROR, "Unknown instrument id " + meter.id + " in CMultiMeter_Initialize.");
    char busType[BUS_ID_ROOM] = {};
    // Opens the name that GetInfo filled in, not the id the caller passed, which may be a logical
    // one.
    if (int code = meter.BusCode(bus->Initialize(instrument, busType, nullptr), "CMultiMeter_Initialize"); code != 0)
      return code;
    // Query works through meter.bus, so the connection is installed before the meter has
    // identified itself. Each failure below must reset it again.
    meter.bus = std::move(bus);
    std::string identity;
    if (int code = meter.Query("*IDN?", &identity, "CMultiMeter_Initialize"); code != 0) {
      meter.bus.reset();
      return code;
    }
    const size_t first = identity.find(',');
    if (first == std::string::npos) {
      meter.bus.reset();
      return meter.Report(GAUGELINK_BAD_ANSWER, "Unreadable identification \"" + identity.substr(0, 64) +
                                                    "\" in CMultiMeter_Initialize.");
    }
    const size_t second = identity.find(',', first + 1);
    // The model is the second comma-separated field. In "A,34401A,0" the commas are at 1 and 8,
    // giving 8 - 1 - 1 = 6 characters. Without a second comma, npos takes the rest.
    const std::string model = identity.substr(first + 1, second == std::string::npos ? second : second - first - 1);
    if (type != nullptr && length > 0) {
      // Cuts the model to leave room for the terminator: a length of 4 gives "344".
      const size_t n = std::min(model.size(), static_cast<size_t>(length - 1));
      std::memcpy(type, model.data(), n);
      type[n] = '\0';
    }
    meter.busTrigger = false;
    return GAUGELINK_OK;
  });
}

int CMultiMeter_Reset(CMultiMeterHandle handle) {
  return Run(handle, "CMultiMeter_Reset", [&](Meter& meter) {
    if (int code = meter.Send("*RST", "CMultiMeter_Reset"); code != 0) return code;
    // Cleared as soon as *RST is through, so the flag is right even if *CLS then fails.
    meter.busTrigger = false;
    return meter.Send("*CLS", "CMultiMeter_Reset");
  });
}

// Changing the callback under the lock keeps it from meeting a report in progress. Null turns
// reports off.
int CMultiMeter_SetErrorMessageCallback(CMultiMeterHandle handle, ErrorMessageCallback callback) {
  return Run(handle, "CMultiMeter_SetErrorMessageCallback", [&](Meter& meter) {
    meter.callback = callback;
    return GAUGELINK_OK;
  });
}

// Accepts any setting and sends nothing to the meter.
int CMultiMeter_SetStateTracking(CMultiMeterHandle handle, int) {
  return Run(handle, "CMultiMeter_SetStateTracking", [](Meter&) { return GAUGELINK_OK; });
}

int CMultiMeter_SetTrigger(CMultiMeterHandle handle, int trigger, double delay) {
  return Run(handle, "CMultiMeter_SetTrigger", [&](Meter& meter) {
    if (trigger != GAUGELINK_TRIGGER_IMMEDIATE && trigger != GAUGELINK_TRIGGER_BUS)
      return meter.Report(GAUGELINK_INVALID_ARGUMENT,
                          "Invalid trigger " + std::to_string(trigger) + " in CMultiMeter_SetTrigger.");
    if (!std::isfinite(delay))
      return meter.Report(GAUGELINK_INVALID_ARGUMENT, "Invalid delay in CMultiMeter_SetTrigger.");
    const bool bus = trigger == GAUGELINK_TRIGGER_BUS;
    std::string command = bus ? "TRIG:SOUR BUS;" : "TRIG:SOUR IMM;";
    // A negative delay means automatic; 0.5 gives "TRIG:DEL 0.5".
    command += delay < 0 ? "TRIG:DEL:AUTO ON" : "TRIG:DEL " + Argument(delay);
    // INIT comes last so that the meter is armed with the source and delay already set, ready for
    // *TRG.
    if (bus) command += ";INIT";
    if (int code = meter.Send(command, "CMultiMeter_SetTrigger"); code != 0) return code;
    // Set only after the send succeeded; otherwise the earlier mode stays in force.
    meter.busTrigger = bus;
    return GAUGELINK_OK;
  });
}

int CMultiMeter_GetMeasurement(CMultiMeterHandle handle, double* value) {
  return Run(handle, "CMultiMeter_GetMeasurement", [&](Meter& meter) {
    if (value == nullptr)
      return meter.Report(GAUGELINK_INVALID_ARGUMENT, "Null value in CMultiMeter_GetMeasurement.");
    // With the immediate trigger READ? starts and returns a reading by itself; with the bus
    // trigger *TRG starts it and FETC? collects it.
    if (!meter.busTrigger) return meter.Reading("READ?", value, "CMultiMeter_GetMeasurement");
    if (int code = meter.Send("*TRG", "CMultiMeter_GetMeasurement"); code != 0) return code;
    return meter.Reading("FETC?", value, "CMultiMeter_GetMeasurement");
  });
}

int CMultiMeter_MeasureVoltageDc(CMultiMeterHandle handle, double* value, double range, double resolution) {
  return Measure(handle, "CMultiMeter_MeasureVoltageDc", "VOLT:DC", value, range, resolution);
}
int CMultiMeter_MeasureVoltageAc(CMultiMeterHandle handle, double* value, double range, double resolution) {
  return Measure(handle, "CMultiMeter_MeasureVoltageAc", "VOLT:AC", value, range, resolution);
}
int CMultiMeter_MeasureResistance(CMultiMeterHandle handle, double* value, double range, double resolution) {
  return Measure(handle, "CMultiMeter_MeasureResistance", "RES", value, range, resolution);
}

int CMultiMeter_GetIdentification(CMultiMeterHandle handle, char*, int, char*, int, char*, int, char*, int) {
  return NotImplemented(handle, "CMultiMeter_GetIdentification");
}
int CMultiMeter_SetTimeout(CMultiMeterHandle handle, double) { return NotImplemented(handle, "CMultiMeter_SetTimeout"); }
int CMultiMeter_ShowWindow(CMultiMeterHandle handle, int) { return NotImplemented(handle, "CMultiMeter_ShowWindow"); }
int CMultiMeter_GetPeakMeasurement(CMultiMeterHandle handle, double*, double*) {
  return NotImplemented(handle, "CMultiMeter_GetPeakMeasurement");
}
int CMultiMeter_MeasureContinuity(CMultiMeterHandle handle, double*) {
  return NotImplemented(handle, "CMultiMeter_MeasureContinuity");
}
int CMultiMeter_MeasureCurrentAc(CMultiMeterHandle handle, double*, double, double) {
  return NotImplemented(handle, "CMultiMeter_MeasureCurrentAc");
}
int CMultiMeter_MeasureCurrentDc(CMultiMeterHandle handle, double*, double, double) {
  return NotImplemented(handle, "CMultiMeter_MeasureCurrentDc");
}
int CMultiMeter_Measure4WireResistance(CMultiMeterHandle handle, double*, double, double) {
  return NotImplemented(handle, "CMultiMeter_Measure4WireResistance");
}
int CMultiMeter_MeasureVoltageDiode(CMultiMeterHandle handle, double*) {
  return NotImplemented(handle, "CMultiMeter_MeasureVoltageDiode");
}
int CMultiMeter_SetParameterInt(CMultiMeterHandle handle, int, int) {
  return NotImplemented(handle, "CMultiMeter_SetParameterInt");
}

}  // extern "C"
