// The simulated bench (testkit/sim_bench.h).
#include "testkit/sim_bench.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "benchplat/profile.h"
#include "testkit/gpib_sim.h"
#include "testkit/sim_handset.h"
#include "testkit/sim_phone_baseband.h"
#include "testkit/sim_phone_firmware.h"
#include "testkit/sim_phone_service.h"
#include "testkit/sim_phone_threeg.h"
#include "testkit/sim_phone_twog.h"
#include "testkit/sim_position.h"
#include "testkit/radio_link.h"
#include "testkit/sim_jtag.h"
#include "testkit/sim_tester2g.h"
#include "testkit/sim_tester_wcdma.h"
#include "testkit/sim_tester2g_sets.h"
#include "testkit/sim_tester_wcdma_sets.h"

namespace testkit {

namespace {

// Bounds the [POSITIONn] sections that are read and the positions a LINE may name.
constexpr int kPositions = 8;
constexpr int kMaxPhones = 1000;

// The number after `prefix` (case as written), the whole rest being digits;
// -1 otherwise.
long DigitsAfter(const std::string& text, const std::string& prefix, size_t maxDigits) {
  // rfind with position 0 looks at the start alone, so this is a test for the prefix.
  if (text.rfind(prefix, 0) != 0) return -1;
  const std::string digits = text.substr(prefix.size());
  // The limit on digits keeps strtol far from overflow. With prefix "COM" and 3 digits, "COM12"
  // gives 12, while "COM" and "COM1234" give -1.
  if (digits.empty() || digits.size() > maxDigits) return -1;
  for (char c : digits)
    if (c < '0' || c > '9') return -1;
  return std::strtol(digits.c_str(), nullptr, 10);
}

std::optional<double> Number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The end check refuses trailing text such as "1.5x", and isfinite refuses "inf", "nan" and
  // numbers too large for a double, so callers can compare the result with plain bounds.
  if (*end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The testers that measure the phone (sim_tester_wcdma.h).
bool MeasuringTester(const std::string& name) { return name == "E5515" || name == "E6601A"; }

// The plain instrument models. Place asks SimulatedTester first, and that one knows the other four
// names here too, so "CMW" is the name that gets its model from this function there; ReadBenchFile
// uses both to check names.
std::optional<GpibModel> TesterModel(const std::string& name) {
  if (name == "CMU200") return GpibModel::RsCmu200;
  if (name == "CMW") return GpibModel::RsCmw;
  if (name == "8960") return GpibModel::Agilent8960;
  if (name == "8960FS") return GpibModel::Agilent8960FastSwitch;
  if (name == "8968") return GpibModel::Agilent8960;
  return std::nullopt;
}

// The simulated 2G tester of a model name (the Agilent ones, and the MT8820
// and CMU200 of testkit/sim_tester_wcdma_sets.h, which answer in W-CDMA too);
// nullopt for the others.
std::optional<SimTester2gConfig> SimulatedTester(const std::string& name, const std::string& options) {
  // The name picks the revision given to the configuration: ".02" for "CMU200" and ".30" for
  // "CMU200v30". The options go on unread.
  if (name == "CMU200" || name == "CMU200v30") return Cmu200BothStandards(name == "CMU200" ? ".02" : ".30", options);
  if (name == "MT8820") return Mt8820BothStandards();
  if (name == "8960") return SimTester2g::Agilent8960Gsm();
  if (name == "8960FS") return SimTester2g::Agilent8960FastSwitch();
  if (name == "8968") return SimTester2g::Agilent8960Edge();
  return std::nullopt;
}

// "900:1.5,1800:2.5": loss in dB by MHz; "1.5": that loss (0 to 60 dB) at
// every frequency; empty: none.
std::optional<std::map<double, double>> LossTable(const std::string& text) {
  std::map<double, double> points;
  // Text without a colon must be one flat loss. Empty text skips this branch and the loop below,
  // and comes out as an empty table, which differs from the nullopt of a bad text.
  if (text.find(':') == std::string::npos && !text.empty()) {
    const std::optional<double> flat = Number(text);
    if (!flat || *flat < 0 || *flat > 60) return std::nullopt;
    // The flat loss becomes two equal points, so the rest of the bench handles one kind of table.
    return std::map<double, double>{{400.0, *flat}, {2700.0, *flat}};
  }
  size_t start = 0;
  while (start < text.size()) {
    // For "900:1.5,1800:2.5" the first comma is at 7, the item is "900:1.5" and the next search
    // starts at 8. The last item has no comma and ends at the text's end, which puts start past it
    // and ends the loop.
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(start, comma - start);
    const size_t colon = item.find(':');
    const std::optional<double> mhz = colon == std::string::npos ? std::nullopt : Number(item.substr(0, colon));
    const std::optional<double> db = colon == std::string::npos ? std::nullopt : Number(item.substr(colon + 1));
    // An item without a colon, or with something other than a number on either side of it, refuses
    // the whole table; a half-read table would give wrong losses quietly.
    if (!mhz || !db || *mhz <= 0) return std::nullopt;
    // A frequency given twice keeps its last loss.
    points[*mhz] = *db;
    start = comma + 1;
  }
  return points;
}

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // The descriptors may be non-blocking, so one write can take just a part; done marks where the
    // next one goes on.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // The other end has no room at the moment: wait up to 100 ms for it and try again, as often
      // as needed. Other errors, and a write of nothing, drop the rest of the bytes.
      pollfd room{fd, POLLOUT, 0};
      if (::poll(&room, 1, 100) < 0 && errno != EINTR) return;
    } else {
      return;
    }
  }
}

int OpenPort(const std::filesystem::path& path) {
  // O_NOCTTY keeps the port from becoming the program's controlling terminal, and O_NONBLOCK keeps
  // a read or write from stalling the one thread that serves three ports.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("the bench cannot open " + path.string());
  return fd;
}

}  // namespace

