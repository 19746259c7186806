// A 2G tester driver of the test tree, built from cellprobe2.h: every entry
// point logs its call with its arguments and returns its scripted result (0
// unless set). LACK_<name> leaves an entry point out. The initialisers hand
// out a handle of their own and write the tester type ("FAKE 8960" unless
// set through FakeTesterStandin_SetType).
#include "cellprobe2.h"
#include "fake_support.h"

#include <cstring>

// Lets code that drives a GSM tester run with no instrument, recording its calls and playing back
// prepared data. An entry point passes its name and arguments to FakeCall and ends with FakeResult
// under that same name. Measurements that deliver data fill their outputs in between from named
// value queues, some of them shared, so a test must queue values in the order of the calls. Type,
// identity and raw answers come from three strings held here, which stay until set again. No entry
// point here refuses a call made before initialisation or after exit.
FAKE_CONTROL_EXPORTS(FakeTester)
FAKE_EXPORT void FakeTesterStandin_SetType(const char* type);
// The text must end in a zero byte. It serves later GetIdentification calls until the next
// SetIdentity, and at most its first 99 characters reach the caller.
FAKE_EXPORT void FakeTesterStandin_SetIdentity(const char* identity);
// The size is passed on its own so that the answer may hold zero bytes, as a binary reply can. A
// terminator reaches the caller only if size counts it.
FAKE_EXPORT void FakeTesterStandin_SetAnswer(const char* answer, int size);

namespace {
// Only the address of this int matters: Open casts it to the handle type as a token. No
// CIfcGsmMobileTester object lies behind it, so nothing may read or call through the handle.
[[maybe_unused]] int g_tester;
// Nine characters, so Open copies ten bytes with the terminator. The text is copied out at the
// call, so a type set between two initialisations shows up only in the second.
std::string g_type = "FAKE 8960";
// Survives Exit and Reset, neither of which touches it, so a test that changes the identity has to
// set it back itself if later tests in the same process expect this one.
std::string g_identity = "Agilent Technologies";
// Kept with its length rather than as a C string, so zero bytes inside it survive. While it is
// empty, Answer copies nothing and sets *length to 0.
std::string g_answer;
// Takes *length as the room on entry and leaves the number of bytes copied in it. With a 10-byte
// answer, a *length of 4 gives 4 bytes and stays 4, while 64 gives 10 bytes and becomes 10. No
// read position is kept: after a cut answer the next call starts from the first byte again, not
// from the fifth. [[maybe_unused]] covers a build whose LACK_ switches leave out both Receive and
// SendReceive, the only callers.
[[maybe_unused]] void Answer(char* buffer, int* length) {
  // Without a buffer, a length or any room, the caller's *length is left as it was and does not
  // become 0. The sign test has to come before the cast below, since -1 as size_t would be an
  // enormous room.
  if (!buffer || !length || *length <= 0) return;
  const size_t room = static_cast<size_t>(*length);
  // The smaller of the two sizes bounds the copy, so neither the answer nor the caller's buffer is
  // overrun. No zero byte is added even when there is room, so a caller finds the end through
  // *length.
  const size_t size = g_answer.size() < room ? g_answer.size() : room;
  std::memcpy(buffer, g_answer.data(), size);
  *length = static_cast<int>(size);
}
// Serves both initialisers, which differ only in the name they pass, so each can be scripted to
// fail alone. It logs, leaves on a scripted failure, and only on success writes type and then the
// handle. A type buffer of 256 bytes holds whatever is set: the default fills 10 of them, and 255
// characters fill all 256 with the terminator last. [[maybe_unused]] covers a build that leaves
// out both initialisers.
[[maybe_unused]] int Open(const char* name, CIfcGsmMobileTester** handle, ErrorMessageCallback callback,
                          const char* id, char* type) {
  // Logs whether the caller's handle variable already held something on entry: "h" if so,
  // "nohandle" if it was null or no variable was given. This must happen before the success path
  // overwrites the variable.
  FakeCall(name, std::string(handle && *handle ? "h" : "nohandle") + " " + FakeArg(callback) + " " + FakeArg(id) +
                     " " + FakeArg(type));
  // Fetched once and kept, so that the value tested and the value returned are the same one.
  const int result = FakeResult(name);
  // Any non-zero value counts as a failure, positive ones included. Leaving here keeps both
  // *handle and type as the caller had them.
  if (result != 0) return result;
  // A type of 256 characters or more fills the buffer without a terminator.
  if (type) std::memcpy(type, g_type.c_str(), g_type.size() < 256 ? g_type.size() + 1 : 256);
  *handle = reinterpret_cast<CIfcGsmMobileTester*>(&g_tester);
  return 0;
}
}  // namespace

#ifndef LACK_GsmMobileTester_Initialize
// The string must stay equal to the exported name, because results are scripted and calls are
// logged under it. A failure set for this name leaves InitializeWithoutReset succeeding.
FAKE_EXPORT int GsmMobileTester_Initialize(CIfcGsmMobileTester** handle, ErrorMessageCallback callback,
                                           const char* id, char* type) {
  return Open("GsmMobileTester_Initialize", handle, callback, id, type);
}
#endif
#ifndef LACK_GsmMobileTester_InitializeWithoutReset
// Hands out the same address as GsmMobileTester_Initialize, so the two handles compare equal and
// only the name in the log tells which initialiser ran.
FAKE_EXPORT int GsmMobileTester_InitializeWithoutReset(CIfcGsmMobileTester** handle, ErrorMessageCallback callback,
                                                       const char* id, char* type) {
  return Open("GsmMobileTester_InitializeWithoutReset", handle, callback, id, type);
}
#endif

