// handsetthreeg: the WCDMA command library of the phone. The WCDMA tuning and
// test modules drive the phone's WCDMA radio through it: link and line rate,
// system type and channel, TX and RX continuous modes and their presets, gain
// and PA (PIA) control, the TX, APC slope, RSSI and AGC tables, XO tuning, and
// radio parameters moved between the phone's working set and its flash (GDFS).
//
// One copy per phone position: the station copies the library once per
// position and loads each copy by file name; each copy has its own handles,
// command objects and error store. All handles of one copy on one instrument
// id share one command object and one phone link, freed with the last handle.
//
// Every export but uddutInitialize and uddutClose takes the handle first; a
// null handle, or one without command object, gives 100 with nothing stored,
// reported or sent. Every other failure is stored in the calling thread's
// error store and reported under "CudDutMethods::" and the export's name
// without "uddut" (the forms ending in 2 under the name without it). The four
// link forwarders pass the telephone server's result on without a report.
//
// Each call receives its answer into a buffer of its own (1,024 characters
// unless an export says otherwise), so threads on one phone never read each
// other's answers. Values a read did not get are 0. Reals sent as integers
// are the nearest integer (halves up) of the value after its scaling; one
// that is not finite or does not fit 32 bits gives 200 before sending.
// Null out pointers give 200 with a text naming the pointer, nothing sent.
//
// Settled here for every caller (this header is the interface's one source):
//  - uddutGetRSSITable fills reals;
//  - the reads into the caller's arrays (uddutGetTxTable, uddutGetTxTableDouble,
//    uddutSetPIARunOpenLoopPattern, uddutGetPaSwitchPoints, uddutGetRSSITable)
//    need HANDSETTHREEG_ARRAY_ROOM entries and never write more;
//  - the APC slope tables are positional, table 1 first on the wire both ways;
//    more than 2 x HANDSETTHREEG_APC_SLOPE_VALUES values read, or an odd count,
//    give 200 and leave both tables untouched;
//  - answer texts receive the payload.
#pragma once

#include "benchplat/api.h"
#include "busbroker.h"  // ErrorMessageCallback

class CudDutInterface;

enum : int {
  HANDSETTHREEG_OK = 0,
  HANDSETTHREEG_REFUSED = 1,         // the phone refused a value ("ParameterOutOfRange")
  HANDSETTHREEG_NO_OBJECT = 100,     // null or unbound handle, no command object
  HANDSETTHREEG_BAD_ARGUMENT = 200,  // an argument outside its set, a null pointer, an unreadable answer
  HANDSETTHREEG_UNEXPECTED = 800,    // an unexpected exception
  // Any other value is the telephone server's code passed on (handsetlink.h).
};

inline constexpr int HANDSETTHREEG_ARRAY_ROOM = 500;       // entries of the caller's arrays of the reads
inline constexpr int HANDSETTHREEG_TX_TABLE_VALUES = 87;   // uddutSetTxTableAll
inline constexpr int HANDSETTHREEG_APC_SLOPE_VALUES = 42;  // per APC slope table
inline constexpr int HANDSETTHREEG_TXAO_VALUES = 13;       // the TXAO commands, filled up with zeros
inline constexpr int HANDSETTHREEG_RSSI_FREQ_VALUES = 12;  // uddutSetRSSIFreqCompWrite, filled up with zeros