std::optional<BenchFault> ParseBenchFault(const std::string& text) {
  const size_t colon = text.find(':');
  // Without a colon the position is npos and the name is the whole text. The split is at the first
  // colon, so a command after "stop:" may hold colons itself.
  const std::string name = text.substr(0, colon);
  const std::string value = colon == std::string::npos ? std::string() : text.substr(colon + 1);
  BenchFault fault;
  // The whole text stays with the fault, because the kinds whose value is a word (a SIM line, a
  // board test, a command) have no place for it in the numeric value; Load cuts it out again after
  // the colon.
  fault.text = text;
  if (name == "no_start" && colon == std::string::npos) {
    fault.kind = BenchFault::Kind::NoStart;
    return fault;
  }
  if (name == "silent_speaker" && colon == std::string::npos) {
    fault.kind = BenchFault::Kind::SilentSpeaker;
    return fault;
  }
  if (name == "dead_diversity" && colon == std::string::npos) {
    fault.kind = BenchFault::Kind::DeadDiversity;
    return fault;
  }
  if (name == "sim_open") {
    if (value != "SimVcc" && value != "SimRst" && value != "SimClk" && value != "SimDat") return std::nullopt;
    fault.kind = BenchFault::Kind::SimOpen;
    return fault;
  }
  if (name == "idcode") {
    const std::string digits = value.rfind("0x", 0) == 0 || value.rfind("0X", 0) == 0 ? value.substr(2) : value;
    // At most 8 hex digits, so the number fits the 32 bits Load casts it to, and a double holds it
    // exactly on the way.
    if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return std::nullopt;
    fault.kind = BenchFault::Kind::Idcode;
    fault.value = static_cast<double>(std::strtoul(digits.c_str(), nullptr, 16));
    return fault;
  }
  if (name == "dead_led") {
    const std::optional<double> led = Number(value);
    // A whole number from 1 to 4, which Load turns into a bit of a mask.
    if (!led || *led != std::floor(*led) || *led < 1 || *led > 4) return std::nullopt;
    fault.kind = BenchFault::Kind::DeadLed;
    fault.value = *led;
    return fault;
  }
  if (name == "com_lost" || name == "stop") {
    // A command is compared with a line that holds no line ends, so one containing them could
    // never match.
    if (value.empty() || value.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    fault.kind = name == "stop" ? BenchFault::Kind::Stop : BenchFault::Kind::ComLost;
    return fault;
  }
  if (name == "board_test") {
    if (value.empty() || value.find_first_of("\"\r\n,") != std::string::npos) return std::nullopt;
    fault.kind = BenchFault::Kind::BoardTest;
    return fault;
  }
  static const std::pair<const char*, BenchFault::Kind> kNumeric[] = {{"thermistor", BenchFault::Kind::Thermistor},
                                                                       {"rtc", BenchFault::Kind::Rtc},
                                                                       {"adc_gain", BenchFault::Kind::AdcGain},
                                                                       {"gps", BenchFault::Kind::Gps},
                                                                       {"crystal_ppm", BenchFault::Kind::CrystalPpm},
                                                                       {"bdata_gain", BenchFault::Kind::BDataGain},
                                                                       {"weak_pa", BenchFault::Kind::WeakPa},
                                                                       {"deaf_rx", BenchFault::Kind::DeafRx},
                                                                       {"leaky_pa", BenchFault::Kind::LeakyPa},
                                                                       {"wcdma_pa_ceiling", BenchFault::Kind::WcdmaPaCeiling},
                                                                       {"wcdma_detector", BenchFault::Kind::WcdmaDetector},
                                                                       {"temperature", BenchFault::Kind::Temperature},
                                                                       {"wcdma_rx_gain", BenchFault::Kind::WcdmaRxGain},
                                                                       {"xo_ppm", BenchFault::Kind::XoPpm},
                                                                       {"uncalibrated_3g", BenchFault::Kind::Uncalibrated3g},
                                                                       {"supply_trip", BenchFault::Kind::SupplyTrip},
                                                                       {"wcdma_pa_linearity", BenchFault::Kind::WcdmaPaLinearity},
                                                                       {"xo_untuned", BenchFault::Kind::XoUntuned}};
  // The remaining faults share one form, a name and a finite number; the table gives the kind. No
  // range is checked here, so the meaning and the limits of the number lie with the code that
  // applies it.
  for (const auto& [known, kind] : kNumeric) {
    if (name != known) continue;
    const std::optional<double> number = Number(value);
    if (!number) return std::nullopt;
    fault.kind = kind;
    fault.value = *number;
    return fault;
  }
  return std::nullopt;
}

// Applies the faults that need nothing but a change of the phone's hardware, and returns false
// with the hardware untouched for the other kinds. Most values replace a setting; the linearity
// fault is taken off the one the phone was made with.
bool ApplyRadioFault(const BenchFault& fault, SimPhoneHardware& hardware) {
  switch (fault.kind) {
    case BenchFault::Kind::WcdmaPaCeiling:
      for (double& ceiling : hardware.wPaSaturationDbm) ceiling = fault.value;
      return true;
    case BenchFault::Kind::WcdmaDetector: hardware.wDetectorStuckAdc = static_cast<int>(fault.value); return true;
    case BenchFault::Kind::Temperature: hardware.temperatureOffsetC = fault.value; return true;
    case BenchFault::Kind::WcdmaRxGain:
      for (double& gain : hardware.wRxGainErrorDb) gain = fault.value;
      return true;
    case BenchFault::Kind::XoPpm: hardware.xoOffsetPpm = fault.value; return true;
    case BenchFault::Kind::WcdmaPaLinearity: hardware.wPaAclrDb -= fault.value; return true;
    case BenchFault::Kind::XoUntuned:
      hardware.xoOffsetPpm = fault.value;
      // The offset alone could be trimmed away by a calibration; this flag is what sets the fault
      // apart from XoPpm.
      hardware.xoTrimsIgnored = true;
      return true;
    default: return false;
  }
}

std::optional<BenchFile> ReadBenchFile(const std::filesystem::path& path, std::string& error) {
  std::error_code ec;
  // The error_code form reports a path that cannot be examined as a missing file instead of
  // throwing.
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "no bench file " + path.string();
    return std::nullopt;
  }
  BenchFile file;
  const std::string seed = plat::ProfileString(path, "BENCH", "SEED", "1");
  const std::optional<double> seedValue = Number(seed);
  if (!seedValue || *seedValue < 0) {
    error = "[BENCH] SEED \"" + seed + "\" is no number";
    return std::nullopt;
  }
  file.seed = static_cast<uint64_t>(*seedValue);
  const std::string robot = plat::ProfileString(path, "BENCH", "ROBOT_COM", "");
  if (!robot.empty()) {
    // Below 1 covers both the -1 of a malformed name and "COM0".
    if (DigitsAfter(robot, "COM", 3) < 1) {
      error = "[BENCH] ROBOT_COM \"" + robot + "\" names no COM port";
      return std::nullopt;
    }
    file.robotPort = robot;
  }
  const std::string dialect = plat::ProfileString(path, "BENCH", "ROBOT_DIALECT", "TEXT");
  if (dialect != "TEXT" && dialect != "ONE_BYTE") {
    error = "[BENCH] ROBOT_DIALECT \"" + dialect + "\" is neither TEXT nor ONE_BYTE";
    return std::nullopt;
  }
  file.oneByteRobot = dialect == "ONE_BYTE";
  // The boxes are read after the robot's port, because a box may not take that one. A missing key
  // leaves the entry as it was, and the index stands for the pair: entry 0 for positions 1 and 2,
  // entry 1 for 3 and 4.
  for (size_t k = 0; k < file.separatingBoxes.size(); ++k) {
    const std::string key = "SEPARATING_BOX_" + std::to_string(k + 1);
    const std::string box = plat::ProfileString(path, "BENCH", key, "");
    if (box.empty()) continue;
    const long port = DigitsAfter(box, "COM", 3);
    if (port < 1 || box == file.robotPort) {
      error = "[BENCH] " + key + " \"" + box + "\" names no free COM port";
      return std::nullopt;
    }
    file.separatingBoxes[k] = static_cast<int>(port);
  }
  for (int k = 1; k <= 4; ++k) {
    const std::string key = "LINE_" + std::to_string(k);
    const std::string line = plat::ProfileString(path, "BENCH", key, "");
    if (line.empty()) continue;
    int first = 0, second = 0;
    char end = 0;
    // The extra %c catches trailing text: "1,2" converts two items and passes, "1,2x" converts
    // three and is refused.
    if (std::sscanf(line.c_str(), "%d,%d%c", &first, &second, &end) != 2 || first < 1 || first > kPositions ||
        second < 1 || second > kPositions || first == second) {
      error = "[BENCH] " + key + " \"" + line + "\" names no two positions (<first>,<second>)";
      return std::nullopt;
    }
    // Whether both positions exist is checked at the end, when the sections have been read.
    file.lines.emplace_back(first, second);
  }
  const std::string modelTime = plat::ProfileString(path, "BENCH", "MODEL_TIME", "0");
  if (modelTime != "0" && modelTime != "1") {
    error = "[BENCH] MODEL_TIME \"" + modelTime + "\" is neither 0 nor 1";
    return std::nullopt;
  }
  file.modelTime = modelTime == "1";
  const std::string meter = plat::ProfileString(path, "BENCH", "MULTIMETER", "NONE");
  if (meter != "NONE") {
    const long at = DigitsAfter(meter, "GPIB", 3);
    // Board and address share one number, the address in the last two digits: "GPIB5" is address 5
    // on board 0 and "GPIB123" address 23 on board 1. Address 0 is refused, as is one above 30.
    if (at < 0 || at % 100 < 1 || at % 100 > 30 || at / 100 > 3) {
      error = "[BENCH] MULTIMETER \"" + meter + "\" names no GPIB board and address";
      return std::nullopt;
    }
    file.multimeterBoard = static_cast<int>(at / 100);
    file.multimeterAddress = static_cast<int>(at % 100);
  }
  for (int n = 1; n <= kPositions; ++n) {
    const std::string section = "POSITION" + std::to_string(n);
    // A section without keys means that the bench lacks this position, so numbers may have gaps.
    // The list also serves the search for FAULT keys below.
    const std::vector<std::string> keys = plat::ProfileKeys(path, section);
    if (keys.empty()) continue;
    // Sets the message and returns nullopt, which converts to the function's result, so a refusal
    // is one return statement.
    auto bad = [&](const std::string& key, const std::string& value, const char* what) {
      error = "[" + section + "] " + key + " \"" + value + "\" " + what;
      return std::nullopt;
    };
    BenchPosition p;
    p.number = n;
    const std::string com = plat::ProfileString(path, section, "PHONE_COM", "");
    const long port = DigitsAfter(com, "COM", 3);
    if (port < 1) return bad("PHONE_COM", com, "names no COM port");
    p.comPort = static_cast<int>(port);
    const std::string supply = plat::ProfileString(path, section, "SUPPLY", "");
    const long place = DigitsAfter(supply, "GPIB", 3);
    if (place < 0 || place % 100 < 1 || place % 100 > 30 || place / 100 > 3) return bad("SUPPLY", supply, "names no GPIB board and address");
    p.board = static_cast<int>(place / 100);
    p.supplyAddress = static_cast<int>(place % 100);
    const std::string tester = plat::ProfileString(path, section, "TESTER", "NONE");
    if (tester != "NONE") {
      const long at = DigitsAfter(tester, "GPIB", 3);
      // The tester must sit on the supply's board, since BenchPosition keeps one board number for
      // both. Without this check a tester on another board would quietly be put on the supply's.
      if (at < 0 || at % 100 < 1 || at % 100 > 30 || at / 100 != p.board || at % 100 == p.supplyAddress) {
        return bad("TESTER", tester, "names no free GPIB address on the supply's board");
      }
      p.testerAddress = static_cast<int>(at % 100);
    }
    p.testerModel = plat::ProfileString(path, section, "TESTER_MODEL", "CMU200");
    // The default is the value the structure starts with, so a missing key changes nothing.
    p.testerOptions = plat::ProfileString(path, section, "TESTER_OPTIONS", p.testerOptions.c_str());
    // A name passes if one of the three lookups knows it. Place relies on this when it takes the
    // value of TesterModel without a test.
    if (!TesterModel(p.testerModel) && !MeasuringTester(p.testerModel) &&
        !SimulatedTester(p.testerModel, p.testerOptions))
      return bad("TESTER_MODEL", p.testerModel, "is no tester the bench has");
    const std::string loss = plat::ProfileString(path, section, "CABLE_LOSS", "");
    const std::optional<std::map<double, double>> lossTable = LossTable(loss);
    if (!lossTable) return bad("CABLE_LOSS", loss, "is no cable loss in dB (0 to 60) nor a list of <MHz>:<dB>");
    p.cableLossDb = *lossTable;
    p.testerReference = plat::ProfileString(path, section, "TESTER_REFERENCE", "INT");
    if (p.testerReference != "INT" && p.testerReference != "EXT")
      return bad("TESTER_REFERENCE", p.testerReference, "is neither INT nor EXT");
    p.testerSilentFrom = plat::ProfileString(path, section, "TESTER_SILENT_FROM", "");
    p.testerError = plat::ProfileString(path, section, "TESTER_ERROR", "");
    p.testerFirmware = plat::ProfileString(path, section, "TESTER_FIRMWARE", "");
    // The revision becomes the last field of a comma-separated identity, so a comma in it would
    // add a field.
    if (p.testerFirmware.find_first_of(",;\r\n") != std::string::npos)
      return bad("TESTER_FIRMWARE", p.testerFirmware, "is no firmware revision");
    const std::string phones = plat::ProfileString(path, section, "PHONES", "1");
    const std::optional<double> count = Number(phones);
    // The range comes before the cast, which would be undefined for a number too large for an int;
    // comparing with the cast value then refuses fractions such as 2.5.
    if (!count || *count < 1 || *count > kMaxPhones || *count != static_cast<int>(*count)) {
      return bad("PHONES", phones, "is no count of phones (1 to 1000)");
    }
    p.phones = static_cast<int>(*count);
    // The battery path: the contacts' resistance and the ADC's errors.
    struct Bounded {
      const char* key;
      double low, high;
      const char* what;
    };
    static const Bounded kPath[] = {{"CONTACT_OHMS", 0.0, 10.0, "is no resistance (0 to 10 ohms)"},
                                    {"ADC_GAIN_ERROR", -0.5, 0.5, "is no gain error (-0.5 to 0.5)"},
                                    {"ADC_OFFSET_ERROR", -1.0, 1.0, "is no offset error (-1 to 1 V)"}};
    for (const Bounded& b : kPath) {
      const std::string text = plat::ProfileString(path, section, b.key, "");
      if (text.empty()) continue;
      const std::optional<double> value = Number(text);
      if (!value || *value < b.low || *value > b.high) return bad(b.key, text, b.what);
      // These compare addresses, not text. That works because b refers to the table's own entries,
      // so its key is the very pointer stored there; a copy of the same text from elsewhere need
      // not match.
      if (b.key == kPath[0].key) p.contactOhms = *value;
      else if (b.key == kPath[1].key) p.adcGainError = *value;
      else p.adcOffsetError = *value;
    }
    for (const std::string& key : keys) {
      int phone = -1;
      // Phone 0 stands for the whole position: "FAULT" is stored under 0 and "FAULT_3" under 3,
      // where FaultOf looks first. Keys that are neither give -1 and are passed over.
      if (key == "FAULT") phone = 0;
      else if (key.rfind("FAULT_", 0) == 0) phone = static_cast<int>(DigitsAfter(key, "FAULT_", 4));
      if (phone < 0) continue;
      const std::string text = plat::ProfileString(path, section, key, "");
      if (phone > p.phones) return bad(key, text, "names a phone the position does not have");
      const std::optional<BenchFault> fault = ParseBenchFault(text);
      if (!fault) return bad(key, text, "is no fault the bench knows");
      p.faults[phone] = *fault;
    }
    // An absent multimeter has a negative address, so the comparison is made just for a bench that
    // has one.
    if (file.multimeterAddress >= 0 && p.board == file.multimeterBoard &&
        (p.supplyAddress == file.multimeterAddress || p.testerAddress == file.multimeterAddress)) {
      error = "[" + section + "] shares an address with the multimeter";
      return std::nullopt;
    }
    for (int box : file.separatingBoxes) {
      if (box == p.comPort) {
        error = "[" + section + "] shares a port with a separating box";
        return std::nullopt;
      }
    }
    // The second position of a pair with a separating box may name its
    // partner's tester: the box switches that one tester between the two.
    const int pairBox = file.separatingBoxes[static_cast<size_t>((n - 1) / 2)];
    // The list holds the positions with smaller numbers, so each pair of positions is compared
    // once, when the later one is read.
    for (const BenchPosition& other : file.positions) {
      // Needs a box for the pair, an even position, its direct partner, and the same tester
      // address on the same board. The partner is the last entry of the list, so pairTester is
      // still false while earlier positions are compared, and sharing a tester with one of those
      // stays an error.
      if (pairBox > 0 && n % 2 == 0 && other.number == n - 1 && p.testerAddress >= 0 &&
          other.testerAddress == p.testerAddress && other.board == p.board) {
        p.pairTester = true;
        // One instrument has one model, so the partner's replaces whatever this section says.
        p.testerModel = other.testerModel;
      }
      if (other.comPort == p.comPort) {
        error = "[" + section + "] shares a port with [POSITION" + std::to_string(other.number) + "]";
        return std::nullopt;
      }
      // Two instruments may not answer at one address of a board. Supply against supply and supply
      // against tester always clash; tester against tester is allowed for the shared tester of a
      // pair. A position without a tester holds a negative address, which equals no supply's.
      if (other.board == p.board && (other.supplyAddress == p.supplyAddress ||
                                                                    other.supplyAddress == p.testerAddress ||
                                                                    other.testerAddress == p.supplyAddress ||
                                                                    (p.testerAddress >= 0 && !p.pairTester &&
                                                                     other.testerAddress == p.testerAddress))) {
        error = "[" + section + "] shares an address with [POSITION" + std::to_string(other.number) + "]";
        return std::nullopt;
      }
    }
    file.positions.push_back(std::move(p));
  }
  if (file.positions.empty()) {
    error = "the bench file " + path.string() + " has no position";
    return std::nullopt;
  }
  auto has = [&file](int number) {
    return std::any_of(file.positions.begin(), file.positions.end(),
                       [number](const BenchPosition& p) { return p.number == number; });
  };
  for (const auto& [first, second] : file.lines) {
    if (!has(first) || !has(second)) {
      // Names the first of the two that is missing.
      error = "[BENCH] a LINE names position " + std::to_string(has(first) ? second : first) +
              ", which the bench does not have";
      return std::nullopt;
    }
  }
  return file;
}

