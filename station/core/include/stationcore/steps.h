// The station's step vocabulary.
//
// A test plan is a list of step names in the model file. Each name is turned
// into a step identifier once, when the model is read; from then on the
// station works with identifiers only. An identifier also doubles as the error
// code of a failed phone (UN_READ_ERR and NO_STEP_FAILED below).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace station {

using StepId = int;

// The identifiers, named by their model-file keyword.
namespace step {
inline constexpr StepId ENUM_FUNCTION_INDEX_NULL = 0;
inline constexpr StepId LOOP_START = 1;
inline constexpr StepId LOOP_END = 2;
inline constexpr StepId TEST_END = 3;
inline constexpr StepId TEST_START = 4;
inline constexpr StepId SET_BAND_WCDMA1_2100 = 5;
inline constexpr StepId SET_BAND_WCDMA2_1900 = 6;
inline constexpr StepId SET_BAND_WCDMA5_850 = 7;
inline constexpr StepId SET_BAND_WCDMA8_900 = 8;
inline constexpr StepId SET_BAND_GSM850 = 9;
inline constexpr StepId SET_BAND_GSM900 = 10;
inline constexpr StepId SET_BAND_DCS1800 = 11;
inline constexpr StepId SET_BAND_PCS1900 = 12;
inline constexpr StepId SET_MODULATION_GMSK = 13;
inline constexpr StepId SET_MODULATION_8PSK = 14;
inline constexpr StepId SET_CHANNEL_LB = 15;
inline constexpr StepId SET_CHANNEL_MB = 16;
inline constexpr StepId SET_CHANNEL_HB = 17;
inline constexpr StepId TEST_STEP_CHECK = 18;
inline constexpr StepId TEST_STEP_WRITE = 19;
inline constexpr StepId LOAD_DLL_FUNTION = 50;
inline constexpr StepId UTM_BASEBAND_BATTERY_CAL = 51;
inline constexpr StepId UTM_BASEBAND_SETUP = 52;
inline constexpr StepId UTM_BASEBAND_SETUPPOWERSUPPLY = 53;
inline constexpr StepId UTM_BASEBAND_SETUPDUTCOMCHANNEL = 54;
inline constexpr StepId UTM_BASEBAND_CLEANUPPOWERSUPPLY = 55;
inline constexpr StepId UTM_BASEBAND_CLEANUPDUTCOMCHANNEL = 56;
inline constexpr StepId UTM_BASEBAND_THERMISTOR_CHECK = 57;
inline constexpr StepId UTM_COMMON_SETUP = 100;
inline constexpr StepId UTM_COMMON_CLEANUP = 101;
inline constexpr StepId UTM_COMMON_START_DUT_CTS_ON = 102;
inline constexpr StepId UTM_COMMON_SHUTDOWN_AND_POWEROFF_DUT = 103;
inline constexpr StepId UTM_COMMON_CHANGE_TIMEOUTS = 104;
inline constexpr StepId UTM_COMMON_RTC_WRITE = 105;
inline constexpr StepId UTM_COMMON_RTC_READ = 106;
inline constexpr StepId UTM_COMMON_HWVERSION_WRITE = 107;
inline constexpr StepId UTM_COMMON_HWVERSION_READ = 108;
inline constexpr StepId UTM_COMMON_CALDATE_WRITE = 109;
inline constexpr StepId UTM_COMMON_SYSSLEEP = 110;
inline constexpr StepId UTM_COMMON_GPSTEST = 111;
inline constexpr StepId UTM_COMMON_RFCAL_START = 112;
inline constexpr StepId UTM_COMMON_RFCAL_STOP = 113;
inline constexpr StepId UTM_SET_RF_ATTENUATION = 114;
inline constexpr StepId CABLECHECK_RX = 115;
inline constexpr StepId CABLECHECK_TX = 116;
inline constexpr StepId UTM_WCDMA_TUNE_SETUP = 200;
inline constexpr StepId UTM_WCDMA_TUNE_CLEANUP = 201;
inline constexpr StepId UTM_WCDMA_TUNE_SETUP3GPPMOBILETESTER = 202;
inline constexpr StepId UTM_WCDMA_TUNE_CLEANUP3GPPMOBILETESTER = 203;
inline constexpr StepId UTM_WCDMA_TUNE_RXRSSIFREQCOMPENSATION = 204;
inline constexpr StepId UTM_WCDMA_TUNE_RXAGCDYNAMICSANDRSSITABLE = 205;
inline constexpr StepId UTM_WCDMA_TUNE_TXOUTPUTPOWERCALIBRATION = 206;
inline constexpr StepId UTM_WCDMA_TEST_SETUP = 300;
inline constexpr StepId UTM_WCDMA_TEST_CLEANUP = 301;
inline constexpr StepId UTM_WCDMA_TEST_SETUP3GPPMOBILETESTER = 302;
inline constexpr StepId UTM_WCDMA_TEST_CLEANUP3GPPMOBILETESTER = 303;
inline constexpr StepId UTM_WCDMA_TEST_SETSYSTEM = 304;
inline constexpr StepId UTM_WCDMA_TEST_STATION_CABLE_COMPENSATION = 305;
inline constexpr StepId UTM_WCDMA_TEST_INPUTOUTPUTPOWERCHECK = 306;
inline constexpr StepId UTM_WCDMA_TEST_FIRMWARECHECK = 307;
inline constexpr StepId UTM_WCDMA_TEST_MAXOUTPUTPOWER = 308;
inline constexpr StepId UTM_GSMEDGE_TUNE_SETUP = 400;
inline constexpr StepId UTM_GSMEDGE_TUNE_CLEANUP = 401;
inline constexpr StepId UTM_GSMEDGE_TUNE_SETUP2GPPMOBILETESTER = 402;
inline constexpr StepId UTM_GSMEDGE_TUNE_CLEANUP2GPPMOBILETESTER = 403;
inline constexpr StepId UTM_GSMEDGE_TUNE_XOCALIBRATION = 404;
inline constexpr StepId UTM_GSMEDGE_TUNE_XOTESTRD = 405;
inline constexpr StepId UTM_GSMEDGE_TUNE_VCOFULLCALIBRATION = 406;
inline constexpr StepId UTM_GSMEDGE_TUNE_VCOTESTRND = 407;
inline constexpr StepId UTM_GSMEDGE_TUNE_RSSICALIBRATIONANDAGC = 408;
inline constexpr StepId UTM_GSMEDGE_TUNE_SETUPPOWERCALANDPREDIST = 409;
inline constexpr StepId UTM_GSMEDGE_TUNE_POWERCALANDPREDIST = 410;
inline constexpr StepId UTM_GSMEDGE_TUNE_AMOFFSETCALIBRATION = 411;
inline constexpr StepId UTM_GSMEDGE_TUNE_RESETRADIO = 412;
inline constexpr StepId UTM_GSMEDGE_TUNE_RESETRADIO_0 = 413;
inline constexpr StepId UTM_GSMEDGE_TEST_SETUP = 500;
inline constexpr StepId UTM_GSMEDGE_TEST_CLEANUP = 501;
inline constexpr StepId UTM_GSMEDGE_TEST_SETUP2GPPMOBILETESTER = 502;
inline constexpr StepId UTM_GSMEDGE_TEST_CLEANUP2GPPMOBILETESTER = 503;
inline constexpr StepId UTM_GSMEDGE_TEST_CALBLE_CALIBRATION = 504;
inline constexpr StepId UTM_GSMEDGE_TEST_ROUGHOUTPUTPOWERCHECK = 505;
inline constexpr StepId TEST_STOP = 803;
inline constexpr StepId TEST_SLEEP = 804;
// As a sequence entry a sequence error; as a phone's error code: the phone's
// header information could not be read at power-on.
inline constexpr StepId UN_READ_ERR = 805;
// Not a step: a phone's last failed step id while no step has failed.
inline constexpr StepId NO_STEP_FAILED = 806;
}  // namespace step