extern "C" {

// --- Handles ---------------------------------------------------------------------------

BENCHDESK_EXPORT int uddutInitialize(CudDutInterface** handle, ErrorMessageCallback callback, const char* instrumentId,
                                     const char* telephoneType, int reserved);
BENCHDESK_EXPORT void uddutClose(CudDutInterface* handle);

// --- Link, system and RF control ----------------------------------------------------------

// port 0/5 -> 0, 1/6 -> 1; baud 600 ... 1843200 -> codes 0 to 14: "BAUD=<port>,<baud>".
// With an answer text: the exchange; without: the command is only sent and
// the link cleared (the phone switches its rate; the station then switches
// its port with uddutSetComPortBaudrate).
BENCHDESK_EXPORT int uddutSetBaudrate(CudDutInterface* handle, int port, int baud, char* answer, int size);
BENCHDESK_EXPORT int uddutInitializeComPort(CudDutInterface* handle, int parity, int baudRate, int stopBits,
                                            int dataBits, int timeoutMs);
BENCHDESK_EXPORT int uddutSetComPortTimeout(CudDutInterface* handle, int timeoutMs);
BENCHDESK_EXPORT int uddutSetComPortBaudrate(CudDutInterface* handle, int baud);
BENCHDESK_EXPORT int uddutSetComProperties(CudDutInterface* handle, int property, int value);
BENCHDESK_EXPORT int uddutDevClear(CudDutInterface* handle);
// The link's plain exchange: `*length` in the answer's room, out its length.
BENCHDESK_EXPORT int uddutSendReceive(CudDutInterface* handle, const char* command, char* answer, int* length);
BENCHDESK_EXPORT int uddutSetSystemType(CudDutInterface* handle, int type);  // "MODE=<type + 3>"
// "SCSW=a,b"; refused (1) on "ParameterOutOfRange" or "NotValidParameter".
BENCHDESK_EXPORT int uddutSetSystemControlSwitch(CudDutInterface* handle, int a, int b);
BENCHDESK_EXPORT int uddutSetChannel(CudDutInterface* handle, int channel);  // "WTXC=<channel>,,"
BENCHDESK_EXPORT int uddutResetWCDMARadio(CudDutInterface* handle);
BENCHDESK_EXPORT int uddutSetRFRegisterControlBit(CudDutInterface* handle, int a, int b, int c);
BENCHDESK_EXPORT int uddutSetRFRegisterControl(CudDutInterface* handle, int a, int b);
BENCHDESK_EXPORT int uddutGetRFRegisterControl(CudDutInterface* handle, int a, int* value);
// "Default", "Main", "Diversity" (any case): "RDIV=0/1/2".
BENCHDESK_EXPORT int uddutSetRFPath(CudDutInterface* handle, const char* path);
BENCHDESK_EXPORT int uddutGetTemperature(CudDutInterface* handle, double* temperature);  // "TEMP=0,2"

// --- Transmitter ------------------------------------------------------------------------------

BENCHDESK_EXPORT int uddutSetTxGainControl(CudDutInterface* handle, int a, int b, int c, int d);
BENCHDESK_EXPORT int uddutSetTxSwitch(CudDutInterface* handle, int a, int b);
BENCHDESK_EXPORT int uddutSetTxTable(CudDutInterface* handle, int a, int b, int c);
BENCHDESK_EXPORT int uddutSetTxTableAll(CudDutInterface* handle, int a, const int* values);  // 87 values
BENCHDESK_EXPORT int uddutGetTxTable(CudDutInterface* handle, int a, int* values);
// Table 9 is scaled by GDFS item 935: 1 gives 1/32, other 1/16.
BENCHDESK_EXPORT int uddutGetTxTableDouble(CudDutInterface* handle, int a, double* values);
// "TTRO=4": the first line, then the block into `text` (`*length` its room,
// out its length), cut at its first ", OK".
BENCHDESK_EXPORT int uddutGetTxTableGDFormat(CudDutInterface* handle, char* text, int* length);
// mode "WCDMA", "Sinus", "Square" (any case), "" , "EUL_Case1", "EUL_Case2",
// "HSDPA" (exactly).
BENCHDESK_EXPORT int uddutSetTxContinuousMode(CudDutInterface* handle, int channel, const char* mode, int a, int b,
                                              int c, int d);
BENCHDESK_EXPORT int uddutSetTxContinuousMode2(CudDutInterface* handle, int channel, const char* mode, int a, int b,
                                               int c, int d, int e, int f, int g);
BENCHDESK_EXPORT int uddutSetTxContinuousModePosition(CudDutInterface* handle, int channel, const char* mode, int a);
BENCHDESK_EXPORT int uddutSetTxContinuousModePosition2(CudDutInterface* handle, int channel, const char* mode, int a,
                                                       int e, int f, int g);
BENCHDESK_EXPORT int uddutSetTX3Config(CudDutInterface* handle, int a, int b, int c, int d, int e, int f, int g);
BENCHDESK_EXPORT int uddutSetTX3Test(CudDutInterface* handle, int a, int b, int c, int d);
BENCHDESK_EXPORT int uddutSetTX3RunMode(CudDutInterface* handle, int a);
BENCHDESK_EXPORT int uddutGetPowerSense(CudDutInterface* handle, int a, int* value);
BENCHDESK_EXPORT int uddutGetPaSwitchPoints(CudDutInterface* handle, int* values);
BENCHDESK_EXPORT int uddutSetAPCSlopeTables(CudDutInterface* handle, const int* table1, const int* table2);
BENCHDESK_EXPORT int uddutGetAPCSlopeTables(CudDutInterface* handle, int* table1, int* table2, int* count);
BENCHDESK_EXPORT int uddutGetAPCSlope(CudDutInterface* handle, int a, int* value);
// TXAO=0, 1 and 4: count values, zeros up to 13; refused (1) on "ParameterOutOfRange".
BENCHDESK_EXPORT int uddutSetTxAPCFreqOffset(CudDutInterface* handle, const int* values, int count);
BENCHDESK_EXPORT int uddutSetTxADCFreqOffset(CudDutInterface* handle, const int* values, int count);
BENCHDESK_EXPORT int uddutStoreTxAPCdBChFactor(CudDutInterface* handle, const int* values, int count);
// point 1 "TXAO=5", 2 "TXAO=6": the values times 10000.
BENCHDESK_EXPORT int uddutStoreTxDeltaGainSwPoint(CudDutInterface* handle, const double* values, int count, int point);
BENCHDESK_EXPORT int uddutGetTxADCandAPCTempOffsets(CudDutInterface* handle, double temperature, int* adc, int* apc);
BENCHDESK_EXPORT int uddutSetTxStaticPIAParameters(CudDutInterface* handle, int a, int b, int c, int d, int e);
BENCHDESK_EXPORT int uddutSetTxCalibratedPower(CudDutInterface* handle, double power);  // "TXPC=<power x 10>"

// --- Power amplifier control (PIA) ----------------------------------------------------------------

BENCHDESK_EXPORT int uddutSetPIAConfParametersAll(CudDutInterface* handle, int a, int b, int c, int d, int e);
BENCHDESK_EXPORT int uddutSetPIAConfParameters(CudDutInterface* handle, int a, int b, int c);
BENCHDESK_EXPORT int uddutSetPIAConfTPCSequence(CudDutInterface* handle, const int* first, const int* second,
                                                int count);
BENCHDESK_EXPORT int uddutSetPIAConfPointerSequence(CudDutInterface* handle, const int* values, int count);
BENCHDESK_EXPORT int uddutSetPIARunOpenLoopProcess(CudDutInterface* handle, int a, int b);
BENCHDESK_EXPORT int uddutSetPIARunTPC(CudDutInterface* handle, int a, int b);
BENCHDESK_EXPORT int uddutSetPIARunTFC(CudDutInterface* handle, int a, int b);
BENCHDESK_EXPORT int uddutSetPIARunOpenLoopPattern(CudDutInterface* handle, int* values, int a);
BENCHDESK_EXPORT int uddutSetPIARunNormal(CudDutInterface* handle, int a);
BENCHDESK_EXPORT int uddutSetPIAPowerOpenLoop(CudDutInterface* handle, double power, int a);
BENCHDESK_EXPORT int uddutSetPIAParameters(CudDutInterface* handle, int a, int b);
BENCHDESK_EXPORT int uddutGetPIAParameters(CudDutInterface* handle, int a, int* value);

// --- Receiver, RSSI and AGC ------------------------------------------------------------------------

BENCHDESK_EXPORT int uddutSetRxContinuousMode(CudDutInterface* handle, int a);
BENCHDESK_EXPORT int uddutSetRxRSSITableClear(CudDutInterface* handle);
BENCHDESK_EXPORT int uddutGetRSSITable(CudDutInterface* handle, double* values, int* count);
BENCHDESK_EXPORT int uddutSetRSSITable(CudDutInterface* handle, int index, double value);
BENCHDESK_EXPORT int uddutGetRxTableCalibrate(CudDutInterface* handle, double level, int a, double* x, double* y,
                                              double* z);
BENCHDESK_EXPORT int uddutSetRxTableInterpolate(CudDutInterface* handle, double* x, double* y, int* z);
BENCHDESK_EXPORT int uddutGetRxPower(CudDutInterface* handle, int a, double* x, double* y, double* z);
BENCHDESK_EXPORT int uddutSetRSSIFreqCompWrite(CudDutInterface* handle, const int* values, int count);
BENCHDESK_EXPORT int uddutSetRSSIFreqComp(CudDutInterface* handle, int a);
BENCHDESK_EXPORT int uddutSetCompensation(CudDutInterface* handle, int a);
BENCHDESK_EXPORT int uddutSetAGCAlgorithmEN(CudDutInterface* handle, int a, int b, int c, int d);
BENCHDESK_EXPORT int uddutSetAGCMax(CudDutInterface* handle, int a);
BENCHDESK_EXPORT int uddutSetAGCParameters(CudDutInterface* handle, int a, int b);
BENCHDESK_EXPORT int uddutSetAGCParametersDynamic(CudDutInterface* handle, int a, int b, int c);
BENCHDESK_EXPORT int uddutGetAGCParameters(CudDutInterface* handle, int a, int* value);
BENCHDESK_EXPORT int uddutSetRxDigitalDCComp(CudDutInterface* handle, int a, int b, int c, int d, int e);
BENCHDESK_EXPORT int uddutSetRxDigitalGain(CudDutInterface* handle, int a, int b);
BENCHDESK_EXPORT int uddutGetRxDigitalGain(CudDutInterface* handle, int* x, int* y);
BENCHDESK_EXPORT int uddutGetCPICHRSCP(CudDutInterface* handle, int* x, int* y, int* z);
BENCHDESK_EXPORT int uddutSetRMCCtrl(CudDutInterface* handle, int a, int b);
// rate 12.2, 64, 144 or 384 kbit/s; the reserved integer is not read.
BENCHDESK_EXPORT int uddutSetRMCActivate(CudDutInterface* handle, int a, double rate, int b, int c, int reserved);
BENCHDESK_EXPORT int uddutSetRMCDeactivate(CudDutInterface* handle);

// --- Parameter sets and GDFS ----------------------------------------------------------------------

BENCHDESK_EXPORT int uddutSetRxTxParamFromGDFSAll(CudDutInterface* handle);
BENCHDESK_EXPORT int uddutSetRxTxParamFromGDFS(CudDutInterface* handle, int a, int b);
BENCHDESK_EXPORT int uddutSetRxTxParamToGDFS1(CudDutInterface* handle, int a);
BENCHDESK_EXPORT int uddutSetRxTxParamToGDFS(CudDutInterface* handle, int a, int b);
BENCHDESK_EXPORT int uddutSetAkTableDownload(CudDutInterface* handle);
BENCHDESK_EXPORT int uddutSetAkTableUpload(CudDutInterface* handle);
BENCHDESK_EXPORT int uddutSetGainTableDownload(CudDutInterface* handle, int a);
BENCHDESK_EXPORT int uddutSetGainTableUpload(CudDutInterface* handle, int a);
BENCHDESK_EXPORT int uddutSetWriteToGDPartial(CudDutInterface* handle, int a, int b, const int* values, int count);
BENCHDESK_EXPORT int uddutGetGlobalDataFlashStorageRead(CudDutInterface* handle, int a, int b, int* value);

// --- Crystal oscillator ---------------------------------------------------------------------------

BENCHDESK_EXPORT int uddutSetXoFineTune(CudDutInterface* handle, int value);       // "CERA=50,<value>"
BENCHDESK_EXPORT int uddutGetXoFineTune(CudDutInterface* handle, int* value);
BENCHDESK_EXPORT int uddutSetXoCoarseTune(CudDutInterface* handle, int value);     // "CERA=36,<value>"
BENCHDESK_EXPORT int uddutGetXoCoarseTune(CudDutInterface* handle, int* value);
BENCHDESK_EXPORT int uddutStoreXoCoarseTuneToGDFS(CudDutInterface* handle, int value);  // "LVCT=1,<value>"
BENCHDESK_EXPORT int uddutGetXoCoarseTuneFromGDFS(CudDutInterface* handle, int* value);
// "GDWR=0,1080,0x<low>,0x<high>" of 2 x (1023 - value).
BENCHDESK_EXPORT int uddutStoreXOFineTuneToGDFS(CudDutInterface* handle, int value);

}  // extern "C"
