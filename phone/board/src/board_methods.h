// The command object of the baseband command library: one per instrument id
// (in each copy of the library), shared by all handles on that id.
#pragma once

#include <string>
#include <vector>

#include "dutskeleton/skeleton.h"
#include "handsetboard.h"

namespace handsetboard {

class CudDutMethods : public CDutMethods {
 public:
  static constexpr int kAnswerRoom = HANDSETBOARD_ANSWER_ROOM;
  static constexpr int kCommandRoom = 1500;
  static constexpr int kMaxValues = 500;  // values a get command reads at most

  static CDutMethods* Create();

  // --- The phone link, under the library's command lock.
  int InitializeComPort(int parity, int baudRate, int stopBits, int dataBits, int timeoutMs);
  int DevClear();
  int ShowWindow(int mode);
  int SendReceive(const char* command, char* answer, int* length);
  int SendReceiveUntilCR(const char* command, char* answer, int size);
  int SendReceiveUntilLF(const char* command, char* answer, int size);
  int SendReceiveCommand(const char* command, char* answer, int size);
  int Send(const char* data, int length);
  int Receive(char* buffer, int* length);
  int WaitTrigReceive(char* buffer, int nLongTimeOut, int nShortTimeOut);
  int ReceiveUntilCR(char* buffer, int size);
  int ReceiveUntilLF(char* buffer, int size);
  int SetComPortTimeout(int timeoutMs);
  int SetComProperties(COMM_PROPERTIES property, int value);
  int SetComPortBaudrate(int baudRate);
  int ComPortRTS(COMPORT_CONTROL control);
  int SetFlowControl(COMPORT_CONTROL control, int value);

  // --- Power management and peripherals.
  int GetMMCInfo(int eInfo, char* info, char* answer, int n);
  int GetMMCDetect(int* detect, char* answer, int n);
  int GetPWMCEventReg(int* value, char* answer, int n);
  int GetPWMCIRQ(int* value, int eIRQTest, char* answer, int n);
  int GetSIMComResult(int* result, double voltage, char* answer, int n);
  int SetSIM(int type, int value, char* answer, int n);
  int SetSIM(int type, char* answer, int n);
  int KeyboardScanning(int keyCode, char* characters, int count, char* answer, int n);
  int SetPortControl(int port, int a, int b, char* answer, int n);
  int GetPortData(int port, int b, int* values, int count, char* answer, int n);
  int SetPortData(int port, int a, int b, char* answer, int n);
  int GetTemperature(int sensor, const char* format, int* value, char* answer, int n);
  int GetGPADCValueByCode(int eADCChannel, int* value, int eFilter, int eMode, int samples, char* answer, int n);
  int GetGPADCValue(int channel, int* value, int eFilter, int eMode, int samples, char* answer, int n);
  int SetGlobalDataClose(int eMode, char* answer, int n);
  int SetLastApprTestParamInGD(int value, char* answer, int n);
  int SetLearnBattDataValue(int eMemWriteAction, int value, char* answer, int n);
  int SetLearnBattData(int eMemWriteAction, int eMode, char* answer, int n);
  int GetLearnBattData(int eMemReadAction, int* value, int eMode, char* answer, int n);
  int SetLearnIMEASValue(int eMemWriteAction, char* answer, int n);
  int SetLearnVBAT(int action, double voltage, int adcValue, int count, char* answer, int n);
  int GetLearnChargeCurrent(int eMemReadAction, int* first, int* second, int* third, int* fourth, char* answer,
                            int n);
  int GetLearnVBAT(int eMemReadAction, int* first, double* second, int* third, double* fourth, char* answer, int n);
  int SetPWMCUARTModeControl(int eMode, int* value, int modeValue, char* answer, int n);
  int SetStartChargeCurrent(int nCurrent, char* answer, int n);
  int SetStoredADCValue(int value, int count, char* answer, int n);
  int GetFuelGaugeLSBValues(int eMemreadAction, int* first, int* second, int* third, char* answer, int n);
  int GetFuelGaugeCalibrateLSB(int eMode, int value, int* first, int* second, char* answer, int n);
  int SetFuelGauge(int eMemWriteAction, int eMode, char* answer, int n);
  int SetFuelGaugeForCharging(int nChargeCurrent, char* answer, int n);
  int SetControlChargeFET(int nFETOutput, char* answer, int n);
  int SetPWMCUSBCharging(int eEnable, double dCurrent, char* answer, int n);
  int GetRTCRegister(int* registers, char* answer, int n);
  int SetAlarmOffset(double offset, char* answer, int n);
  int GetLearnGroundResistance(int action, double* resistance);
  int SetLearnGroundResistance1(int action);
  int SetLearnGroundResistance2(int action, double resistance);
  int GetFuelGaugeCurrentValue(int eMode, int* first, int* second, int value);
  int GetFuelGaugeCounter(int eMode, int* counter, int value);
  int GetRTCPeriod(int* value, int periods, char* answer, int n);

