// The TX continuous-mode presets and the TX table reads of the WCDMA command
// library.
#pragma once

#include <string>
#include <vector>

#include "threeg_methods.h"

namespace handsetthreeg {

// One preset: its mode text, how it is compared, the WTXC signal field and
// the commands after WTXC ("%i" fields take g, then e and f, in order).
struct TxPreset {
  const char* mode;
  bool anyCase;
  const char* signal;
  std::vector<std::string> followUps;
};

// The presets in the order they are tried.
const std::vector<TxPreset>& TxPresets();
// The preset of a mode text; null for none.
const TxPreset* FindTxPreset(const char* mode);

// WTXC with the channel, the preset's signal field and `tail` (the fields
// after the signal, CR included), then the preset's follow-up commands with
// e, f and g.
int SetTxContinuousMode(CudDutMethods& m, const char* method, int channel, const char* mode, const std::string& tail,
                        int e, int f, int g);
int GetTxTableDouble(CudDutMethods& m, int table, double* values);
int GetTxTableGDFormat(CudDutMethods& m, char* text, int* length);

}  // namespace handsetthreeg
