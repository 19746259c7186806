// The simulated bench: every far end of a station's positions, built from a
// bench file and served until the bench goes.
//
//   plat::SetStationRoot(root);
//   std::string error;
//   auto file = testkit::ReadBenchFile(root / "bench.ini", error);
//   testkit::SimBench bench(*file);        // throws std::runtime_error when a far end cannot be made
//   ... the station tests position 1's phone on COM3 ...
//   bench.LoadPhone(1);                    // the next phone of position 1 in the jig
//
// The bench file (INI; one section per position, so that later far ends add
// keys and sections of their own):
//   [BENCH]       SEED=<n>  ROBOT_COM=COM<n>
//                 MULTIMETER=GPIB<b><aa>  the station's multimeter; NONE (the default): none
//                 MODEL_TIME=1  the far ends take a real line's time (testkit/bench_time.h); 0 (the default): at once
//   [POSITION<n>] (n 1 to 8)
//     PHONE_COM=COM<n>       the one port that carries jig box and phone
//     SUPPLY=GPIB<b><aa>     board b, address aa (as the station file writes it)
//     TESTER=GPIB<b><aa>     the tester's address (on the supply's board); NONE: none
//     TESTER_MODEL=CMU200    CMU200 (model ".02"), CMU200v30 (".30"), MT8820, CMW, 8960, 8960FS or
//                            8968: what the tester identifies as; the CMU200s, the MT8820 and
//                            the 8960s (with the GSM, fast switch or GSM/GPRS application) are
//                            simulated testers measuring the position's phone (the CMU200s
//                            and the MT8820 in GSM and W-CDMA), CMW identifies only;
//                            E5515 (its GSM and WCDMA applications) or E6601A (GCAL and WCAL):
//                            a tester that measures the position's phone
//     TESTER_OPTIONS=<text>  a CMU200's "*OPT?" (its secondary functions; K65 for W-CDMA)
//     CABLE_LOSS=<dB>        the loss of the position's cable to the tester: one loss at every
//                or <MHz>:<dB>,...  frequency, or a table by frequency (none: 0 dB)
//     TESTER_REFERENCE=INT   INT or EXT: the frequency reference an E5515 reports
//     TESTER_SILENT_FROM=<t> an E5515 or E6601A answers nothing from the first message starting with t
//     TESTER_ERROR=<entry>   an error in its queue from the start ("-350,\"Queue overflow\"")
//     TESTER_FIRMWARE=<rev>  the revision an E5515 or E6601A identifies with ("A.09.00"; none: its own)
//     PHONES=<n>             how many phones the position tests
//     CONTACT_OHMS=<ohms>    the jig's battery contacts (0 by default)
//     ADC_GAIN_ERROR=<f>     the phones' battery ADC reads (1 + f) times the
//                            voltage; absent: each phone's own made gain
//     ADC_OFFSET_ERROR=<V>   and that much more; absent: each phone's own
//     FAULT=<fault>          a fault of every phone of the position
//     FAULT_<k>=<fault>      a fault of its k-th phone (from 1)
//   [BENCH] SEPARATING_BOX_<k>=COM<n>  (k 1 to 4) the separating box of pair k
//                          (positions 2k-1 and 2k) on that port: the second
//                          position may name the first one's TESTER, and the
//                          box switches that one tester between the two phones
//                          (":PATH11" the first, ":PATH12" the second)
// Faults: "thermistor:<raw>" (the thermistor reads this), "rtc:<s>" (the
// clock gains s seconds after a set), "adc_gain:<factor>" (the ADC reads
// that much high), "gps:<dBm>" (the GPS sensitivity), "board_test:<flag>"
// (the board test's flag 4), "no_start" (the phone never starts); of the
// baseband periphery: "dead_led:<1-4>" (red, green, blue or the trickle LED
// draws nothing), "crystal_ppm:<ppm>" (the real-time clock's crystal runs
// this much fast; negative: slow), "bdata_gain:<factor>" (the battery-data
// current source gives this share of its current), "sim_open:<contact>"
// (SimVcc, SimRst, SimClk or SimDat open), "idcode:<hex>" (the JTAG
// identification code), "silent_speaker" (nothing reaches the speaker); of
// the radio: "xo_ppm:<ppm>" (the phone's one crystal lies this far off at its
// centre trims); of the WCDMA radio: "wcdma_pa_ceiling:<dBm>" (the PA saturates there),
// "wcdma_detector:<adc>" (the power sense is stuck at this reading),
// "temperature:<degrees>" (the temperature sensor reads this much high),
// "wcdma_rx_gain:<dB>" (the receiver reads this much high; negative: low),
// "dead_diversity" (the diversity receiver reads only its noise),
// "uncalibrated_3g:<dB>" (a phone never calibrated: its output and power sense
// off by this much), "wcdma_pa_linearity:<dB>" (the PA's adjacent channel
// leakage that much worse), "xo_untuned:<ppm>" (the crystal lies this far off
// and no trim reaches it); of the rest of the bench: "supply_trip:<A>" (the position's
// supply trips its protection whenever it would deliver more than this while
// the phone is in the jig), "com_lost:<command>" (the COM link to the jig is cut
// the moment the station sends the phone a command starting with this text:
// nothing more passes either way until the next phone), "stop:<command>" (the
// operator presses the position's STOP at that moment: SetOperator).
//
// A position: a SimHandset (SimPhone with its service, station-side,
// baseband and GSM/EDGE parts; flash under the station root) fed by a
// SimSupply (E3632A) on the GPIB stand-in, whose output is the position's
// battery feed through the jig's contacts (SimBatteryPath: the phone sees
// the output less the drop over CONTACT_OHMS); a tester that identifies on
// the stand-in; a SimJigBox; one pty linked as the COM port, whose ":S1"
// frames go to the jig box and every other byte to the phone (the answers of
// both come back on it); the jig (SimFixture "Controller<n>", "Fixture<n>",
// "Switch<n>") and the sound card (SimAudioSource "Audio<n>" on that jig).
// The phones are named "P<position>-<k>"; the first is in place when the
// bench is made (of those SetPhones leaves a position, the first). A phone's
// flash file keeps its name, so a bench made again on the same root, or on a
// root given a copy of its "bench/phones" folder, serves the same phones.
//
// The multimeter (SimMultimeter on MULTIMETER's address) reads the battery
// voltage of the position whose switch connects "DMM" to "VBATSense" (the
// lowest such position), else an open input.
//
// The robot (StartRobot, on ROBOT_COM) feeds every position's phones with the
// plain-text dialect, the positions side by side: "ST<nn>" until the station
// answers "OK<nn>", then the station's "PS<nn>" or "FL<nn>", the robot's
// "OK<nn>" (it takes the phone away), the next phone in the jig, its "ST<nn>".
// A position whose station does not answer within the stage's time is given
// up (verdict nullopt).
//
// A line (StartLine, [BENCH] LINE_<k>=<first>,<second>, k 1 to 4) joins a
// position of one station to a position of a second station on the same
// bench: the conveyor puts a phone into <first> and releases it with the
// broadcast "MergeCalFin" (wParam the position index, lParam 4); the
// station's verdict comes back the same way (lParam 1 pass, 0 fail); a phone
// that passed moves to <second> (HandOver) and is released there with lParam
// 104, a phone from the first line; then the next phone enters <first>.
//
// With [BENCH] ROBOT_DIALECT=ONE_BYTE (TEXT by default)
// it is the single robot of the one-byte codes instead, feeding position 1
// alone: 0xBC (and a CR) for an idle poll 0xAD once a phone is in the jig;
// the station's 0xED then 0xEE (pass) or 0xE9 (fail) end the phone.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "benchplat/window.h"
#include "testkit/bench_time.h"
#include "testkit/gpib_sim.h"
#include "testkit/sim_audio_source.h"
#include "testkit/sim_fixture.h"
#include "testkit/sim_jigbox.h"
#include "testkit/sim_multimeter.h"
#include "testkit/sim_phone.h"
#include "testkit/sim_phone_hardware.h"
#include "testkit/sim_phone_station.h"
#include "testkit/radio_link.h"
#include "testkit/sim_robot.h"
#include "testkit/sim_separating_box.h"
#include "testkit/sim_supply.h"
#include "testkit/sim_tester2g.h"