// The module whose step runner serves an identifier. The worker dispatches on
// the identifier within its module.
enum class StepRunner {
  Default,        // does nothing and passes (sequence control, radio state, markers)
  StationSide,    // the station's own runners (no module, or around the sequence)
  ModuleBinding,  // binding of the position's test modules
  Baseband,       // boardverify
  Common,         // sharedsteps
  WcdmaTune,      // threegtrim
  WcdmaTest,      // threegverify
  GsmTune,        // twogtrim
  GsmTest,        // twogverify
};

// One row of the vocabulary. `keyword` is null for an identifier that has no
// keyword; `shortName` is empty where the step shows no name.
struct StepInfo {
  StepId id;
  const char* keyword;
  const char* shortName;
  StepRunner runner;
};

// The whole vocabulary, in the order in which the keywords are tried against a
// step name (the longer keywords ahead of the shorter ones they contain).
std::span<const StepInfo> StepTable();

// Name to identifier: the name is upper-cased and the first keyword of the
// table contained anywhere in it wins; a name that contains none gives 0.
StepId StepIdFromKeyword(std::string_view name);

// The display name of an identifier; empty for identifiers without one.
std::string_view StepShortName(StepId id);

// The runner of an identifier; Default for every identifier without one.
StepRunner StepRunnerFor(StepId id);

// Band names by band index, "NONE" outside the system's range (the value -1
// that non-radio steps leave behind included).
std::string_view GsmBandName(int index);
std::string_view WcdmaBandName(int index);

// The radio state of a phone, set by the band, modulation and channel steps
// and handed to every runner.
enum class BandSystem : uint8_t { Gsm = 0, Wcdma = 1 };

struct RadioState {
  int bandIndex = -1;                  // -1: no band set
  BandSystem bandSystem = BandSystem::Gsm;
  int modulation = 0;                  // 0 GMSK, 1 8PSK
  int channel = 0;                     // 0 low, 1 middle, 2 high
};

// The band name of the state's system and index, as printed into result lines.
std::string_view BandName(const RadioState& radio);

}  // namespace station
