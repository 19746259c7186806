// The simulated bench from its bench file: the positions' ports carry jig box
// and phone, the supplies feed the phones, the testers identify on the GPIB
// stand-in, and planted faults show in the phones' answers.
#include "testkit/sim_bench.h"
#include "testkit/sim_tester_wcdma.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>

#include "benchplat/clock.h"
#include "benchplat/window.h"
#include "ni488.h"
#include "testkit/sim_phone_firmware.h"
#include "testkit/sim_handset.h"
#include "testkit/temp_root.h"

namespace {

using testkit::BenchFault;

// The temporary stream is destroyed at the end of the statement, so the text is flushed and the
// file closed before a caller reads it. Binary mode keeps the line ends as given.
void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The station's end of a position's port.
class Port {
 public:
  // O_NONBLOCK lets the reads be bounded by poll and a deadline, and O_NOCTTY keeps the port from
  // becoming the process's controlling terminal. A failed open is kept as a negative descriptor,
  // which Ok reports; a test asks it before it uses the port.
  explicit Port(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
  ~Port() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Ok() const { return fd_ >= 0; }
  // A short write counts as a failure too. ASSERT returns from Send alone, so the test itself runs
  // on.
  void Send(const std::string& bytes) { ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // What comes until `end` has come (included) or `ms` passed.
  std::string ReadUntil(const std::string& end, int ms = 3000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      // What earlier reads left over is searched before the port is polled, so two lines that came
      // in one read are handed out by two calls: of "OK02\r\nST02\r\n" the first call takes
      // "OK02\r\n" and the second finds the rest in got_.
      const size_t at = got_.find(end);
      if (at != std::string::npos) {
        std::string line = got_.substr(0, at + end.size());
        got_.erase(0, at + end.size());
        return line;
      }
      pollfd in{fd_, POLLIN, 0};
      if (::poll(&in, 1, 20) > 0) {
        char buffer[256];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) got_.append(buffer, static_cast<size_t>(n));
      }
    }
    // Empty means the time ran out; what came without the end text stays in got_ for a later call.
    return {};
  }
  // Gives the first complete line that is waiting or arrives, so lines left from before would be
  // taken for this command's answer. Tests that expect silence pass a short time, since they wait
  // all of it.
  std::string Command(const std::string& line, int ms = 3000) {
    Send(line + "\r");
    return ReadUntil("\r\n", ms);
  }

 private:
  int fd_;
  std::string got_;
};

TEST(BenchFileTest, ReadsPositionsAndRefusesWhatNamesNoFarEnd) {
  testkit::TempStationRoot root;
  const std::filesystem::path file = root.Path() / "bench.ini";
  // A GPIB name holds the board in its first digit and the address in the other two: GPIB014 is
  // board 0, address 14, and GPIB105 is board 1, address 5.
  WriteText(file,
            "[BENCH]\nSEED=42\nROBOT_COM=COM1\nMULTIMETER=GPIB006\n"
            "[POSITION1]\nPHONE_COM=COM3\nSUPPLY=GPIB005\nTESTER=GPIB014\nPHONES=3\nFAULT_2=thermistor:903\n"
            "CONTACT_OHMS=0.08\nADC_GAIN_ERROR=-0.004\nADC_OFFSET_ERROR=0.003\n"
            "[POSITION4]\nPHONE_COM=COM6\nSUPPLY=GPIB105\nTESTER=NONE\nTESTER_MODEL=8960\nFAULT=no_start\n");
  std::string error;
  const auto bench = testkit::ReadBenchFile(file, error);
  ASSERT_TRUE(bench) << error;
  EXPECT_EQ(bench->seed, 42u);
  EXPECT_EQ(bench->robotPort, "COM1");
  EXPECT_EQ(bench->multimeterBoard, 0);
  EXPECT_EQ(bench->multimeterAddress, 6);
  ASSERT_EQ(bench->positions.size(), 2u);
  const testkit::BenchPosition& first = bench->positions[0];
  EXPECT_EQ(first.number, 1);
  EXPECT_EQ(first.comPort, 3);
  EXPECT_EQ(first.board, 0);
  EXPECT_EQ(first.supplyAddress, 5);
  EXPECT_EQ(first.testerAddress, 14);
  EXPECT_EQ(first.phones, 3);
  // FAULT_2 is kept under key 2, the phone's number; a plain FAULT, as at position 4, is found
  // under key 0.
  ASSERT_EQ(first.faults.count(2), 1u);
  EXPECT_EQ(first.faults.at(2).kind, BenchFault::Kind::Thermistor);
  EXPECT_EQ(first.faults.at(2).value, 903);
  EXPECT_EQ(first.contactOhms, 0.08);
  EXPECT_EQ(first.adcGainError, -0.004);
  EXPECT_EQ(first.adcOffsetError, 0.003);
  const testkit::BenchPosition& fourth = bench->positions[1];
  EXPECT_EQ(fourth.board, 1);
  EXPECT_EQ(fourth.testerAddress, -1);
  // Without the keys: ideal contacts, each phone's own ADC.
  EXPECT_EQ(fourth.contactOhms, 0.0);
  EXPECT_FALSE(fourth.adcGainError);
  EXPECT_FALSE(fourth.adcOffsetError);
  EXPECT_EQ(fourth.faults.at(0).kind, BenchFault::Kind::NoStart);

  // A complete position; the cases built on it add only what is wrong or clashes, which should
  // then be the reason for the refusal.
  const std::string good = "[POSITION1]\nPHONE_COM=COM3\nSUPPLY=GPIB005\nTESTER=GPIB014\n";
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // a part of the reason
  };
  // The reason must name the key or value at fault, not just refuse the file. GPIB045 asks for
  // address 45, past 30, the highest primary address on the bus. Files cut short in mid-line must
  // be refused and not read as some other value.
  const std::vector<Case> cases = {
      {"no position", "[BENCH]\nSEED=1\n", "has no position"},
      {"phone port", "[POSITION1]\nPHONE_COM=COM3x\nSUPPLY=GPIB005\n", "PHONE_COM \"COM3x\""},
      {"supply address", "[POSITION1]\nPHONE_COM=COM3\nSUPPLY=GPIB045\n", "SUPPLY"},
      {"tester on another board", "[POSITION1]\nPHONE_COM=COM3\nSUPPLY=GPIB005\nTESTER=GPIB114\n", "TESTER"},
      {"tester model", good + "TESTER_MODEL=ABC\n", "TESTER_MODEL"},
      // Files cut short in the middle of a line.
      {"cut in a port", "[POSITION1]\nPHONE_COM=CO", "PHONE_COM \"CO\""},
      {"cut in a supply address", "[POSITION1]\nPHONE_COM=COM3\nSUPPLY=GPIB00", "SUPPLY \"GPIB00\""},
      {"cut in a tester address", "[POSITION1]\nPHONE_COM=COM3\nSUPPLY=GPIB005\nTESTER=GPIB0", "TESTER \"GPIB0\""},
      {"cut in a count", good + "PHONES=", "PHONES"},
      {"cut in a fault", good + "FAULT=thermis", "FAULT \"thermis\""},
      {"cut in the first position's name", "[BENCH]\nSEED=3\n[POSIT", "has no position"},
      {"multimeter on the controller's address", "[BENCH]\nMULTIMETER=GPIB000\n" + good, "MULTIMETER"},
      {"phones", good + "PHONES=0\n", "PHONES"},
      {"unknown fault", good + "FAULT=melted\n", "FAULT \"melted\""},
      {"fault without its value", good + "FAULT=thermistor:\n", "FAULT"},
      {"fault of a phone not there", good + "PHONES=2\nFAULT_3=rtc:30\n", "FAULT_3"},
      {"shared port", good + "[POSITION2]\nPHONE_COM=COM3\nSUPPLY=GPIB006\n", "shares"},
      {"shared address", good + "[POSITION2]\nPHONE_COM=COM4\nSUPPLY=GPIB014\n", "shares"},
      {"robot port", "[BENCH]\nROBOT_COM=LPT1\n" + good, "ROBOT_COM"},
      {"multimeter address", "[BENCH]\nMULTIMETER=GPIB045\n" + good, "MULTIMETER"},
      {"multimeter on the supply's address", "[BENCH]\nMULTIMETER=GPIB005\n" + good, "multimeter"},
      {"multimeter on the tester's address", "[BENCH]\nMULTIMETER=GPIB014\n" + good, "multimeter"},
      {"negative contacts", good + "CONTACT_OHMS=-0.1\n", "CONTACT_OHMS"},
      {"contacts no number", good + "CONTACT_OHMS=low\n", "CONTACT_OHMS"},
      {"gain error not finite", good + "ADC_GAIN_ERROR=nan\n", "ADC_GAIN_ERROR"},
      {"gain error infinite", good + "ADC_GAIN_ERROR=inf\n", "ADC_GAIN_ERROR"},
      {"offset error too large", good + "ADC_OFFSET_ERROR=2\n", "ADC_OFFSET_ERROR"},
      {"cable loss", good + "CABLE_LOSS=900:1.5,1800\n", "CABLE_LOSS"},
      {"tester firmware", good + "TESTER_FIRMWARE=A.09,00\n", "TESTER_FIRMWARE"},
  };
  for (const Case& c : cases) {
    const std::filesystem::path bad = root.Path() / (std::string(c.name) + ".ini");
    WriteText(bad, c.text);
    std::string reason;
    EXPECT_FALSE(testkit::ReadBenchFile(bad, reason)) << c.name;
    EXPECT_NE(reason.find(c.error), std::string::npos) << c.name << ": " << reason;
  }
}

