// The sound-card generator over audio endpoints (audio_wire.h), behind the
// generator exports of cgenerator.h. Channels 11 and 12; amplitudes in the
// units 71-74 become an RMS level in volts (72 is volts peak). With state
// tracking on, a level, frequency or output the card already has is not sent
// again; a reset forgets what was sent.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <driverframe/amplitude.h>

#include "audio_wire.h"
#include "benchplat/prompts.h"
#include "benchplat/version.h"
#include "cgenerator.h"
#include "standin/line_endpoint.h"

// Turns the calls on a generator handle into request lines for a sound card and the card's answers
// into result codes. A call first looks its handle up among the live ones; the settings also need
// a handle that CGenerator_Initialize has bound, and check their arguments before anything is
// sent. Level, frequency and output go through Send, which keeps a record per channel of what the
// card holds, and then through Exchange, which does one request and answer under the handle's
// lock. Failures end in Report, which passes the text to the callback and hands the code back.
// Channel and unit are chosen before the amplitude they apply to.
BENCHDESK_LIBRARY_VERSION("wavesource", 1, 0, 0, 0)

namespace {

// Codes made by the library itself. A card's own ERR code is returned unchanged, so a 5 can mean
// kNobody or the card's answer; the reported text tells them apart.
constexpr int kOk = 0, kFailed = 1, kBadArgument = 2, kGarbled = 3, kNobody = 5, kTimeout = 6;
constexpr int kDefaultTimeoutMs = 3000;
constexpr size_t kMaxId = 24;
constexpr const char* kCaption = "ERROR in interface object of file wavesource.dll.";
constexpr const char* kType = "PCSoundCard";

struct Channel {
  // Decides only how later amplitudes are converted. It is not sent to the card, and a reset
  // leaves it as it is.
  int unit = imGEN_UNIT_VOLT;
  // What the card was last sent; empty when unknown (after a reset or a
  // failed request).
  std::optional<double> level, frequency;
  std::optional<bool> output;
};

}  // namespace

// The state behind one handle; callers hold its address, and the exports work on its fields
// directly.
class CGeneratorIfc {
 public:
  explicit CGeneratorIfc(ErrorMessageCallback callback) : callback(callback) {}
  virtual ~CGeneratorIfc() = default;

  ErrorMessageCallback callback;
  std::string id;
  // Set once HELLO has been answered. Nothing clears it, so after a lost connection the settings
  // still reach the endpoint and report kNobody instead of returning kFailed.
  bool bound = false;
  bool tracking = false;
  // CGenerator_SetTimeout needs a bound handle, so the HELLO request runs with this default.
  int timeoutMs = kDefaultTimeoutMs;
  int channel = imGEN_CHANNEL_1;
  Channel channels[2];
  std::mutex lock;  // one request at a time on the connection
  standin::LineEndpoint endpoint;

  // CGenerator_SetChannel stores only 11 or 12, which keeps the index within 0 and 1: channel 12
  // gives 12 - 11 = 1.
  Channel& Selected() { return channels[channel - imGEN_CHANNEL_1]; }
};

namespace {

// Guards the set of handles, not the objects in it; requests are serialized by the lock in each
// handle.
std::mutex g_lock;
// A local static is built on first use, so a handle can be made even while other static objects
// are still being initialized.
std::set<CGeneratorIfc*>& Handles() {
  static std::set<CGeneratorIfc*> handles;
  return handles;
}

// Compares the address without reading through it, so a null or freed handle can be asked about.
bool Live(CGeneratorIfc* handle) {
  std::lock_guard<std::mutex> guard(g_lock);
  return Handles().count(handle) != 0;
}

// A bound handle, or null.
CGeneratorIfc* Bound(CGeneratorIfc* handle) { return Live(handle) && handle->bound ? handle : nullptr; }

// Hands `code` back so that a caller can report and return in one statement. Without a callback
// the failure is silent, and text beyond 1023 characters is cut.
int Report(ErrorMessageCallback callback, int code, const char* format, ...) {
  if (callback == nullptr) return code;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The callback argument doubles as a mode: this value is no function address, so it has to be
  // recognised before the call below.
  if (reinterpret_cast<intptr_t>(callback) == BUS_ERROR_MODE_MESSAGE_BOX)
    plat::MessageBox(text, kCaption, plat::kMbIconError | plat::kMbTopmost | plat::kMbTaskModal);
  else
    callback(text, kCaption);
  return code;
}

// An id that names one endpoint: a plain word of at most 24 characters.
bool ValidId(const char* id) {
  if (id == nullptr || *id == '\0') return false;
  // Looks at 25 characters at the most, enough to tell that an id is too long without running to
  // its end.
  const size_t length = strnlen(id, kMaxId + 1);
  if (length > kMaxId) return false;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(id[i]);
    // Refuses blanks, control characters and DEL. The unsigned type matters: as negative chars,
    // bytes from 0x80 up would count as below the blank. A slash passes here and is left to
    // Connect, whose BadName gives the same message.
    if (c <= ' ' || c == 0x7F) return false;
  }
  return true;
}

