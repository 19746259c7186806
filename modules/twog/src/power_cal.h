// CPowerCalAndPreDist: the power calibration and predistortion of one module
// copy. It captures the phone's ramped burst with the tester, finds the AM
// gain codes of the target powers, computes one AM/PM table per power zone
// and writes everything into the phone. Its first member is the AM offset
// table that utmAMOffsetCalibration fills.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "predist_numerics.h"
#include "utm.h"

namespace twogclients {
class CDutGSMEDGE;
class CGsmMobileTester;
}  // namespace twogclients

namespace twogtrim {

struct SetupPowerCalAndPreDistIndata;
struct PowerCalAndPreDistIndata;
struct PowerCalAndPreDistOutdata;

inline constexpr int kAmGainCodes = 256;
inline constexpr int kPcls = 33;
inline constexpr int kZones = 5;

// The accumulating exit: for a non-zero status, the thread's stored error
// (if any) and `function` are appended to the error text (within its 1024
// bytes); with `report` the text goes to the error callback and the error
// text is emptied. Status 0 is an unexpected error, reported as 2000.
int AccumulatingExit(SystemParams* params, int status, const char* function, bool report);

class CPowerCalAndPreDist {
 public:
  int amOffsetTable[kAmGainCodes] = {};  // AM offset code per AM gain code

  void SetupPowerCalAndPreDist(SystemParams* params, twogclients::CDutGSMEDGE& phone,
                               twogclients::CGsmMobileTester& tester, const SetupPowerCalAndPreDistIndata& in);
  void PowerCalAndPreDist(SystemParams* params, twogclients::CDutGSMEDGE& phone,
                          twogclients::CGsmMobileTester& tester, const PowerCalAndPreDistIndata& in,
                          PowerCalAndPreDistOutdata& out);

  // Figures of the last set-up, for tests and the debug files.
  double SampleRate() const { return sampleRate_; }
  double RampPeriod() const { return rampPeriod_; }
  int CaptureLengthUs() const { return captureLengthUs_; }

 private:
  struct Run;
  void SetupAndGetMeasCond(Run& run, double triggerDelay);
  void SetupInstrumentsAndDut(Run& run);
  void MeasurementAndCalc(Run& run);
  void GetSamplesFromMobileTester(Run& run, double gain, double expectedPower, int delayMs);
  double MeasBurstMag(Run& run);
  void CalibPLGMSK(Run& run, int zone, double m, double g);
  void CalibPL8PSK(Run& run, int zone, double m, double g);
  void MsTables(Run& run, int zone, double m, double g);
  void PreCondition(Run& run, double k, double fraction);
  LutResult LutCoeffCalc(Run& run);
  double SearchAmGain(Run& run, bool roundDown, double g, double m, double target, double k);
  void WriteAmGainAmRemapAmOffset8pskToGDFS(Run& run);
  void WriteAmGainAmRemapAmOffsetGMSKToGDFS(Run& run);
  void WriteAMandPMCoefficientsInDut(Run& run, int table);
  void WriteDebugFiles(Run& run, int zone);

  // Set-up.
  bool setUp_ = false;
  double sampleRate_ = 0;
  int oversampling_ = 1;
  int rampStart_ = 0, rampTop_ = 0, rampSlope_ = 0, ramps_ = 0;
  double averageWindow_ = 0, windowOffset_ = 0;
  int referenceAmplitude_ = 0, rampSpan_ = 0;
  double rampPeriod_ = 0;
  int captureLengthUs_ = 0;
  Filter filter_;
  double triggerOffset_ = 0;
  int iqSamples_ = 0;
  std::array<double, kAmGainCodes> amGainScale_{}, amGainScaleInv_{};
  std::vector<double> referenceRamp_;

  // One calibration.
  std::vector<double> amplitude_, phase_;  // the capture, oversampled
  std::vector<WorkPoint> work_;            // the zone's working set
  std::array<int, kLutFlags> flags_{};
  std::array<double, kZones * kLutPoints> amLut_{}, pmLut_{};
  std::array<double, kPcls> gmskAmGain_{}, epskAmGain_{};
  std::array<int, kPcls> gmskAmOffset_{}, epskAmOffset_{};
  std::array<int, 12> gmskMsGain_{}, gmskMsOffset_{}, epskMsGain_{}, epskMsOffset_{};
  std::array<int, 32> pzGmsk_{}, pz8psk_{}, vgaGain_{};
  std::array<std::vector<int>, kZones + 1> remap_;
  int gmskFirst_ = 0, gmskLast_ = 0, epskFirst_ = 0, epskLast_ = 0;
  std::array<int, kZones + 1> zoneAmGain_{}, lutExponent_{};
  std::string band_;
  double carrierHz_ = 0;
  int currentPcl_ = -1;
};

}  // namespace twogtrim
