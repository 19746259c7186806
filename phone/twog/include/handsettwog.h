// handsettwog: the GSM/EDGE command library of the phone. The GSM/EDGE
// tuning and test modules drive the phone's GSM/EDGE radio through it: the
// fast call (reduced signalling), band and modulation, the transmitter and
// receiver test modes, crystal, VCO and PLL tuning, radio temperature and
// the general-purpose ADC, the predistortion tables, and the local and flash
// (GDFS) calibration tables.
//
// One copy per phone position: the station copies the library once per
// position and loads each copy by file name; each copy has its own handles,
// command objects, state trackers and error store. All handles of one copy
// on one instrument id share one command object and one phone link, freed
// with the last handle.
//
// Every export but uddutInitialize and uddutClose takes the handle first; a
// null handle, or one without command object, gives 100 with nothing stored,
// reported or sent. Every other failure is stored in the calling thread's
// error store and reported through the error callbacks registered on the
// phone and the event log (source "handsettwog", event id = the code) under
// the method's name, "CudDutMethods::" and the export's name without its
// "uddut" (the report's text "<method> \n<function> \n<message>").
//
// Commands are built into 1,500 characters (the CR included); one that does
// not fit is refused with 800 "Error handling string data: StringCchPrintf
// failed" and nothing is sent. Reals sent as integers (table values cut
// toward zero, the VCO offset times 10) must be finite and fit 32 bits, else
// 200 before anything is sent. Values that a read did not get are 0.
//
// State tracking: the command object remembers the last band and
// modulation, fast-call system type, traffic channel and MS power level it
// sent and skips a command that would only repeat them (a skipped command
// returns 0 and leaves an answer buffer untouched). uddutStateTrackToggle
// switches it: 0 off, 1 cleared and on, 2 cleared.
//
// Settled here for every caller (this header is the interface's one source):
//  - uddutClearLocalTables: 0 LPLT, 1 LPRT, 2 LPTX, 3 all three;
//  - uddutStoreAMGainMSToGDFS takes an int array (12 values);
//  - answer texts receive the payload (the text between "<MN>:" and ",OK");
//  - uddutStoreAMCoefficientsToLocalTable and uddutStorePMCoefficientsToLocalTable
//    send b before a ("LPLT=4,0,<b>,<a>,...").
#pragma once

#include "benchplat/api.h"
#include "busbroker.h"  // ErrorMessageCallback

class CudDutInterface;

// Result codes.
enum : int {
  HANDSETTWOG_OK = 0,
  HANDSETTWOG_NO_OBJECT = 100,     // null or unbound handle; an object that could not be created; no phone link
  HANDSETTWOG_BAD_ARGUMENT = 200,  // an argument null, outside its set or not representable; an unreadable answer
  HANDSETTWOG_UNEXPECTED = 800,    // a command that does not fit its buffer; an unexpected exception
  // Any other value is the telephone server's code passed on (301 to 305 of
  // its command exchange, the link's codes; handsetlink.h).
};

// Value counts of the tables.
inline constexpr int HANDSETTWOG_LOCAL_COEFFICIENTS = 33;  // LPLT=4 into the local table
inline constexpr int HANDSETTWOG_GDFS_COEFFICIENTS = 165;  // LPLT=4 into GDFS
inline constexpr int HANDSETTWOG_POWTX_VALUES = 32;
inline constexpr int HANDSETTWOG_AM_GAIN_VALUES = 32;
inline constexpr int HANDSETTWOG_AM_GAIN_MS_VALUES = 12;
inline constexpr int HANDSETTWOG_AM_REMAP_VALUES = 5;
inline constexpr int HANDSETTWOG_AM_OFFSET_VALUES = 32;
inline constexpr int HANDSETTWOG_GAIN_SCALE_REFERENCES = 5;
inline constexpr int HANDSETTWOG_COUPLING_POINTS = 256;  // uddutMeasAmOffsetAmGainCoupling at most
inline constexpr int HANDSETTWOG_PZ_TABLE = 32;
inline constexpr int HANDSETTWOG_AM_GAIN_SCALE_TABLE = 256;
inline constexpr int HANDSETTWOG_VGA_GAIN_TABLE = 32;