// One request; the answer's payload (after "OK ") into `payload`.
int Exchange(CGeneratorIfc& h, const std::string& request, const char* operation, std::string* payload = nullptr) {
  // Held until the return, thus also while Report runs the callback. The mutex is not recursive,
  // so a callback must not send on the same handle.
  std::lock_guard<std::mutex> guard(h.lock);
  std::string answer;
  using R = standin::LineEndpoint::Result;
  switch (h.endpoint.Exchange(request, answer, h.timeoutMs)) {
    case R::Ok: break;
    case R::Timeout:
      return Report(h.callback, kTimeout, "The sound card %s did not answer in time in %s.", h.id.c_str(), operation);
    case R::Garbled:
      return Report(h.callback, kGarbled, "Garbled answer from the sound card %s in %s.", h.id.c_str(), operation);
    default:
      return Report(h.callback, kNobody, "The connection to the sound card %s is lost in %s.", h.id.c_str(),
                    operation);
  }
  // The blank belongs to the test: "OK" and "OK text" are accepted, "OKAY" is garbled.
  if (answer == "OK" || answer.rfind("OK ", 0) == 0) {
    if (payload) *payload = answer.size() > 3 ? answer.substr(3) : std::string();
    return kOk;
  }
  if (answer.rfind("ERR ", 0) == 0) {
    char* end = nullptr;
    const long code = std::strtol(answer.c_str() + 4, &end, 10);
    // Needs a number from 1 to 999 followed by a blank or the end. "ERR 5 Sound card busy" gives
    // code 5 and the text after the blank; "ERR 0" and "ERR 5x" fall through to garbled. Letting 0
    // pass would make a refusal look like success.
    if (end != answer.c_str() + 4 && code > 0 && code < 1000 && (*end == ' ' || *end == '\0')) {
      const std::string text = *end == ' ' ? std::string(end + 1) : std::string("refused");
      return Report(h.callback, static_cast<int>(code), "%s in %s.", text.c_str(), operation);
    }
  }
  return Report(h.callback, kGarbled, "Garbled answer from the sound card %s in %s.", h.id.c_str(), operation);
}

std::string Number(double value) {
  char text[64];
  // Nine significant digits without trailing zeros: 440.0 becomes "440", and 1 V peak becomes
  // "0.707106781" as RMS.
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// Sends `verb channel value` unless tracking knows the card has it already.
template <typename T>
int Send(CGeneratorIfc& h, std::optional<T>& known, T value, const char* verb, const std::string& text,
         const char* operation) {
  // The comparison is exact and uses the unrounded value. The record is kept with tracking off as
  // well, so switching it on can save requests at once.
  if (h.tracking && known && *known == value) return kOk;
  // Forgotten before sending: after a time-out nobody knows whether the card took the value, so
  // the same call must go out again next time.
  known.reset();
  const int result = Exchange(h, std::string(verb) + " " + std::to_string(h.channel) + " " + text, operation);
  if (result == kOk) known = value;
  return result;
}

// A live handle is enough here; it need not be bound.
int NotImplemented(CGeneratorIfc* handle, const char* name) {
  if (!Live(handle)) return kFailed;
  return Report(handle->callback, kFailed, "Method %s is not implemented.", name);
}

void CopyType(char* type, int length) {
  if (type == nullptr || length <= 0) return;
  // One place is kept for the terminator: a length of 6 yields "PCSou" and the null.
  const size_t count = std::min(std::strlen(kType), static_cast<size_t>(length) - 1);
  std::memcpy(type, kType, count);
  type[count] = '\0';
}

}  // namespace