namespace testkit {

class SimJtagProbe;
class SimTesterWcdma;

struct BenchFault {
  enum class Kind {
    Thermistor,
    Rtc,
    AdcGain,
    Gps,
    BoardTest,
    NoStart,
    DeadLed,
    CrystalPpm,
    BDataGain,
    SimOpen,
    Idcode,
    SilentSpeaker,
    WeakPa,    // "weak_pa:<dB>": every GSM/EDGE band's PA that much short of its gain
    DeafRx,    // "deaf_rx:<dB>": every GSM/EDGE band's receiver that much deaf
    LeakyPa,   // "leaky_pa:<A>": that much more drawn while the GSM/EDGE PA transmits
    WcdmaPaCeiling,
    WcdmaDetector,
    Temperature,
    WcdmaRxGain,
    XoPpm,
    DeadDiversity,
    Uncalibrated3g,
    SupplyTrip,
    ComLost,
    Stop,
    WcdmaPaLinearity,  // "wcdma_pa_linearity:<dB>": the WCDMA PA leaks that much more into the adjacent channels
    XoUntuned          // "xo_untuned:<ppm>": the crystal lies this far off and keeps its centre trims
  } kind = Kind::Thermistor;
  double value = 0.0;
  std::string text;  // the flag of BoardTest; the fault as written (SimOpen, ComLost, Stop: their text after the colon)
};

struct BenchPosition {
  int number = 0;  // 1 to 8
  int comPort = 0;
  int board = 0;
  int supplyAddress = 0;
  int testerAddress = -1;  // -1: none
  std::string testerModel = "CMU200";
  std::map<double, double> cableLossDb;  // by MHz
  std::string testerReference = "INT";
  std::string testerSilentFrom;
  std::string testerError;
  std::string testerOptions = "B21,B41,K21,K22,K23,K24";
  std::string testerFirmware;  // the measuring tester's firmware revision; empty: its model's own
  int phones = 1;
  double contactOhms = 0.0;
  std::optional<double> adcGainError;    // fraction; nullopt: each phone's own
  std::optional<double> adcOffsetError;  // V; nullopt: each phone's own
  std::map<int, BenchFault> faults;  // by phone (0: every phone)
  bool pairTester = false;  // the pair's tester through its separating box (no tester of its own)
};

struct BenchFile {
  uint64_t seed = 1;
  std::string robotPort;  // "COM<n>" or empty
  bool oneByteRobot = false;  // ROBOT_DIALECT=ONE_BYTE: the single robot of position 1
  int multimeterBoard = 0;
  int multimeterAddress = -1;  // -1: none
  std::vector<std::pair<int, int>> lines;  // LINE_<k>=<first>,<second>: the positions of two stations in a line
  std::array<int, 4> separatingBoxes{};  // COM port of pair k's box (positions 2k+1, 2k+2); 0: none
  std::vector<BenchPosition> positions;
  bool modelTime = false;  // MODEL_TIME
};

// The bench of a file; nullopt with the reason in `error` when a key names
// no port, address or fault, or no position is complete.
std::optional<BenchFile> ReadBenchFile(const std::filesystem::path& file, std::string& error);
// A fault as written in the bench file; nullopt for an unknown one.
std::optional<BenchFault> ParseBenchFault(const std::string& text);
// The faults of the phone's radio and sensors written into its hardware;
// false for a fault of another kind (hardware left as it was).
bool ApplyRadioFault(const BenchFault& fault, SimPhoneHardware& hardware);

class SimBench {
 public:
  explicit SimBench(const BenchFile& file);
  ~SimBench();
  SimBench(const SimBench&) = delete;
  SimBench& operator=(const SimBench&) = delete;