extern "C" {

// --- Handles ---------------------------------------------------------------------------

// `*handle` must be null (else 100, the variable unchanged). The id and the
// type are kept to 24 characters; the first handle on an id opens the phone
// link with the telephone type ("BaseZirovodur" when null). The reserved word
// is not read. 0; otherwise the code, with `*handle` set to null and the
// failure reported through `callback` alone.
BENCHDESK_EXPORT int uddutInitialize(CudDutInterface** handle, ErrorMessageCallback callback, const char* instrumentId,
                                     const char* telephoneType, int reserved);
BENCHDESK_EXPORT void uddutClose(CudDutInterface* handle);

// --- Fast call (answer: the caller's text and its size, NUL included) -----------------

// program 0 or 1: "ETPM=<program>"; clears the tracked values first.
BENCHDESK_EXPORT int uddutSetFastCallProcessingProgram(CudDutInterface* handle, int program, char* answer, int size);
BENCHDESK_EXPORT int uddutSetReleaseFastCall(CudDutInterface* handle, char* answer, int size);   // "FCCM=0"
BENCHDESK_EXPORT int uddutSetConnectFastCall(CudDutInterface* handle, char* answer, int size);   // "FCCM=1"
// type 0 GSM900, 1 PCS, 2 DCS, 3 GSM850: "FCCM=2,0,<type>" (tracked; a new
// type forgets the tracked channel and power level).
BENCHDESK_EXPORT int uddutSetFastCallSystemType(CudDutInterface* handle, int type, char* answer, int size);
BENCHDESK_EXPORT int uddutSetFastCallBroadcastChannel(CudDutInterface* handle, int channel, char* answer, int size);
BENCHDESK_EXPORT int uddutSetFastCallTrafficChannel(CudDutInterface* handle, int channel, char* answer, int size);
BENCHDESK_EXPORT int uddutSetFastCallTimeslot(CudDutInterface* handle, int timeslot, char* answer, int size);
BENCHDESK_EXPORT int uddutSetFastCallLoopbackType(CudDutInterface* handle, int type, char* answer, int size);
BENCHDESK_EXPORT int uddutSetFastCallPowerLevel(CudDutInterface* handle, int level, char* answer, int size);
// "FCCM": at most count values into `data`; the payload (at most size - 1
// characters and a terminator) into a non-null `text`.
BENCHDESK_EXPORT int uddutGetFastCallData(CudDutInterface* handle, int* data, int count, char* text, int size);

// The caller's command (with its CR) through the checked exchange.
BENCHDESK_EXPORT int uddutSendReceiveCommand(CudDutInterface* handle, const char* command, char* answer, int size);

// --- Radio set-up and test modes -------------------------------------------------------------

// band "GSM900", "PCS", "DCS", "GSM850"; modulation "GMSK", "8PSK" (any case):
// "MODE=<band>,<modulation>" (tracked).
BENCHDESK_EXPORT int uddutSetFrequencyBandAndModulationType(CudDutInterface* handle, const char* band,
                                                            const char* modulation);
// (channel, -1, -1, -1): "SWTX=0,<channel>"; four values: "SWTX=0,<all four>".
BENCHDESK_EXPORT int uddutSetSwitchedTx0(CudDutInterface* handle, int channel, int powTx, int vgaGain, int amOffset);
BENCHDESK_EXPORT int uddutSetSwitchedTx1(CudDutInterface* handle, int a, int b);
BENCHDESK_EXPORT int uddutSetSwitchedRx(CudDutInterface* handle, int a, int b);
BENCHDESK_EXPORT int uddutSetStaticTX0(CudDutInterface* handle, int a, int b, int c, int d);
BENCHDESK_EXPORT int uddutSetStaticTX2(CudDutInterface* handle, int a, int b, int c, int d, int e);
// "RMPC=0,<a>", "RMPC=1,<b>", "RMPC=2,<c>".
BENCHDESK_EXPORT int uddutRampControl(CudDutInterface* handle, int a, int b, int c);
BENCHDESK_EXPORT int uddutResetRadio(CudDutInterface* handle);  // "RERA"
BENCHDESK_EXPORT int uddutSetInternalResets(CudDutInterface* handle, int resets);
BENCHDESK_EXPORT int uddutControlEDGETransceiver(CudDutInterface* handle, int reg, int value);
BENCHDESK_EXPORT int uddutSetAMScale(CudDutInterface* handle, int scale);
// table 0 AM/AM, 1 AM/PM, 2 both.
BENCHDESK_EXPORT int uddutDisableLUT(CudDutInterface* handle, int table);
BENCHDESK_EXPORT int uddutEnableLUT(CudDutInterface* handle, int table);
BENCHDESK_EXPORT int uddutStateTrackToggle(CudDutInterface* handle, int option);

// --- Crystal oscillator, VCO and PLL -------------------------------------------------------

BENCHDESK_EXPORT int uddutSetXoFineTune(CudDutInterface* handle, int value);
BENCHDESK_EXPORT int uddutGetXoFineTune(CudDutInterface* handle, int* value);
BENCHDESK_EXPORT int uddutSetXoCoarseTune(CudDutInterface* handle, int value);
BENCHDESK_EXPORT int uddutGetXoCoarseTune(CudDutInterface* handle, int* value);
BENCHDESK_EXPORT int uddutStoreXoCoarseTuneToGDFS(CudDutInterface* handle, int value);
BENCHDESK_EXPORT int uddutStoreXOFineTuneToGDFS(CudDutInterface* handle, int value);
BENCHDESK_EXPORT int uddutSetPLLBandwith(CudDutInterface* handle, int value);
// "LVCO=8,<a>,<offset x 10>": gain = first value / 10, difference = second.
BENCHDESK_EXPORT int uddutGetVcoGainAndDiff(CudDutInterface* handle, int a, double offset, double* gain,
                                            int* difference);
// "LVCO=6,<a>", then the PLL value to GDFS 955 to 958.
BENCHDESK_EXPORT int uddutVcoInternalCalibration(CudDutInterface* handle, int a, double* gain, int* fmGain,
                                                 int* pllValue);
BENCHDESK_EXPORT int uddutCalculateAndStoreFmGainAllBandsToGDFS(CudDutInterface* handle, int a, int b);
BENCHDESK_EXPORT int uddutCalculateAndStoreFmGainToGDFS(CudDutInterface* handle, int a, int b);
BENCHDESK_EXPORT int uddutStorePllBwToGDFS(CudDutInterface* handle, int value);
BENCHDESK_EXPORT int uddutStoreSingleBandPllBwToGDFS(CudDutInterface* handle, int value);
BENCHDESK_EXPORT int uddutStorePllBwTo2ndFmPathGDFS(CudDutInterface* handle, int value);

// --- Measurements ----------------------------------------------------------------------------

BENCHDESK_EXPORT int uddutReadRadioTemp(CudDutInterface* handle, int* temperature);
BENCHDESK_EXPORT int uddutGetValueFromGeneralPurposeADC(CudDutInterface* handle, int channel, double* value);

// --- Receiver and transmitter tables ------------------------------------------------------------

BENCHDESK_EXPORT int uddutClearLocalTables(CudDutInterface* handle, int table);
BENCHDESK_EXPORT int uddutStoreRSSIOffsetTableToGDFS(CudDutInterface* handle);
BENCHDESK_EXPORT int uddutResetLocalRSSIOffsetTable(CudDutInterface* handle);
// setting "High", "Mid", "Low", "Off" (any case): "LRSI=5,<code>,<a>".
BENCHDESK_EXPORT int uddutMeasRSSIAndCalcOffsetStoreLocal(CudDutInterface* handle, const char* setting, int a,
                                                          int* offset, int* value);
// direction "GDFSToLocal" or "LocalToGDFS" (any case).
BENCHDESK_EXPORT int uddutLearnRXGainControlParameters(CudDutInterface* handle, const char* direction, int a);
// HANDSETTWOG_LOCAL_COEFFICIENTS values.
BENCHDESK_EXPORT int uddutStoreAMCoefficientsToLocalTable(CudDutInterface* handle, int a, int b,
                                                          const double* coefficients);
BENCHDESK_EXPORT int uddutStorePMCoefficientsToLocalTable(CudDutInterface* handle, int a, int b,
                                                          const double* coefficients);
BENCHDESK_EXPORT int uddutWriteAMandPMCoefficientsInLocalTableTOGDFS(CudDutInterface* handle, int a, int table);
// HANDSETTWOG_GDFS_COEFFICIENTS values.
BENCHDESK_EXPORT int uddutStoreAMCoefficientsToGDFS(CudDutInterface* handle, int a, const double* coefficients);
BENCHDESK_EXPORT int uddutStorePMCoefficientsToGDFS(CudDutInterface* handle, int a, const double* coefficients);
BENCHDESK_EXPORT int uddutStorePOWTXValuesToLocalTable(CudDutInterface* handle, const double* values, int a, int b);
BENCHDESK_EXPORT int uddutCompletePOWTXTable(CudDutInterface* handle, int a);
BENCHDESK_EXPORT int uddutWritePOWTXValuesToGDFS(CudDutInterface* handle, int a);
BENCHDESK_EXPORT int uddutStoreAMGainValuesToGDFS(CudDutInterface* handle, const double* values, int a);
// count at least 1.
BENCHDESK_EXPORT int uddutStoreAMGainMSToLocalTable(CudDutInterface* handle, const int* values, int a, int b,
                                                    int count);
BENCHDESK_EXPORT int uddutWriteAMGainMSLocalTableToGDFS(CudDutInterface* handle, int a);
BENCHDESK_EXPORT int uddutStoreAMGainMSToGDFS(CudDutInterface* handle, const int* values, int a);
// count at least 1.
BENCHDESK_EXPORT int uddutStoreAMOffsetMSToLocalTable(CudDutInterface* handle, const int* values, int a, int b,
                                                      int count);
BENCHDESK_EXPORT int uddutWriteAMOffsetMSLocalTableToGDFS(CudDutInterface* handle, int a);
BENCHDESK_EXPORT int uddutStoreAMRemapValuesToLocalTable(CudDutInterface* handle, const int* values, int a);
BENCHDESK_EXPORT int uddutWriteAMRemapValuesInLocalTableToGDFS(CudDutInterface* handle, int a);
BENCHDESK_EXPORT int uddutStoreAMOffsetValuesToGDFS(CudDutInterface* handle, const int* values, int a);
// count 1 to HANDSETTWOG_COUPLING_POINTS; count values from `points` out to
// the phone and back into `offsets`.
BENCHDESK_EXPORT int uddutMeasAmOffsetAmGainCoupling(CudDutInterface* handle, int a, int count, const int* points,
                                                     int* offsets);
BENCHDESK_EXPORT int uddutStoreGainScaleReferenceValuesToGDFS(CudDutInterface* handle, const int* values, int a);
// Reads of GDFS tables into arrays of the table's size.
BENCHDESK_EXPORT int uddutGetPZTableFromGDFS(CudDutInterface* handle, int* table);
BENCHDESK_EXPORT int uddutGetAMGainScaleTableFromGDFS(CudDutInterface* handle, int* table);
BENCHDESK_EXPORT int uddutGetAMGainScaleInvTableFromGDFS(CudDutInterface* handle, int* table);
BENCHDESK_EXPORT int uddutGetVGAGAINTableFromGDFS(CudDutInterface* handle, int* table);

}  // extern "C"