extern "C" {

CGeneratorIfc* CGenerator_Constructor(CGeneratorIfc** handle, ErrorMessageCallback callback) {
  // The nothrow form returns null when memory runs out, so no exception crosses the C interface;
  // the caller then gets null both ways.
  CGeneratorIfc* made = new (std::nothrow) CGeneratorIfc(callback);
  if (made) {
    std::lock_guard<std::mutex> guard(g_lock);
    Handles().insert(made);
  }
  if (handle) *handle = made;
  return made;
}

int CGenerator_Initialize(CGeneratorIfc* handle, const char* id, char* type, int length) {
  if (!Live(handle)) return kFailed;
  // A second call succeeds without connecting, even when it names another card; the handle stays
  // with the first one.
  if (handle->bound) {
    CopyType(type, length);
    return kOk;
  }
  if (!ValidId(id)) {
    const std::string shown = id ? std::string(id, strnlen(id, kMaxId + 1)) : std::string("(null)");
    return Report(handle->callback, kBadArgument, "The sound card id %s is not valid.", shown.c_str());
  }
  // Stored before connecting because the messages in Exchange read it.
  handle->id = id;
  using R = standin::LineEndpoint::Result;
  switch (handle->endpoint.Connect(audiowire::Folder(), id)) {
    case R::Ok: break;
    case R::BadName: return Report(handle->callback, kBadArgument, "The sound card id %s is not valid.", id);
    case R::Refused:
      return Report(handle->callback, kNobody, "The sound card %s is not served by this user; refused.", id);
    default: return Report(handle->callback, kNobody, "Nobody answers at the sound card %s.", id);
  }
  // A connection alone does not bind the handle. When HELLO fails, the endpoint is closed and
  // `bound` stays false, so a later call starts over from the id check.
  if (int result = Exchange(*handle, "HELLO audio", "CGenerator_Initialize"); result != kOk) {
    handle->endpoint.Close();
    return result;
  }
  handle->bound = true;
  CopyType(type, length);
  return kOk;
}

void CGenerator_Destructor(CGeneratorIfc* handle) {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // Erasing under the lock lets just one call win the right to delete. Null is never in the set,
    // so it ends here too.
    if (Handles().erase(handle) == 0) return;
  }
  delete handle;
}

int CGenerator_Reset(CGeneratorIfc* handle) {
  CGeneratorIfc* h = Bound(handle);
  if (h == nullptr) return kFailed;
  // Both channels are forgotten first, so after a failed reset the next settings are sent whatever
  // tracking says. Units, selected channel and time-out are kept.
  for (Channel& channel : h->channels) channel.level.reset(), channel.frequency.reset(), channel.output.reset();
  const int result = Exchange(*h, "RESET", "CGenerator_Reset");
  if (result == kOk)  // the card is known to be silent now
    for (Channel& channel : h->channels) channel.level = 0.0, channel.frequency = 0.0, channel.output = false;
  return result;
}

int CGenerator_SetErrorMessageCallback(CGeneratorIfc* handle, ErrorMessageCallback callback) {
  // Works before CGenerator_Initialize, so its failures can already go to the new callback.
  if (!Live(handle)) return kFailed;
  handle->callback = callback;
  return kOk;
}

int CGenerator_SetStateTracking(CGeneratorIfc* handle, int on) {
  CGeneratorIfc* h = Bound(handle);
  if (h == nullptr) return kFailed;
  h->tracking = on != 0;
  return kOk;
}

int CGenerator_SetTimeout(CGeneratorIfc* handle, double seconds) {
  CGeneratorIfc* h = Bound(handle);
  if (h == nullptr) return kFailed;
  // Written as a negated range because NaN fails every comparison and is refused this way.
  if (!(seconds > 0.0 && seconds <= 600.0))
    return Report(h->callback, kBadArgument, "Invalid time-out %g s in method CGenerator_SetTimeout.", seconds);
  // 0.2 s becomes 200 ms; 0.0002 s would round to 0 and is raised to 1 ms.
  h->timeoutMs = std::max(1, static_cast<int>(std::lround(seconds * 1000.0)));
  return kOk;
}

int CGenerator_SetChannel(CGeneratorIfc* handle, int channel) {
  CGeneratorIfc* h = Bound(handle);
  if (h == nullptr) return kFailed;
  if (channel != imGEN_CHANNEL_1 && channel != imGEN_CHANNEL_2)
    return Report(h->callback, kBadArgument, "Invalid channel %d in method CGenerator_SetChannel.", channel);
  h->channel = channel;
  return kOk;
}

int CGenerator_SetAmplitudeUnit(CGeneratorIfc* handle, int unit) {
  CGeneratorIfc* h = Bound(handle);
  if (h == nullptr) return kFailed;
  // Relies on the four unit values being consecutive. A new unit applies from the next amplitude
  // on; a level already sent is not converted.
  if (unit < imGEN_UNIT_DBV_RELATIVE || unit > imGEN_UNIT_WATT_600)
    return Report(h->callback, kBadArgument, "Unsupported unit in method SetAmplitudeUnit.");
  h->Selected().unit = unit;
  return kOk;
}

