// BOUNDARY TO BE REPLACED: the entry points of the phone-side baseband library
// (handsetboard) that DutLibraryWrapper calls, declared here until the
// library's own header exists; then this file gives way to an include of
// that header. Only the types are used: the library is loaded by name and
// never linked. Texts and values are those of the library's description; an
// answer pair (char* answer, int size) receives the raw answer.
#pragma once

#include "benchplat/api.h"
#include "busbroker.h"  // ErrorMessageCallback
#include "moduleframe/frame.h"

class CudDutInterface;
// The record of an audio analysis; only its address passes through here.
struct AudioAnalysisResult;

extern "C" {
// The library points its own thread-error store at the caller's two maps.
BENCHDESK_EXPORT int uddutInitialize(CudDutInterface** handle, moduleframe::MessageMap* messages, moduleframe::FunctionMap* functions,
                                     ErrorMessageCallback callback, const char* instrumentId, const char* telephoneType, int reserved);
BENCHDESK_EXPORT void uddutClose(CudDutInterface* handle);

BENCHDESK_EXPORT int uddutGetMMCInfo(CudDutInterface* handle, int item, int* value, char* answer, int size);
BENCHDESK_EXPORT int uddutGetMMCDetect(CudDutInterface* handle, int* value, char* answer, int size);
BENCHDESK_EXPORT int uddutGetPWMCIRQ(CudDutInterface* handle, int* result, int mode, char* answer, int size);
BENCHDESK_EXPORT int uddutGetSIMComResult(CudDutInterface* handle, int* result, double volts, char* answer, int size);
BENCHDESK_EXPORT int uddutSetSIM2(CudDutInterface* handle, int first, int second, char* answer, int size);
BENCHDESK_EXPORT int uddutSetAudioLoop1(CudDutInterface* handle, const char* input, const char* output, const char* mode, char* answer,
                       int size);
BENCHDESK_EXPORT int uddutPostSetAudioLoop(CudDutInterface* handle, const char* input, const char* output, const char* mode,
                          char* answer, int size);
BENCHDESK_EXPORT int uddutGetTemperature(CudDutInterface* handle, int sensor, char* format, int* value, char* answer, int size);
BENCHDESK_EXPORT int uddutGetGPADCValue2(CudDutInterface* handle, int channel, int* value, int filter, int mode, int count,
                        char* answer, int size);
BENCHDESK_EXPORT int uddutSetGlobalDataClose(CudDutInterface* handle, int mode, char* answer, int size);
BENCHDESK_EXPORT int uddutSetLastApprTestParamInGD(CudDutInterface* handle, int value, char* answer, int size);
BENCHDESK_EXPORT int uddutSetLearnBattData1(CudDutInterface* handle, int action, int mode, char* answer, int size);
BENCHDESK_EXPORT int uddutSetLearnBattData2(CudDutInterface* handle, int action, int value, char* answer, int size);
BENCHDESK_EXPORT int uddutGetLearnBattData(CudDutInterface* handle, int action, int* value, int mode, char* answer, int size);
BENCHDESK_EXPORT int uddutSetLearnIMEASValue(CudDutInterface* handle, int action, char* answer, int size);
BENCHDESK_EXPORT int uddutSetLearnVBAT(CudDutInterface* handle, int action, double volts, int adcValue, int count, char* answer,
                      int size);
BENCHDESK_EXPORT int uddutGetLearnChargeCurrent(CudDutInterface* handle, int action, int* first, int* second, int* third, int* fourth,
                               char* answer, int size);
BENCHDESK_EXPORT int uddutGetLearnVBAT(CudDutInterface* handle, int action, int* first, double* second, int* third, double* fourth,
                      char* answer, int size);
BENCHDESK_EXPORT int uddutSetMicSupplyVoltage(CudDutInterface* handle, double voltage, char* answer, int size);
BENCHDESK_EXPORT int uddutSetPWMCUARTModeControl(CudDutInterface* handle, int mode, int* result, int value, char* answer, int size);
BENCHDESK_EXPORT int uddutSetStartChargeCurrent(CudDutInterface* handle, int current, char* answer, int size);
BENCHDESK_EXPORT int uddutSetStoredADCValue(CudDutInterface* handle, int value, int count, char* answer, int size);
BENCHDESK_EXPORT int uddutGetFuelGaugeCalibrateLSB(CudDutInterface* handle, int mode, int currentMa, int* first, int* second,
                                  char* answer, int size);
BENCHDESK_EXPORT int uddutSetFuelGauge(CudDutInterface* handle, int action, int mode, char* answer, int size);
BENCHDESK_EXPORT int uddutSetFuelGaugeForCharging(CudDutInterface* handle, int chargeCurrentMa, char* answer, int size);
BENCHDESK_EXPORT int uddutSetLight(CudDutInterface* handle, int light, int on, int intensity, char* answer, int size);
BENCHDESK_EXPORT int uddutGetCompRev1(CudDutInterface* handle, char* component, int* revision, char* answer, int size);
BENCHDESK_EXPORT int uddutGetCompRev2(CudDutInterface* handle, char* component, char* answer, int size, char* extra, int extraSize);
BENCHDESK_EXPORT int uddutSetControlChargeFET(CudDutInterface* handle, int output, char* answer, int size);
BENCHDESK_EXPORT int uddutSetPWMCUSBCharging(CudDutInterface* handle, int enable, double amperes, char* answer, int size);
BENCHDESK_EXPORT int uddutSetAlarmOffset(CudDutInterface* handle, double seconds, char* answer, int size);
BENCHDESK_EXPORT int uddutDevClear(CudDutInterface* handle);
BENCHDESK_EXPORT int uddutSetComPortTimeout(CudDutInterface* handle, int milliseconds);
BENCHDESK_EXPORT int uddutSetComPortBaudrate(CudDutInterface* handle, int baudRate);
BENCHDESK_EXPORT int uddutSetTrickleLED(CudDutInterface* handle, int state, char* answer, int size);
BENCHDESK_EXPORT int uddutGetPHFSenseStatus(CudDutInterface* handle, int* status, char* answer, int size);
BENCHDESK_EXPORT int uddutSimpleTone(CudDutInterface* handle, const char* output, int frequencyHz, int gainDb);
BENCHDESK_EXPORT int uddutAnalyzeAudio(CudDutInterface* handle, const char* input, int sampleRateHz, int value, bool keep,
                      double* first, double* second, AudioAnalysisResult* record);
BENCHDESK_EXPORT int uddutSetLearnGroundResistance1(CudDutInterface* handle, int action, char* answer, int size);
BENCHDESK_EXPORT int uddutSetLearnGroundResistance2(CudDutInterface* handle, int action, double ohms, char* answer, int size);
BENCHDESK_EXPORT int uddutGetFuelGaugeCounter(CudDutInterface* handle, int mode, int* counter, int value, char* answer, int size);
BENCHDESK_EXPORT int uddutGetRTCPeriod(CudDutInterface* handle, int* result, int periods, char* answer, int size);
}  // extern "C"
