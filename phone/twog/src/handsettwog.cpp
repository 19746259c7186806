// The exports of the GSM/EDGE command library (handsettwog.h).
#include "handsettwog.h"

#include <string>

#include "benchplat/version.h"
#include "dutskeleton/skeleton.h"
#include "twog_commands.h"
#include "twog_methods.h"

DUTSKELETON_DRIVER_NAME("handsettwog")
BENCHDESK_LIBRARY_VERSION("handsettwog", 1, 0, 0, 0)

using handsettwog::CudDutMethods;
namespace cmd = handsettwog;

namespace {

template <class Body>
int Call(CudDutInterface* handle, const char* method, Body&& body) {
  const std::string function = std::string("CudDutMethods::") + method;
  return dutskeleton::CallExport<CudDutMethods>(handle, function.c_str(), std::forward<Body>(body));
}

// One formatted command with the caller's answer (or an internal one).
template <class... Args>
int One(CudDutInterface* handle, const char* method, char* answer, int size, const char* format, Args... args) {
  return Call(handle, method, [&](CudDutMethods& m) {
    std::string command;
    if (!m.Build(command, method, format, args...)) return 800;
    return m.Exchange(method, command, answer, size);
  });
}

std::string N(int value) { return std::to_string(value); }

}  // namespace