namespace {

// The names a position's jig serves.
std::vector<std::string> JigNames(int position) {
  // Position 2 gives "Controller2", "Fixture2" and "Switch2".
  const std::string n = std::to_string(position);
  return {"Controller" + n, "Fixture" + n, "Switch" + n};
}

}  // namespace

// --- One position ---------------------------------------------------------------

struct SimBench::Place {
  // Builds the position from the inside out: phone and supply, the jig, the tester if there is
  // one, then the ports, the first phone, and last the thread that carries bytes between them. The
  // members are initialised in the order of their declaration below, which is why phone stands
  // before the parts that take it.
  Place(const BenchPosition& setting, uint64_t seed)
      : setting(setting),
        seed(seed),
        position(std::make_shared<SimPosition>()),
        service(phone),
        stationSide(phone),
        baseband(phone),
        twog(phone),
        threeg(phone),
        supply(SimSupply::E3632A()),
        supplyModel(supply),
        supplySim(setting.board, setting.supplyAddress, GpibSim::kNoSecondary, &supplyModel),
        fixture(JigNames(setting.number), "SimFixture jig " + std::to_string(setting.number)),
        audio("Audio" + std::to_string(setting.number), &fixture) {
    // Thrown before the ports are opened and the thread is started, so nothing but finished
    // members has to be undone.
    if (!fixture.Ok() || !audio.Ok()) {
      throw std::runtime_error("the bench cannot serve the jig of position " + std::to_string(setting.number));
    }
    // The phone's contacts meet the jig's points; the jig's sensor reads the
    // position's temperature.
    baseband.AttachJig(&fixture, &audio);
    fixture.SetSensor("TempSensor1", position->Temperature());
    supplyModel.Attach(supplySim);
    position->Update([&](SimPositionState& s) { s.cableLossDb = setting.cableLossDb; });
    // The position keeps the tester address from its section but makes no instrument for it; a
    // second one would answer at the same address. link stays null here too.
    if (setting.pairTester) {
      // The pair's first position holds the tester; the separating box
      // switches it to this position's phone.
    } else if (setting.testerAddress >= 0 && MeasuringTester(setting.testerModel)) {
      // A tester that measures the phone through the position's cable.
      link = std::make_unique<RadioLink>(*position, seed);
      const bool e5515 = setting.testerModel == "E5515";
      // Identity, reference, silence and queued error are set on a copy of the configuration
      // before the tester is made from it.
      SimTesterWcdmaConfig config = e5515 ? SimTesterWcdma::E5515() : SimTesterWcdma::E6601A();
      config.reference = setting.testerReference;
      config.silentFrom = setting.testerSilentFrom;
      if (!setting.testerError.empty()) config.queuedErrors.push_back(setting.testerError);
      // Another revision in the identity's last field, in each application.
      auto revised = [&setting](const std::string& identity) {
        if (setting.testerFirmware.empty()) return identity;
        // Keeps everything up to and including the last comma: "A,B,C,1.0" with firmware "2.0"
        // becomes "A,B,C,2.0". An identity without a comma would be replaced whole, as npos + 1 is
        // 0.
        return identity.substr(0, identity.rfind(',') + 1) + setting.testerFirmware;
      };
      config.identity = revised(config.identity);
      if (e5515) {
        SimTester2gConfig gsm = SimTester2g::Agilent8960FastSwitch();
        // The fast switch application of GSM/GPRS/EDGE and W-CDMA, whose GSM
        // side captures IQ records for the power calibration.
        gsm.taModel = "E1987A";
        gsm.identity = revised(gsm.identity);
        gsmApplication = std::make_unique<SimTester2g>(gsm, link.get());
      } else {
        // The E6601A's GSM calibration application (GCAL) in the same box.
        SimTester2gConfig gsm = SimTester2g::AgilentE6601A();
        // This application takes the box's identity, which already carries the revision, whereas
        // the E5515's has an identity of its own and is revised separately.
        gsm.identity = config.identity;
        gsmApplication = std::make_unique<SimTester2g>(gsm, link.get());
      }
      // The tester gets plain pointers to the link and to the GSM application, so both must exist
      // before it and outlive it; the order of the members sees to the second.
      wcdma = std::make_unique<SimTesterWcdma>(config, link.get(), gsmApplication.get());
      wcdmaModel = std::make_unique<SimTesterWcdmaGpibModel>(*wcdma);
      tester = std::make_unique<GpibSim>(setting.board, setting.testerAddress, GpibSim::kNoSecondary, wcdmaModel.get());
    } else if (setting.testerAddress >= 0) {
      if (std::optional<SimTester2gConfig> simulated = SimulatedTester(setting.testerModel, setting.testerOptions)) {
        // The position's number goes into the seed, so testers of one bench draw different noise
        // and the same bench file repeats it: seed 1 at position 2 gives 7921.
        link = std::make_unique<RadioLink>(*position, seed * 7919u + static_cast<uint64_t>(setting.number));
        tester2g = std::make_unique<SimTester2g>(*simulated, link.get());
        tester2gModel = std::make_unique<SimTester2gGpibModel>(*tester2g);
        tester = std::make_unique<GpibSim>(setting.board, setting.testerAddress, GpibSim::kNoSecondary,
                                           tester2gModel.get());
      } else {
        // A model that is neither measuring nor simulated: the plain instrument, with the answers
        // of its GPIB model and no link to the phone.
        tester = std::make_unique<GpibSim>(setting.board, setting.testerAddress);
        ApplyModel(*tester, *TesterModel(setting.testerModel));
      }
    }
    // The position starts without a battery; the supply's path sets it when the handset is made in
    // Load.
    position->SetBattery(0.0, false);
    phone.Firmware().AttachPosition(position);
    port.LinkAsCom(setting.comPort);
    // The splitter speaks to the jig box and the phone as a station would, through their ports,
    // and joins both to the one port the station opens.
    jigFd = OpenPort(jig.PortPath());
    phoneFd = OpenPort(phone.PortPath());
    // The phone is in place before the thread starts, so the first bytes of the station find a
    // phone and its command fault already set.
    Load(1);
    splitter = std::thread([this] { Split(); });
  }