int CGenerator_SetAmplitude(CGeneratorIfc* handle, double amplitude) {
  CGeneratorIfc* h = Bound(handle);
  if (h == nullptr) return kFailed;
  Channel& channel = h->Selected();
  double volts = 0.0;
  // The limit of 100 V applies to the converted value before the step from peak to RMS, so in
  // volts peak the highest RMS level is about 70.7 V.
  if (!std::isfinite(amplitude) ||
      driverframe::AmplitudeToVolts(channel.unit, amplitude, 0.0, &volts) != driverframe::AmplitudeConversion::kOk ||
      !std::isfinite(volts) || volts < 0.0 || volts > 100.0)
    return Report(h->callback, kBadArgument, "Invalid amplitude %g in method CGenerator_SetAmplitude.", amplitude);
  const double rms = channel.unit == imGEN_UNIT_VOLT ? volts / std::sqrt(2.0) : volts;
  // The record holds RMS volts, so with tracking on the same level given in another unit is
  // skipped if it converts to the identical value.
  return Send(*h, channel.level, rms, "LEVEL", Number(rms), "CGenerator_SetAmplitude");
}

int CGenerator_SetFrequency(CGeneratorIfc* handle, double frequency) {
  CGeneratorIfc* h = Bound(handle);
  if (h == nullptr) return kFailed;
  if (!(frequency >= 0.0 && frequency <= 1e6))
    return Report(h->callback, kBadArgument, "Invalid frequency %g in method CGenerator_SetFrequency.", frequency);
  return Send(*h, h->Selected().frequency, frequency, "FREQ", Number(frequency), "CGenerator_SetFrequency");
}

int CGenerator_SetOutput(CGeneratorIfc* handle, int on) {
  CGeneratorIfc* h = Bound(handle);
  if (h == nullptr) return kFailed;
  // Only 1 switches on; 2 or -1 switch off, unlike the tracking flag, where any nonzero value
  // counts.
  const bool value = on == 1;
  return Send(*h, h->Selected().output, value, "OUTPUT", value ? "On" : "Off", "CGenerator_SetOutput");
}

// The calls no module makes.
int CGenerator_GetIdentification(CGeneratorIfc* handle, char*, int, char*, int, char*, int, char*, int) {
  // The text buffers are left unwritten, so a caller must not read them after this call.
  return NotImplemented(handle, "CGenerator_GetIdentification");
}
int CGenerator_ShowWindow(CGeneratorIfc* handle, int) { return NotImplemented(handle, "CGenerator_ShowWindow"); }
int CGenerator_SetFrequencyReference(CGeneratorIfc* handle, int, double) {
  return NotImplemented(handle, "CGenerator_SetFrequencyReference");
}
int CGenerator_SetParameterString(CGeneratorIfc* handle, int, const char*) {
  return NotImplemented(handle, "CGenerator_SetParameterString");
}
int CGenerator_SetParameterDouble(CGeneratorIfc* handle, int, double) {
  return NotImplemented(handle, "CGenerator_SetParameterDouble");
}
int CGenerator_SetParameterInteger(CGeneratorIfc* handle, int, int) {
  return NotImplemented(handle, "CGenerator_SetParameterInteger");
}
int CGenerator_SetAmplitudeOffset(CGeneratorIfc* handle, double) {
  return NotImplemented(handle, "CGenerator_SetAmplitudeOffset");
}
int CGenerator_SetCalibrationFactor(CGeneratorIfc* handle, double, double) {
  return NotImplemented(handle, "CGenerator_SetCalibrationFactor");
}
int CGenerator_SetModulation(CGeneratorIfc* handle, int, int, double) {
  return NotImplemented(handle, "CGenerator_SetModulation");
}
int CGenerator_SetModulation2(CGeneratorIfc* handle, int, int, int, int) {
  return NotImplemented(handle, "CGenerator_SetModulation2");
}
int CGenerator_SetModulation3(CGeneratorIfc* handle, int, int, int) {
  return NotImplemented(handle, "CGenerator_SetModulation3");
}
int CGenerator_SetPhase(CGeneratorIfc* handle, double) { return NotImplemented(handle, "CGenerator_SetPhase"); }
int CGenerator_SetWaveform(CGeneratorIfc* handle, int) { return NotImplemented(handle, "CGenerator_SetWaveform"); }
int CGenerator_SetTimeslot(CGeneratorIfc* handle, int, int, int, int) {
  return NotImplemented(handle, "CGenerator_SetTimeslot");
}
int CGenerator_SweepControl(CGeneratorIfc* handle, int, int) {
  return NotImplemented(handle, "CGenerator_SweepControl");
}
int CGenerator_SetTrigger(CGeneratorIfc* handle, int, int, double, double) {
  return NotImplemented(handle, "CGenerator_SetTrigger");
}

}  // extern "C"