extern "C" {

int uddutInitialize(CudDutInterface** handle, ErrorMessageCallback callback, const char* instrumentId,
                    const char* telephoneType, int /*reserved*/) {
  return dutskeleton::InitializeHandle(handle, callback, instrumentId, telephoneType, &CudDutMethods::Create);
}

void uddutClose(CudDutInterface* handle) { dutskeleton::CloseHandle(handle); }

// --- Fast call ---------------------------------------------------------------------------

int uddutSetFastCallProcessingProgram(CudDutInterface* handle, int program, char* answer, int size) {
  return Call(handle, "SetFastCallProcessingProgram",
              [&](CudDutMethods& m) { return cmd::SetFastCallProcessingProgram(m, program, answer, size); });
}

int uddutSetReleaseFastCall(CudDutInterface* handle, char* answer, int size) {
  return One(handle, "SetReleaseFastCall", answer, size, "FCCM=0\r");
}

int uddutSetConnectFastCall(CudDutInterface* handle, char* answer, int size) {
  return One(handle, "SetConnectFastCall", answer, size, "FCCM=1\r");
}

int uddutSetFastCallSystemType(CudDutInterface* handle, int type, char* answer, int size) {
  return Call(handle, "SetFastCallSystemType",
              [&](CudDutMethods& m) { return cmd::SetFastCallSystemType(m, type, answer, size); });
}

int uddutSetFastCallBroadcastChannel(CudDutInterface* handle, int channel, char* answer, int size) {
  return Call(handle, "SetFastCallBroadcastChannel", [&](CudDutMethods& m) {
    return cmd::SetFastCallValue(m, "SetFastCallBroadcastChannel", 1, channel, nullptr, answer, size);
  });
}

int uddutSetFastCallTrafficChannel(CudDutInterface* handle, int channel, char* answer, int size) {
  return Call(handle, "SetFastCallTrafficChannel", [&](CudDutMethods& m) {
    return cmd::SetFastCallValue(m, "SetFastCallTrafficChannel", 2, channel, cmd::CStateTracker::kChannel, answer,
                                 size);
  });
}

int uddutSetFastCallTimeslot(CudDutInterface* handle, int timeslot, char* answer, int size) {
  return Call(handle, "SetFastCallTimeslot", [&](CudDutMethods& m) {
    return cmd::SetFastCallValue(m, "SetFastCallTimeslot", 3, timeslot, nullptr, answer, size);
  });
}

int uddutSetFastCallLoopbackType(CudDutInterface* handle, int type, char* answer, int size) {
  return Call(handle, "SetFastCallLoopbackType", [&](CudDutMethods& m) {
    return cmd::SetFastCallValue(m, "SetFastCallLoopbackType", 4, type, nullptr, answer, size);
  });
}

int uddutSetFastCallPowerLevel(CudDutInterface* handle, int level, char* answer, int size) {
  return Call(handle, "SetFastCallPowerLevel", [&](CudDutMethods& m) {
    return cmd::SetFastCallValue(m, "SetFastCallPowerLevel", 5, level, cmd::CStateTracker::kPower, answer, size);
  });
}

int uddutGetFastCallData(CudDutInterface* handle, int* data, int count, char* text, int size) {
  return Call(handle, "GetFastCallData",
              [&](CudDutMethods& m) { return cmd::GetFastCallData(m, data, count, text, size); });
}

int uddutSendReceiveCommand(CudDutInterface* handle, const char* command, char* answer, int size) {
  return Call(handle, "SendReceiveCommand", [&](CudDutMethods& m) {
    if (!command) return m.Fail("SendReceiveCommand", 200, "szCommand not initialized");
    return m.Exchange("SendReceiveCommand", command, answer, size);
  });
}

// --- Radio set-up and test modes -------------------------------------------------------------

int uddutSetFrequencyBandAndModulationType(CudDutInterface* handle, const char* band, const char* modulation) {
  return Call(handle, "SetFrequencyBandAndModulationType",
              [&](CudDutMethods& m) { return cmd::SetFrequencyBandAndModulationType(m, band, modulation); });
}

int uddutSetSwitchedTx0(CudDutInterface* handle, int channel, int powTx, int vgaGain, int amOffset) {
  return Call(handle, "SetSwitchedTx0",
              [&](CudDutMethods& m) { return cmd::SetSwitchedTx0(m, channel, powTx, vgaGain, amOffset); });
}

int uddutSetSwitchedTx1(CudDutInterface* handle, int a, int b) {
  return One(handle, "SetSwitchedTx1", nullptr, 0, "SWTX=1,%d,%d\r", a, b);
}

int uddutSetSwitchedRx(CudDutInterface* handle, int a, int b) {
  return One(handle, "SetSwitchedRx", nullptr, 0, "SWRX=%d,%d\r", a, b);
}

int uddutSetStaticTX0(CudDutInterface* handle, int a, int b, int c, int d) {
  return One(handle, "SetStaticTX0", nullptr, 0, "STTX=0,%d,%d,%d,%d\r", a, b, c, d);
}

int uddutSetStaticTX2(CudDutInterface* handle, int a, int b, int c, int d, int e) {
  return One(handle, "SetStaticTX2", nullptr, 0, "STTX=2,%d,%d,%d,%d,%d\r", a, b, c, d, e);
}

int uddutRampControl(CudDutInterface* handle, int a, int b, int c) {
  return Call(handle, "RampControl", [&](CudDutMethods& m) {
    return cmd::Sequence(m, "RampControl", {"RMPC=0," + N(a) + "\r", "RMPC=1," + N(b) + "\r", "RMPC=2," + N(c) + "\r"});
  });
}

int uddutResetRadio(CudDutInterface* handle) { return One(handle, "ResetRadio", nullptr, 0, "RERA\r"); }

int uddutSetInternalResets(CudDutInterface* handle, int resets) {
  return One(handle, "SetInternalResets", nullptr, 0, "RERA=1,%d\r", resets);
}

int uddutControlEDGETransceiver(CudDutInterface* handle, int reg, int value) {
  return One(handle, "ControlEDGETransceiver", nullptr, 0, "CERA=%d,%d\r", reg, value);
}

int uddutSetAMScale(CudDutInterface* handle, int scale) {
  return One(handle, "SetAMScale", nullptr, 0, "EPDC=1,%d\r", scale);
}

int uddutDisableLUT(CudDutInterface* handle, int table) {
  return Call(handle, "DisableLUT", [&](CudDutMethods& m) { return cmd::SwitchLUT(m, "DisableLUT", table, false); });
}

int uddutEnableLUT(CudDutInterface* handle, int table) {
  return Call(handle, "EnableLUT", [&](CudDutMethods& m) { return cmd::SwitchLUT(m, "EnableLUT", table, true); });
}

int uddutStateTrackToggle(CudDutInterface* handle, int option) {
  return Call(handle, "StateTrackToggle", [&](CudDutMethods& m) { return cmd::StateTrackToggle(m, option); });
}

// --- Crystal oscillator, VCO and PLL -------------------------------------------------------------

int uddutSetXoFineTune(CudDutInterface* handle, int value) {
  return One(handle, "SetXoFineTune", nullptr, 0, "CERA=50,%d\r", value);
}

int uddutGetXoFineTune(CudDutInterface* handle, int* value) {
  return Call(handle, "GetXoFineTune", [&](CudDutMethods& m) {
    return cmd::GetSingle(m, "GetXoFineTune", "CERA=50\r", value, "pnXoFine not initialized");
  });
}

int uddutSetXoCoarseTune(CudDutInterface* handle, int value) {
  return One(handle, "SetXoCoarseTune", nullptr, 0, "CERA=49,%d\r", value);
}

int uddutGetXoCoarseTune(CudDutInterface* handle, int* value) {
  return Call(handle, "GetXoCoarseTune", [&](CudDutMethods& m) {
    return cmd::GetSingle(m, "GetXoCoarseTune", "CERA=49\r", value, "pnXoCoarse not initialized");
  });
}

int uddutStoreXoCoarseTuneToGDFS(CudDutInterface* handle, int value) {
  return One(handle, "StoreXoCoarseTuneToGDFS", nullptr, 0, "LVCT=1,%d\r", value);
}

int uddutStoreXOFineTuneToGDFS(CudDutInterface* handle, int value) {
  return One(handle, "StoreXOFineTuneToGDFS", nullptr, 0, "LVFT=1,%d\r", value);
}

int uddutSetPLLBandwith(CudDutInterface* handle, int value) {
  return One(handle, "SetPLLBandwith", nullptr, 0, "CERA=62,%d\r", value);
}

int uddutGetVcoGainAndDiff(CudDutInterface* handle, int a, double offset, double* gain, int* difference) {
  return Call(handle, "GetVcoGainAndDiff",
              [&](CudDutMethods& m) { return cmd::GetVcoGainAndDiff(m, a, offset, gain, difference); });
}

int uddutVcoInternalCalibration(CudDutInterface* handle, int a, double* gain, int* fmGain, int* pllValue) {
  return Call(handle, "VcoInternalCalibration",
              [&](CudDutMethods& m) { return cmd::VcoInternalCalibration(m, a, gain, fmGain, pllValue); });
}

int uddutCalculateAndStoreFmGainAllBandsToGDFS(CudDutInterface* handle, int a, int b) {
  return One(handle, "CalculateAndStoreFmGainAllBandsToGDFS", nullptr, 0, "LVCO=7,%d,%d\r", a, b);
}

int uddutCalculateAndStoreFmGainToGDFS(CudDutInterface* handle, int a, int b) {
  return One(handle, "CalculateAndStoreFmGainToGDFS", nullptr, 0, "LVCO=7,%d,%d,1\r", a, b);
}

int uddutStorePllBwToGDFS(CudDutInterface* handle, int value) {
  return Call(handle, "StorePllBwToGDFS", [&](CudDutMethods& m) {
    if (int code = m.Exchange("StorePllBwToGDFS", "LVCO=9," + N(value) + "\r")) return code;
    return cmd::StorePllBw(m, "StorePllBwToGDFS", value);
  });
}

int uddutStoreSingleBandPllBwToGDFS(CudDutInterface* handle, int value) {
  return One(handle, "StoreSingleBandPllBwToGDFS", nullptr, 0, "LVCO=9,%d,1\r", value);
}

int uddutStorePllBwTo2ndFmPathGDFS(CudDutInterface* handle, int value) {
  return Call(handle, "StorePllBwTo2ndFmPathGDFS",
              [&](CudDutMethods& m) { return cmd::StorePllBw(m, "StorePllBwTo2ndFmPathGDFS", value); });
}

// --- Measurements ------------------------------------------------------------------------------------

int uddutReadRadioTemp(CudDutInterface* handle, int* temperature) {
  return Call(handle, "ReadRadioTemp", [&](CudDutMethods& m) {
    return cmd::GetSingle(m, "ReadRadioTemp", "TEMP=0,2\r", temperature, "pnTemp not initialized");
  });
}

int uddutGetValueFromGeneralPurposeADC(CudDutInterface* handle, int channel, double* value) {
  return Call(handle, "GetValueFromGeneralPurposeADC",
              [&](CudDutMethods& m) { return cmd::GetValueFromGeneralPurposeADC(m, channel, value); });
}

// --- Tables --------------------------------------------------------------------------------------------

int uddutClearLocalTables(CudDutInterface* handle, int table) {
  return Call(handle, "ClearLocalTables", [&](CudDutMethods& m) { return cmd::ClearLocalTables(m, table); });
}

int uddutStoreRSSIOffsetTableToGDFS(CudDutInterface* handle) {
  return One(handle, "StoreRSSIOffsetTableToGDFS", nullptr, 0, "LRSI=1\r");
}

int uddutResetLocalRSSIOffsetTable(CudDutInterface* handle) {
  return One(handle, "ResetLocalRSSIOffsetTable", nullptr, 0, "LRSI=0\r");
}

int uddutMeasRSSIAndCalcOffsetStoreLocal(CudDutInterface* handle, const char* setting, int a, int* offset, int* value) {
  return Call(handle, "MeasRSSIAndCalcOffsetStoreLocal",
              [&](CudDutMethods& m) { return cmd::MeasRSSIAndCalcOffsetStoreLocal(m, setting, a, offset, value); });
}

int uddutLearnRXGainControlParameters(CudDutInterface* handle, const char* direction, int a) {
  return Call(handle, "LearnRXGainControlParameters",
              [&](CudDutMethods& m) { return cmd::LearnRXGainControlParameters(m, direction, a); });
}

int uddutStoreAMCoefficientsToLocalTable(CudDutInterface* handle, int a, int b, const double* coefficients) {
  return Call(handle, "StoreAMCoefficientsToLocalTable", [&](CudDutMethods& m) {
    return cmd::StoreReals(m, "StoreAMCoefficientsToLocalTable", coefficients, "rgdAMAMCoefficients not initialized",
                           "LPLT=4,0," + N(b) + "," + N(a) + ",", HANDSETTWOG_LOCAL_COEFFICIENTS);
  });
}

int uddutStorePMCoefficientsToLocalTable(CudDutInterface* handle, int a, int b, const double* coefficients) {
  return Call(handle, "StorePMCoefficientsToLocalTable", [&](CudDutMethods& m) {
    return cmd::StoreReals(m, "StorePMCoefficientsToLocalTable", coefficients, "rgdAMPMCoefficients not initialized",
                           "LPLT=4,1," + N(b) + "," + N(a) + ",", HANDSETTWOG_LOCAL_COEFFICIENTS);
  });
}

int uddutWriteAMandPMCoefficientsInLocalTableTOGDFS(CudDutInterface* handle, int a, int table) {
  return Call(handle, "WriteAMandPMCoefficientsInLocalTableTOGDFS",
              [&](CudDutMethods& m) { return cmd::WriteAMandPMCoefficients(m, a, table); });
}

int uddutStoreAMCoefficientsToGDFS(CudDutInterface* handle, int a, const double* coefficients) {
  return Call(handle, "StoreAMCoefficientsToGDFS", [&](CudDutMethods& m) {
    return cmd::StoreReals(m, "StoreAMCoefficientsToGDFS", coefficients, "rgdAMAMCoefficients not initialized",
                           "LPLT=4,0," + N(a) + ",", HANDSETTWOG_GDFS_COEFFICIENTS);
  });
}

int uddutStorePMCoefficientsToGDFS(CudDutInterface* handle, int a, const double* coefficients) {
  return Call(handle, "StorePMCoefficientsToGDFS", [&](CudDutMethods& m) {
    return cmd::StoreReals(m, "StorePMCoefficientsToGDFS", coefficients, "rgdAMPMCoefficients not initialized",
                           "LPLT=4,1," + N(a) + ",", HANDSETTWOG_GDFS_COEFFICIENTS);
  });
}

int uddutStorePOWTXValuesToLocalTable(CudDutInterface* handle, const double* values, int a, int b) {
  return Call(handle, "StorePOWTXValuesToLocalTable", [&](CudDutMethods& m) {
    return cmd::StoreReals(m, "StorePOWTXValuesToLocalTable", values, "rgdPOWTXCoefficients not initialized",
                           "LPTX=4," + N(a) + "," + N(b) + ",", HANDSETTWOG_POWTX_VALUES);
  });
}

int uddutCompletePOWTXTable(CudDutInterface* handle, int a) {
  return One(handle, "CompletePOWTXTable", nullptr, 0, "LPTX=9,%d\r", a);
}

int uddutWritePOWTXValuesToGDFS(CudDutInterface* handle, int a) {
  return One(handle, "WritePOWTXValuesToGDFS", nullptr, 0, "LPTX=1,%d\r", a);
}

int uddutStoreAMGainValuesToGDFS(CudDutInterface* handle, const double* values, int a) {
  return Call(handle, "StoreAMGainValuesToGDFS", [&](CudDutMethods& m) {
    return cmd::StoreReals(m, "StoreAMGainValuesToGDFS", values, "rgdAMGainValues not initialized",
                           "LPTX=1," + N(a) + ",0,", HANDSETTWOG_AM_GAIN_VALUES);
  });
}

int uddutStoreAMGainMSToLocalTable(CudDutInterface* handle, const int* values, int a, int b, int count) {
  return Call(handle, "StoreAMGainMSToLocalTable", [&](CudDutMethods& m) {
    return cmd::StoreInts(m, "StoreAMGainMSToLocalTable", values, "rgiAMGainMSCoefficients not initialized",
                          "LMPT=4," + N(a) + "," + N(b) + ",", count);
  });
}

int uddutWriteAMGainMSLocalTableToGDFS(CudDutInterface* handle, int a) {
  return One(handle, "WriteAMGainMSLocalTableToGDFS", nullptr, 0, "LMPT=1,%d\r", a);
}

int uddutStoreAMGainMSToGDFS(CudDutInterface* handle, const int* values, int a) {
  return Call(handle, "StoreAMGainMSToGDFS", [&](CudDutMethods& m) {
    return cmd::StoreInts(m, "StoreAMGainMSToGDFS", values, "rgiAMGainMSCoefficients not initialized",
                          "LMPT=1," + N(a) + ",0,", HANDSETTWOG_AM_GAIN_MS_VALUES);
  });
}

int uddutStoreAMOffsetMSToLocalTable(CudDutInterface* handle, const int* values, int a, int b, int count) {
  return Call(handle, "StoreAMOffsetMSToLocalTable", [&](CudDutMethods& m) {
    return cmd::StoreInts(m, "StoreAMOffsetMSToLocalTable", values, "rgiAMOffsetMSCoefficients not initialized",
                          "LMAM=4," + N(a) + "," + N(b) + ",", count);
  });
}

int uddutWriteAMOffsetMSLocalTableToGDFS(CudDutInterface* handle, int a) {
  return One(handle, "WriteAMOffsetMSLocalTableToGDFS", nullptr, 0, "LMAM=1,%d\r", a);
}

int uddutStoreAMRemapValuesToLocalTable(CudDutInterface* handle, const int* values, int a) {
  return Call(handle, "StoreAMRemapValuesToLocalTable", [&](CudDutMethods& m) {
    return cmd::StoreInts(m, "StoreAMRemapValuesToLocalTable", values, "rgiAMRemapValues not initialized",
                          "LPRT=4," + N(a) + ",", HANDSETTWOG_AM_REMAP_VALUES);
  });
}

int uddutWriteAMRemapValuesInLocalTableToGDFS(CudDutInterface* handle, int a) {
  return One(handle, "WriteAMRemapValuesInLocalTableToGDFS", nullptr, 0, "LPRT=1,%d\r", a);
}

int uddutStoreAMOffsetValuesToGDFS(CudDutInterface* handle, const int* values, int a) {
  return Call(handle, "StoreAMOffsetValuesToGDFS",
              [&](CudDutMethods& m) { return cmd::StoreAMOffsetValuesToGDFS(m, values, a); });
}

int uddutMeasAmOffsetAmGainCoupling(CudDutInterface* handle, int a, int count, const int* points, int* offsets) {
  return Call(handle, "MeasAmOffsetAmGainCoupling",
              [&](CudDutMethods& m) { return cmd::MeasAmOffsetAmGainCoupling(m, a, count, points, offsets); });
}

int uddutStoreGainScaleReferenceValuesToGDFS(CudDutInterface* handle, const int* values, int a) {
  return Call(handle, "StoreGainScaleReferenceValuesToGDFS",
              [&](CudDutMethods& m) { return cmd::StoreGainScaleReferenceValuesToGDFS(m, values, a); });
}

int uddutGetPZTableFromGDFS(CudDutInterface* handle, int* table) {
  return Call(handle, "GetPZTableFromGDFS", [&](CudDutMethods& m) {
    return cmd::ReadTable(m, "GetPZTableFromGDFS", "LPPZ=3\r", table, "rgiPZTable not initialized",
                          HANDSETTWOG_PZ_TABLE, CudDutMethods::kAnswerRoom);
  });
}

int uddutGetAMGainScaleTableFromGDFS(CudDutInterface* handle, int* table) {
  return Call(handle, "GetAMGainScaleTableFromGDFS", [&](CudDutMethods& m) {
    return cmd::ReadTable(m, "GetAMGainScaleTableFromGDFS", "LAGS=3\r", table, "rgiAMGainScale not initialized",
                          HANDSETTWOG_AM_GAIN_SCALE_TABLE, CudDutMethods::kLongAnswerRoom);
  });
}

int uddutGetAMGainScaleInvTableFromGDFS(CudDutInterface* handle, int* table) {
  return Call(handle, "GetAMGainScaleInvTableFromGDFS", [&](CudDutMethods& m) {
    return cmd::ReadTable(m, "GetAMGainScaleInvTableFromGDFS", "LAGI=3\r", table,
                          "rgiAMGainScaleInv not initialized", HANDSETTWOG_AM_GAIN_SCALE_TABLE,
                          CudDutMethods::kLongAnswerRoom);
  });
}

int uddutGetVGAGAINTableFromGDFS(CudDutInterface* handle, int* table) {
  return Call(handle, "GetVGAGAINTableFromGDFS", [&](CudDutMethods& m) {
    return cmd::ReadTable(m, "GetVGAGAINTableFromGDFS", "LVGA=3\r", table, "rgiVGAGAIN not initialized",
                          HANDSETTWOG_VGA_GAIN_TABLE, CudDutMethods::kAnswerRoom);
  });
}

}  // extern "C"