  ~Place() {
    // The splitter looks at the flag at least every 20 ms when the line is quiet. It must be
    // joined before the handset goes and the descriptors close, as it uses both.
    stop = true;
    splitter.join();
    handset.reset();
    ::close(jigFd);
    ::close(phoneFd);
  }

  std::optional<BenchFault> FaultOf(int k) const {
    // A phone's own fault comes before the position's general one under 0; the two are not
    // combined.
    auto found = setting.faults.find(k);
    if (found == setting.faults.end()) found = setting.faults.find(0);
    if (found == setting.faults.end()) return std::nullopt;
    return found->second;
  }

  std::string NameOf(int k) const { return "P" + std::to_string(setting.number) + "-" + std::to_string(k); }

  // Puts phone k in the jig: its name, hardware, flash and fault; of the
  // origin's phone k when a phone comes down the line from another position.
  void Load(int k, const Place* origin = nullptr) {
    // Name, seed, fault and ADC errors come from the origin, so a phone that moves keeps its
    // hardware; supply, contacts and cable are those of this position. The origin is read without
    // its lock, which is enough because its setting and seed are constant.
    const Place& from = origin != nullptr ? *origin : *this;
    std::lock_guard<std::mutex> guard(mutex);
    handset.reset();  // the last phone leaves unpowered
    const std::string name = from.NameOf(k);
    // The same bench file makes the same phone again. With seed 1, phone 3 of position 2 gets
    // 1000003 + 2018 + 3 = 1002024. The number is the origin's, so a phone handed over is not made
    // anew with other values.
    const uint64_t phoneSeed =
        seed * 1000003u + static_cast<uint64_t>(from.setting.number) * 1009u + static_cast<uint64_t>(k);
    const std::optional<BenchFault> fault = from.FaultOf(k);
    SimPhoneHardware hardware = SimPhoneHardware::Made(phoneSeed, name);
    // These start from their defaults for each phone, so a fault of the last one leaves no trace
    // in the next.
    SimStationSideData data;
    SimHandsetConfig config;
    if (fault) {
      switch (fault->kind) {
        case BenchFault::Kind::Thermistor: data.thermistorRaw = static_cast<int>(fault->value); break;
        case BenchFault::Kind::Rtc: data.rtcDriftSeconds = static_cast<int>(fault->value); break;
        case BenchFault::Kind::AdcGain: break;  // on top of the position's errors, below
        case BenchFault::Kind::Gps: data.gpsSensitivity = static_cast<int>(fault->value); break;
        case BenchFault::Kind::BoardTest: data.boardTestFlag = fault->text.substr(fault->text.find(':') + 1); break;
        case BenchFault::Kind::NoStart: config.fault = SimHandsetConfig::Fault::NeverStarts; break;
        // LED 1 is bit 0: LED 3 gives 1 << 2 = 4.
        case BenchFault::Kind::DeadLed: hardware.deadLeds = 1 << (static_cast<int>(fault->value) - 1); break;
        case BenchFault::Kind::CrystalPpm: hardware.rtcPpm = fault->value; break;
        case BenchFault::Kind::BDataGain: hardware.bdataSourceGain = fault->value; break;
        case BenchFault::Kind::SimOpen: hardware.openSimLine = fault->text.substr(fault->text.find(':') + 1); break;
        case BenchFault::Kind::Idcode: hardware.jtagIdcode = static_cast<uint32_t>(fault->value); break;
        case BenchFault::Kind::SilentSpeaker: hardware.speakerSilent = true; break;
        case BenchFault::Kind::WeakPa:
          for (double& gain : hardware.paGainDb) gain -= fault->value;
          break;
        case BenchFault::Kind::DeafRx:
          // Two effects of one fault: the reported level drops by the value, and the sensitivity
          // moves up by it, so a value of 10 turns -108 dBm into -98.
          for (double& error : hardware.rxGainErrorDb) error -= fault->value;
          hardware.sensitivityDbm += fault->value;
          break;
        case BenchFault::Kind::LeakyPa: hardware.paLeakAmps = fault->value; break;
        case BenchFault::Kind::WcdmaPaCeiling:
        case BenchFault::Kind::WcdmaDetector:
        case BenchFault::Kind::Temperature:
        case BenchFault::Kind::WcdmaRxGain:
        case BenchFault::Kind::XoPpm:
        case BenchFault::Kind::WcdmaPaLinearity:
        case BenchFault::Kind::XoUntuned: ApplyRadioFault(*fault, hardware); break;
        case BenchFault::Kind::DeadDiversity: hardware.wDiversityErrorDb = -80.0; break;
        case BenchFault::Kind::Uncalibrated3g: hardware.wUncalibratedDb = fault->value; break;
        case BenchFault::Kind::SupplyTrip:
        case BenchFault::Kind::ComLost:
        case BenchFault::Kind::Stop: break;  // below
      }
    }
    const bool trips = fault && fault->kind == BenchFault::Kind::SupplyTrip;
    // Set for each phone, since the supply stays when the phone goes: without the infinity a trip
    // limit would remain for the phones after it.
    supply.SetTripAmps(1, trips ? fault->value : std::numeric_limits<double>::infinity());
    const bool cuts = fault && (fault->kind == BenchFault::Kind::ComLost || fault->kind == BenchFault::Kind::Stop);
    // Everything after the first colon is the command to watch for. An empty trigger means there
    // is none, which is how the splitter reads it.
    trigger = cuts ? fault->text.substr(fault->text.find(':') + 1) : std::string();
    triggerCuts = cuts && fault->kind == BenchFault::Kind::ComLost;
    triggered = false;
    // The position's gain error is relative, so 0.02 gives a gain of 1.02. An adc_gain fault is a
    // gain itself and is assigned afterwards, so it replaces this one, while the offset stays.
    if (from.setting.adcGainError) hardware.adcGain = 1.0 + *from.setting.adcGainError;
    if (from.setting.adcOffsetError) hardware.adcOffsetVolts = *from.setting.adcOffsetError;
    if (fault && fault->kind == BenchFault::Kind::AdcGain) hardware.adcGain = fault->value;
    // Hardware, identity and station data go in before the handset is made: the phone may start as
    // soon as that connects it to a supply that is switched on.
    phone.Firmware().SetHardware(hardware);
    phone.Firmware().SetIdentity(name, phoneSeed);
    stationSide.Update([&](SimStationSideData& d) { d = data; });
    // The station's common set-up uses no fixture: the phone starts when its
    // supply feeds it, and the jig only switches what the module asks for.
    handset = std::make_unique<SimHandset>(phone, service, supply, nullptr, config, position, setting.contactOhms);
    index = k;
    phoneName = name;
  }

