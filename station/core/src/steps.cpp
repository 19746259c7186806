#include "stationcore/steps.h"

#include <array>
#include <string>

namespace station {
namespace {

using R = StepRunner;

// Search order first, then the one identifier without a keyword.
constexpr std::array<StepInfo, 85> kSteps{{
    {step::LOAD_DLL_FUNTION, "LOAD_DLL_FUNTION", "LOAD_DLL", R::ModuleBinding},
    {step::UTM_COMMON_SETUP, "UTM_COMMON_SETUP", "COMMON_SET", R::Common},
    {step::TEST_STOP, "TEST_STOP", "", R::Default},
    {step::TEST_SLEEP, "TEST_SLEEP", "", R::Default},
    {step::UTM_COMMON_CLEANUP, "UTM_COMMON_CLEANUP", "CLEANUP", R::Common},

    {step::UTM_WCDMA_TUNE_CLEANUP3GPPMOBILETESTER, "UTM_WCDMA_TUNE_CLEANUP3GPPMOBILETESTER", "3G_CAL_CLEAN_MSTS",
     R::WcdmaTune},
    {step::UTM_WCDMA_TEST_CLEANUP3GPPMOBILETESTER, "UTM_WCDMA_TEST_CLEANUP3GPPMOBILETESTER", "3G_TEST_CLEAN_MSTS",
     R::WcdmaTest},
    {step::UTM_WCDMA_TUNE_CLEANUP, "UTM_WCDMA_TUNE_CLEANUP", "3G_CAL_CLEAN", R::WcdmaTune},
    {step::UTM_WCDMA_TEST_CLEANUP, "UTM_WCDMA_TEST_CLEANUP", "3G_TEST_CLEAN", R::WcdmaTest},

    {step::UTM_GSMEDGE_TUNE_CLEANUP2GPPMOBILETESTER, "UTM_GSMEDGE_TUNE_CLEANUP2GPPMOBILETESTER", "2G_CAL_CLEAN_MSTS",
     R::GsmTune},
    {step::UTM_GSMEDGE_TEST_CLEANUP2GPPMOBILETESTER, "UTM_GSMEDGE_TEST_CLEANUP2GPPMOBILETESTER", "2G_TEST_CLEAN_MSTS",
     R::GsmTest},
    {step::UTM_GSMEDGE_TUNE_CLEANUP, "UTM_GSMEDGE_TUNE_CLEANUP", "2G_CAL_CLEAN", R::GsmTune},
    {step::UTM_GSMEDGE_TEST_CLEANUP, "UTM_GSMEDGE_TEST_CLEANUP", "2G_TEST_CLEAN", R::GsmTest},

    {step::UTM_BASEBAND_CLEANUPPOWERSUPPLY, "UTM_BASEBAND_CLEANUPPOWERSUPPLY", "BB_CLEAN_POW", R::Baseband},
    {step::UTM_BASEBAND_CLEANUPDUTCOMCHANNEL, "UTM_BASEBAND_CLEANUPDUTCOMCHANNEL", "BB_CLEAN_COM", R::Baseband},

    {step::UTM_WCDMA_TUNE_SETUP3GPPMOBILETESTER, "UTM_WCDMA_TUNE_SETUP3GPPMOBILETESTER", "3G_CAL_SET_MSTS",
     R::WcdmaTune},
    {step::UTM_WCDMA_TEST_SETUP3GPPMOBILETESTER, "UTM_WCDMA_TEST_SETUP3GPPMOBILETESTER", "3G_TEST_SET_MSTS",
     R::WcdmaTest},
    {step::UTM_WCDMA_TEST_INPUTOUTPUTPOWERCHECK, "UTM_WCDMA_TEST_INPUTOUTPUTPOWERCHECK", "3G_TEST_I/OCHK",
     R::WcdmaTest},
    {step::UTM_WCDMA_TEST_FIRMWARECHECK, "UTM_WCDMA_TEST_FIRMWARECHECK", "3G_TEST_FIRMCHECK", R::WcdmaTest},
    {step::UTM_WCDMA_TEST_MAXOUTPUTPOWER, "UTM_WCDMA_TEST_MAXOUTPUTPOWER", "3G_TEST_MAXTX", R::WcdmaTest},

    {step::UTM_GSMEDGE_TUNE_SETUP2GPPMOBILETESTER, "UTM_GSMEDGE_TUNE_SETUP2GPPMOBILETESTER", "2G_CAL_SET_MSTS",
     R::GsmTune},
    {step::UTM_GSMEDGE_TEST_SETUP2GPPMOBILETESTER, "UTM_GSMEDGE_TEST_SETUP2GPPMOBILETESTER", "2G_TEST_SET_MSTS",
     R::GsmTest},
    {step::UTM_GSMEDGE_TEST_CALBLE_CALIBRATION, "UTM_GSMEDGE_TEST_CALBLE_CALIBRATION", "2G_TEST_LOSS", R::GsmTest},
    {step::UTM_GSMEDGE_TEST_ROUGHOUTPUTPOWERCHECK, "UTM_GSMEDGE_TEST_ROUGHOUTPUTPOWERCHECK", "2G_TESTT_ROUGH",
     R::GsmTest},
    {step::UTM_GSMEDGE_TUNE_SETUPPOWERCALANDPREDIST, "UTM_GSMEDGE_TUNE_SETUPPOWERCALANDPREDIST", "2G_CAL_SETTX",
     R::GsmTune},

    {step::UTM_WCDMA_TUNE_SETUP, "UTM_WCDMA_TUNE_SETUP", "3G_CAL_SETUP", R::WcdmaTune},
    {step::UTM_WCDMA_TEST_SETUP, "UTM_WCDMA_TEST_SETUP", "3G_TEST_SETUP", R::WcdmaTest},
    {step::UTM_GSMEDGE_TUNE_SETUP, "UTM_GSMEDGE_TUNE_SETUP", "2G_CAL_SETUP", R::GsmTune},
    {step::UTM_GSMEDGE_TEST_SETUP, "UTM_GSMEDGE_TEST_SETUP", "2G_TEST_SETUP", R::GsmTest},

    {step::UTM_SET_RF_ATTENUATION, "UTM_SET_RF_ATTENUATION", "SET_LOSS", R::StationSide},
    {step::CABLECHECK_RX, "CABLECHECK_RX", "CABLECHECK_RX", R::StationSide},
    {step::CABLECHECK_TX, "CABLECHECK_TX", "CABLECHECK_TX", R::StationSide},
    {step::UN_READ_ERR, "UN_READ_ERR", "UN_READ_ERR", R::Default},

    {step::LOOP_START, "LOOP_START", "START_LOOP", R::Default},
    {step::LOOP_END, "LOOP_END", "END_LOOP", R::Default},
    {step::TEST_START, "TEST_START", "TEST_START", R::Default},
    {step::TEST_END, "TEST_END", "TEST_END", R::Default},

    {step::UTM_COMMON_CHANGE_TIMEOUTS, "UTM_COMMON_CHANGE_TIMEOUTS", "TIMEOUTS", R::Common},
    {step::UTM_COMMON_START_DUT_CTS_ON, "UTM_COMMON_START_DUT_CTS_ON", "DUT_ON", R::Common},
    {step::UTM_COMMON_RTC_WRITE, "UTM_COMMON_RTC_WRITE", "RTC_WRITE", R::Common},
    {step::UTM_COMMON_RTC_READ, "UTM_COMMON_RTC_READ", "RTC_READ", R::Common},

    {step::UTM_BASEBAND_BATTERY_CAL, "UTM_BASEBAND_BATTERY_CAL", "BATTERY_CAL", R::Baseband},
    {step::UTM_BASEBAND_THERMISTOR_CHECK, "UTM_BASEBAND_THERMISTOR_CHECK", "BB_THRM_CHK", R::Baseband},
    {step::UTM_BASEBAND_SETUPPOWERSUPPLY, "UTM_BASEBAND_SETUPPOWERSUPPLY", "BB_SETUP_POW", R::Baseband},
    {step::UTM_BASEBAND_SETUPDUTCOMCHANNEL, "UTM_BASEBAND_SETUPDUTCOMCHANNEL", "BB_SETUP_COM", R::Baseband},
    {step::UTM_BASEBAND_SETUP, "UTM_BASEBAND_SETUP", "BB_SETUP", R::Baseband},

    {step::UTM_COMMON_HWVERSION_WRITE, "UTM_COMMON_HWVERSION_WRITE", "HW_VER_WRITE", R::Common},
    {step::UTM_COMMON_HWVERSION_READ, "UTM_COMMON_HWVERSION_READ", "HW_VER_READ", R::Common},
    {step::UTM_COMMON_CALDATE_WRITE, "UTM_COMMON_CALDATE_WRITE", "CALDATE_WRITE", R::Common},
    {step::UTM_COMMON_SYSSLEEP, "UTM_COMMON_SYSSLEEP", "SYS_SLEEP", R::StationSide},
    {step::UTM_COMMON_GPSTEST, "UTM_COMMON_GPSTEST", "GPS_TEST", R::StationSide},
    {step::UTM_COMMON_RFCAL_START, "UTM_COMMON_RFCAL_START", "RF_START", R::Default},
    {step::UTM_COMMON_RFCAL_STOP, "UTM_COMMON_RFCAL_STOP", "RF_END", R::Default},

    {step::UTM_WCDMA_TEST_STATION_CABLE_COMPENSATION, "UTM_WCDMA_TEST_STATION_CABLE_COMPENSATION", "3G_TEST_LOSS",
     R::WcdmaTest},

    {step::SET_BAND_WCDMA1_2100, "SET_BAND_WCDMA1_2100", "WCDMA1_2100_SET", R::Default},
    {step::SET_BAND_WCDMA2_1900, "SET_BAND_WCDMA2_1900", "WCDMA2_1900_SET", R::Default},
    {step::SET_BAND_WCDMA8_900, "SET_BAND_WCDMA8_900", "WCDMA8_900_SET", R::Default},
    {step::SET_BAND_WCDMA5_850, "SET_BAND_WCDMA5_850", "WCDMA5_850_SET", R::Default},

    {step::UTM_WCDMA_TEST_SETSYSTEM, "UTM_WCDMA_TEST_SETSYSTEM", "3G_TEST_BAND", R::WcdmaTest},
    {step::UTM_WCDMA_TUNE_RXAGCDYNAMICSANDRSSITABLE, "UTM_WCDMA_TUNE_RXAGCDYNAMICSANDRSSITABLE", "3G_CAL_RXAGC",
     R::WcdmaTune},
    {step::UTM_WCDMA_TUNE_RXRSSIFREQCOMPENSATION, "UTM_WCDMA_TUNE_RXRSSIFREQCOMPENSATION", "3G_CAL_RXRSSI",
     R::WcdmaTune},
    {step::UTM_WCDMA_TUNE_TXOUTPUTPOWERCALIBRATION, "UTM_WCDMA_TUNE_TXOUTPUTPOWERCALIBRATION", "3G_CAL_TX",
     R::WcdmaTune},

    {step::SET_MODULATION_GMSK, "SET_MODULATION_GMSK", "MODULATION_GMSK", R::Default},
    {step::SET_MODULATION_8PSK, "SET_MODULATION_8PSK", "MODULATION_8PSK", R::Default},

    {step::UTM_GSMEDGE_TUNE_RESETRADIO_0, "UTM_GSMEDGE_TUNE_RESETRADIO_0", "2G_CAL_RESETRAD_0", R::GsmTune},
    {step::UTM_GSMEDGE_TUNE_RESETRADIO, "UTM_GSMEDGE_TUNE_RESETRADIO", "2G_CAL_RESETRAD", R::GsmTune},
    {step::ENUM_FUNCTION_INDEX_NULL, "ENUM_FUNCTION_INDEX_NULL", "", R::Default},

    {step::UTM_GSMEDGE_TUNE_AMOFFSETCALIBRATION, "UTM_GSMEDGE_TUNE_AMOFFSETCALIBRATION", "2G_CAL_AMOFFSET",
     R::GsmTune},
    {step::UTM_GSMEDGE_TUNE_RSSICALIBRATIONANDAGC, "UTM_GSMEDGE_TUNE_RSSICALIBRATIONANDAGC", "2G_CAL_RSSI",
     R::GsmTune},
    {step::UTM_GSMEDGE_TUNE_XOCALIBRATION, "UTM_GSMEDGE_TUNE_XOCALIBRATION", "2G_CAL_XO", R::GsmTune},
    {step::UTM_GSMEDGE_TUNE_XOTESTRD, "UTM_GSMEDGE_TUNE_XOTESTRD", "2G_CAL_XORnD", R::GsmTune},
    {step::UTM_GSMEDGE_TUNE_VCOFULLCALIBRATION, "UTM_GSMEDGE_TUNE_VCOFULLCALIBRATION", "2G_CAL_VCO", R::GsmTune},
    {step::UTM_GSMEDGE_TUNE_VCOTESTRND, "UTM_GSMEDGE_TUNE_VCOTESTRND", "2G_CAL_VCORnD", R::GsmTune},
    {step::UTM_GSMEDGE_TUNE_POWERCALANDPREDIST, "UTM_GSMEDGE_TUNE_POWERCALANDPREDIST", "2G_CAL_TX", R::GsmTune},

    {step::SET_CHANNEL_LB, "SET_CHANNEL_LB", "CHANNEL_LB", R::Default},
    {step::SET_CHANNEL_MB, "SET_CHANNEL_MB", "CHANNEL_MB", R::Default},
    {step::SET_CHANNEL_HB, "SET_CHANNEL_HB", "CHANNEL_HB", R::Default},

    {step::SET_BAND_GSM850, "SET_BAND_GSM850", "GSM850_SET", R::Default},
    {step::SET_BAND_DCS1800, "SET_BAND_DCS1800", "DCS1800_SET", R::Default},
    {step::SET_BAND_PCS1900, "SET_BAND_PCS1900", "PCS1900_SET", R::Default},
    {step::SET_BAND_GSM900, "SET_BAND_GSM900", "GSM900_SET", R::Default},

    {step::UTM_COMMON_SHUTDOWN_AND_POWEROFF_DUT, "UTM_COMMON_SHUTDOWN_AND_POWEROFF_DUT", "SHUTDOWN", R::Common},
    {step::TEST_STEP_CHECK, "TEST_STEP_CHECK", "", R::StationSide},
    {step::TEST_STEP_WRITE, "TEST_STEP_WRITE", "", R::StationSide},

    {step::NO_STEP_FAILED, nullptr, "", R::Default},
}};

const StepInfo* Find(StepId id) {
  for (const StepInfo& info : kSteps) {
    if (info.id == id) return &info;
  }
  return nullptr;
}

constexpr std::array<std::string_view, 4> kGsmBands{"GSM900", "DCS1800", "PCS1900", "GSM850"};
constexpr std::array<std::string_view, 5> kWcdmaBands{"WCDMA1_2100", "WCDMA2_1900", "WCDMA4_1700", "WCDMA5_850",
                                                      "WCDMA8_900"};
constexpr std::string_view kNoBand = "NONE";

}  // namespace

std::span<const StepInfo> StepTable() { return kSteps; }

StepId StepIdFromKeyword(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const StepInfo& info : kSteps) {
    if (info.keyword != nullptr && upper.find(info.keyword) != std::string::npos) return info.id;
  }
  return step::ENUM_FUNCTION_INDEX_NULL;
}

std::string_view StepShortName(StepId id) {
  const StepInfo* info = Find(id);
  return info ? std::string_view(info->shortName) : std::string_view();
}

StepRunner StepRunnerFor(StepId id) {
  const StepInfo* info = Find(id);
  return info ? info->runner : StepRunner::Default;
}

std::string_view GsmBandName(int index) {
  return index >= 0 && index < static_cast<int>(kGsmBands.size()) ? kGsmBands[index] : kNoBand;
}

std::string_view WcdmaBandName(int index) {
  return index >= 0 && index < static_cast<int>(kWcdmaBands.size()) ? kWcdmaBands[index] : kNoBand;
}

std::string_view BandName(const RadioState& radio) {
  return radio.bandSystem == BandSystem::Wcdma ? WcdmaBandName(radio.bandIndex) : GsmBandName(radio.bandIndex);
}

}  // namespace station