class SimBenchTest : public ::testing::Test {
 public:
  // Phone 1 is whole and phone 2 has a fault, so loading the next phone shows both kinds. COM4 is
  // what Make opens, so a bench text given to Make has to use it for the phone.
  static constexpr const char* kBench =
      "[BENCH]\nSEED=7\nROBOT_COM=COM1\n"
      "[POSITION2]\nPHONE_COM=COM4\nSUPPLY=GPIB006\nTESTER=GPIB015\nPHONES=2\nFAULT_2=thermistor:903\n";

 protected:
  void SetUp() override { Make(kBench); }

  void Make(const std::string& text) {
    const std::filesystem::path file = root_.Path() / "bench.ini";
    WriteText(file, text);
    std::string error;
    auto read = testkit::ReadBenchFile(file, error);
    ASSERT_TRUE(read) << error;
    // make_unique builds the new bench before the assignment lets go of the old one. A test that
    // calls Make again therefore resets port_ and bench_ first, so that two benches do not want
    // the same ports and addresses at once.
    bench_ = std::make_unique<testkit::SimBench>(*read);
    port_ = std::make_unique<Port>(root_.Path() / "dosdevices/com4");
    ASSERT_TRUE(port_->Ok());
  }

  // Feeds the phone and answers its start symbol as the phone library does.
  void PowerAndStart(double volts = 3.8) {
    // Written straight to the simulated supply, without the GPIB library. to_string gives six
    // decimals, so 3.8 is sent as "VOLT 3.800000".
    bench_->Supply(2).Write("VOLT " + std::to_string(volts) + ";CURR 1.0;OUTP ON");
    ASSERT_NE(port_->ReadUntil("0xF8\r\n"), "");
    port_->Send("i\r\n");
    std::string answer;
    // The phone may repeat its start symbol before it has taken the answer, so each further 0xF8
    // is answered again. The loop takes up to 20 lines, with 500 ms for each, until one holds
    // TP,OK.
    for (int k = 0; k < 20 && answer.find("TP,OK") == std::string::npos; ++k) {
      answer = port_->ReadUntil("\r\n", 500);
      if (answer.find("0xF8") != std::string::npos) port_->Send("i\r\n");
    }
    ASSERT_NE(answer.find("TP,OK"), std::string::npos);
  }

  // Members are destroyed in reverse order: the port is closed first, then the bench goes, and the
  // folder both live in is removed last.
  testkit::TempStationRoot root_;
  std::unique_ptr<testkit::SimBench> bench_;
  std::unique_ptr<Port> port_;
};

// "*IDN?" or a reading on the GPIB stand-in.
std::string GpibQuery(int address, const std::string& query) {
  const int ud = ibdev(0, address, 0, T3s, 1, 0);
  if (ud < 0) return "no device";
  const std::string line = query + "\n";
  ibwrt(ud, line.c_str(), static_cast<long>(line.size()));
  char buffer[128] = {};
  // One byte less than the zeroed buffer is read, so the text stays terminated. When nothing comes
  // the result is an empty text.
  ibrd(ud, buffer, sizeof buffer - 1);
  ibonl(ud, 0);
  return buffer;
}

// One request to a jig endpoint, as the jig library sends it; its answer.
std::string JigRequest(const std::filesystem::path& endpoint, const std::string& request) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", endpoint.c_str());
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string line = request + "\n";
    if (::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
      char c = 0;
      while (::read(fd, &c, 1) == 1 && c != '\n') answer.push_back(c);
    }
  }
  ::close(fd);
  return answer;
}

// A position with a battery path to show: high contact resistance, an ADC
// that reads 10 % high, and the station's multimeter.
class SimBenchBatteryTest : public SimBenchTest {
 protected:
  void SetUp() override {
    // The errors add up along the path: 0.5 ohm takes its drop off the supply, and a gain error of
    // 0.1 multiplies the reading by 1.1. Phone 2 has a planted gain of 1.2 for the second half of
    // the test.
    Make("[BENCH]\nSEED=3\nMULTIMETER=GPIB022\n"
         "[POSITION2]\nPHONE_COM=COM4\nSUPPLY=GPIB006\nTESTER=NONE\nPHONES=2\nCONTACT_OHMS=0.5\n"
         "ADC_GAIN_ERROR=0.1\nADC_OFFSET_ERROR=0\nFAULT_2=adc_gain:1.2\n");
  }
  // The ADC values the phone stores for a taught point at `millivolts`.
  int TaughtAdc(int millivolts) {
    // Sends 0, then 5 with the voltage, then 1, and only then asks for the points with 3. A point
    // is the count first and the millivolts second; the millivolts come back as taught, while the
    // count is what the ADC made of the battery.
    EXPECT_EQ(port_->Command("LVBA=0"), "LVBA,OK\r\n");
    EXPECT_EQ(port_->Command("LVBA=5," + std::to_string(millivolts) + ",1"), "LVBA,OK\r\n");
    EXPECT_EQ(port_->Command("LVBA=1"), "LVBA,OK\r\n");
    const std::string points = port_->Command("LVBA=3");
    int adc = 0, mv = 0;
    EXPECT_EQ(std::sscanf(points.c_str(), "LVBA:%d,%d", &adc, &mv), 2) << points;
    EXPECT_EQ(mv, millivolts);
    return adc;
  }
};