  const BenchFile& File() const { return file_; }
  bool Has(int position) const;
  // The next phone of the position in place of the one there (which is
  // unpowered first); false when the position has tested all its phones.
  bool LoadPhone(int position);
  // The position tests only these of its phones (numbers from 1), in rising
  // order, each with its own name, hardware, flash and fault: the first of
  // them takes the jig now unless the phone there is one of them; none: the
  // jig stays empty and the robot feeds the position nothing. Set it before
  // the robot starts; false (nothing changed) for a number the position does
  // not have.
  bool SetPhones(int position, const std::set<int>& phones);
  // The phone in place (1 for the first; 0 for none), its name and its fault.
  int PhoneIndex(int position) const;
  std::string PhoneName(int position) const;
  std::optional<BenchFault> FaultOf(int position, int phone) const;

  SimPhone& Phone(int position);
  SimPhoneStationSide& StationSide(int position);
  SimSupply& Supply(int position);
  // The position's measuring tester (CMU200, CMU200v30, MT8820), or null.
  SimTester2g* Tester2g(int position);
  // The position's measuring 3GPP tester (E5515, E6601A), or null.
  SimTesterWcdma* TesterWcdma(int position);
  SimJigBox& JigBox(int position);
  SimFixture& Jig(int position);
  SimAudioSource& AudioSource(int position);
  // The battery voltage at the phone's pins now (0 while unfed).
  double PhoneBatteryVolts(int position) const;
  // The station's multimeter; null without MULTIMETER.
  SimMultimeter* Multimeter() { return meter_.get(); }
  // Told of each button the bench's operator presses ("STOP" for a "stop:"
  // fault), on the position's own thread; set it before the phones are tested.
  void SetOperator(std::function<void(int position, const std::string& button)> press);
  // The position's radio path (null without a simulated tester).
  RadioLink* Link(int position);
  // The separating box of pair 1 to 4 (positions 2k-1 and 2k), or null.
  SimSeparatingBox* SeparatingBox(int pair);
  // The position's COM port (the pty slave its link points at).
  std::filesystem::path PortPath(int position) const;

