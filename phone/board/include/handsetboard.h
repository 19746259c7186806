// handsetboard: the baseband command library of the phone. The baseband test
// module reaches every baseband function of a phone through it: memory card,
// power-management interrupts and charging, SIM supply, keyboard, audio paths
// and tones, ports, lights, vibrator, temperature, displays, camera, the
// general-purpose ADC, battery and fuel-gauge learning, the real-time clock
// and a few accessory checks.
//
// One copy per phone position: the station copies the library once per
// position and loads each copy by file name ("handsetboard_<n>.dll"); each
// copy has its own handles, command objects and error store. A phone is named
// by the instrument id (a logical id of the bus server) given to
// uddutInitialize; all handles of one copy on one id share one command object
// and one phone link, freed with the last handle.
//
// Errors: the caller hands its two per-thread error maps to uddutInitialize;
// the library stores each failing step's text and function name into them
// (thread id -> text, thread id -> function) and reports a failed command
// through the error callbacks registered on the phone (each distinct callback
// once), as a warning in the event log (source "handsetboard", event id = the
// code). A report's text is "<method> \n<function> \n<message>", its caption
// "ERROR in driver handsetboard for device <id> (<type>)". Commands marked
// "stored only" below store their text and return the code without a report.
// Both sides must build the maps with one standard library.
//
// Every export but uddutInitialize and uddutClose takes the handle first; a
// null handle, or one without command object, gives 100 with nothing stored,
// reported or sent.
//
// Answer pairs (char* answer, int nMaxStringLength):
//  - set commands hand the pair to the phone link as its answer buffer and
//    size (the size counts the NUL): the buffer receives the payload, the text
//    of the phone's answer line between "<MN>:" and ",OK". A null answer
//    checks the answer without returning it.
//  - get commands receive into an internal buffer of HANDSETBOARD_ANSWER_ROOM
//    characters and copy the payload into a non-null answer text: at most
//    nMaxStringLength - 1 characters and a terminator, the rest of the
//    buffer up to nMaxStringLength filled with terminators. The get commands
//    that check the size refuse a negative nMaxStringLength with 300
//    "nMaxStringLength is negative (%d)" before anything is sent; the others
//    copy only when nMaxStringLength is above 0.
//  - an answer marked (not read) is neither used nor filled.
// Outputs are written once every step of a command has succeeded. Values that
// an answer lacks are stored as 0.
//
// Settled here for every caller (this header is the interface's one source):
//  - uddutGetMMCInfo takes an info text (room HANDSETBOARD_MMC_INFO_ROOM),
//    not an int: the whole payload with its NUL goes into it; null skips it.
//  - uddutSetSIM2 sends the codes of its table (type, value), not the raw
//    arguments.
//  - uddutSetPWMCUARTModeControl sends "LBDA=5,<code>,<value>" for modes 3 and
//    7 and "LBDA=5,0" for mode 0, and reads its answer values in hexadecimal.
//  - uddutGetFuelGaugeCounter and uddutGetFuelGaugeCurrentValue read their
//    answer values in hexadecimal.
//  - the answer texts receive the payload, not the whole answer line.
//  - Reals that become integers (millivolts, milliohms, gains in dB, the alarm
//    offset in seconds, the microphone supply in tenths of a volt) must be
//    finite and fit 32 bits; otherwise 200, nothing sent.
#pragma once

#include <cstdint>

#include "benchplat/api.h"
#include "busbroker.h"                     // ErrorMessageCallback
#include "dutskeleton/thread_error_store.h"  // MessageMap, FunctionMap
#include "handsetlink.h"                   // COMPORT_CONTROL

class CudDutInterface;

// Result codes.
enum : int {
  HANDSETBOARD_OK = 0,
  HANDSETBOARD_NO_OBJECT = 100,     // null or unbound handle; an object that could not be created; no phone link
  HANDSETBOARD_BAD_ARGUMENT = 200,  // an argument outside its set, a null text where one is needed
  HANDSETBOARD_BAD_ANSWER = 300,    // a negative answer size, an unreadable answer, a failed stored-only exchange
  HANDSETBOARD_UNEXPECTED = 800,    // an unexpected exception
  // Any other value is the telephone server's code passed on (301 to 305 of
  // its command exchange, the link's codes; handsetlink.h).
};