TEST_F(SimBenchBatteryTest, ThePhoneSeesItsSupplyLessTheContactsAndItsAdcReadsThroughItsErrors) {
  PowerAndStart(3.8);
  // Once the started phone idles, its current drops half an ohm's worth
  // (while it boots, more).
  const double idle = 3.8 - testkit::SimHandsetConfig{}.idleCurrent * 0.5;
  // PhoneBatteryVolts changes with the current the phone draws, so the test polls for up to 5 s
  // until the voltage has settled at the idle level.
  for (int k = 0; k < 500 && std::abs(bench_->PhoneBatteryVolts(2) - idle) > 1e-6; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const double volts = bench_->PhoneBatteryVolts(2);
  EXPECT_NEAR(volts, idle, 1e-6);
  // 10 % high, on what the phone sees (not what the supply is set to).
  constexpr double kLsb = 4.8 / 1024;
  // One count is 4.8 V / 1024, about 4.69 mV. At a full 3.8 V the gain of 1.1 would give about 892
  // counts and an exact ADC 811; the drop over the contacts lowers this a little. The 3800 in the
  // command is only the label of the point.
  EXPECT_NEAR(TaughtAdc(3800), volts * 1.1 / kLsb, 3.0);

  // The station's multimeter reads an open input until the switch connects
  // it to the battery.
  EXPECT_EQ(GpibQuery(22, "*IDN?").rfind("HEWLETT-PACKARD,34401A", 0), 0u);
  EXPECT_NEAR(std::stod(GpibQuery(22, "MEAS:VOLT:DC? 10,0.0001")), 0.0, 1e-3);
  const std::filesystem::path jig = root_.Path() / "run/fixture";
  EXPECT_EQ(JigRequest(jig / "Switch2", "CONNECT DMM VBATSense"), "OK");
  EXPECT_TRUE(bench_->Jig(2).Connected("DMM", "VBATSense"));
  // Compared with the phone's own voltage and not with 3.8 V, so the meter is shown to sit behind
  // the contact resistance.
  EXPECT_NEAR(std::stod(GpibQuery(22, "MEAS:VOLT:DC? 10,0.0001")), volts, 1e-3);
  // The jig's other names and the sound card are served too.
  for (const char* name : {"Controller2", "Fixture2"}) EXPECT_EQ(JigRequest(jig / name, "CHECK"), "OK") << name;
  EXPECT_TRUE(bench_->AudioSource(2).Ok());
  EXPECT_TRUE(std::filesystem::exists(root_.Path() / "run/audio/Audio2"));

  // The next phone's planted gain replaces the position's.
  bench_->Supply(2).Write("OUTP OFF");
  ASSERT_TRUE(bench_->LoadPhone(2));
  PowerAndStart(3.8);
  for (int k = 0; k < 500 && std::abs(bench_->PhoneBatteryVolts(2) - idle) > 1e-6; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The planted 1.2 stands alone: together with the position's 1.1 it would be 1.32 and ask for
  // about 1070 counts, past the 1023 a 10-bit ADC can give. idle is reused because the supply
  // voltage and the contacts are the same.
  EXPECT_NEAR(TaughtAdc(3800), idle * 1.2 / kLsb, 3.0);
}

TEST_F(SimBenchTest, OnePortCarriesJigFramesAndPhoneCommands) {
  port_->Send(testkit::SimJigBox::Frame(":S1SOL2"));
  port_->Send(testkit::SimJigBox::Frame(":S1VER?"));
  // The test relies on frames being handled in the order they come: the answer to VER? also tells
  // that SOL2 has been carried out before the solenoid is read.
  EXPECT_EQ(port_->ReadUntil(testkit::SimJigBox::Frame(":V01.00")), testkit::SimJigBox::Frame(":V01.00"));
  EXPECT_EQ(bench_->JigBox(2).Solenoid(), 2);

  // Unfed, the phone answers nothing.
  EXPECT_EQ(port_->Command("temp=0,0", 300), "");
  PowerAndStart();
  const std::string temperature = port_->Command("temp=0,0");
  ASSERT_EQ(temperature.rfind("temp:", 0), 0u) << temperature;
  // 1.25 / 4.8 * 1024 is 266.7, rounded to 267; the 10 counts either way leave room for the
  // phone's own errors.
  EXPECT_NEAR(std::stoi(temperature.substr(5)), 267, 10);  // 1.25 V at 25 °C on a 4.8 V, 10-bit ADC
  // The box saw its two frames, stored without the ":S1" they were sent with, and neither kept nor
  // rejected the phone commands that used the same port.
  EXPECT_EQ(bench_->JigBox(2).Commands(), (std::vector<std::string>{"SOL2", "VER?"}));
  EXPECT_TRUE(bench_->JigBox(2).Rejected().empty());
}

TEST_F(SimBenchTest, PhonesAnswerTheStationsCommandsAndKeepTheirFlash) {
  PowerAndStart();
  struct Case {
    std::string command, answer;
  };
  // The order matters, since one phone keeps its state through the list. HWVR=1 reads back what
  // HWVR=2 wrote, item 7 is N until SETTESTNV makes it P, and the GPS test is refused until
  // AT+GPSSTEST=0,1 has switched it on. The date without quotes shows a refused argument.
  const std::vector<Case> cases = {
      {"HWVR=2,\"MP 1.0\"", "HWVR:MP 1.0,OK\r\n"},
      {"HWVR=1,0", "HWVR:MP 1.0,OK\r\n"},
      {"CALD=2,\"20261230\"", "CALD:\"20261230\",OK\r\n"},
      {"CALD=2,20261230", "CALD:ERR\r\n"},
      {"AT+GETTESTNV=4", "AT+G:4,P,OK\r\n"},
      {"AT+GETTESTNV=7", "AT+G:7,N,OK\r\n"},
      {"AT+SETTESTNV=7,\"P\"", "AT+S:7,P,OK\r\n"},
      {"AT+GETTESTNV=7", "AT+G:7,P,OK\r\n"},
      {"AT+GPSSTEST=1,0", "AT+G:ERR\r\n"},  // not on
      {"AT+GPSSTEST=0,1", "AT+G,OK\r\n"},
      {"AT+GPSSTEST=1,0", "AT+G:1,-150,OK\r\n"},
      {"AT+KEYLIGHT=0,0", "AT+K,OK\r\n"},
      {"AT+DISPTEST=0,4", "AT+D,OK\r\n"},
      {"RRTC=2,2026,12,31,23,59,50", "RRTC,OK\r\n"},
      {"LVBA=0", "LVBA,OK\r\n"},
      {"LVBA=5,3800,1", "LVBA,OK\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(port_->Command(c.command), c.answer) << c.command;
  const std::string clock = port_->Command("RRTC=1");
  // Only the tens of the seconds are compared, so readings from 50 to 59 pass and a slow machine
  // has almost ten seconds.
  EXPECT_EQ(clock.rfind("RRTC:2026,12,31,23,59,5", 0), 0u) << clock;
  // The battery line follows the supply's voltage.
  bench_->Supply(2).Write("VOLT 4.2");
  EXPECT_EQ(port_->Command("LVBA=5,4200,1"), "LVBA,OK\r\n");
  EXPECT_EQ(port_->Command("LVBA=1"), "LVBA,OK\r\n");
  const std::string points = port_->Command("LVBA=3");
  int lowAdc = 0, lowMv = 0, highAdc = 0, highMv = 0;
  ASSERT_EQ(std::sscanf(points.c_str(), "LVBA:%d,%d,%d,%d", &lowAdc, &lowMv, &highAdc, &highMv), 4) << points;
  EXPECT_EQ(lowMv, 3800);
  EXPECT_EQ(highMv, 4200);
  // 3.8 V gives 810.7 counts and 4.2 V gives 896; 12 counts, about 56 mV, are allowed for the
  // phone's own ADC errors.
  EXPECT_NEAR(lowAdc, 3.8 / 4.8 * 1024, 12);
  EXPECT_NEAR(highAdc, 4.2 / 4.8 * 1024, 12);

  // The flash file is read while the bench still runs, so a setting has to be on disk as soon as
  // its command was answered.
  std::ifstream flash(root_.Path() / "bench/phones/P2-1.flash");
  const std::string kept((std::istreambuf_iterator<char>(flash)), std::istreambuf_iterator<char>());
  EXPECT_NE(kept.find("HWVR=MP 1.0"), std::string::npos) << kept;
  EXPECT_NE(kept.find("TESTNV7=P"), std::string::npos) << kept;
}

TEST_F(SimBenchTest, TheNextPhoneIsNewAndAPlantedFaultShowsInItsAnswer) {
  EXPECT_EQ(bench_->PhoneIndex(2), 1);
  EXPECT_EQ(bench_->PhoneName(2), "P2-1");
  EXPECT_FALSE(bench_->FaultOf(2, 1));
  PowerAndStart();
  EXPECT_EQ(port_->Command("AT+SETTESTNV=7,\"P\""), "AT+S:7,P,OK\r\n");
  // The supply is switched off before the swap, as PowerAndStart waits for the start symbol a
  // phone sends when its power comes on.
  bench_->Supply(2).Write("OUTP OFF");

  ASSERT_TRUE(bench_->LoadPhone(2));
  EXPECT_EQ(bench_->PhoneName(2), "P2-2");
  PowerAndStart();
  EXPECT_EQ(port_->Command("temp=0,0"), "temp:903,OK\r\n");
  EXPECT_EQ(port_->Command("AT+GETTESTNV=7"), "AT+G:7,N,OK\r\n");  // its own flash
  EXPECT_FALSE(bench_->LoadPhone(2));  // both phones tested
  EXPECT_EQ(bench_->PhoneIndex(2), 2);
}

TEST_F(SimBenchTest, TheRobotFeedsEachPhoneAndLoadsTheNextWhenItHasTakenTheLast) {
  std::mutex mutex;
  std::vector<std::tuple<int, int, std::optional<bool>>> verdicts;
  // The verdicts arrive from the robot's side while the test talks on the port, so the list is
  // guarded by the mutex.
  ASSERT_TRUE(bench_->StartRobot([&](const testkit::SimBench::RobotVerdict& v) {
    std::lock_guard<std::mutex> guard(mutex);
    verdicts.emplace_back(v.position, v.phone, v.pass);
  }));
  EXPECT_FALSE(bench_->StartRobot(nullptr));  // once
  Port robot(root_.Path() / "dosdevices/com1");
  ASSERT_TRUE(robot.Ok());
  EXPECT_EQ(robot.ReadUntil("\r\n"), "ST02\r\n");
  // The station acknowledges the start with OK and then gives its verdict, here FL for a fail. The
  // robot answers a verdict with an OK02 of its own.
  robot.Send("OK02\n");
  robot.Send("FL02\n");
  EXPECT_EQ(robot.ReadUntil("\r\n"), "OK02\r\n");  // taken away
  EXPECT_EQ(robot.ReadUntil("\r\n"), "ST02\r\n");  // the next phone
  EXPECT_EQ(bench_->PhoneName(2), "P2-2");
  EXPECT_FALSE(bench_->RobotDone());
  robot.Send("OK02\nPS02\n");
  EXPECT_EQ(robot.ReadUntil("\r\n"), "OK02\r\n");
  for (int k = 0; k < 200 && !bench_->RobotDone(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(bench_->RobotDone());
  EXPECT_EQ(robot.ReadUntil("\r\n", 200), "");  // no phone left
  std::lock_guard<std::mutex> guard(mutex);
  EXPECT_EQ(verdicts, (std::vector<std::tuple<int, int, std::optional<bool>>>{{2, 1, false}, {2, 2, true}}));
}

// A second bench on the same root serves chosen phones again: each with its
// own name and fault and the flash the first bench's station left in it.
TEST_F(SimBenchTest, ASecondBenchServesTheChosenPhonesWithTheFlashTheyKept) {
  const std::string bench =
      "[BENCH]\nSEED=7\nROBOT_COM=COM1\n"
      "[POSITION2]\nPHONE_COM=COM4\nSUPPLY=GPIB006\nTESTER=GPIB015\nPHONES=3\nFAULT_3=thermistor:903\n";
  port_.reset();
  bench_.reset();
  Make(bench);
  PowerAndStart();
  EXPECT_EQ(port_->Command("AT+SETTESTNV=7,\"P\""), "AT+S:7,P,OK\r\n");
  bench_->Supply(2).Write("OUTP OFF");
  port_.reset();
  bench_.reset();

  Make(bench);
  // Both sets hold the valid phone 1 next to a number outside 1 to 3. The whole set must be
  // refused, and the phone in place stays.
  for (const std::set<int>& wrong : {std::set<int>{0, 1}, std::set<int>{1, 4}}) {
    EXPECT_FALSE(bench_->SetPhones(2, wrong));
  }
  EXPECT_EQ(bench_->PhoneName(2), "P2-1");
  ASSERT_TRUE(bench_->SetPhones(2, {1, 3}));
  EXPECT_EQ(bench_->PhoneName(2), "P2-1");  // one of them: it stays
  PowerAndStart();
  EXPECT_EQ(port_->Command("AT+GETTESTNV=7"), "AT+G:7,P,OK\r\n");  // what the first bench's station wrote
  bench_->Supply(2).Write("OUTP OFF");

  std::mutex mutex;
  std::vector<std::pair<int, std::optional<bool>>> verdicts;
  ASSERT_TRUE(bench_->StartRobot([&](const testkit::SimBench::RobotVerdict& v) {
    std::lock_guard<std::mutex> guard(mutex);
    verdicts.emplace_back(v.phone, v.pass);
  }));
  Port robot(root_.Path() / "dosdevices/com1");
  ASSERT_TRUE(robot.Ok());
  EXPECT_EQ(robot.ReadUntil("\r\n"), "ST02\r\n");
  robot.Send("OK02\nPS02\n");
  EXPECT_EQ(robot.ReadUntil("\r\n"), "OK02\r\n");
  EXPECT_EQ(robot.ReadUntil("\r\n"), "ST02\r\n");
  EXPECT_EQ(bench_->PhoneName(2), "P2-3");  // phone 2 is not one of them
  PowerAndStart();
  EXPECT_EQ(port_->Command("temp=0,0"), "temp:903,OK\r\n");  // its own fault
  EXPECT_EQ(port_->Command("AT+GETTESTNV=7"), "AT+G:7,N,OK\r\n");
  robot.Send("OK02\nFL02\n");
  EXPECT_EQ(robot.ReadUntil("\r\n"), "OK02\r\n");
  for (int k = 0; k < 200 && !bench_->RobotDone(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(bench_->RobotDone());
  std::lock_guard<std::mutex> guard(mutex);
  EXPECT_EQ(verdicts, (std::vector<std::pair<int, std::optional<bool>>>{{1, true}, {3, false}}));
}

TEST_F(SimBenchTest, APositionGivenNoPhonesIsLeftEmptyAndNotFed) {
  // Unlike a set with a wrong number, an empty one is accepted; the phone index becomes 0 because
  // phones count from 1.
  ASSERT_TRUE(bench_->SetPhones(2, {}));
  EXPECT_EQ(bench_->PhoneIndex(2), 0);
  EXPECT_FALSE(bench_->LoadPhone(2));
  bench_->Supply(2).Write("VOLT 3.8;CURR 1.0;OUTP ON");
  EXPECT_EQ(port_->ReadUntil("0xF8\r\n", 300), "");  // no phone starts
  std::atomic<int> verdicts{0};
  ASSERT_TRUE(bench_->StartRobot([&](const testkit::SimBench::RobotVerdict&) { ++verdicts; }));
  Port robot(root_.Path() / "dosdevices/com1");
  ASSERT_TRUE(robot.Ok());
  for (int k = 0; k < 200 && !bench_->RobotDone(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(bench_->RobotDone());
  EXPECT_EQ(robot.ReadUntil("\r\n", 200), "");
  EXPECT_EQ(verdicts, 0);
}

TEST_F(SimBenchTest, ARobotWhoseStationDoesNotAnswerGivesThePositionUp) {
  std::atomic<int> givenUp{0};
  ASSERT_TRUE(bench_->StartRobot(
      [&](const testkit::SimBench::RobotVerdict& v) {
        // A verdict without a value is the robot giving up, as opposed to true or false from the
        // station.
        if (!v.pass) ++givenUp;
      },
      50));
  for (int k = 0; k < 300 && !bench_->RobotDone(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(bench_->RobotDone());
  // One notice although the position has two phones: giving up ends the position's work, so phone
  // 2 is not loaded.
  EXPECT_EQ(givenUp, 1);
  EXPECT_EQ(bench_->PhoneIndex(2), 1);
}

TEST_F(SimBenchTest, TheSupplyAndTheTesterIdentifyOnTheGpibStandIn) {
  for (const auto& [address, identity] : std::vector<std::pair<int, std::string>>{
           {6, "HEWLETT-PACKARD,E3632A"}, {15, "Rohde&Schwarz,CMU 200"}}) {
    const int ud = ibdev(0, address, 0, T3s, 1, 0);
    ASSERT_GE(ud, 0);
    ibwrt(ud, "*IDN?\n", 6);
    char buffer[128] = {};
    ibrd(ud, buffer, sizeof buffer - 1);
    EXPECT_EQ(std::string(buffer).rfind(identity, 0), 0u) << buffer;
    ibonl(ud, 0);
  }
}

// A query over the stand-in, its answer without the line feed.
std::string Ask(int ud, const std::string& query) {
  const std::string message = query + "\n";
  ibwrt(ud, message.c_str(), static_cast<long>(message.size()));
  // Only a text that ends in '?' is read back; after a plain command the read would wait out the 3
  // s time-out. The text must not be empty, as back() needs a last character.
  if (query.back() != '?') return "";
  char buffer[256] = {};
  ibrd(ud, buffer, sizeof buffer - 1);
  std::string answer(buffer);
  while (!answer.empty() && answer.back() == '\n') answer.pop_back();
  return answer;
}

TEST(SimBenchTester, AnAgilentPositionHasASimulatedTesterOnItsCable) {
  testkit::TempStationRoot root;
  const std::filesystem::path file = root.Path() / "bench.ini";
  WriteText(file,
            "[BENCH]\nSEED=3\n"
            "[POSITION3]\nPHONE_COM=COM5\nSUPPLY=GPIB007\nTESTER=GPIB016\nTESTER_MODEL=8960FS\n"
            "CABLE_LOSS=800:2.0,2000:3.0\n");
  std::string error;
  auto read = testkit::ReadBenchFile(file, error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->positions[0].cableLossDb, (std::map<double, double>{{800.0, 2.0}, {2000.0, 3.0}}));
  testkit::SimBench bench(*read);
  ASSERT_NE(bench.Link(3), nullptr);
  // 1400 MHz lies halfway between the two given points, so the loss is halfway between 2.0 and 3.0
  // dB.
  EXPECT_NEAR(bench.Link(3)->LossAt(1400.0), 2.5, 1e-9);

  const int ud = ibdev(0, 16, 0, T3s, 1, 0);
  ASSERT_GE(ud, 0);
  EXPECT_EQ(Ask(ud, "*IDN?").rfind("Agilent Technologies,8960 Series 10", 0), 0u);
  EXPECT_EQ(Ask(ud, "SYST:APPL:NAME?"), "\"Fast Switch Test App\"");
  // The station's SET_LOSS correction is in force: the cell reaches the
  // phone's end of the cable at the level asked for.
  Ask(ud, "SYST:CORR:SFR 800MHZ,2000MHZ;:SYST:CORR -2.0,-3.0");
  // EGSM channel 62 has its downlink at 935 + 0.2 * 62 = 947.4 MHz.
  Ask(ud, "CALL:BAND EGSM;:CALL:TCH:EGSM:SEQ 62;:CALL:POW:AMPL -60");
  const testkit::SimPositionState s = bench.Link(3)->Position().Snapshot();
  ASSERT_TRUE(s.radio2g.downlinkOn);
  EXPECT_NEAR(s.radio2g.downlinkMHz, 947.4, 1e-9);
  // The correction makes the tester send stronger by the cable's loss at 947.4 MHz, about 2.1 dB:
  // it sends at about -57.9 dBm and -60 dBm is left at the phone. Without it the phone's end would
  // be at about -62.1 dBm.
  EXPECT_NEAR(s.radio2g.downlinkLevelDbm - testkit::CableLossAt(s.cableLossDb, 947.4), -60.0, 1e-9);
  // A phone that does not transmit: no result.
  Ask(ud, "INIT:TXP");
  // 9.91E+37 is the value SCPI uses for not a number.
  EXPECT_EQ(Ask(ud, "FETC:TXP?"), "1,9.91E+37");
  ibonl(ud, 0);
}

TEST(SimBenchTester, AnE5515IdentifiesWithTheFirmwareOfTheBenchFile) {
  testkit::TempStationRoot root;
  const std::filesystem::path file = root.Path() / "bench.ini";
  WriteText(file,
            "[BENCH]\nSEED=3\n"
            "[POSITION3]\nPHONE_COM=COM5\nSUPPLY=GPIB007\nTESTER=GPIB016\nTESTER_MODEL=E5515\n"
            "TESTER_FIRMWARE=A.09.00\n");
  std::string error;
  auto read = testkit::ReadBenchFile(file, error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->positions[0].testerFirmware, "A.09.00");
  testkit::SimBench bench(*read);
  ASSERT_NE(bench.TesterWcdma(3), nullptr);
  const int ud = ibdev(0, 16, 0, T3s, 1, 0);
  ASSERT_GE(ud, 0);
  // Both applications of the box say the same revision.
  const std::string first = Ask(ud, "*IDN?");
  EXPECT_EQ(first.substr(first.rfind(',') + 1), "A.09.00") << first;
  bench.TesterWcdma(3)->Write("*IDN?");
  const std::string wcdma = bench.TesterWcdma(3)->Read();
  EXPECT_NE(wcdma.find(",A.09.00"), std::string::npos) << wcdma;
  ibonl(ud, 0);
}

// --- The line modes' far ends -------------------------------------------------

TEST(BenchModesFileTest, ReadsTheModesKeysAndRefusesWhatCannotBe) {
  testkit::TempStationRoot root;
  const std::filesystem::path file = root.Path() / "bench.ini";
  // Both positions name address 11. That is allowed only when the box of this very pair,
  // SEPARATING_BOX_1, is given, so the bare text also serves as a bad case.
  const std::string pair =
      "[POSITION1]\nPHONE_COM=COM3\nSUPPLY=GPIB001\nTESTER=GPIB011\nTESTER_MODEL=E5515\n"
      "[POSITION2]\nPHONE_COM=COM4\nSUPPLY=GPIB002\nTESTER=GPIB011\n";
  WriteText(file, "[BENCH]\nROBOT_COM=COM1\nROBOT_DIALECT=ONE_BYTE\nSEPARATING_BOX_1=COM11\nLINE_1=1,2\n" + pair);
  std::string error;
  const auto bench = testkit::ReadBenchFile(file, error);
  ASSERT_TRUE(bench) << error;
  EXPECT_TRUE(bench->oneByteRobot);
  // Box 1 is the first of four elements, and 0 stands for no box on any port.
  EXPECT_EQ(bench->separatingBoxes, (std::array<int, 4>{11, 0, 0, 0}));
  EXPECT_EQ(bench->lines, (std::vector<std::pair<int, int>>{{1, 2}}));
  ASSERT_EQ(bench->positions.size(), 2u);
  // The position that names the shared tester second borrows it: it is marked as pairTester and
  // takes the model from the first, as it gives none itself.
  EXPECT_FALSE(bench->positions[0].pairTester);
  EXPECT_TRUE(bench->positions[1].pairTester);
  EXPECT_EQ(bench->positions[1].testerModel, "E5515");  // the pair's one tester

  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  // Box 2 does not serve positions 1 and 2, so it does not excuse their shared address. A box also
  // needs a port that no phone and no robot uses, and a line needs two different positions that
  // exist.
  const std::vector<Case> cases = {
      {"one tester without a box", pair, "shares an address"},
      {"a box of another pair", "[BENCH]\nSEPARATING_BOX_2=COM11\n" + pair, "shares an address"},
      {"a box on a phone's port", "[BENCH]\nSEPARATING_BOX_1=COM4\n" + pair, "shares a port"},
      {"a box on the robot's port", "[BENCH]\nROBOT_COM=COM1\nSEPARATING_BOX_1=COM1\n" + pair, "SEPARATING_BOX_1"},
      {"a box on no port", "[BENCH]\nSEPARATING_BOX_1=LPT1\n" + pair, "SEPARATING_BOX_1"},
      {"a line to a position not there", "[BENCH]\nLINE_1=1,5\nSEPARATING_BOX_1=COM11\n" + pair, "position 5"},
      {"a line of one position", "[BENCH]\nLINE_2=1,1\n" + pair, "LINE_2"},
      {"a line of no positions", "[BENCH]\nLINE_1=1;2\n" + pair, "LINE_1"},
      {"a robot of no dialect", "[BENCH]\nROBOT_DIALECT=MORSE\n" + pair, "ROBOT_DIALECT"},
  };
  for (const Case& c : cases) {
    const std::filesystem::path bad = root.Path() / (std::string(c.name) + ".ini");
    WriteText(bad, c.text);
    std::string reason;
    EXPECT_FALSE(testkit::ReadBenchFile(bad, reason)) << c.name;
    EXPECT_NE(reason.find(c.error), std::string::npos) << c.name << ": " << reason;
  }
}

// A bench made from a text, with the station's end of a port.
struct ModesBench {
  // Throws on a bad text, because gtest's ASSERT macros cannot be used in a constructor.
  explicit ModesBench(const std::string& text) {
    const std::filesystem::path file = root.Path() / "bench.ini";
    WriteText(file, text);
    std::string error;
    auto read = testkit::ReadBenchFile(file, error);
    if (!read) throw std::runtime_error(error);
    bench = std::make_unique<testkit::SimBench>(*read);
  }
  // The Port is built directly in the caller's variable, so there is one owner of the descriptor.
  // A copy would close it twice.
  Port Com(int n) { return Port(root.Path() / ("dosdevices/com" + std::to_string(n))); }

  testkit::TempStationRoot root;
  std::unique_ptr<testkit::SimBench> bench;
};

template <typename F>
bool Eventually(F done, int ms = 5000) {
  // Asks every 5 ms for about the given time, and once more after the last pause. The condition
  // runs without a lock, so it must take the mutex itself if it reads guarded data.
  for (int k = 0; k < ms / 5; ++k) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

TEST(SimBenchSeparatingBox, TheBoxGivesThePairsOneTesterToEitherPhone) {
  ModesBench m("[BENCH]\nSEPARATING_BOX_1=COM11\n"
               "[POSITION1]\nPHONE_COM=COM3\nSUPPLY=GPIB001\nTESTER=GPIB011\nTESTER_MODEL=E5515\nCABLE_LOSS=1.5\n"
               "[POSITION2]\nPHONE_COM=COM4\nSUPPLY=GPIB002\nTESTER=GPIB011\nCABLE_LOSS=3.0\n");
  testkit::SimBench& bench = *m.bench;
  ASSERT_NE(bench.Link(1), nullptr);
  EXPECT_EQ(bench.Link(2), nullptr);  // no tester of its own
  ASSERT_NE(bench.SeparatingBox(1), nullptr);
  EXPECT_EQ(bench.SeparatingBox(2), nullptr);
  Port box = m.Com(11);
  ASSERT_TRUE(box.Ok());
  box.Send(":VER?\n");
  EXPECT_EQ(box.ReadUntil("\r\n"), "V1.00\r\n");
  // The pair shares one link, that of position 1, and the box decides whose cable loss it shows:
  // 1.5 dB on path 1 and 3.0 dB on path 2.
  EXPECT_NEAR(bench.Link(1)->LossAt(900.0), 1.5, 1e-9);  // the first phone's cable
  box.Send(":PATH12\n");
  ASSERT_TRUE(Eventually([&] { return bench.SeparatingBox(1)->Path() == 2; }));
  EXPECT_NEAR(bench.Link(1)->LossAt(900.0), 3.0, 1e-9);  // the second phone's
  // Two commands in one write, one ended by CR LF and the other by LF alone; the box has to take
  // both.
  box.Send(":PATH11\r\n:PATH13\n");
  // Waits until the fourth command, the bad one, has been received; only then do the checks below
  // show that it changed nothing.
  ASSERT_TRUE(Eventually([&] { return bench.SeparatingBox(1)->Received().size() == 4; }));
  EXPECT_EQ(bench.SeparatingBox(1)->Path(), 1);  // a path the box does not have changes nothing
  EXPECT_EQ(bench.SeparatingBox(1)->Switches(), 2);
  EXPECT_NEAR(bench.Link(1)->LossAt(900.0), 1.5, 1e-9);
  EXPECT_EQ(bench.SeparatingBox(1)->Received(), (std::vector<std::string>{":VER?", ":PATH12", ":PATH11", ":PATH13"}));
}

TEST(SimBenchOneByteRobot, TheSingleRobotStartsPositionOneAndHearsItsVerdicts) {
  ModesBench m("[BENCH]\nROBOT_COM=COM1\nROBOT_DIALECT=ONE_BYTE\n"
               "[POSITION1]\nPHONE_COM=COM3\nSUPPLY=GPIB001\nTESTER=NONE\nPHONES=2\n");
  testkit::SimBench& bench = *m.bench;
  std::mutex mutex;
  std::vector<std::tuple<int, int, std::optional<bool>>> verdicts;
  ASSERT_TRUE(bench.StartRobot(
      [&](const testkit::SimBench::RobotVerdict& v) {
        std::lock_guard<std::mutex> guard(mutex);
        verdicts.emplace_back(v.position, v.phone, v.pass);
      },
      600000, 100000));
  Port robot = m.Com(1);
  ASSERT_TRUE(robot.Ok());
  const std::string start = "\xBC\r";
  EXPECT_EQ(robot.ReadUntil(start, 300), "");  // asked nothing, it says nothing
  // This dialect works by asking: the station sends 0xAD and the robot answers 0xBC when a phone
  // is ready.
  robot.Send("\xAD\r");
  EXPECT_EQ(robot.ReadUntil(start), start);
  robot.Send("\xAD\r\xAD\r");
  EXPECT_EQ(robot.ReadUntil(start, 300), "");  // one start per phone
  // Five "finished" bytes and five pass bytes, sent without carriage returns, count as one
  // verdict: the bench moves on by one phone and not by five.
  robot.Send(std::string(5, '\xED') + std::string(5, '\xEE'));
  ASSERT_TRUE(Eventually([&] { return bench.PhoneIndex(1) == 2; }));
  robot.Send("\xAD\r");
  EXPECT_EQ(robot.ReadUntil(start), start);  // the next phone
  robot.Send("\xE9\r");                       // a fail without "finished" first is no verdict
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(bench.RobotDone());
  robot.Send("\xED\r\xE9\r");
  ASSERT_TRUE(Eventually([&] { return bench.RobotDone(); }));
  std::lock_guard<std::mutex> guard(mutex);
  EXPECT_EQ(verdicts, (std::vector<std::tuple<int, int, std::optional<bool>>>{{1, 1, true}, {1, 2, false}}));
}

// The station's side of a line, in this process: its windows hear the
// conveyor's releases and say their verdicts.
TEST(SimBenchLine, APhoneThatPassedTheFirstStationIsHandedToTheSecond) {
  ModesBench m("[BENCH]\nLINE_1=1,5\n"
               "[POSITION1]\nPHONE_COM=COM3\nSUPPLY=GPIB001\nTESTER=NONE\nPHONES=2\nFAULT_2=thermistor:903\n"
               "[POSITION5]\nPHONE_COM=COM7\nSUPPLY=GPIB005\nTESTER=NONE\n");
  testkit::SimBench& bench = *m.bench;
  // Registering the same name gives the same message number to station and bench, which is how
  // they meet.
  const uint32_t merge = plat::RegisterWindowMessage("MergeCalFin");
  std::mutex mutex;
  std::vector<std::pair<uintptr_t, intptr_t>> heard;
  plat::MessageWindow station(
      [&](const plat::WindowMessage& msg) -> intptr_t {
        std::lock_guard<std::mutex> guard(mutex);
        // The window also hears the broadcasts the test makes as the station, so heard holds both
        // sides in order. wParam is the position counted from 0, lParam the code.
        if (msg.message == merge) heard.emplace_back(msg.wParam, msg.lParam);
        return 0;
      },
      true, "station");
  // Broadcasts go to top-level windows only, so without this the window would hear nothing.
  station.SetTopLevel(true);
  std::vector<std::tuple<int, int, std::optional<bool>>> verdicts;
  ASSERT_TRUE(bench.StartLine([&](const testkit::SimBench::RobotVerdict& v) {
    std::lock_guard<std::mutex> guard(mutex);
    verdicts.emplace_back(v.position, v.phone, v.pass);
  }));
  EXPECT_FALSE(bench.StartLine(nullptr));  // once
  // Locks for itself, so it must not be called with the mutex held.
  auto count = [&](uintptr_t position, intptr_t code) {
    std::lock_guard<std::mutex> guard(mutex);
    return std::count(heard.begin(), heard.end(), std::make_pair(position, code));
  };
  auto heardRelease = [&](uintptr_t position, intptr_t code, long times) {
    return Eventually([&] { return count(position, code) >= times; });
  };
  // No station works position 1 yet: nothing is released into the void.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(count(0, 4), 0);
  // The station's worker asks its supply who it is: the station listens.
  bench.Supply(1).Write("*IDN?");
  ASSERT_TRUE(heardRelease(0, 4, 1));
  EXPECT_EQ(bench.PhoneName(1), "P1-1");

  // Pass at the first station: the phone moves to position 5, released as a
  // phone from the first line.
  plat::BroadcastMessage(merge, 0, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(count(4, 104), 0);  // its station is not working it yet
  EXPECT_EQ(bench.PhoneName(5), "P1-1");
  bench.Supply(5).Write("*IDN?");
  ASSERT_TRUE(heardRelease(4, 104, 1));
  plat::BroadcastMessage(merge, 4, 1);  // the second station's pass
  // The next phone enters the first station and fails there: it stays.
  ASSERT_TRUE(heardRelease(0, 4, 2));
  // heard is not emptied during the test, so the release of the second phone is the second (0, 4),
  // which is what the count of 2 above waits for.
  EXPECT_EQ(bench.PhoneIndex(1), 2);
  EXPECT_EQ(bench.PhoneName(1), "P1-2");
  plat::BroadcastMessage(merge, 0, 100);  // a station's own notice, no verdict
  // 0 is the station's fail and 1 its pass. The 100 just before must be passed over, or the second
  // phone would get a wrong verdict.
  plat::BroadcastMessage(merge, 0, 0);
  ASSERT_TRUE(Eventually([&] { return bench.LineDone(); }));
  std::lock_guard<std::mutex> guard(mutex);
  // The failed phone has no entry for position 5, as only a pass hands a phone on.
  EXPECT_EQ(verdicts,
            (std::vector<std::tuple<int, int, std::optional<bool>>>{{1, 1, true}, {5, 1, true}, {1, 2, false}}));
  // Each phone was released once where it was tested.
  EXPECT_EQ(heard, (std::vector<std::pair<uintptr_t, intptr_t>>{
                       {0, 4}, {0, 1}, {4, 104}, {4, 1}, {0, 4}, {0, 100}, {0, 0}}));
}

}  // namespace

namespace {

// The periphery faults reach the phone's hardware.
TEST(BenchFaultTest, PeripheryFaultsAndWhatTheyMake) {
  // The good texts say what a value turns into: dead_led:3 sets bit 2, so 0x4, and
  // wcdma_pa_linearity:12 leaves 36 dB. The bad ones lack a value, have one where none belongs, or
  // cannot be read or met: there is no LED 5, and nine hex digits do not fit a 32-bit IDCODE.
  struct Case {
    const char* text;
    bool good;
    std::function<bool(const testkit::SimPhoneHardware&)> shows;
  } cases[] = {
      {"dead_led:3", true, [](const testkit::SimPhoneHardware& hw) { return hw.deadLeds == 0x4; }},
      {"crystal_ppm:-120", true, [](const testkit::SimPhoneHardware& hw) { return hw.rtcPpm == -120.0; }},
      {"bdata_gain:0.8", true, [](const testkit::SimPhoneHardware& hw) { return hw.bdataSourceGain == 0.8; }},
      {"sim_open:SimRst", true, [](const testkit::SimPhoneHardware& hw) { return hw.openSimLine == "SimRst"; }},
      {"idcode:0x1234567F", true, [](const testkit::SimPhoneHardware& hw) { return hw.jtagIdcode == 0x1234567Fu; }},
      {"silent_speaker", true, [](const testkit::SimPhoneHardware& hw) { return hw.speakerSilent; }},
      // The radio's: a weak PA on every band, a deaf receiver, a leaky PA.
      {"weak_pa:10", true,
       [](const testkit::SimPhoneHardware& hw) { return hw.paGainDb[0] < 23.0 && hw.paGainDb[2] < 20.5; }},
      {"deaf_rx:20", true,
       [](const testkit::SimPhoneHardware& hw) { return hw.rxGainErrorDb[0] < -13.0 && hw.sensitivityDbm > -93.0; }},
      {"leaky_pa:0.25", true, [](const testkit::SimPhoneHardware& hw) { return hw.paLeakAmps == 0.25; }},
      {"weak_pa:", false, nullptr},
      {"leaky_pa:much", false, nullptr},
      {"xo_ppm:25.5", true, [](const testkit::SimPhoneHardware& hw) { return hw.xoOffsetPpm == 25.5; }},
      {"dead_diversity", true, [](const testkit::SimPhoneHardware& hw) { return hw.wDiversityErrorDb < -60; }},
      {"uncalibrated_3g:-4.5", true, [](const testkit::SimPhoneHardware& hw) { return hw.wUncalibratedDb == -4.5; }},
      {"dead_diversity:1", false, nullptr},
      {"uncalibrated_3g:x", false, nullptr},
      {"xo_ppm:", false, nullptr},
      {"supply_trip:", false, nullptr},
      {"supply_trip:low", false, nullptr},
      {"com_lost", false, nullptr},
      {"com_lost:", false, nullptr},
      {"stop:", false, nullptr},
      {"wcdma_pa_linearity:12", true, [](const testkit::SimPhoneHardware& hw) { return hw.wPaAclrDb == 36.0; }},
      {"xo_untuned:-2.5", true,
       [](const testkit::SimPhoneHardware& hw) { return hw.xoOffsetPpm == -2.5 && hw.xoTrimsIgnored; }},
      {"wcdma_pa_linearity", false, nullptr},
      {"xo_untuned:off", false, nullptr},
      {"dead_led:5", false, nullptr},
      {"dead_led:1.5", false, nullptr},
      {"sim_open:SimGnd", false, nullptr},
      {"idcode:0x123456789", false, nullptr},
      {"idcode:xyz", false, nullptr},
      {"silent_speaker:1", false, nullptr},
      {"crystal_ppm:", false, nullptr},
      {"xo_ppm:far", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<testkit::BenchFault> fault = testkit::ParseBenchFault(c.text);
    ASSERT_EQ(fault.has_value(), c.good);
    // A refused text ends here; a good one goes on through a bench file, so the way from the key
    // to the phone's hardware is checked too.
    if (!c.good) continue;
    testkit::TempStationRoot root;
    const std::filesystem::path file = root.Path() / "bench.ini";
    WriteText(file, std::string("[POSITION1]\nPHONE_COM=COM3\nSUPPLY=GPIB007\nTESTER=NONE\nFAULT=") + c.text + "\n");
    std::string error;
    auto read = testkit::ReadBenchFile(file, error);
    ASSERT_TRUE(read) << error;
    testkit::SimBench bench(*read);
    EXPECT_TRUE(c.shows(bench.Phone(1).Firmware().Hardware()));
  }
}

}  // namespace

namespace {

// The faults of the rest of the bench: they go off at the station's own
// command or load, and the next phone finds the position whole again.
class SimBenchLineFaultTest : public SimBenchTest {
 protected:
  // Builds nothing, because the bench depends on the fault; each test calls Make with its own
  // first.
  void SetUp() override {}
  // Hides the base's Make and takes only the fault's text, which is given to phone 1. Phone 2
  // stays whole, so the tests can show that the fault leaves with its phone.
  void Make(const std::string& fault) {
    SimBenchTest::Make("[BENCH]\nSEED=5\n[POSITION2]\nPHONE_COM=COM4\nSUPPLY=GPIB006\nTESTER=NONE\nPHONES=2\nFAULT_1=" +
                       fault + "\n");
  }
};

TEST_F(SimBenchLineFaultTest, ALostComLinkCutsTheCommandThatStartsWithItsTextAndAllAfter) {
  Make("com_lost:RRTC=1");
  PowerAndStart();
  EXPECT_EQ(port_->Command("temp=0,0").rfind("temp:", 0), 0u);
  // The command itself never arrives: neither it nor later ones are answered,
  // nor do jig frames pass.
  EXPECT_EQ(port_->Command("RRTC=1", 300), "");
  EXPECT_EQ(port_->Command("temp=0,0", 300), "");
  port_->Send(testkit::SimJigBox::Frame(":S1VER?"));
  EXPECT_EQ(port_->ReadUntil(testkit::SimJigBox::Frame(":V01.00"), 300), "");
  // The frame itself did not get through, as opposed to its answer being lost on the way back.
  EXPECT_TRUE(bench_->JigBox(2).Commands().empty());
  // The next phone has its link.
  bench_->Supply(2).Write("OUTP OFF");
  ASSERT_TRUE(bench_->LoadPhone(2));
  PowerAndStart();
  EXPECT_EQ(port_->Command("RRTC=1").rfind("RRTC:", 0), 0u);
}

TEST_F(SimBenchLineFaultTest, AStopFaultPressesTheOperatorsStopOnceAtItsCommand) {
  Make("stop:temp=");
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> presses;
  // Set before the phone starts, so no press can be missed. It gets the position and the name of
  // the button.
  bench_->SetOperator([&](int position, const std::string& button) {
    std::lock_guard<std::mutex> guard(mutex);
    presses.emplace_back(position, button);
  });
  PowerAndStart();
  EXPECT_EQ(port_->Command("RRTC=1").rfind("RRTC:", 0), 0u);
  {
    // The inner scope lets go of the mutex before the next command; held on, it would block the
    // operator callback that the command sets off.
    std::lock_guard<std::mutex> guard(mutex);
    EXPECT_TRUE(presses.empty());
  }
  // The phone still answers: the stop is the station's to act on.
  EXPECT_EQ(port_->Command("temp=0,0").rfind("temp:", 0), 0u);
  EXPECT_EQ(port_->Command("temp=0,0").rfind("temp:", 0), 0u);
  std::lock_guard<std::mutex> guard(mutex);
  EXPECT_EQ(presses, (std::vector<std::pair<int, std::string>>{{2, "STOP"}}));
}

TEST_F(SimBenchLineFaultTest, AWornSupplyTripsUnderThePhonesLoadAndTheNextPhoneHasAWholeOne) {
  Make("supply_trip:0.03");
  testkit::SimSupply& supply = bench_->Supply(2);
  // Sent before the power comes on: if it put back the normal limit, the trip below would not
  // come.
  supply.Write("*RST");  // a reset mends no worn protection
  supply.Write("VOLT 3.8;CURR 1.0;OUTP ON");
  ASSERT_NE(port_->ReadUntil("0xF8\r\n"), "");  // it starts to boot
  supply.Write("MEAS:CURR?");
  (void)supply.Read();
  // The limit of 0.03 lies under what a booting phone draws, so the output trips although the
  // current limit is set to 1.0 A. The tripped output carries no current and the phone sees 0 V.
  EXPECT_TRUE(supply.Output(1).overCurrentTripped);
  EXPECT_EQ(supply.Output(1).current, 0.0);
  EXPECT_EQ(bench_->PhoneBatteryVolts(2), 0.0);

  // The trip holds until it is cleared; then the next phone is fed.
  supply.Write("OUTP OFF");
  ASSERT_TRUE(bench_->LoadPhone(2));
  // Cleared with phone 2 already in place and the output off, so the supply is whole before
  // PowerAndStart feeds it.
  supply.Write("VOLT:PROT:CLE");
  PowerAndStart();
  supply.Write("MEAS:CURR?");
  (void)supply.Read();
  EXPECT_FALSE(supply.Output(1).overCurrentTripped);
}

}  // namespace