#ifndef LACK_GsmMobileTester_Exit
// Frees nothing: the handle is the address of a static int, so it does not dangle afterwards, and
// a second Exit takes the same path as the first. Type, identity and answer stay set for the next
// initialisation.
FAKE_EXPORT int GsmMobileTester_Exit(CIfcGsmMobileTester* handle) {
  FakeCall("GsmMobileTester_Exit", FakeHandle(handle));
  return FakeResult("GsmMobileTester_Exit");
}
#endif
#ifndef LACK_GsmMobileTester_GetIdentification
// A buffer of 100 bytes is enough for any identity: snprintf writes at most 99 characters and a
// terminator, so one of 120 characters arrives as its first 99. The default takes 21 bytes. A null
// info is logged and otherwise skipped.
FAKE_EXPORT int GsmMobileTester_GetIdentification(CIfcGsmMobileTester* handle, char* info) {
  FakeCall("GsmMobileTester_GetIdentification", FakeHandle(handle) + " " + FakeArg(info));
  // The identity set through FakeTesterStandin_SetIdentity, in the first field.
  if (info) std::snprintf(info, 100, "%s", g_identity.c_str());
  // The identity is already written at this point, so a scripted failure comes back together with
  // a filled buffer. In Open a failure leaves the outputs alone.
  return FakeResult("GsmMobileTester_GetIdentification");
}
#endif
#ifndef LACK_GsmMobileTester_RegisterErrorMessageCallback
// The callback goes to FakeArg for the log and is not stored here, so a failure scripted for a
// later call reaches the caller through the return value, not through this callback.
FAKE_EXPORT int GsmMobileTester_RegisterErrorMessageCallback(CIfcGsmMobileTester* handle, ErrorMessageCallback callback) {
  FakeCall("GsmMobileTester_RegisterErrorMessageCallback", FakeHandle(handle) + " " + FakeArg(callback));
  return FakeResult("GsmMobileTester_RegisterErrorMessageCallback");
}
#endif
#ifndef LACK_GsmMobileTester_Reset
// Logs the reset without acting on it. The texts set through the FakeTesterStandin functions stay,
// and nothing is taken from the value queues, so values left over from before the reset are still
// next in line.
FAKE_EXPORT int GsmMobileTester_Reset(CIfcGsmMobileTester* handle) {
  FakeCall("GsmMobileTester_Reset", FakeHandle(handle));
  return FakeResult("GsmMobileTester_Reset");
}
#endif
#ifndef LACK_GsmMobileTester_SetStateTracking
// The flag is passed on as the int it came as and is not reduced to 0 or 1. No state is kept, so
// switching tracking on or off changes nothing in later calls.
FAKE_EXPORT int GsmMobileTester_SetStateTracking(CIfcGsmMobileTester* handle, int on) {
  FakeCall("GsmMobileTester_SetStateTracking", FakeHandle(handle) + " " + FakeArg(on));
  return FakeResult("GsmMobileTester_SetStateTracking");
}
#endif
#ifndef LACK_GsmMobileTester_ShowWindow
FAKE_EXPORT int GsmMobileTester_ShowWindow(CIfcGsmMobileTester* handle, int mode) {
  FakeCall("GsmMobileTester_ShowWindow", FakeHandle(handle) + " " + FakeArg(mode));
  return FakeResult("GsmMobileTester_ShowWindow");
}
#endif
#ifndef LACK_GsmMobileTester_EnableErrorAlertInUserThread
FAKE_EXPORT int GsmMobileTester_EnableErrorAlertInUserThread(CIfcGsmMobileTester* handle, int on) {
  FakeCall("GsmMobileTester_EnableErrorAlertInUserThread", FakeHandle(handle) + " " + FakeArg(on));
  return FakeResult("GsmMobileTester_EnableErrorAlertInUserThread");
}
#endif
#ifndef LACK_GsmMobileTester_VerifyFirmwareVersion
// None of the three outputs is written. A caller that reads *result after a return of 0 sees the
// value it put there itself.
FAKE_EXPORT int GsmMobileTester_VerifyFirmwareVersion(CIfcGsmMobileTester* handle, int* result, char* installed, char* reference) {
  FakeCall("GsmMobileTester_VerifyFirmwareVersion", FakeHandle(handle) + " " + FakeArg(result) + " " + FakeArg(installed) + " " + FakeArg(reference));
  return FakeResult("GsmMobileTester_VerifyFirmwareVersion");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredBitErrorRate
// Returns no rates, whatever the scripted result: the four doubles keep the caller's contents.
FAKE_EXPORT int GsmMobileTester_GetMeasuredBitErrorRate(CIfcGsmMobileTester* handle, double* classIb, double* classII, double* crcRatio, double* frameErasure) {
  FakeCall("GsmMobileTester_GetMeasuredBitErrorRate", FakeHandle(handle) + " " + FakeArg(classIb) + " " + FakeArg(classII) + " " + FakeArg(crcRatio) + " " + FakeArg(frameErasure));
  return FakeResult("GsmMobileTester_GetMeasuredBitErrorRate");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredBitErrorRate2
// Here validity is logged but not written either. Unlike GetMeasuredFastBitErrorRate2, this call
// takes nothing from the "integrity" queue, so a value waiting there goes to the next measurement
// that reads it.
FAKE_EXPORT int GsmMobileTester_GetMeasuredBitErrorRate2(CIfcGsmMobileTester* handle, double* classIb, double* classII, double* crcRatio, double* frameErasure, int* validity) {
  FakeCall("GsmMobileTester_GetMeasuredBitErrorRate2", FakeHandle(handle) + " " + FakeArg(classIb) + " " + FakeArg(classII) + " " + FakeArg(crcRatio) + " " + FakeArg(frameErasure) + " " + FakeArg(validity));
  return FakeResult("GsmMobileTester_GetMeasuredBitErrorRate2");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredFastBitErrorRate
// Leaves *result alone, and a value queued under "ber" stays queued; GetMeasuredFastBitErrorRate2
// is the one that delivers it.
FAKE_EXPORT int GsmMobileTester_GetMeasuredFastBitErrorRate(CIfcGsmMobileTester* handle, double* result) {
  FakeCall("GsmMobileTester_GetMeasuredFastBitErrorRate", FakeHandle(handle) + " " + FakeArg(result));
  return FakeResult("GsmMobileTester_GetMeasuredFastBitErrorRate");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredFastBitErrorRate2
FAKE_EXPORT int GsmMobileTester_GetMeasuredFastBitErrorRate2(CIfcGsmMobileTester* handle, double* result, int* validity) {
  FakeCall("GsmMobileTester_GetMeasuredFastBitErrorRate2", FakeHandle(handle) + " " + FakeArg(result) + " " + FakeArg(validity));
  // Runs before the result is looked up, so a call scripted to fail still uses up its queued
  // values. A test that queues values for the successful calls only would see them shifted by one
  // after a failure.
  FakeOut("ber", result);
  // The "integrity" queue is shared with other measurements and is handed out in call order. With
  // 0 and then 1 queued, this call followed by GetMeasuredPower2 gives 0 here and 1 there.
  FakeOut("integrity", validity);
  return FakeResult("GsmMobileTester_GetMeasuredFastBitErrorRate2");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredIQVector
// i and q each need room for count doubles. They are fed from separate queues, i completely before
// q, so a test queues two lists and not pairs. With count 3 and amplitudes 0.5 and 0.7 queued, i
// becomes 0.5, 0.7, 0. A count of 0 or less writes no sample but still takes an integrity value if
// validity is given.
FAKE_EXPORT int GsmMobileTester_GetMeasuredIQVector(CIfcGsmMobileTester* handle, double* i, double* q, int count, int* validity) {
  FakeCall("GsmMobileTester_GetMeasuredIQVector", FakeHandle(handle) + " " + FakeArg(i) + " " + FakeArg(q) + " " + FakeArg(count) + " " + FakeArg(validity));
  // Queued "iq-amplitude" and "iq-phase" samples (0 once none is left) and
  // one "iq-integrity" per capture.
  for (int k = 0; i && k < count; ++k) i[k] = FakeNext("iq-amplitude", 0);
  // The null test is part of the loop condition, so a null q takes no "iq-phase" samples and they
  // stay for the next capture.
  for (int k = 0; q && k < count; ++k) q[k] = FakeNext("iq-phase", 0);
  // Captures have a queue of their own here, apart from "integrity", so marking one does not shift
  // the values meant for other measurements. The cast drops a fraction: 2.7 would give 2.
  if (validity) *validity = static_cast<int>(FakeNext("iq-integrity", 0));
  return FakeResult("GsmMobileTester_GetMeasuredIQVector");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredModulationSpectrum
// Writes neither reference nor results, and leaves the "spectrum" queue as it is for
// GetMeasuredModulationSpectrum2.
FAKE_EXPORT int GsmMobileTester_GetMeasuredModulationSpectrum(CIfcGsmMobileTester* handle, double* reference, double* results, int length) {
  FakeCall("GsmMobileTester_GetMeasuredModulationSpectrum", FakeHandle(handle) + " " + FakeArg(reference) + " " + FakeArg(results) + " " + FakeArg(length));
  return FakeResult("GsmMobileTester_GetMeasuredModulationSpectrum");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredModulationSpectrum2
// results needs room for length doubles. A length of 4 uses one "reference", four "spectrum" and
// one "integrity" value, so the number queued has to match the length the caller asks for, or the
// surplus turns up in the next call.
FAKE_EXPORT int GsmMobileTester_GetMeasuredModulationSpectrum2(CIfcGsmMobileTester* handle, double* reference, double* results, int length, int* validity) {
  FakeCall("GsmMobileTester_GetMeasuredModulationSpectrum2", FakeHandle(handle) + " " + FakeArg(reference) + " " + FakeArg(results) + " " + FakeArg(length) + " " + FakeArg(validity));
  // Queued "reference", one "spectrum" value per result, "integrity".
  FakeOut("reference", reference);
  // A null results or a length of 0 or less skips the loop without using up a value, while
  // reference and validity are still served.
  for (int k = 0; results && k < length; ++k) FakeOut("spectrum", &results[k]);
  FakeOut("integrity", validity);
  return FakeResult("GsmMobileTester_GetMeasuredModulationSpectrum2");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredMultiBurstPower2
// Writes no element of either array, whatever the count, and takes nothing from the "power" or
// "integrity" queues.
FAKE_EXPORT int GsmMobileTester_GetMeasuredMultiBurstPower2(CIfcGsmMobileTester* handle, double* powers, int* validities, int count) {
  FakeCall("GsmMobileTester_GetMeasuredMultiBurstPower2", FakeHandle(handle) + " " + FakeArg(powers) + " " + FakeArg(validities) + " " + FakeArg(count));
  return FakeResult("GsmMobileTester_GetMeasuredMultiBurstPower2");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredMultiBurstPower
// Has the same argument types as GetMeasuredMultiBurstPower2, so the compiler would not notice a
// mix-up of the two; the name in the log is what tells them apart.
FAKE_EXPORT int GsmMobileTester_GetMeasuredMultiBurstPower(CIfcGsmMobileTester* handle, double* powers, int* integrities, int count) {
  FakeCall("GsmMobileTester_GetMeasuredMultiBurstPower", FakeHandle(handle) + " " + FakeArg(powers) + " " + FakeArg(integrities) + " " + FakeArg(count));
  return FakeResult("GsmMobileTester_GetMeasuredMultiBurstPower");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredPhaseAndFrequencyError
// Leaves the three errors unwritten and the "frequency-error" queue untouched, so a caller gets
// values only from the two forms that end in 2.
FAKE_EXPORT int GsmMobileTester_GetMeasuredPhaseAndFrequencyError(CIfcGsmMobileTester* handle, double* rmsPhaseError, double* peakPhaseError, double* frequencyError) {
  FakeCall("GsmMobileTester_GetMeasuredPhaseAndFrequencyError", FakeHandle(handle) + " " + FakeArg(rmsPhaseError) + " " + FakeArg(peakPhaseError) + " " + FakeArg(frequencyError));
  return FakeResult("GsmMobileTester_GetMeasuredPhaseAndFrequencyError");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredPhaseAndFrequencyError2
// Of the three errors only frequencyError is written; the two phase errors are logged and keep the
// caller's contents. A null frequencyError or validity takes no value from its queue, because
// FakeNext is then not called.
FAKE_EXPORT int GsmMobileTester_GetMeasuredPhaseAndFrequencyError2(CIfcGsmMobileTester* handle, double* rmsPhaseError, double* peakPhaseError, double* frequencyError, int* validity) {
  FakeCall("GsmMobileTester_GetMeasuredPhaseAndFrequencyError2", FakeHandle(handle) + " " + FakeArg(rmsPhaseError) + " " + FakeArg(peakPhaseError) + " " + FakeArg(frequencyError) + " " + FakeArg(validity));
  // Queued "frequency-error" (Hz) and "integrity" values; 0 when none is left.
  if (frequencyError) *frequencyError = FakeNext("frequency-error", 0);
  // An empty queue and a queued 0 look the same to the caller, so a test that relies on 0 here
  // need not queue it, as long as no earlier value is left over.
  if (validity) *validity = static_cast<int>(FakeNext("integrity", 0));
  return FakeResult("GsmMobileTester_GetMeasuredPhaseAndFrequencyError2");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredPhaseAndFrequencyMaximumError
// Shares no data with its form ending in 2: the outputs stay as they were and no queue moves on.
FAKE_EXPORT int GsmMobileTester_GetMeasuredPhaseAndFrequencyMaximumError(CIfcGsmMobileTester* handle, double* rmsPhaseError, double* peakPhaseError, double* frequencyError) {
  FakeCall("GsmMobileTester_GetMeasuredPhaseAndFrequencyMaximumError", FakeHandle(handle) + " " + FakeArg(rmsPhaseError) + " " + FakeArg(peakPhaseError) + " " + FakeArg(frequencyError));
  return FakeResult("GsmMobileTester_GetMeasuredPhaseAndFrequencyMaximumError");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredPhaseAndFrequencyMaximumError2
// Fills all three errors, where GetMeasuredPhaseAndFrequencyError2 fills only the frequency error.
// The two phase values have queues that no other entry point here reads.
FAKE_EXPORT int GsmMobileTester_GetMeasuredPhaseAndFrequencyMaximumError2(CIfcGsmMobileTester* handle, double* rmsPhaseError, double* peakPhaseError, double* frequencyError, int* validity) {
  FakeCall("GsmMobileTester_GetMeasuredPhaseAndFrequencyMaximumError2", FakeHandle(handle) + " " + FakeArg(rmsPhaseError) + " " + FakeArg(peakPhaseError) + " " + FakeArg(frequencyError) + " " + FakeArg(validity));
  // Queued "rms-phase", "peak-phase", "frequency-error" and "integrity".
  FakeOut("rms-phase", rmsPhaseError);
  FakeOut("peak-phase", peakPhaseError);
  // The same queue feeds GetMeasuredPhaseAndFrequencyError2. With 12 and then 30 queued, whichever
  // of the two is called first gets 12, so a test that reads both must follow the caller's order.
  FakeOut("frequency-error", frequencyError);
  FakeOut("integrity", validity);
  return FakeResult("GsmMobileTester_GetMeasuredPhaseAndFrequencyMaximumError2");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredPhaseErrorVersusTime
// The arguments are integers as wide as a pointer, so a caller's pointer or int passes through
// uncut. They are only logged, and nothing is written through them.
FAKE_EXPORT int GsmMobileTester_GetMeasuredPhaseErrorVersusTime(CIfcGsmMobileTester* handle, intptr_t a, intptr_t b, intptr_t c) {
  FakeCall("GsmMobileTester_GetMeasuredPhaseErrorVersusTime", FakeHandle(handle) + " " + FakeArg(a) + " " + FakeArg(b) + " " + FakeArg(c));
  return FakeResult("GsmMobileTester_GetMeasuredPhaseErrorVersusTime");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredPhaseErrorVersusTime2
// Takes one argument more than the form without the 2 and treats them alike: all four are logged
// in order and none is used as an address here.
FAKE_EXPORT int GsmMobileTester_GetMeasuredPhaseErrorVersusTime2(CIfcGsmMobileTester* handle, intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
  FakeCall("GsmMobileTester_GetMeasuredPhaseErrorVersusTime2", FakeHandle(handle) + " " + FakeArg(a) + " " + FakeArg(b) + " " + FakeArg(c) + " " + FakeArg(d));
  return FakeResult("GsmMobileTester_GetMeasuredPhaseErrorVersusTime2");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredPower
// Delivers a value although it has no validity output. It draws on the same "power" queue as
// GetMeasuredPower2, so a caller that uses both takes two values, one for each call.
FAKE_EXPORT int GsmMobileTester_GetMeasuredPower(CIfcGsmMobileTester* handle, double* power) {
  FakeCall("GsmMobileTester_GetMeasuredPower", FakeHandle(handle) + " " + FakeArg(power));
  FakeOut("power", power);
  return FakeResult("GsmMobileTester_GetMeasuredPower");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredPower2
FAKE_EXPORT int GsmMobileTester_GetMeasuredPower2(CIfcGsmMobileTester* handle, double* power, int* validity) {
  FakeCall("GsmMobileTester_GetMeasuredPower2", FakeHandle(handle) + " " + FakeArg(power) + " " + FakeArg(validity));
  // Queued "power" and "integrity" values.
  FakeOut("power", power);
  // Taken after the power and from a separate queue, so a test lists powers and integrities apart:
  // -10 and -20 under "power" with 0 and 1 under "integrity" give the pairs -10/0 and -20/1 over
  // two calls.
  FakeOut("integrity", validity);
  return FakeResult("GsmMobileTester_GetMeasuredPower2");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredPowerVersusTime
// Logs the request without writing the trace, the mask verdict or the power; the values queued for
// GetMeasuredPowerVersusTime2 stay in place.
FAKE_EXPORT int GsmMobileTester_GetMeasuredPowerVersusTime(CIfcGsmMobileTester* handle, double* powers, int points, unsigned char* maskPassed, double* power) {
  FakeCall("GsmMobileTester_GetMeasuredPowerVersusTime", FakeHandle(handle) + " " + FakeArg(powers) + " " + FakeArg(points) + " " + FakeArg(maskPassed) + " " + FakeArg(power));
  return FakeResult("GsmMobileTester_GetMeasuredPowerVersusTime");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredPowerVersusTime2
// powers needs room for points doubles. With points 3, the call uses three "pvt" values and one
// each of "mask", "carrier" and "integrity". If powers is null, the trace is skipped and its queue
// kept, while the other outputs are still served.
FAKE_EXPORT int GsmMobileTester_GetMeasuredPowerVersusTime2(CIfcGsmMobileTester* handle, double* powers, int points, unsigned char* maskPassed, double* power, int* validity) {
  FakeCall("GsmMobileTester_GetMeasuredPowerVersusTime2", FakeHandle(handle) + " " + FakeArg(powers) + " " + FakeArg(points) + " " + FakeArg(maskPassed) + " " + FakeArg(power) + " " + FakeArg(validity));
  // One queued "pvt" value per point, "mask", "carrier", "integrity".
  for (int k = 0; powers && k < points; ++k) FakeOut("pvt", &powers[k]);
  // maskPassed is a single byte for the whole trace, so one value is queued per call and not one
  // per point.
  FakeOut("mask", maskPassed);
  // The power of this measurement has its own queue, so it uses up none of the values queued under
  // "power" for GetMeasuredPower and GetMeasuredPower2.
  FakeOut("carrier", power);
  FakeOut("integrity", validity);
  return FakeResult("GsmMobileTester_GetMeasuredPowerVersusTime2");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredSwitchingSpectrum
// Leaves results unwritten for any length, so a caller that sums or compares them works on its own
// initial values.
FAKE_EXPORT int GsmMobileTester_GetMeasuredSwitchingSpectrum(CIfcGsmMobileTester* handle, double* results, int length) {
  FakeCall("GsmMobileTester_GetMeasuredSwitchingSpectrum", FakeHandle(handle) + " " + FakeArg(results) + " " + FakeArg(length));
  return FakeResult("GsmMobileTester_GetMeasuredSwitchingSpectrum");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredSwitchingSpectrum2
FAKE_EXPORT int GsmMobileTester_GetMeasuredSwitchingSpectrum2(CIfcGsmMobileTester* handle, double* results, int length, int* validity) {
  FakeCall("GsmMobileTester_GetMeasuredSwitchingSpectrum2", FakeHandle(handle) + " " + FakeArg(results) + " " + FakeArg(length) + " " + FakeArg(validity));
  // One value is taken per element, in index order. With length 2 and the values 5, 6 and 7
  // queued, this call gets 5 and 6, and 7 becomes the first element of the next.
  for (int k = 0; results && k < length; ++k) FakeOut("switching", &results[k]);
  FakeOut("integrity", validity);
  return FakeResult("GsmMobileTester_GetMeasuredSwitchingSpectrum2");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredUnmodulatedPower
// Has a validity output but writes neither it nor the power, so values queued under "power" and
// "integrity" are not used up by this call.
FAKE_EXPORT int GsmMobileTester_GetMeasuredUnmodulatedPower(CIfcGsmMobileTester* handle, double* power, int* validity) {
  FakeCall("GsmMobileTester_GetMeasuredUnmodulatedPower", FakeHandle(handle) + " " + FakeArg(power) + " " + FakeArg(validity));
  return FakeResult("GsmMobileTester_GetMeasuredUnmodulatedPower");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredVectorError
// Logs the six pointers and writes through none of them; "vector" values stay queued for
// GetMeasuredVectorError2.
FAKE_EXPORT int GsmMobileTester_GetMeasuredVectorError(CIfcGsmMobileTester* handle, double* rmsEvm, double* peakEvm, double* rmsPhaseError, double* rmsMagnitudeError, double* evm95, double* originOffset) {
  FakeCall("GsmMobileTester_GetMeasuredVectorError", FakeHandle(handle) + " " + FakeArg(rmsEvm) + " " + FakeArg(peakEvm) + " " + FakeArg(rmsPhaseError) + " " + FakeArg(rmsMagnitudeError) + " " + FakeArg(evm95) + " " + FakeArg(originOffset));
  return FakeResult("GsmMobileTester_GetMeasuredVectorError");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredVectorError2
// All six figures come from one queue, so their order in it decides which is which. With 1 to 6
// queued, rmsEvm gets 1 and originOffset 6. If peakEvm is null, it takes no value and
// rmsPhaseError gets 2 instead of 3, so a test has to know which pointers the caller passes.
FAKE_EXPORT int GsmMobileTester_GetMeasuredVectorError2(CIfcGsmMobileTester* handle, double* rmsEvm, double* peakEvm, double* rmsPhaseError, double* rmsMagnitudeError, double* evm95, double* originOffset, int* validity) {
  FakeCall("GsmMobileTester_GetMeasuredVectorError2", FakeHandle(handle) + " " + FakeArg(rmsEvm) + " " + FakeArg(peakEvm) + " " + FakeArg(rmsPhaseError) + " " + FakeArg(rmsMagnitudeError) + " " + FakeArg(evm95) + " " + FakeArg(originOffset) + " " + FakeArg(validity));
  // One queued "vector" value per pointer given, in order; then "integrity".
  for (double* out : {rmsEvm, peakEvm, rmsPhaseError, rmsMagnitudeError, evm95, originOffset}) FakeOut("vector", out);
  FakeOut("integrity", validity);
  return FakeResult("GsmMobileTester_GetMeasuredVectorError2");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredVectorErrorMaximum
// Differs from GetMeasuredVectorError only in the name it is logged and scripted under; the
// outputs are left alone here as well.
FAKE_EXPORT int GsmMobileTester_GetMeasuredVectorErrorMaximum(CIfcGsmMobileTester* handle, double* rmsEvm, double* peakEvm, double* rmsPhaseError, double* rmsMagnitudeError, double* evm95, double* originOffset) {
  FakeCall("GsmMobileTester_GetMeasuredVectorErrorMaximum", FakeHandle(handle) + " " + FakeArg(rmsEvm) + " " + FakeArg(peakEvm) + " " + FakeArg(rmsPhaseError) + " " + FakeArg(rmsMagnitudeError) + " " + FakeArg(evm95) + " " + FakeArg(originOffset));
  return FakeResult("GsmMobileTester_GetMeasuredVectorErrorMaximum");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredVectorErrorMaximum2
FAKE_EXPORT int GsmMobileTester_GetMeasuredVectorErrorMaximum2(CIfcGsmMobileTester* handle, double* rmsEvm, double* peakEvm, double* rmsPhaseError, double* rmsMagnitudeError, double* evm95, double* originOffset, int* validity) {
  FakeCall("GsmMobileTester_GetMeasuredVectorErrorMaximum2", FakeHandle(handle) + " " + FakeArg(rmsEvm) + " " + FakeArg(peakEvm) + " " + FakeArg(rmsPhaseError) + " " + FakeArg(rmsMagnitudeError) + " " + FakeArg(evm95) + " " + FakeArg(originOffset) + " " + FakeArg(validity));
  // The maxima have a queue apart from "vector", so both kinds can be prepared in advance without
  // regard to which is read first. The order of the six within the queue is the same.
  for (double* out : {rmsEvm, peakEvm, rmsPhaseError, rmsMagnitudeError, evm95, originOffset}) FakeOut("vector-maximum", out);
  // This is still the common "integrity" queue, so unlike the maxima themselves, the validity does
  // depend on which measurement was read before.
  FakeOut("integrity", validity);
  return FakeResult("GsmMobileTester_GetMeasuredVectorErrorMaximum2");
}
#endif
#ifndef LACK_GsmMobileTester_GetMsIdentity
// Writes no identity and changes neither length. A caller that takes the lengths as the number of
// characters received sees the sizes it passed in.
FAKE_EXPORT int GsmMobileTester_GetMsIdentity(CIfcGsmMobileTester* handle, char* imei, int* imeiLength, char* imsi, int* imsiLength) {
  FakeCall("GsmMobileTester_GetMsIdentity", FakeHandle(handle) + " " + FakeArg(imei) + " " + FakeArg(imeiLength) + " " + FakeArg(imsi) + " " + FakeArg(imsiLength));
  return FakeResult("GsmMobileTester_GetMsIdentity");
}
#endif
#ifndef LACK_GsmMobileTester_GetMsRxLevelAndQuality
// Level and quality keep the caller's contents, also when the result is 0.
FAKE_EXPORT int GsmMobileTester_GetMsRxLevelAndQuality(CIfcGsmMobileTester* handle, int* level, int* quality) {
  FakeCall("GsmMobileTester_GetMsRxLevelAndQuality", FakeHandle(handle) + " " + FakeArg(level) + " " + FakeArg(quality));
  return FakeResult("GsmMobileTester_GetMsRxLevelAndQuality");
}
#endif
#ifndef LACK_GsmMobileTester_StartMeasurement
// Starts nothing and remembers nothing: the measurement flags go to the log, and the queued values
// can be read whether or not this was called.
FAKE_EXPORT int GsmMobileTester_StartMeasurement(CIfcGsmMobileTester* handle, int measurements) {
  FakeCall("GsmMobileTester_StartMeasurement", FakeHandle(handle) + " " + FakeArg(measurements));
  return FakeResult("GsmMobileTester_StartMeasurement");
}
#endif
#ifndef LACK_GsmMobileTester_WaitForMeasurementComplete
// Comes back without waiting for a measurement, and does not check that StartMeasurement was
// called with the same flags. A timeout is imitated by scripting a non-zero result under this
// name.
FAKE_EXPORT int GsmMobileTester_WaitForMeasurementComplete(CIfcGsmMobileTester* handle, int measurements) {
  FakeCall("GsmMobileTester_WaitForMeasurementComplete", FakeHandle(handle) + " " + FakeArg(measurements));
  return FakeResult("GsmMobileTester_WaitForMeasurementComplete");
}
#endif
#ifndef LACK_GsmMobileTester_ClearCalibrationFactorTable
// There is no table to clear, since SetCalibrationFactor keeps nothing; the order of the two calls
// can be seen only in the log.
FAKE_EXPORT int GsmMobileTester_ClearCalibrationFactorTable(CIfcGsmMobileTester* handle) {
  FakeCall("GsmMobileTester_ClearCalibrationFactorTable", FakeHandle(handle));
  return FakeResult("GsmMobileTester_ClearCalibrationFactorTable");
}
#endif
#ifndef LACK_GsmMobileTester_HandOver
// The arguments are logged in the order of the signature, handle first and timeslot last. Tests
// that compare the logged text depend on that order, so it must not change on its own.
FAKE_EXPORT int GsmMobileTester_HandOver(CIfcGsmMobileTester* handle, int band, double downlinkLevel, int transmitLevel, int arfcn, int timeslot) {
  FakeCall("GsmMobileTester_HandOver", FakeHandle(handle) + " " + FakeArg(band) + " " + FakeArg(downlinkLevel) + " " + FakeArg(transmitLevel) + " " + FakeArg(arfcn) + " " + FakeArg(timeslot));
  return FakeResult("GsmMobileTester_HandOver");
}
#endif
#ifndef LACK_GsmMobileTester_InstrumentCalibration
// time is logged but not filled, so the caller's structure keeps its contents even when the result
// is 0.
FAKE_EXPORT int GsmMobileTester_InstrumentCalibration(CIfcGsmMobileTester* handle, TCalibrationTime* time, int forceFullCalibration) {
  FakeCall("GsmMobileTester_InstrumentCalibration", FakeHandle(handle) + " " + FakeArg(time) + " " + FakeArg(forceFullCalibration));
  return FakeResult("GsmMobileTester_InstrumentCalibration");
}
#endif
#ifndef LACK_GsmMobileTester_SetBerMeasurementConditions
FAKE_EXPORT int GsmMobileTester_SetBerMeasurementConditions(CIfcGsmMobileTester* handle, double downlinkLevel, int frames, int classIbBits, int classIIBits) {
  FakeCall("GsmMobileTester_SetBerMeasurementConditions", FakeHandle(handle) + " " + FakeArg(downlinkLevel) + " " + FakeArg(frames) + " " + FakeArg(classIbBits) + " " + FakeArg(classIIBits));
  return FakeResult("GsmMobileTester_SetBerMeasurementConditions");
}
#endif
#ifndef LACK_GsmMobileTester_SetBroadcastPowerLevelAndChannel
FAKE_EXPORT int GsmMobileTester_SetBroadcastPowerLevelAndChannel(CIfcGsmMobileTester* handle, double level, int channel) {
  FakeCall("GsmMobileTester_SetBroadcastPowerLevelAndChannel", FakeHandle(handle) + " " + FakeArg(level) + " " + FakeArg(channel));
  return FakeResult("GsmMobileTester_SetBroadcastPowerLevelAndChannel");
}
#endif
#ifndef LACK_GsmMobileTester_SetCalibrationFactor
// Each call is logged separately and no factor is stored. Setting the same frequency twice
// therefore gives two log entries and not one replaced value, and measured powers are handed out
// without any correction.
FAKE_EXPORT int GsmMobileTester_SetCalibrationFactor(CIfcGsmMobileTester* handle, double frequency, double loss, int linkDirection) {
  FakeCall("GsmMobileTester_SetCalibrationFactor", FakeHandle(handle) + " " + FakeArg(frequency) + " " + FakeArg(loss) + " " + FakeArg(linkDirection));
  return FakeResult("GsmMobileTester_SetCalibrationFactor");
}
#endif
#ifndef LACK_GsmMobileTester_SetContinuousModulatedDownlink
FAKE_EXPORT int GsmMobileTester_SetContinuousModulatedDownlink(CIfcGsmMobileTester* handle, int state, int channel, double level) {
  FakeCall("GsmMobileTester_SetContinuousModulatedDownlink", FakeHandle(handle) + " " + FakeArg(state) + " " + FakeArg(channel) + " " + FakeArg(level));
  return FakeResult("GsmMobileTester_SetContinuousModulatedDownlink");
}
#endif
#ifndef LACK_GsmMobileTester_SetDownlinkPowerLevel2
// Takes two ints where SetDownlinkPowerLevel takes one double, so neither can stand in for the
// other behind a function pointer.
FAKE_EXPORT int GsmMobileTester_SetDownlinkPowerLevel2(CIfcGsmMobileTester* handle, int a, int b) {
  FakeCall("GsmMobileTester_SetDownlinkPowerLevel2", FakeHandle(handle) + " " + FakeArg(a) + " " + FakeArg(b));
  return FakeResult("GsmMobileTester_SetDownlinkPowerLevel2");
}
#endif
#ifndef LACK_GsmMobileTester_SetDownlinkPowerLevel
FAKE_EXPORT int GsmMobileTester_SetDownlinkPowerLevel(CIfcGsmMobileTester* handle, double level) {
  FakeCall("GsmMobileTester_SetDownlinkPowerLevel", FakeHandle(handle) + " " + FakeArg(level));
  return FakeResult("GsmMobileTester_SetDownlinkPowerLevel");
}
#endif
#ifndef LACK_GsmMobileTester_SetExpectedPowerLevel
FAKE_EXPORT int GsmMobileTester_SetExpectedPowerLevel(CIfcGsmMobileTester* handle, double power) {
  FakeCall("GsmMobileTester_SetExpectedPowerLevel", FakeHandle(handle) + " " + FakeArg(power));
  return FakeResult("GsmMobileTester_SetExpectedPowerLevel");
}
#endif
#ifndef LACK_GsmMobileTester_SetFrequencyReference
// The source and frequency are not checked against each other, so a combination that a caller
// should not send is logged like any other.
FAKE_EXPORT int GsmMobileTester_SetFrequencyReference(CIfcGsmMobileTester* handle, int source, double frequency) {
  FakeCall("GsmMobileTester_SetFrequencyReference", FakeHandle(handle) + " " + FakeArg(source) + " " + FakeArg(frequency));
  return FakeResult("GsmMobileTester_SetFrequencyReference");
}
#endif
#ifndef LACK_GsmMobileTester_SetGeneratorFrequency
FAKE_EXPORT int GsmMobileTester_SetGeneratorFrequency(CIfcGsmMobileTester* handle, double frequency) {
  FakeCall("GsmMobileTester_SetGeneratorFrequency", FakeHandle(handle) + " " + FakeArg(frequency));
  return FakeResult("GsmMobileTester_SetGeneratorFrequency");
}
#endif
#ifndef LACK_GsmMobileTester_SetGprsParameters
FAKE_EXPORT int GsmMobileTester_SetGprsParameters(CIfcGsmMobileTester* handle, int testMode, int codingScheme) {
  FakeCall("GsmMobileTester_SetGprsParameters", FakeHandle(handle) + " " + FakeArg(testMode) + " " + FakeArg(codingScheme));
  return FakeResult("GsmMobileTester_SetGprsParameters");
}
#endif
#ifndef LACK_GsmMobileTester_SetInstrumentMode
FAKE_EXPORT int GsmMobileTester_SetInstrumentMode(CIfcGsmMobileTester* handle, int mode) {
  FakeCall("GsmMobileTester_SetInstrumentMode", FakeHandle(handle) + " " + FakeArg(mode));
  return FakeResult("GsmMobileTester_SetInstrumentMode");
}
#endif
#ifndef LACK_GsmMobileTester_SetIQVectorMeasurementConditions
// Gives back the number of samples and the rate that a caller may use to size its capture. Nothing
// ties them to GetMeasuredIQVector: a test that queues 3 under "iq-samples" must itself queue
// three amplitudes and three phases.
FAKE_EXPORT int GsmMobileTester_SetIQVectorMeasurementConditions(CIfcGsmMobileTester* handle, double triggerDelay, double captureLength, int* sampleCount, double* sampleRate) {
  FakeCall("GsmMobileTester_SetIQVectorMeasurementConditions", FakeHandle(handle) + " " + FakeArg(triggerDelay) + " " + FakeArg(captureLength) + " " + FakeArg(sampleCount) + " " + FakeArg(sampleRate));
  // Queued "iq-samples" and "iq-rate" (Hz) values; 0 when none is left.
  if (sampleCount) *sampleCount = static_cast<int>(FakeNext("iq-samples", 0));
  // A null sampleRate leaves the "iq-rate" queue as it is. A rate of 0 from an empty queue reaches
  // the caller unchanged, which matters if the caller divides by it.
  if (sampleRate) *sampleRate = FakeNext("iq-rate", 0);
  return FakeResult("GsmMobileTester_SetIQVectorMeasurementConditions");
}
#endif
#ifndef LACK_GsmMobileTester_SetLoopbackMode
FAKE_EXPORT int GsmMobileTester_SetLoopbackMode(CIfcGsmMobileTester* handle, int mode, int speechSource) {
  FakeCall("GsmMobileTester_SetLoopbackMode", FakeHandle(handle) + " " + FakeArg(mode) + " " + FakeArg(speechSource));
  return FakeResult("GsmMobileTester_SetLoopbackMode");
}
#endif
#ifndef LACK_GsmMobileTester_SetModulationMeasurementConditions
FAKE_EXPORT int GsmMobileTester_SetModulationMeasurementConditions(CIfcGsmMobileTester* handle, int count) {
  FakeCall("GsmMobileTester_SetModulationMeasurementConditions", FakeHandle(handle) + " " + FakeArg(count));
  return FakeResult("GsmMobileTester_SetModulationMeasurementConditions");
}
#endif
#ifndef LACK_GsmMobileTester_SetModulationSpectrumMeasurementConditions
// FakeArg gets the offsets pointer without offsetCount, so the log cannot list the whole array.
// The offsets are not kept either: the number of "spectrum" values handed out later follows from
// the length given to GetMeasuredModulationSpectrum2.
FAKE_EXPORT int GsmMobileTester_SetModulationSpectrumMeasurementConditions(CIfcGsmMobileTester* handle, int count, double* offsets, int offsetCount) {
  FakeCall("GsmMobileTester_SetModulationSpectrumMeasurementConditions", FakeHandle(handle) + " " + FakeArg(count) + " " + FakeArg(offsets) + " " + FakeArg(offsetCount));
  return FakeResult("GsmMobileTester_SetModulationSpectrumMeasurementConditions");
}
#endif
#ifndef LACK_GsmMobileTester_SetMultiBurstMeasurementConditions
FAKE_EXPORT int GsmMobileTester_SetMultiBurstMeasurementConditions(CIfcGsmMobileTester* handle, int bursts, double maximumDeviation) {
  FakeCall("GsmMobileTester_SetMultiBurstMeasurementConditions", FakeHandle(handle) + " " + FakeArg(bursts) + " " + FakeArg(maximumDeviation));
  return FakeResult("GsmMobileTester_SetMultiBurstMeasurementConditions");
}
#endif
#ifndef LACK_GsmMobileTester_SetMultiBurstSegmentMeasurementConditions
// FakeArg gets the four array pointers without the number of segments, so a test cannot check
// every element through this log. The arrays are not stored, so the caller may free them after the
// call.
FAKE_EXPORT int GsmMobileTester_SetMultiBurstSegmentMeasurementConditions(CIfcGsmMobileTester* handle, int segments, int* burstsPerSegment, int* groupSizes, double* maximumDeviations, double* initialPowers) {
  FakeCall("GsmMobileTester_SetMultiBurstSegmentMeasurementConditions", FakeHandle(handle) + " " + FakeArg(segments) + " " + FakeArg(burstsPerSegment) + " " + FakeArg(groupSizes) + " " + FakeArg(maximumDeviations) + " " + FakeArg(initialPowers));
  return FakeResult("GsmMobileTester_SetMultiBurstSegmentMeasurementConditions");
}
#endif
#ifndef LACK_GsmMobileTester_SetNetworkParameters
// The codes are logged as plain ints, so leading zeros are lost: a network code written 01 is the
// same argument as 1.
FAKE_EXPORT int GsmMobileTester_SetNetworkParameters(CIfcGsmMobileTester* handle, int band, int mcc, int mnc, int ncc, int lac) {
  FakeCall("GsmMobileTester_SetNetworkParameters", FakeHandle(handle) + " " + FakeArg(band) + " " + FakeArg(mcc) + " " + FakeArg(mnc) + " " + FakeArg(ncc) + " " + FakeArg(lac));
  return FakeResult("GsmMobileTester_SetNetworkParameters");
}
#endif
#ifndef LACK_GsmMobileTester_SetNeighbourCellAllocation
FAKE_EXPORT int GsmMobileTester_SetNeighbourCellAllocation(CIfcGsmMobileTester* handle, int cell, int arfcn) {
  FakeCall("GsmMobileTester_SetNeighbourCellAllocation", FakeHandle(handle) + " " + FakeArg(cell) + " " + FakeArg(arfcn));
  return FakeResult("GsmMobileTester_SetNeighbourCellAllocation");
}
#endif
#ifndef LACK_GsmMobileTester_SetParameterInteger
// Logged and scripted apart from SetParameterDouble even for the same parameter number, so a
// failure set for one does not affect the other.
FAKE_EXPORT int GsmMobileTester_SetParameterInteger(CIfcGsmMobileTester* handle, int parameter, int value) {
  FakeCall("GsmMobileTester_SetParameterInteger", FakeHandle(handle) + " " + FakeArg(parameter) + " " + FakeArg(value));
  return FakeResult("GsmMobileTester_SetParameterInteger");
}
#endif
#ifndef LACK_GsmMobileTester_SetParameterDouble
FAKE_EXPORT int GsmMobileTester_SetParameterDouble(CIfcGsmMobileTester* handle, int parameter, double value) {
  FakeCall("GsmMobileTester_SetParameterDouble", FakeHandle(handle) + " " + FakeArg(parameter) + " " + FakeArg(value));
  return FakeResult("GsmMobileTester_SetParameterDouble");
}
#endif
#ifndef LACK_GsmMobileTester_SetPhaseErrorVersusTimeMeasurementConditions
// Passes four pointer-wide integers to the log by value, as the two reading functions for this
// measurement do, and links nothing to what those later return.
FAKE_EXPORT int GsmMobileTester_SetPhaseErrorVersusTimeMeasurementConditions(CIfcGsmMobileTester* handle, intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
  FakeCall("GsmMobileTester_SetPhaseErrorVersusTimeMeasurementConditions", FakeHandle(handle) + " " + FakeArg(a) + " " + FakeArg(b) + " " + FakeArg(c) + " " + FakeArg(d));
  return FakeResult("GsmMobileTester_SetPhaseErrorVersusTimeMeasurementConditions");
}
#endif
#ifndef LACK_GsmMobileTester_SetPowerMeasurementConditions
FAKE_EXPORT int GsmMobileTester_SetPowerMeasurementConditions(CIfcGsmMobileTester* handle, int count) {
  FakeCall("GsmMobileTester_SetPowerMeasurementConditions", FakeHandle(handle) + " " + FakeArg(count));
  return FakeResult("GsmMobileTester_SetPowerMeasurementConditions");
}
#endif
#ifndef LACK_GsmMobileTester_SetPowerVersusTimeMeasurementConditions
// The time points are not remembered. How many "pvt" values a later GetMeasuredPowerVersusTime2
// uses depends on its own points argument, so a caller that passes a different number there gets
// no error from here.
FAKE_EXPORT int GsmMobileTester_SetPowerVersusTimeMeasurementConditions(CIfcGsmMobileTester* handle, int count, int statistic, double* timePoints, int points) {
  FakeCall("GsmMobileTester_SetPowerVersusTimeMeasurementConditions", FakeHandle(handle) + " " + FakeArg(count) + " " + FakeArg(statistic) + " " + FakeArg(timePoints) + " " + FakeArg(points));
  return FakeResult("GsmMobileTester_SetPowerVersusTimeMeasurementConditions");
}
#endif
#ifndef LACK_GsmMobileTester_SetRFAnalyzerFrequency
FAKE_EXPORT int GsmMobileTester_SetRFAnalyzerFrequency(CIfcGsmMobileTester* handle, double frequency) {
  FakeCall("GsmMobileTester_SetRFAnalyzerFrequency", FakeHandle(handle) + " " + FakeArg(frequency));
  return FakeResult("GsmMobileTester_SetRFAnalyzerFrequency");
}
#endif
#ifndef LACK_GsmMobileTester_SetSwitchingSpectrumMeasurementConditions
// As no offset is kept, the "switching" values have to be queued in the order in which the caller
// listed its offsets for the results to line up.
FAKE_EXPORT int GsmMobileTester_SetSwitchingSpectrumMeasurementConditions(CIfcGsmMobileTester* handle, int count, double* offsets, int offsetCount) {
  FakeCall("GsmMobileTester_SetSwitchingSpectrumMeasurementConditions", FakeHandle(handle) + " " + FakeArg(count) + " " + FakeArg(offsets) + " " + FakeArg(offsetCount));
  return FakeResult("GsmMobileTester_SetSwitchingSpectrumMeasurementConditions");
}
#endif
#ifndef LACK_GsmMobileTester_SetTrafficChannel
FAKE_EXPORT int GsmMobileTester_SetTrafficChannel(CIfcGsmMobileTester* handle, int arfcn, int timeslot) {
  FakeCall("GsmMobileTester_SetTrafficChannel", FakeHandle(handle) + " " + FakeArg(arfcn) + " " + FakeArg(timeslot));
  return FakeResult("GsmMobileTester_SetTrafficChannel");
}
#endif
#ifndef LACK_GsmMobileTester_SetTrainingSequenceCode
FAKE_EXPORT int GsmMobileTester_SetTrainingSequenceCode(CIfcGsmMobileTester* handle, int code) {
  FakeCall("GsmMobileTester_SetTrainingSequenceCode", FakeHandle(handle) + " " + FakeArg(code));
  return FakeResult("GsmMobileTester_SetTrainingSequenceCode");
}
#endif
#ifndef LACK_GsmMobileTester_SetTrigger
FAKE_EXPORT int GsmMobileTester_SetTrigger(CIfcGsmMobileTester* handle, int source) {
  FakeCall("GsmMobileTester_SetTrigger", FakeHandle(handle) + " " + FakeArg(source));
  return FakeResult("GsmMobileTester_SetTrigger");
}
#endif
#ifndef LACK_GsmMobileTester_SetTrigger2
// The added level is the reason for a separate name: a caller that uses this form leaves no entry
// under GsmMobileTester_SetTrigger, so a test has to look for the right one of the two.
FAKE_EXPORT int GsmMobileTester_SetTrigger2(CIfcGsmMobileTester* handle, int source, double level) {
  FakeCall("GsmMobileTester_SetTrigger2", FakeHandle(handle) + " " + FakeArg(source) + " " + FakeArg(level));
  return FakeResult("GsmMobileTester_SetTrigger2");
}
#endif
#ifndef LACK_GsmMobileTester_SetUnmodulatedPowerMeasurementCondition
FAKE_EXPORT int GsmMobileTester_SetUnmodulatedPowerMeasurementCondition(CIfcGsmMobileTester* handle, double frequency) {
  FakeCall("GsmMobileTester_SetUnmodulatedPowerMeasurementCondition", FakeHandle(handle) + " " + FakeArg(frequency));
  return FakeResult("GsmMobileTester_SetUnmodulatedPowerMeasurementCondition");
}
#endif
#ifndef LACK_GsmMobileTester_SetUplinkPowerLevel
FAKE_EXPORT int GsmMobileTester_SetUplinkPowerLevel(CIfcGsmMobileTester* handle, int transmitLevel) {
  FakeCall("GsmMobileTester_SetUplinkPowerLevel", FakeHandle(handle) + " " + FakeArg(transmitLevel));
  return FakeResult("GsmMobileTester_SetUplinkPowerLevel");
}
#endif
#ifndef LACK_GsmMobileTester_SetUplinkPowerLevelAndTrafficChannel
// Makes one log entry under its own name and does not go through SetUplinkPowerLevel or
// SetTrafficChannel, so results scripted for those two have no effect on it.
FAKE_EXPORT int GsmMobileTester_SetUplinkPowerLevelAndTrafficChannel(CIfcGsmMobileTester* handle, int transmitLevel, int arfcn, int timeslot) {
  FakeCall("GsmMobileTester_SetUplinkPowerLevelAndTrafficChannel", FakeHandle(handle) + " " + FakeArg(transmitLevel) + " " + FakeArg(arfcn) + " " + FakeArg(timeslot));
  return FakeResult("GsmMobileTester_SetUplinkPowerLevelAndTrafficChannel");
}
#endif
#ifndef LACK_GsmMobileTester_SetUplinkTimingAdvance
FAKE_EXPORT int GsmMobileTester_SetUplinkTimingAdvance(CIfcGsmMobileTester* handle, int timingAdvance) {
  FakeCall("GsmMobileTester_SetUplinkTimingAdvance", FakeHandle(handle) + " " + FakeArg(timingAdvance));
  return FakeResult("GsmMobileTester_SetUplinkTimingAdvance");
}
#endif
#ifndef LACK_GsmMobileTester_SetAFSignalOutput
// The output is logged last, after frequency and level, and the setting has no effect on what
// GetMeasuredAFLevel returns.
FAKE_EXPORT int GsmMobileTester_SetAFSignalOutput(CIfcGsmMobileTester* handle, double frequency, double level, int output) {
  FakeCall("GsmMobileTester_SetAFSignalOutput", FakeHandle(handle) + " " + FakeArg(frequency) + " " + FakeArg(level) + " " + FakeArg(output));
  return FakeResult("GsmMobileTester_SetAFSignalOutput");
}
#endif
#ifndef LACK_GsmMobileTester_SetAFRelativeLevel
FAKE_EXPORT int GsmMobileTester_SetAFRelativeLevel(CIfcGsmMobileTester* handle, double level) {
  FakeCall("GsmMobileTester_SetAFRelativeLevel", FakeHandle(handle) + " " + FakeArg(level));
  return FakeResult("GsmMobileTester_SetAFRelativeLevel");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredAFLevel
// Leaves *level unwritten, and so does the form with validity; neither takes a value from a queue.
FAKE_EXPORT int GsmMobileTester_GetMeasuredAFLevel(CIfcGsmMobileTester* handle, double* level) {
  FakeCall("GsmMobileTester_GetMeasuredAFLevel", FakeHandle(handle) + " " + FakeArg(level));
  return FakeResult("GsmMobileTester_GetMeasuredAFLevel");
}
#endif
#ifndef LACK_GsmMobileTester_GetMeasuredAFLevel2
FAKE_EXPORT int GsmMobileTester_GetMeasuredAFLevel2(CIfcGsmMobileTester* handle, double* level, int* validity) {
  FakeCall("GsmMobileTester_GetMeasuredAFLevel2", FakeHandle(handle) + " " + FakeArg(level) + " " + FakeArg(validity));
  return FakeResult("GsmMobileTester_GetMeasuredAFLevel2");
}
#endif
#ifndef LACK_GsmMobileTester_ConnectionStatus
// Does not write *status, and SetupConnection and ReleaseConnection keep no state that it could
// report. A caller that polls until the status changes therefore sees its own initial value each
// time.
FAKE_EXPORT int GsmMobileTester_ConnectionStatus(CIfcGsmMobileTester* handle, int* status) {
  FakeCall("GsmMobileTester_ConnectionStatus", FakeHandle(handle) + " " + FakeArg(status));
  return FakeResult("GsmMobileTester_ConnectionStatus");
}
#endif
#ifndef LACK_GsmMobileTester_ReleaseConnection
FAKE_EXPORT int GsmMobileTester_ReleaseConnection(CIfcGsmMobileTester* handle) {
  FakeCall("GsmMobileTester_ReleaseConnection", FakeHandle(handle));
  return FakeResult("GsmMobileTester_ReleaseConnection");
}
#endif
#ifndef LACK_GsmMobileTester_SetupConnection
// Returns the scripted result without waiting for a call to be set up; a second setup without a
// release in between is not refused.
FAKE_EXPORT int GsmMobileTester_SetupConnection(CIfcGsmMobileTester* handle, int type) {
  FakeCall("GsmMobileTester_SetupConnection", FakeHandle(handle) + " " + FakeArg(type));
  return FakeResult("GsmMobileTester_SetupConnection");
}
#endif
#ifndef LACK_GsmMobileTester_Send
// The command goes to the log and has no bearing on the answer: a later Receive gives whatever
// SetAnswer set last, whichever command was sent.
FAKE_EXPORT int GsmMobileTester_Send(CIfcGsmMobileTester* handle, const char* command) {
  FakeCall("GsmMobileTester_Send", FakeHandle(handle) + " " + FakeArg(command));
  return FakeResult("GsmMobileTester_Send");
}
#endif
#ifndef LACK_GsmMobileTester_Receive
// The log entry is made before Answer overwrites *length, so it cannot show the number of bytes
// delivered. The answer is not used up, and without a new SetAnswer a second call delivers the
// same bytes again.
FAKE_EXPORT int GsmMobileTester_Receive(CIfcGsmMobileTester* handle, char* buffer, int* length) {
  FakeCall("GsmMobileTester_Receive", FakeHandle(handle) + " " + FakeArg(buffer) + " " + FakeArg(length));
  // The answer set through FakeTesterStandin_SetAnswer, cut to the room.
  Answer(buffer, length);
  return FakeResult("GsmMobileTester_Receive");
}
#endif
#ifndef LACK_GsmMobileTester_SendReceive
FAKE_EXPORT int GsmMobileTester_SendReceive(CIfcGsmMobileTester* handle, const char* command, char* answer, int* length) {
  FakeCall("GsmMobileTester_SendReceive", FakeHandle(handle) + " " + FakeArg(command) + " " + FakeArg(answer) + " " + FakeArg(length));
  // Filled regardless of the scripted result, so a test can return an error together with data.
  // The command plays no part in choosing the answer.
  Answer(answer, length);
  return FakeResult("GsmMobileTester_SendReceive");
}
#endif

// The text is copied, so the caller's string may go away afterwards. It must be a terminated
// string and not null, because the assignment reads up to the zero byte.
FAKE_EXPORT void FakeTesterStandin_SetType(const char* type) { g_type = type; }
// Copied at once like the type. A text longer than 99 characters is stored whole and shortened
// only when GetIdentification writes it out.
FAKE_EXPORT void FakeTesterStandin_SetIdentity(const char* identity) { g_identity = identity; }
// Copies exactly size bytes and does not stop at a zero byte, so size must not exceed what answer
// holds. The five bytes of "1" 0 "2" 0 "3" stay five, where a plain string assignment would keep
// one. A size of 0 empties the answer.
FAKE_EXPORT void FakeTesterStandin_SetAnswer(const char* answer, int size) { g_answer.assign(answer, static_cast<size_t>(size)); }