  // The phone of the position's own after phone k (0: none left).
  int NextOf(int k) const {
    // Without a choice the phones follow each other up to the position's count. With one,
    // upper_bound finds the next chosen number: for {2, 5}, 2 is followed by 5, and 5 by 0.
    if (!only) return k < setting.phones ? k + 1 : 0;
    const auto next = only->upper_bound(k);
    return next == only->end() ? 0 : *next;
  }

  // The phone leaves the jig (unpowered); the index stays the last phone's.
  void Vacate() {
    // Keeping the index lets the feeder still name the phone while it is in the second station,
    // and lets LoadPhone go on from it afterwards.
    std::lock_guard<std::mutex> guard(mutex);
    handset.reset();
  }

  void RefreshBattery() {
    std::lock_guard<std::mutex> guard(mutex);
    // The position may be empty, or its handset without a battery path.
    if (handset && handset->BatteryPath()) handset->BatteryPath()->Refresh();
  }

  // The port's bytes to the jig box (":S1" frames at a line start) or the
  // phone; the answers of both back to the port.
  void Split() {
    std::string held;  // ':' and what follows it at a line start, until it is a frame or not
    bool lineStart = true;
    char buffer[512];
    while (!stop) {
      // Asked anew in each round instead of being kept from the start.
      const int master = port.MasterFd();
      pollfd fds[3] = {{master, POLLIN, 0}, {jigFd, POLLIN, 0}, {phoneFd, POLLIN, 0}};
      // The 20 ms limit is what lets the thread see the stop flag on a quiet line; a failed poll
      // is simply tried again.
      if (::poll(fds, 3, 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) bench_time::LineBytes(static_cast<size_t>(n));
        std::string toPhone;
        std::string cause;  // the phone's fault that the station's command sets off
        bool cut = false, cuts = false;
        {
          // Load may change the fault from another thread, so the round works with copies taken
          // under the lock. cause is left empty once the fault has gone off, which turns the
          // search below off.
          std::lock_guard<std::mutex> guard(mutex);
          cut = triggered && triggerCuts;
          cuts = triggerCuts;
          if (!triggered) cause = trigger;
        }
        // Nothing to look for, so no line has to be remembered.
        if (cause.empty()) phoneLine.clear();
        if (cut) continue;  // the link is gone: nothing reaches jig or phone
        // A failed read gives -1, and the loop does not run.
        for (ssize_t i = 0; i < n; ++i) {
          const char c = buffer[i];
          if (!held.empty()) {
            held.push_back(c);
            // Checks the first three characters as they arrive. ":S1" goes on being held, while
            // ":SX" is no frame, and its characters go to the phone in their order.
            if (held.size() <= 3 && std::string_view(":S1").substr(0, held.size()) != held) {
              toPhone += held;
              lineStart = c == '\r' || c == '\n';
              held.clear();
            } else if (held.size() == 8) {
              // A jig frame is 8 characters, ":S1" and five more, and is passed on whole.
              // lineStart is still true afterwards, so another frame may follow at once without a
              // line end.
              WriteAll(jigFd, held);
              held.clear();
            }
          } else if (lineStart && c == ':') {
            // Held even across reads: a frame may arrive in pieces, and a lone colon cannot be
            // told from a command to the phone.
            held = ":";
          } else {
            toPhone.push_back(c);
            lineStart = c == '\r' || c == '\n';
          }
        }
        // A command to the phone that starts with the fault's text sets it off.
        for (size_t i = 0; i < toPhone.size() && !cause.empty(); ++i) {
          const char c = toPhone[i];
          if (c == '\r' || c == '\n') {
            phoneLine.clear();
            continue;
          }
          phoneLine.push_back(c);
          // Compared after each character, so the fault goes off as soon as the line so far equals
          // the command, whatever follows it. Trigger is asked last because it marks the fault as
          // used.
          if (phoneLine != cause || !Trigger()) continue;
          if (cuts) {
            // The command never arrives, nor anything after it.
            toPhone.resize(i + 1 - phoneLine.size());
            held.clear();
          }
          // Ends the loop, so the fault is not looked for again in this batch.
          cause.clear();
        }
        if (phoneLine.size() > 256) phoneLine.clear();
        if (!toPhone.empty()) {
          RefreshBattery();  // what the phone measures follows what it draws now
          WriteAll(phoneFd, toPhone);
        }
      }
      bool gone = false;
      {
        // Read again, because the command just handled may have cut the link in this very round.
        std::lock_guard<std::mutex> guard(mutex);
        gone = triggered && triggerCuts;
      }
      for (int k = 1; k < 3; ++k) {
        if (!(fds[k].revents & POLLIN)) continue;
        // Read even when the link is gone: the bytes are dropped, but left unread they would make
        // every poll return at once.
        const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
        if (n > 0 && !gone) {
          bench_time::LineBytes(static_cast<size_t>(n));
          WriteAll(master, std::string(buffer, static_cast<size_t>(n)));
        }
      }
    }
  }