// The internal answer buffer of the get commands, NUL included.
inline constexpr int HANDSETBOARD_ANSWER_ROOM = 1500;
// The room of uddutGetMMCInfo's info text, NUL included.
inline constexpr int HANDSETBOARD_MMC_INFO_ROOM = 1500;
// The room of uddutWaitTrigReceive's buffer, NUL included.
inline constexpr int HANDSETBOARD_WAIT_TRIG_ROOM = 300;
// Values uddutGetRTCRegister writes.
inline constexpr int HANDSETBOARD_RTC_REGISTER_COUNT = 6;

// Filled by uddutAnalyzeAudio: the third, fourth and fifth values of the
// analysis answer, and the values from the sixth on in the caller's array
// (nValueCount: its capacity on entry, the number stored on return).
struct AudioAnalysisResult {
  double dValue3;
  double dValue4;
  double dValue5;
  int nValueCount;
  double* pdValues;
};

extern "C" {

// --- Handles -------------------------------------------------------------------

// Points the library's error store at the caller's maps (null: what is stored
// is dropped), then makes a handle: `*handle` must be null (else 100, the
// variable unchanged). The id and the type are kept to 24 characters; the
// first handle on an id opens the phone link with the telephone type
// ("BaseZirovodur" when null). The reserved word is not read. 0; otherwise
// the code, with `*handle` set to null and the failure reported through
// `callback` alone.
BENCHDESK_EXPORT int uddutInitialize(CudDutInterface** handle, MessageMap* messages, FunctionMap* functions,
                                     ErrorMessageCallback callback, const char* instrumentId,
                                     const char* telephoneType, int reserved);
// Destroys the handle; the command object and its phone link go with the last
// handle. Null: nothing.
BENCHDESK_EXPORT void uddutClose(CudDutInterface* handle);

// --- The phone link (each under the library's command lock) -------------------

BENCHDESK_EXPORT int uddutInitializeComPort(CudDutInterface* handle, int parity, int baudRate, int stopBits,
                                            int dataBits, int timeoutMs);
BENCHDESK_EXPORT int uddutDevClear(CudDutInterface* handle);
BENCHDESK_EXPORT int uddutShowWindow(CudDutInterface* handle, int mode);
BENCHDESK_EXPORT int uddutSendReceive(CudDutInterface* handle, const char* command, char* answer, int* length);
BENCHDESK_EXPORT int uddutSendReceiveUntilCR(CudDutInterface* handle, const char* command, char* answer, int size);
BENCHDESK_EXPORT int uddutSendReceiveUntilLF(CudDutInterface* handle, const char* command, char* answer, int size);
// The checked exchange: the payload into `answer`.
BENCHDESK_EXPORT int uddutSendReceiveCommand(CudDutInterface* handle, const char* command, char* answer, int size);
BENCHDESK_EXPORT int uddutSend(CudDutInterface* handle, const char* data, int length);
BENCHDESK_EXPORT int uddutReceive(CudDutInterface* handle, char* buffer, int* length);
// nShortTimeOut must be below nLongTimeOut and not negative, else 300 and
// nothing read. `buffer` needs HANDSETBOARD_WAIT_TRIG_ROOM characters.
BENCHDESK_EXPORT int uddutWaitTrigReceive(CudDutInterface* handle, char* buffer, int nLongTimeOut, int nShortTimeOut);
BENCHDESK_EXPORT int uddutReceiveUntilCR(CudDutInterface* handle, char* buffer, int size);
BENCHDESK_EXPORT int uddutReceiveUntilLF(CudDutInterface* handle, char* buffer, int size);
BENCHDESK_EXPORT int uddutSetComPortTimeout(CudDutInterface* handle, int timeoutMs);
BENCHDESK_EXPORT int uddutSetComPortBaudrate(CudDutInterface* handle, int baudRate);
BENCHDESK_EXPORT int uddutComPortRTS(CudDutInterface* handle, COMPORT_CONTROL control);
BENCHDESK_EXPORT int uddutSetFlowControl(CudDutInterface* handle, COMPORT_CONTROL control, int value);

// --- Memory card, interrupts, SIM, keyboard, ports -----------------------------

// eInfo 0, 1, 2: "MMID=<n>"; 4: "MCDE".
BENCHDESK_EXPORT int uddutGetMMCInfo(CudDutInterface* handle, int eInfo, char* info, char* answer,
                                     int nMaxStringLength);
// "MCDE"; the payload as an integer (base from its prefix).
BENCHDESK_EXPORT int uddutGetMMCDetect(CudDutInterface* handle, int* detect, char* answer, int nMaxStringLength);
// "IRQT=2,1"; the first value.
BENCHDESK_EXPORT int uddutGetPWMCEventReg(CudDutInterface* handle, int* value, char* answer, int nMaxStringLength);
// eIRQTest 0: sends "IRQT=0x0,0x0" without reading an answer; 1: reads two
// lines from the phone, the second one used (its first value after the
// mnemonic and without its final ",OK").
BENCHDESK_EXPORT int uddutGetPWMCIRQ(CudDutInterface* handle, int* value, int eIRQTest, char* answer,
                                     int nMaxStringLength);
// Voltage 0 (auto), 1.8 or 3.0: "SICT", "SICT=0", "SICT=1".
BENCHDESK_EXPORT int uddutGetSIMComResult(CudDutInterface* handle, int* result, double voltage, char* answer,
                                          int nMaxStringLength);
BENCHDESK_EXPORT int uddutSetSIM1(CudDutInterface* handle, int type, char* answer, int nMaxStringLength);
BENCHDESK_EXPORT int uddutSetSIM2(CudDutInterface* handle, int type, int value, char* answer, int nMaxStringLength);
// "KEYB=<key>"; with count above 0 the first count fields into `characters`
// (at most count characters and a terminator: room count + 1).
BENCHDESK_EXPORT int uddutKeyboardScanning(CudDutInterface* handle, int keyCode, char* characters, int count,
                                           char* answer, int nMaxStringLength);
BENCHDESK_EXPORT int uddutSetPortControl(CudDutInterface* handle, int port, int a, int b, char* answer,
                                         int nMaxStringLength);
// At most count values into `values`.
BENCHDESK_EXPORT int uddutGetPortData(CudDutInterface* handle, int port, int b, int* values, int count, char* answer,
                                      int nMaxStringLength);
BENCHDESK_EXPORT int uddutSetPortData(CudDutInterface* handle, int port, int a, int b, char* answer,
                                      int nMaxStringLength);

// --- Temperature, ADC, global data ------------------------------------------------

// format "raw", "volt" or "degrees" (any case).
BENCHDESK_EXPORT int uddutGetTemperature(CudDutInterface* handle, int sensor, const char* format, int* value,
                                         char* answer, int nMaxStringLength);
BENCHDESK_EXPORT int uddutGetGPADCValue1(CudDutInterface* handle, int channel, int* value, int eFilter, int eMode,
                                         int sampleCount, char* answer, int nMaxStringLength);
BENCHDESK_EXPORT int uddutGetGPADCValue2(CudDutInterface* handle, int eADCChannel, int* value, int eFilter, int eMode,
                                         int sampleCount, char* answer, int nMaxStringLength);
BENCHDESK_EXPORT int uddutSetGlobalDataClose(CudDutInterface* handle, int eMode, char* answer, int nMaxStringLength);
BENCHDESK_EXPORT int uddutSetLastApprTestParamInGD(CudDutInterface* handle, int value, char* answer,
                                                   int nMaxStringLength);

// --- Battery data, current learning, charging -----------------------------------------

BENCHDESK_EXPORT int uddutSetLearnBattData1(CudDutInterface* handle, int eMemWriteAction, int eMode, char* answer,
                                            int nMaxStringLength);
BENCHDESK_EXPORT int uddutSetLearnBattData2(CudDutInterface* handle, int eMemWriteAction, int value, char* answer,
                                            int nMaxStringLength);
BENCHDESK_EXPORT int uddutGetLearnBattData(CudDutInterface* handle, int eMemReadAction, int* value, int eMode,
                                           char* answer, int nMaxStringLength);
BENCHDESK_EXPORT int uddutSetPWMCUARTModeControl(CudDutInterface* handle, int eMode, int* value, int modeValue,
                                                 char* answer, int nMaxStringLength);
BENCHDESK_EXPORT int uddutSetLearnIMEASValue(CudDutInterface* handle, int eMemWriteAction, char* answer,
                                             int nMaxStringLength);
BENCHDESK_EXPORT int uddutGetLearnChargeCurrent(CudDutInterface* handle, int eMemReadAction, int* first, int* second,
                                                int* third, int* fourth, char* answer, int nMaxStringLength);
BENCHDESK_EXPORT int uddutSetStartChargeCurrent(CudDutInterface* handle, int nCurrent, char* answer,
                                                int nMaxStringLength);
BENCHDESK_EXPORT int uddutSetStoredADCValue(CudDutInterface* handle, int value, int count, char* answer,
                                            int nMaxStringLength);
BENCHDESK_EXPORT int uddutSetControlChargeFET(CudDutInterface* handle, int nFETOutput, char* answer,
                                              int nMaxStringLength);
// dCurrent in A: 0.075, 0.175 or 0.275.
BENCHDESK_EXPORT int uddutSetPWMCUSBCharging(CudDutInterface* handle, int eEnable, double dCurrent, char* answer,
                                             int nMaxStringLength);

// --- Fuel gauge ---------------------------------------------------------------------------

BENCHDESK_EXPORT int uddutGetFuelGaugeLSBValues(CudDutInterface* handle, int eMemreadAction, int* first, int* second,
                                                int* third, char* answer, int nMaxStringLength);
BENCHDESK_EXPORT int uddutGetFuelGaugeCalibrateLSB(CudDutInterface* handle, int eMode, int value, int* first,
                                                   int* second, char* answer, int nMaxStringLength);
BENCHDESK_EXPORT int uddutSetFuelGauge(CudDutInterface* handle, int eMemWriteAction, int eMode, char* answer,
                                       int nMaxStringLength);
BENCHDESK_EXPORT int uddutSetFuelGaugeForCharging(CudDutInterface* handle, int nChargeCurrent, char* answer,
                                                  int nMaxStringLength);
// Stored only; the answer pair is not read.
BENCHDESK_EXPORT int uddutGetFuelGaugeCurrentValue(CudDutInterface* handle, int eMode, int* first, int* second,
                                                   int value, char* answer, int nMaxStringLength);
// Stored only; the answer pair is not read.
BENCHDESK_EXPORT int uddutGetFuelGaugeCounter(CudDutInterface* handle, int eMode, int* counter, int value,
                                              char* answer, int nMaxStringLength);

// --- Battery voltage and ground resistance learning -------------------------------------------

// action 0 "LVBA=0", 1 "LVBA=1", 2 "LVBA=4,<mV>,<adc>", 3 "LVBA=5,<mV>[,<count>]"
// (CR LF); argument failures are stored only.
BENCHDESK_EXPORT int uddutSetLearnVBAT(CudDutInterface* handle, int action, double voltage, int adcValue, int count,
                                       char* answer, int nMaxStringLength);
// The four values: first, second / 1000 (V), third, fourth / 1000 (V).
BENCHDESK_EXPORT int uddutGetLearnVBAT(CudDutInterface* handle, int eMemReadAction, int* first, double* second,
                                       int* third, double* fourth, char* answer, int nMaxStringLength);
// Stored only; the answer pair is not read.
BENCHDESK_EXPORT int uddutSetLearnGroundResistance1(CudDutInterface* handle, int action, char* answer,
                                                    int nMaxStringLength);
BENCHDESK_EXPORT int uddutSetLearnGroundResistance2(CudDutInterface* handle, int action, double resistance,
                                                    char* answer, int nMaxStringLength);
BENCHDESK_EXPORT int uddutGetLearnGroundResistance(CudDutInterface* handle, int action, double* resistance,
                                                   char* answer, int nMaxStringLength);

// --- Real-time clock -------------------------------------------------------------------------

// The first six values of "RRTC" into `registers`.
BENCHDESK_EXPORT int uddutGetRTCRegister(CudDutInterface* handle, int* registers, char* answer, int nMaxStringLength);
// Reads the clock ("RRTC") and sets the alarm ("CRTC") the offset in seconds
// (cut toward zero) after it.
BENCHDESK_EXPORT int uddutSetAlarmOffset(CudDutInterface* handle, double offset, char* answer, int nMaxStringLength);
BENCHDESK_EXPORT int uddutGetRTCPeriod(CudDutInterface* handle, int* value, int periods, char* answer,
                                       int nMaxStringLength);

// --- Audio -------------------------------------------------------------------------------------------

BENCHDESK_EXPORT int uddutSetAudioLoop1(CudDutInterface* handle, const char* input, const char* output,
                                        const char* mode, char* answer, int nMaxStringLength);
// "AULO=0"; the three texts are not read.
BENCHDESK_EXPORT int uddutPostSetAudioLoop(CudDutInterface* handle, const char* input, const char* output,
                                           const char* mode, char* answer, int nMaxStringLength);
BENCHDESK_EXPORT int uddutSetAudioGain(CudDutInterface* handle, int eAudioUnit, int onOff, double gain, char* answer,
                                       int nMaxStringLength);
// Stored only.
BENCHDESK_EXPORT int uddutSimpleTone(CudDutInterface* handle, const char* output, int frequency, int gain);
// Stored only. keepRunning: its low byte not 0 leaves the analyser running.
BENCHDESK_EXPORT int uddutAnalyzeAudio(CudDutInterface* handle, const char* input, int sampleRate, int parameter,
                                       char keepRunning, double* first, double* second, AudioAnalysisResult* result);
// dMicSupplyVoltage in V: 0, 2.2 or 2.4.
BENCHDESK_EXPORT int uddutSetMicSupplyVoltage(CudDutInterface* handle, double dMicSupplyVoltage, char* answer,
                                              int nMaxStringLength);

// --- Displays and camera --------------------------------------------------------------------------

BENCHDESK_EXPORT int uddutSetActiveDisplay(CudDutInterface* handle, int eDisplay, char* answer, int nMaxStringLength);
BENCHDESK_EXPORT int uddutSetDisplayPattern(CudDutInterface* handle, int eDisplayPatternType, char* answer,
                                            int nMaxStringLength);
BENCHDESK_EXPORT int uddutSetDoubleDisplayDriver1(CudDutInterface* handle, int eShowCompInfo, char* answer,
                                                  int nMaxStringLength);
BENCHDESK_EXPORT int uddutSetDisplayDriver(CudDutInterface* handle, int eShowCompInfo, int eDispNum, char* answer,
                                           int nMaxStringLength);
BENCHDESK_EXPORT int uddutSetCameraViewFind(CudDutInterface* handle, int eAction, int ePicSize, char* answer,
                                            int nMaxStringLength);
BENCHDESK_EXPORT int uddutSetCameraLoadDriver(CudDutInterface* handle, int eLoad, char* answer, int nMaxStringLength);
BENCHDESK_EXPORT int uddutCameraConnectionTest(CudDutInterface* handle, unsigned short testValue, char* answer,
                                               int nMaxStringLength);

// --- Lights and vibrator ----------------------------------------------------------------------------

BENCHDESK_EXPORT int uddutSetLight(CudDutInterface* handle, int eLightType, int eSwitchOnOff, int nIntensity,
                                   char* answer, int nMaxStringLength);
BENCHDESK_EXPORT int uddutSetTrickleLED(CudDutInterface* handle, int eLEDState, char* answer, int nMaxStringLength);
BENCHDESK_EXPORT int uddutSetVibratorPulseMode(CudDutInterface* handle, int nFreq, int nDutyCycle, char* answer,
                                               int nMaxStringLength);

// --- Accessories, component revisions, sleep test ------------------------------------------------------

BENCHDESK_EXPORT int uddutGetFlipState(CudDutInterface* handle, int* open, char* answer, int nMaxStringLength);
// The int is not read.
BENCHDESK_EXPORT int uddutGetPHFSenseStatus(CudDutInterface* handle, int* status, int unused, char* answer,
                                            int nMaxStringLength);
// A failed exchange gives *result 0 and the code 0.
BENCHDESK_EXPORT int uddutGetIrdaLoopResult(CudDutInterface* handle, int* result, char* answer, int nMaxStringLength);
// component (any case): "MIXED_SIGNAL", "CPU_ACCESS", "EDGE_RF", "WCDMA_RF",
// "BLUETOOTH", "WLAN", "ITP_ACC", "ITP_ACC_D", "ITP_APP", "ITP_APP_D".
BENCHDESK_EXPORT int uddutGetCompRev1(CudDutInterface* handle, const char* component, int* revision, char* answer,
                                      int nMaxStringLength);
BENCHDESK_EXPORT int uddutGetCompRev2(CudDutInterface* handle, const char* component, char* revision,
                                      int revisionSize, char* answer, int nMaxStringLength);
BENCHDESK_EXPORT int uddutGetSleepTestResult(CudDutInterface* handle, int* result, char* answer,
                                             int nMaxStringLength);

}  // extern "C"