  struct RobotVerdict {
    int position = 0;
    int phone = 0;              // 1 for the first
    std::optional<bool> pass;   // nullopt: the station did not answer in time
  };
  // Starts the robot (once; false without ROBOT_COM). `onVerdict` is called
  // on the robot's thread for each phone taken away or given up. A start the
  // station does not take is said again every `startRepeatMs`.
  bool StartRobot(std::function<void(const RobotVerdict&)> onVerdict, uint32_t stageTimeoutMs = 600000,
                  uint32_t startRepeatMs = 2000);
  // Each position's start after its first `phones` phones waits until
  // ReleaseRobot (0, the default: none waits).
  void HoldRobotAfter(int phones) { robotHold_ = phones; }
  void ReleaseRobot() { robotHold_ = 0; }
  // True once every position has had its phones fed (or was given up).
  bool RobotDone() const { return robotDone_; }
  // What the station wrote to the robot.
  std::string RobotReceived();

  // Starts the conveyor of the LINE_<k> keys (once; false without any):
  // `onVerdict` is called on its thread with each station's verdict (the
  // position that tested the phone, the phone's number at the line's first
  // position; nullopt when no verdict came within the stage's time). A
  // position is released once its station works it: the station has asked
  // the position's supply "*IDN?".
  bool StartLine(std::function<void(const RobotVerdict&)> onVerdict, uint32_t stageTimeoutMs = 600000);
  // True once every line has had its phones (or was given up).
  bool LineDone() const { return lineDone_; }
  // The phone in `from` moves to `to` (same name, flash and fault); `from`
  // is left empty. False when `from` has had no phone.
  bool HandOver(int from, int to);

  struct Place;

 private:
  Place& At(int position) const;
  double MeterInput(SimMultimeter::Function function) const;
  void Feed(std::function<void(const RobotVerdict&)> onVerdict, uint32_t stageTimeoutMs, uint32_t startRepeatMs);
  void FeedOneByte(std::function<void(const RobotVerdict&)> onVerdict, uint32_t stageTimeoutMs,
                   uint32_t startRepeatMs);

  BenchFile file_;
  bench_time::Scope modelTime_{file_.modelTime};
  std::map<int, std::unique_ptr<Place>> places_;
  std::unique_ptr<SimMultimeter> meter_;
  std::unique_ptr<SimJtagProbe> jtag_;  // on the first position's jig
  std::unique_ptr<GpibSim> meterSim_;
  std::map<int, std::unique_ptr<SimSeparatingBox>> boxes_;  // by the pair's first position
  void FeedLines(std::function<void(const RobotVerdict&)> onVerdict, uint32_t stageTimeoutMs);
  std::unique_ptr<plat::MessageWindow> lineWindow_;
  std::mutex lineMutex_;
  std::vector<std::pair<uintptr_t, intptr_t>> lineHeard_;
  std::atomic<bool> lineDone_{false};
  std::thread lineThread_;
  std::unique_ptr<SimRobot> robot_;
  std::atomic<bool> robotStop_{false}, robotDone_{false};
  std::atomic<int> robotHold_{0};
  std::thread robotThread_;
};

}  // namespace testkit