  // Marks the phone's command fault as set off (once per phone; false when
  // it already was) and tells the operator of a stop.
  bool Trigger() {
    // The callback is copied under the lock and called after it is released. It may then ask the
    // bench about this position, which takes the same lock, without blocking itself.
    std::function<void(int, const std::string&)> press;
    {
      std::lock_guard<std::mutex> guard(mutex);
      // Tested and set under one lock, so the command takes effect once for a phone; Load clears
      // the mark for the next.
      if (triggered) return false;
      triggered = true;
      if (!triggerCuts) press = operatorPress;
    }
    if (press) press(setting.number, "STOP");
    return true;
  }

  // Constant, so other positions and threads read it without the lock.
  const BenchPosition setting;
  const uint64_t seed;
  // Shared, because the firmware and the handset's battery path are given it as well.
  std::shared_ptr<SimPosition> position;
  SimPhone phone;
  SimPhoneService service;
  SimPhoneStationSide stationSide;
  SimPhoneBaseband baseband;
  SimPhoneTwoG twog;
  SimPhoneThreeG threeg;
  SimSupply supply;
  SimSupplyGpibModel supplyModel;
  GpibSim supplySim;
  // A measuring tester's parts, made before and gone after its address.
  std::unique_ptr<RadioLink> link;
  std::unique_ptr<SimTester2g> gsmApplication;
  std::unique_ptr<SimTesterWcdma> wcdma;
  std::unique_ptr<SimTesterWcdmaGpibModel> wcdmaModel;
  std::unique_ptr<SimTester2g> tester2g;
  std::unique_ptr<SimTester2gGpibModel> tester2gModel;
  std::unique_ptr<GpibSim> tester;
  SimFixture fixture;
  SimAudioSource audio;
  SimJigBox jig;
  PtyPair port;
  int jigFd = -1, phoneFd = -1;

  // Guards the handset, the index, the name and the command fault, which the splitter, the feeders
  // and callers of the bench use at the same time. Load, Vacate and RefreshBattery take it
  // themselves, so they must not be called with it held.
  mutable std::mutex mutex;
  std::unique_ptr<SimHandset> handset;
  int index = 0;
  std::optional<std::set<int>> only;  // the phones it tests (SetPhones); nullopt: all
  std::string phoneName;  // of the phone in place (one handed over keeps its own)
  // The phone's command fault (com_lost, stop): its command, whether it cuts
  // the link, whether it went off; the operator it tells of a stop.
  std::string trigger;
  bool triggerCuts = false, triggered = false;
  std::function<void(int, const std::string&)> operatorPress;
  // Kept across reads, since a command may arrive in several pieces, and touched by the splitter
  // thread alone.
  std::string phoneLine;  // the splitter's: the line to the phone so far
  std::atomic<bool> stop{false};
  std::thread splitter;
};

SimBench::SimBench(const BenchFile& file) : file_(file) {
  // A position that cannot be built throws, and the ones already made are taken down with the map.
  for (const BenchPosition& setting : file_.positions) {
    places_[setting.number] = std::make_unique<Place>(setting, file_.seed);
  }
  if (file_.multimeterAddress >= 0) {
    // A seed of its own, so the meter's noise does not run in step with the testers'.
    meter_ = std::make_unique<SimMultimeter>(static_cast<uint32_t>(file_.seed * 7919u + 1u));
    // The meter asks at the moment of a measurement, so its reading follows the switches and the
    // battery as they are then.
    meter_->SetSource([this](SimMultimeter::Function function) { return MeterInput(function); });
    meterSim_ = std::make_unique<GpibSim>(file_.multimeterBoard, file_.multimeterAddress, GpibSim::kNoSecondary,
                                          meter_.get());
  }
  // A separating box switches the tester of its pair's first position
  // between the two positions' phones.
  for (size_t k = 0; k < file_.separatingBoxes.size(); ++k) {
    if (file_.separatingBoxes[k] <= 0) continue;
    // Box 0 serves positions 1 and 2, box 1 positions 3 and 4.
    const int first = static_cast<int>(2 * k + 1);
    auto box = std::make_unique<SimSeparatingBox>([this, first](int path) {
      // Looked up at each switching rather than kept: the pair may lack its first position, or
      // that position may have no tester with a link.
      RadioLink* link = Has(first) ? Link(first) : nullptr;
      // Path 1 leads to the pair's first position and path 2 to the one after it. A position the
      // bench lacks leaves the link where it was.
      const int to = first + path - 1;
      if (link != nullptr && Has(to)) link->Connect(*At(to).position);
    });
    box->LinkAsCom(file_.separatingBoxes[k]);
    // Filed under the pair's first position, the key SeparatingBox looks for.
    boxes_[first] = std::move(box);
  }
  // The station root has one JTAG probe: on the first position's jig.
  if (!places_.empty()) {
    Place& first = *places_.begin()->second;
    jtag_ = std::make_unique<SimJtagProbe>(first.fixture, first.phone, "SimJtagProbe P" + std::to_string(places_.begin()->first));
  }
}

// The one multimeter of the station: the position whose switch connects it
// to its phone's battery, else nothing on its input.
double SimBench::MeterInput(SimMultimeter::Function function) const {
  for (const auto& [number, place] : places_) {
    // The lowest position that connects the meter decides; later ones are not looked at.
    if (!place->fixture.Connected("DMM", "VBATSense")) continue;
    // Functions other than DC volts read nothing from the battery and get the answer of an open
    // input below: an overload for resistance, 0 for the rest.
    if (function != SimMultimeter::Function::VoltageDc) break;
    // Held until the volts are read, so the phone cannot be taken out of the jig while its battery
    // path is in use.
    std::lock_guard<std::mutex> guard(place->mutex);
    SimBatteryPath* path = place->handset ? place->handset->BatteryPath() : nullptr;
    if (path == nullptr) return 0.0;
    // The drop over the contacts follows the current drawn now: a supply at 4.0 V, a phone drawing
    // 0.5 A and 0.1 ohm give 3.95 V. Without the refresh, the last change of the supply would
    // still set the reading.
    path->Refresh();
    return path->PhoneVolts();
  }
  return function == SimMultimeter::Function::Resistance ? SimMultimeter::kOverload : 0.0;
}

SimBench::~SimBench() {
  // The flag ends both feeder loops, which look at it about every 5 ms. They use the positions,
  // the robot and the line's messages, so they are joined before those go.
  robotStop_ = true;
  if (robotThread_.joinable()) robotThread_.join();
  if (lineThread_.joinable()) lineThread_.join();
  lineWindow_.reset();
}

bool SimBench::StartRobot(std::function<void(const RobotVerdict&)> onVerdict, uint32_t stageTimeoutMs,
                          uint32_t startRepeatMs) {
  // False when the bench file names no robot port or the robot already runs. The call returns at
  // once; verdicts arrive later on the robot's thread.
  if (file_.robotPort.empty() || robot_) return false;
  robot_ = std::make_unique<SimRobot>(SimRobot::OnCom(static_cast<int>(DigitsAfter(file_.robotPort, "COM", 3))));
  robotThread_ = std::thread([this, onVerdict = std::move(onVerdict), stageTimeoutMs, startRepeatMs] {
    if (file_.oneByteRobot) FeedOneByte(onVerdict, stageTimeoutMs, startRepeatMs);
    else Feed(onVerdict, stageTimeoutMs, startRepeatMs);
  });
  return true;
}

