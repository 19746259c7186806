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

  // What the phone draws, in A.
  double bootAmps = 0.12;
  double idleAmps = 0.045;
  double sleepAmps = 0.0015;
  double ledAmps = 0.012;        // a LED at full intensity
  double backlightAmps = 0.035;  // a backlight at full intensity
  double vibratorAmps = 0.09;

  // Per-phone deviations drawn from the seed and the name.
  static SimPhoneHardware Made(uint64_t seed, const std::string& name);
};

}  // namespace testkit