  // --- Audio, displays, lights and accessories.
  int SetAudioLoop(const char* input, const char* output, const char* mode, char* answer, int n);
  int PostSetAudioLoop(char* answer, int n);
  int SetAudioGain(int eAudioUnit, int onOff, double gain, char* answer, int n);
  int SimpleTone(const char* output, int frequency, int gain);
  int AnalyzeAudio(const char* input, int sampleRate, int parameter, char keepRunning, double* first, double* second,
                   AudioAnalysisResult* result);
  int SetMicSupplyVoltage(double voltage, char* answer, int n);
  int SetActiveDisplay(int eDisplay, char* answer, int n);
  int SetDisplayPattern(int pattern, char* answer, int n);
  int SetDoubleDisplayDriver(int eShowCompInfo, char* answer, int n);
  int SetDisplayDriver(int eShowCompInfo, int eDispNum, char* answer, int n);
  int SetCameraViewFind(int eAction, int ePicSize, char* answer, int n);
  int SetCameraLoadDriver(int eLoad, char* answer, int n);
  int CameraConnectionTest(unsigned short testValue, char* answer, int n);
  int SetLight(int eLightType, int eSwitchOnOff, int nIntensity, char* answer, int n);
  int SetTrickleLED(int eLEDState, char* answer, int n);
  int SetVibratorPulseMode(int nFreq, int nDutyCycle, char* answer, int n);
  int GetFlipState(int* open, char* answer, int n);
  int GetPHFSenseStatus(int* status, char* answer, int n);
  int GetIrdaLoopResult(int* result, char* answer, int n);
  int GetCompRev(const char* component, char* revision, int revisionSize, char* answer, int n);
  int GetCompRev(const char* component, int* revision, char* answer, int n);
  int GetSleepTestResult(int* result, char* answer, int n);

  // --- The command sender and the answer parsers.
  // Sends the command (separator and delimiter put in) through the checked
  // exchange; the payload goes into `answer` (null: checked only).
  int SendCommand(const char* command, char* answer, int size);
  // Reads at most `max` integers of a comma-separated text (edited in place)
  // into `values`: 0, 200 (null text) or 300 (a piece without a number).
  static int GetIntParameters(char* text, int* values, int max, int* lastIndex = nullptr);
  // The first `count` pieces, each read as a word at its index: at most
  // `count` characters and a terminator into `characters`. 0 or 200.
  static int GetCharacters(const char* text, char* characters, int count);
  // Hexadecimal pieces; -1 when a piece reads nothing (the list holds the
  // values before it), else 0.
  static int ParseHexList(const char* text, std::vector<int>& values);
  static void ParseDoubleList(const char* text, std::vector<double>& values);

 private:
  template <class Call>
  int PortLevel(const char* function, Call&& call);
  // A get command into `internal`; a failed exchange is reported.
  int Get(const char* function, const char* command, char* internal);
  // A get command whose payload goes to the caller's answer text and whose
  // first `count` values (0 for missing ones) into `values`.
  int GetValues(const char* function, const char* command, char* answer, int n, int* values, int count);
  // A set command with the caller's answer pair; a failed exchange is reported.
  int Set(const char* function, const char* command, char* answer, int n);
  int FailReported(const char* function, int code, const char* format, ...) __attribute__((format(printf, 4, 5)));
  int Reported(const char* function, int code);

  char m_separator = '=';
  char m_delimiter = ',';
  int m_formatMode = 2;
};

}  // namespace handsetboard