std::string SimBench::RobotReceived() { return robot_ ? robot_->Received() : std::string(); }

// One thread drives the robot's link for every position.
void SimBench::Feed(std::function<void(const RobotVerdict&)> onVerdict, uint32_t stageTimeoutMs,
                    uint32_t startRepeatMs) {
  enum class Stage { Start, Started, Done };
  struct Feeding {
    // The state of one position. The loop visits them in turn and never waits for one of them, so
    // a slow phone does not hold up the others.
    int position;
    Stage stage = Stage::Start;
    size_t from = 0;  // where the station's answers to this phone begin
    std::chrono::steady_clock::time_point since;
    std::chrono::steady_clock::time_point sent;  // the last "ST" for this phone
  };
  auto code = [](const char* prefix, int position, const char* end) {
    char text[16];
    // Two digits, as the protocol's answers are searched for: position 3 gives "ST03" and the line
    // end.
    std::snprintf(text, sizeof text, "%s%02d%s", prefix, position, end);
    return std::string(text);
  };
  std::vector<Feeding> feeding;
  for (const auto& [number, place] : places_) {
    // A position without a phone counts as done from the start.
    feeding.push_back({number, PhoneIndex(number) > 0 ? Stage::Start : Stage::Done, 0, {}, {}});
  }
  const auto limit = std::chrono::milliseconds(stageTimeoutMs);
  const auto repeat = std::chrono::milliseconds(startRepeatMs);
  while (!robotStop_) {
    bool busy = false;
    // The whole log since the start, shared by the positions; each searches it from its own
    // offset.
    const std::string all = robot_->Received();
    for (Feeding& f : feeding) {
      if (f.stage == Stage::Done) continue;
      busy = true;
      const auto now = std::chrono::steady_clock::now();
      // Read before the next phone is loaded, so the verdict below carries the number of the phone
      // it is about.
      const int phone = PhoneIndex(f.position);
      auto verdict = [&](std::optional<bool> pass) {
        if (onVerdict) onVerdict({f.position, phone, pass});
      };
      if (f.stage == Stage::Start) {
        if (robotHold_ > 0 && phone > robotHold_) continue;  // held: the phone waits in the jig
        // Set before the start is sent, so the verdict on the last phone, still in the log, is not
        // taken for this one's, and a quick answer is not missed.
        f.from = all.size();
        robot_->Send(code("ST", f.position, "\r\n"));
        f.stage = Stage::Started;
        // since times the whole stage and sent the repeats; a repeat moves only the second, so
        // saying the start again does not put off the time limit.
        f.since = f.sent = now;
        continue;
      }
      const bool taken = all.find(code("OK", f.position, "\n"), f.from) != std::string::npos;
      if (!taken && now - f.sent >= repeat) {
        // A station that was not listening yet (or whose position was not
        // ready) drops the start: the robot says it again until it is taken.
        robot_->Send(code("ST", f.position, "\r\n"));
        f.sent = now;
      }
      const bool pass = all.find(code("PS", f.position, "\n"), f.from) != std::string::npos;
      const bool fail = all.find(code("FL", f.position, "\n"), f.from) != std::string::npos;
      // A verdict counts only after the station has taken the start. If both a pass and a fail are
      // in the log, it is a pass.
      if (taken && (pass || fail)) {
        robot_->Send(code("OK", f.position, "\r\n"));  // the phone is taken away
        verdict(pass);
        // The acknowledgement and the verdict come first, then the next phone goes in; without one
        // the position is finished.
        f.stage = LoadPhone(f.position) ? Stage::Start : Stage::Done;
      } else if (now - f.since >= limit) {
        // nullopt means that no verdict came in time. The position ends here, and the phones still
        // waiting for it are not tested.
        verdict(std::nullopt);
        f.stage = Stage::Done;
      }
    }
    // Every position is done; otherwise the loop runs until the destructor's flag.
    if (!busy) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  robotDone_ = true;
}

// The single robot of the one-byte dialect feeds position 1 alone: it
// answers one idle poll (0xAD) with its start code (0xBC) once a phone is in
// the jig, and takes the phone away when the station says pass (0xEE) or
// fail (0xE9) after its "finished" code (0xED).
void SimBench::FeedOneByte(std::function<void(const RobotVerdict&)> onVerdict, uint32_t stageTimeoutMs,
                           uint32_t startRepeatMs) {
  constexpr char kPoll = '\xAD', kStart = '\xBC', kFinished = '\xED', kPass = '\xEE', kFail = '\xE9';
  const int position = 1;
  const auto limit = std::chrono::milliseconds(stageTimeoutMs);
  const auto repeat = std::chrono::milliseconds(startRepeatMs);
  // Without position 1 or a phone in it there is nothing to feed, and the thread finishes at once.
  bool more = Has(position) && PhoneIndex(position) > 0;
  // What the station wrote before the robot came is skipped, polls included.
  size_t from = robot_->Received().size();  // what the station wrote about this phone
  size_t polled = from;                     // the polls answered so far
  bool started = false;
  auto since = std::chrono::steady_clock::now(), sent = since;
  while (more && !robotStop_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string all = robot_->Received();
    const auto now = std::chrono::steady_clock::now();
    const size_t finished = all.find(kFinished, from);
    // The pass and fail codes count only behind the "finished" code, since the same byte earlier
    // in the log is no verdict.
    const size_t pass = finished == std::string::npos ? finished : all.find(kPass, finished);
    const size_t fail = finished == std::string::npos ? finished : all.find(kFail, finished);
    if (pass != std::string::npos || fail != std::string::npos) {
      if (onVerdict) onVerdict({position, PhoneIndex(position), pass != std::string::npos});
      more = LoadPhone(position);
      // The log so far belongs to the last phone; the next one's codes and polls are looked for
      // behind it.
      from = polled = all.size();
      started = false;
      since = now;
      continue;
    }
    // Measured from the phone's arrival, not from its start code, so a station that never polls
    // also runs into the limit. It ends the feeding altogether.
    if (now - since >= limit) {
      if (onVerdict) onVerdict({position, PhoneIndex(position), std::nullopt});
      break;
    }
    // A start the station did not take (it was not polling yet) is said
    // again at a later poll.
    const size_t poll = all.find(kPoll, polled);
    if (poll == std::string::npos) continue;
    // Moves past everything heard, so several polls in one batch get one answer.
    polled = all.size();
    // The first poll after a phone's arrival is answered at once; later ones only when the repeat
    // time has passed, so a station that polls during its test does not get a start each time.
    if (!started || now - sent >= repeat) {
      robot_->Send(std::string{kStart, '\r'});
      started = true;
      sent = now;
    }
  }
  robotDone_ = true;
}

// --- The line between two stations ------------------------------------------

bool SimBench::StartLine(std::function<void(const RobotVerdict&)> onVerdict, uint32_t stageTimeoutMs) {
  if (file_.lines.empty() || lineWindow_) return false;
  // A message registered by name has the same number for each program that asks, which is how the
  // bench and the stations understand each other.
  const uint32_t message = plat::RegisterWindowMessage("MergeCalFin");
  lineWindow_ = std::make_unique<plat::MessageWindow>(
      [this, message](const plat::WindowMessage& m) -> intptr_t {
        if (m.message == message) {
          // Runs where the window gets its messages, so it just stores them; the feeding thread
          // takes them out under the same lock.
          std::lock_guard<std::mutex> guard(lineMutex_);
          lineHeard_.emplace_back(m.wParam, m.lParam);
        }
        return 0;
      },
      true, "SimBench line");
  // Broadcasts go to top-level windows, and the stations' verdicts are heard that way.
  lineWindow_->SetTopLevel(true);
  lineThread_ = std::thread([this, onVerdict = std::move(onVerdict), stageTimeoutMs] {
    FeedLines(onVerdict, stageTimeoutMs);
  });
  return true;
}

bool SimBench::HandOver(int from, int to) {
  Place& origin = At(from);
  Place& target = At(to);
  const int phone = PhoneIndex(from);
  if (phone < 1) return false;
  // The target's lock is released before the origin's is taken, so two hand-overs cannot block
  // each other. For a moment the phone is in both jigs; its number at the origin remains after it
  // has left.
  target.Load(phone, &origin);
  origin.Vacate();
  return true;
}

namespace {

// Whether a station works the position: it has asked the position's supply
// who it is, which its workers do once the station listens for the line's
// messages and is ready.
bool StationWorks(const SimSupply& supply) {
  // Looks through everything written to the supply so far, so the question is found however long
  // ago it was asked.
  for (const std::string& message : supply.Writes()) {
    if (message.find("*IDN?") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// One thread plays the conveyor of every line: a fresh phone into the first
// station's position, released there with "MergeCalFin" code 4; a phone that
// passes moves to the second station's position, released with code 104 (from
// the first line); a phone that fails leaves the line. Each station's window
// says its verdict with "MergeCalFin" lParam 1 (pass) or 0 (fail). A position
// is released only once its station works it (a broadcast before the station
// listens would be lost), and each phone once: a second release would start
// the position again on no phone.
void SimBench::FeedLines(std::function<void(const RobotVerdict&)> onVerdict, uint32_t stageTimeoutMs) {
  constexpr intptr_t kStartFirst = 4, kStartSecond = 104;
  enum class Stage { Start, First, HandOver, Second, Done };
  struct Feeding {
    int first, second;
    Stage stage = Stage::Start;
    std::chrono::steady_clock::time_point since;
  };
  const uint32_t message = plat::RegisterWindowMessage("MergeCalFin");
  std::vector<Feeding> feeding;
  for (const auto& [first, second] : file_.lines) {
    // A line whose first position is empty is done before it begins; phones enter there alone.
    feeding.push_back({first, second, PhoneIndex(first) > 0 ? Stage::Start : Stage::Done, {}});
  }
  // Remembered per position, so the supply's log is not searched again once the station has been
  // seen.
  std::map<int, bool> works;  // by position: its station has been seen working it
  const auto limit = std::chrono::milliseconds(stageTimeoutMs);
  while (!robotStop_) {
    std::vector<std::pair<uintptr_t, intptr_t>> heard;
    {
      std::lock_guard<std::mutex> guard(lineMutex_);
      // Takes the whole batch at once and keeps the lock short. Each line looks through the batch,
      // so a message for one line is not used up by another.
      heard.swap(lineHeard_);
    }
    bool busy = false;
    const auto now = std::chrono::steady_clock::now();
    for (Feeding& f : feeding) {
      if (f.stage == Stage::Done) continue;
      busy = true;
      // Relies on the order of the stages: Start and First belong to the first station, HandOver
      // and Second to the second.
      const int target = f.stage <= Stage::First ? f.first : f.second;
      if (f.stage == Stage::Start || f.stage == Stage::HandOver) {
        // Waiting for the station to be ready counts towards the time limit as well, so its clock
        // starts at the first look.
        if (f.since == std::chrono::steady_clock::time_point{}) f.since = now;
        bool& ready = works[target];
        if (!ready) ready = StationWorks(Supply(target));
        if (ready) {
          const bool first = f.stage == Stage::Start;
          // Messages count positions from 0, so position 3 is wParam 2.
          plat::BroadcastMessage(message, static_cast<uintptr_t>(target - 1), first ? kStartFirst : kStartSecond);
          f.stage = first ? Stage::First : Stage::Second;
          f.since = now;
          continue;
        }
      } else {
        std::optional<bool> pass;
        for (const auto& [wParam, lParam] : heard) {
          // Only 0 and 1 are verdicts; the starts, 4 and 104, use the same message and are passed
          // over, also when they come back to this window. If a batch holds two verdicts for a
          // position, the last one counts.
          if (wParam == static_cast<uintptr_t>(target - 1) && (lParam == 0 || lParam == 1)) pass = lParam == 1;
        }
        if (pass) {
          // The number is asked of the first position even for the second station: the origin
          // keeps its index after the hand-over, while the target's would be the same phone.
          if (onVerdict) onVerdict({target, PhoneIndex(f.first), *pass});
          if (f.stage == Stage::First && *pass && HandOver(f.first, f.second)) {
            f.stage = Stage::HandOver;
          } else {
            // After a fail at either station, or a pass at the second, the next phone enters at
            // the line's beginning. One phone is on a line at a time.
            f.stage = LoadPhone(f.first) ? Stage::Start : Stage::Done;
          }
          // A new stage, so the clock starts again.
          f.since = now;
          continue;
        }
      }
      if (now - f.since >= limit) {
        if (onVerdict) onVerdict({target, PhoneIndex(f.first), std::nullopt});
        // Without a verdict or a ready station in time the line stops, whatever phones remain.
        f.stage = Stage::Done;
      }
    }
    if (!busy) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  lineDone_ = true;
}

SimBench::Place& SimBench::At(int position) const {
  auto found = places_.find(position);
  // The accessors below go through here, so a position the bench lacks throws; callers that are
  // not sure ask Has first.
  if (found == places_.end()) throw std::out_of_range("the bench has no position " + std::to_string(position));
  return *found->second;
}

bool SimBench::Has(int position) const { return places_.count(position) != 0; }

bool SimBench::LoadPhone(int position) {
  Place& place = At(position);
  const int next = place.NextOf(PhoneIndex(position));
  // The last phone stays in the jig, and its index with it, when none follows.
  if (next == 0) return false;
  place.Load(next);
  return true;
}

bool SimBench::SetPhones(int position, const std::set<int>& phones) {
  Place& place = At(position);
  // A set is ordered, so its first and last numbers bound the rest. A refused choice leaves the
  // former one in force.
  if (!phones.empty() && (*phones.begin() < 1 || *phones.rbegin() > place.setting.phones)) return false;
  place.only = phones;
  const int now = PhoneIndex(position);
  // No phones at all is a valid choice and differs from having made none. The jig is emptied and
  // the index becomes 0, which the feeders take as nothing to do.
  if (phones.empty()) {
    std::lock_guard<std::mutex> guard(place.mutex);
    place.handset.reset();
    place.index = 0;
    place.phoneName.clear();
  } else if (phones.count(now) == 0) {
    // The phone in place is not among the chosen, so the first of them replaces it; a chosen one
    // stays as it is, without a restart.
    place.Load(*phones.begin());
  }
  return true;
}

int SimBench::PhoneIndex(int position) const {
  Place& place = At(position);
  std::lock_guard<std::mutex> guard(place.mutex);
  return place.index;
}

std::string SimBench::PhoneName(int position) const {
  Place& place = At(position);
  std::lock_guard<std::mutex> guard(place.mutex);
  return place.phoneName;
}

std::optional<BenchFault> SimBench::FaultOf(int position, int phone) const { return At(position).FaultOf(phone); }

SimPhone& SimBench::Phone(int position) { return At(position).phone; }
SimPhoneStationSide& SimBench::StationSide(int position) { return At(position).stationSide; }
SimSupply& SimBench::Supply(int position) { return At(position).supply; }

// Null where the position has no simulated 2G tester; a measuring tester's GSM application is not
// reported here but belongs to TesterWcdma.
SimTester2g* SimBench::Tester2g(int position) { return At(position).tester2g.get(); }
SimTesterWcdma* SimBench::TesterWcdma(int position) { return At(position).wcdma.get(); }
SimJigBox& SimBench::JigBox(int position) { return At(position).jig; }
SimFixture& SimBench::Jig(int position) { return At(position).fixture; }
SimAudioSource& SimBench::AudioSource(int position) { return At(position).audio; }
double SimBench::PhoneBatteryVolts(int position) const {
  Place& place = At(position);
  // Worked out again first, as the current may have changed since the supply's last change. An
  // empty jig is left as it is.
  place.RefreshBattery();
  return place.position->BatteryVolts();
}
RadioLink* SimBench::Link(int position) { return At(position).link.get(); }
SimSeparatingBox* SimBench::SeparatingBox(int pair) {
  // Pairs count from 1 and the boxes are filed under the first position: pair 2 looks for key 3.
  // Null when the pair has no box.
  auto found = boxes_.find(2 * pair - 1);
  return found == boxes_.end() ? nullptr : found->second.get();
}

void SimBench::SetOperator(std::function<void(int position, const std::string& button)> press) {
  for (auto& [number, place] : places_) {
    // The splitter copies this callback in Trigger under the same lock, so it cannot read one that
    // is being replaced.
    std::lock_guard<std::mutex> guard(place->mutex);
    place->operatorPress = press;
  }
}
std::filesystem::path SimBench::PortPath(int position) const { return At(position).port.SlavePath(); }

}  // namespace testkit
