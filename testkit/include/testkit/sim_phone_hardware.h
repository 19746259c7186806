// The hardware of one simulated phone: how far its parts lie from their
// nominal values. Made from a seed and the phone's name, so the same seed and
// name give the same phone; a bench file (or a test) sets a faulty one
// instead.
//
//   testkit::SimPhoneHardware hw = testkit::SimPhoneHardware::Made(42, "DUT1");
//   hw.adcGain = 1.2;  // a phone whose ADC reads 20 % high
//   phone.Firmware().SetHardware(hw);
#pragma once

#include <cstdint>
#include <string>

namespace testkit {

struct SimPhoneHardware {
  // The general-purpose ADC: 10 bits over kAdcFullScaleVolts; a reading is
  // (volts * adcGain + adcOffsetVolts) / LSB with noise of adcNoiseLsb
  // (standard deviation) on each sample.
  static constexpr double kAdcFullScaleVolts = 4.8;
  static constexpr int kAdcMax = 1023;
  double adcGain = 1.0;
  double adcOffsetVolts = 0.0;
  double adcNoiseLsb = 0.3;
  // The current sense of the fuel gauge: a reading is amps * senseGain +
  // senseOffsetAmps; one counter LSB is kFuelGaugeLsbAmps.
  static constexpr double kFuelGaugeLsbAmps = 0.0001;
  double senseGain = 1.0;
  double senseOffsetAmps = 0.0;
  // The thermistor and the clock.
  double temperatureOffsetC = 0.0;
  double rtcPpm = 0.0;  // the real-time clock runs this much fast
  // The ground path of the battery, in ohms.
  double groundResistanceOhms = 0.05;

  // The periphery. Charge current: the charger input's current sense reads
  // amps * chargeAdcGain + chargeAdcOffsetAmps in steps of kChargeAdcLsbAmps.
  static constexpr double kChargeAdcLsbAmps = 0.001;
  double chargeAdcGain = 1.0;
  double chargeAdcOffsetAmps = 0.0;
  // The battery-data current source: its nominal 15 or 7.5 uA times this.
  double bdataSourceGain = 1.0;
  // The charge switch from the charger input to the battery, in ohms.
  double chargeFetOhms = 2.5;
  // The microphone supply's source resistance, in ohms.
  double micBiasOhms = 2200.0;
  // The tone generator's level at 0 dB (V RMS) and the audio loop's gain.
  double toneVolts = 0.25;
  double loopGain = 5.0;
  // A silent speaker: nothing reaches the speaker output.
  bool speakerSilent = false;
  // LEDs 1 to 4 (red, green, blue, trickle) that light but draw nothing:
  // bit (LED - 1).
  int deadLeds = 0;
  // What each LED draws at full intensity, relative to ledAmps.
  double ledShare[5] = {0.0, 1.0, 0.85, 1.3, 0.6};
  // A SIM contact that is open at the phone ("SimVcc", "SimRst", "SimClk",
  // "SimDat"; empty: none).
  std::string openSimLine;
  // The JTAG identification code of the baseband processor.
  uint32_t jtagIdcode = 0x0B95C02Fu;

  // What the phone draws, in A.
  double bootAmps = 0.12;
  double idleAmps = 0.045;
  double sleepAmps = 0.0015;
  double ledAmps = 0.012;        // a LED at full intensity
  double backlightAmps = 0.035;  // a backlight at full intensity
  double vibratorAmps = 0.09;

