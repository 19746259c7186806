// The GSM/EDGE commands that do more than format one command and send it.
// Each takes the command object and reports under its method's name.
#pragma once

#include <initializer_list>
#include <string>

#include "twog_methods.h"

namespace handsettwog {

// Fast call.
int SetFastCallProcessingProgram(CudDutMethods& m, int program, char* answer, int size);
int SetFastCallSystemType(CudDutMethods& m, int type, char* answer, int size);
// "FCCM=2,<item>,<value>"; tracked under `key` when it is not null.
int SetFastCallValue(CudDutMethods& m, const char* method, int item, int value, const char* key, char* answer,
                     int size);
int GetFastCallData(CudDutMethods& m, int* data, int count, char* text, int size);

// Radio set-up and test modes.
int SetFrequencyBandAndModulationType(CudDutMethods& m, const char* band, const char* modulation);
int SetSwitchedTx0(CudDutMethods& m, int channel, int powTx, int vgaGain, int amOffset);
// The commands in order; the first failure ends the sequence.
int Sequence(CudDutMethods& m, const char* method, std::initializer_list<std::string> commands);
int SwitchLUT(CudDutMethods& m, const char* method, int table, bool enable);
int StateTrackToggle(CudDutMethods& m, int option);

// Crystal, VCO, PLL, measurements.
int GetSingle(CudDutMethods& m, const char* method, const char* command, int* value, const char* nullText);
int GetVcoGainAndDiff(CudDutMethods& m, int a, double offset, double* gain, int* difference);
int VcoInternalCalibration(CudDutMethods& m, int a, double* gain, int* fmGain, int* pllValue);
// "GDWR=0,955,<value>" to "GDWR=0,958,<value>".
int StorePllBw(CudDutMethods& m, const char* method, int value);
int GetValueFromGeneralPurposeADC(CudDutMethods& m, int channel, double* value);

// Tables.
int ClearLocalTables(CudDutMethods& m, int table);
int WriteAMandPMCoefficients(CudDutMethods& m, int a, int table);
int MeasRSSIAndCalcOffsetStoreLocal(CudDutMethods& m, const char* setting, int a, int* offset, int* value);
int LearnRXGainControlParameters(CudDutMethods& m, const char* direction, int a);
// A head of values from a caller's array, with its null check.
int StoreReals(CudDutMethods& m, const char* method, const double* values, const char* nullText,
               const std::string& head, int count);
int StoreInts(CudDutMethods& m, const char* method, const int* values, const char* nullText, const std::string& head,
              int count);
int StoreAMOffsetValuesToGDFS(CudDutMethods& m, const int* values, int a);
int MeasAmOffsetAmGainCoupling(CudDutMethods& m, int a, int count, const int* points, int* offsets);
int StoreGainScaleReferenceValuesToGDFS(CudDutMethods& m, const int* values, int a);
int ReadTable(CudDutMethods& m, const char* method, const char* command, int* table, const char* nullText, int size,
              int answerRoom);

}  // namespace handsettwog