  // --- The GSM/EDGE radio (bands 0 GSM900, 1 PCS, 2 DCS, 3 GSM850).
  // The one crystal of the phone: its error in ppm is xoOffsetPpm plus
  // (coarse - kXoCoarseCentre) x xoCoarsePpmPerStep plus (fine -
  // kXoFineCentre) x xoFinePpmPerStep plus (temperature - 25) x xoPpmPerC.
  // Its frequency falls as either trim rises.
  static constexpr int kXoCoarseMax = 63;
  static constexpr int kXoCoarseCentre = 32;
  static constexpr int kXoFineMax = 1023;
  static constexpr int kXoFineCentre = 512;
  double xoOffsetPpm = 0.0;
  double xoCoarsePpmPerStep = -0.4;
  double xoFinePpmPerStep = -0.004;
  double xoPpmPerC = 0.02;
  bool xoTrimsIgnored = false;  // an XO left untuned: it runs at its centre trims whatever is set
  double vcoGainMHzPerV[4] = {28.0, 52.0, 50.0, 27.0};  // at the band's middle
  double vcoGainSlope = 0.1;  // the gain's rise from the band's lowest to its highest carrier, as a fraction
  // The AM offset the phone reads per AM gain point (LAMO=10), in mV:
  // amOffsetBaseMv + amOffsetMvPerCode x the point's gain code + amOffsetAdcMv.
  double amOffsetBaseMv = 40.0;
  double amOffsetMvPerCode = 0.12;
  double amOffsetAdcMv = 15.0;  // the ADC's own offset
  // The PA per band: output power P = L - 10 log10(1 + 10^((L - Psat)/10)),
  // L = paGainDb + 20 log10(drive / 256) the linear power of a drive word;
  // its phase turns by paPhaseDeg x (P / Psat)^2 at the top.
  double paSaturationDbm[4] = {35.0, 32.0, 32.5, 35.0};
  double paGainDb[4] = {30.0, 27.0, 27.5, 30.0};
  double paPhaseDeg[4] = {12.0, 15.0, 15.0, 12.0};
  double vgaStepDb = 0.5;            // per VGA gain step
  double channelRippleDb = 0.3;      // TX and RX ripple over the channels
  double rxGainErrorDb[4] = {0.0, 0.0, 0.0, 0.0};  // what the receiver reads too high
  double sensitivityDbm = -108.0;    // the level with 2 % bit errors
  // What the radio draws: a burst at 33 dBm draws transmitAmps above the
  // rest (less at lower power, as the PA's efficiency falls), a receiver
  // receiveAmps; a leaky PA draws paLeakAmps more while it transmits.
  double transmitAmps = 1.4;
  double receiveAmps = 0.06;
  double paLeakAmps = 0.0;

  // --- The WCDMA radio (bands 1 to 8 of MODE; index band - 1). The TX chain:
  // linear power L = wTxBaseDbm + apc x wApcDbPerStep + 20 log10(dpc / 16384)
  // (a DPC word of 0 leaves the digital stage out; + wPaHighGainDb with the
  // PA in high gain) + ripple + drift, compressed as the GSM/EDGE PA above
  // wPaSaturationDbm (the PA's ceiling); the PA bias and DC/DC words lower
  // the saturation point when they are low. The power detector reads
  // wDetectorOffset + wDetectorPerDb x P (PSRE), or wDetectorStuckAdc when
  // that is 0 or more.
  double wTxBaseDbm[8] = {-50.0, -50.0, -50.0, -50.0, -50.0, -50.0, -50.0, -50.0};
  double wApcDbPerStep = 0.25;
  double wPaHighGainDb = 15.0;
  int wPaSwitchApc = 160;  // the APC word at which the PA goes to high gain
  double wPaSaturationDbm[8] = {27.0, 27.0, 27.0, 27.0, 27.0, 27.0, 27.0, 27.0};
  double wDriftDbPerC = -0.02;
  double wDetectorOffset = 400.0;
  double wDetectorPerDb = 12.0;
  int wDetectorStuckAdc = -1;
  double wRxGainErrorDb[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  double wNoiseFloorDbm = -106.0;
  double wDiversityErrorDb = 0.0;  // the diversity branch reads this much more than the main one
  double wTransmitAmps = 0.6;      // drawn at 24 dBm
  // The PA's adjacent channel leakage ratio (+-5 MHz) in its linear range;
  // each dB of compression costs 2.5 dB of it, and the EVM rises 0.8 % per dB.
  double wPaAclrDb = 48.0;
  double wUncalibratedDb = 0.0;    // a phone never calibrated transmits this much off

  // Per-phone deviations drawn from the seed and the name.
  static SimPhoneHardware Made(uint64_t seed, const std::string& name);
};

}  // namespace testkit
