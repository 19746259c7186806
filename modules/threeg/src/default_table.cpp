// utmGenerateTxDefaultTable: a phone's default WCDMA TX gain table, measured
// from its top position down (or reformatted from a decimal table file),
// written into the phone and left in three text files.
//
// One CGenerateTxDefaultTable object per call. A step returns 0 or the failing
// call's code (its text in the thread's store). kPhoneFailure marks a phone
// whose values make the table impossible: the export returns 0 with the text
// in the error text and reports it to the error callback.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "benchplat/paths.h"
#include "helpers.h"
#include "module_state.h"
#include "moduleframe/frame.h"
#include "threegtrim.h"
#include "tx_numerics.h"

namespace threegtrim {
namespace {

namespace fs = std::filesystem;
using threeg::C3gppMobileTester;
using threeg::CDutInterface;

constexpr int kPhoneFailure = kCodePhoneFailure;
constexpr int kPositions = HANDSETTHREEG_TX_TABLE_VALUES;    // 0..86
constexpr int kSlopeRoom = HANDSETTHREEG_APC_SLOPE_VALUES;   // per slope table
constexpr int kArrayRoom = HANDSETTHREEG_ARRAY_ROOM;
constexpr int kFilterPower = 512;
constexpr int kGdTextRoom = 3900;
constexpr int kMaxLevelChanges = 5;
constexpr double kCmuMaxLevel = 26.0;
constexpr int kSenseArgument = 100;

// The column types of the phone's TX table.
enum Column { kAdc = 0, kApc = 1, kGpCtr = 2, kDpc = 3, kClDpc = 4, kDpcPh = 5, kGexp = 6, kPaBias = 7, kDcdc = 8,
              kExpansion = 9 };
// The integer columns in the input file's order after the position (Gexp and
// Expansion follow).
constexpr Column kFileColumns[] = {kAdc, kApc, kDpc, kClDpc, kDpcPh, kPaBias, kDcdc, kGpCtr};
// The order in which the integer columns go into the phone.
constexpr Column kWriteOrder[] = {kAdc, kApc, kDpc, kClDpc, kDpcPh, kGpCtr, kPaBias, kDcdc};

bool Yes(const char* text) { return text != nullptr && std::strcmp(text, "YES") == 0; }

int Store(int code, const char* function, const std::string& text) {
  return moduleframe::StoreThreadErrorCode(text.c_str(), function, code);
}

template <typename... A>
std::string Format(const char* format, A... args) {
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

#define TRY(call)                         \
  do {                                    \
    if (int code_ = (call)) return code_; \
  } while (0)

// True when `path` lies at or below `folder` (both made absolute and normal).
bool Below(const fs::path& path, const fs::path& folder) {
  std::error_code error;
  const fs::path p = fs::weakly_canonical(fs::absolute(path), error).lexically_normal();
  if (error) return false;
  const fs::path f = fs::weakly_canonical(fs::absolute(folder), error).lexically_normal();
  if (error) return false;
  const fs::path relative = p.lexically_relative(f);
  return !relative.empty() && *relative.begin() != "..";
}

class CGenerateTxDefaultTable {
 public:
  CGenerateTxDefaultTable(const TxDefaultTableIndata& in, int out, const SystemParams& params)
      : in_(in), out_(out), params_(params) {
    for (auto& column : columns_) column.assign(kArrayRoom, 0);
    gexp_.assign(kArrayRoom, 0.0);
    expansion_.assign(kArrayRoom, 0.0);
  }

  int Out() const { return out_; }
  void Log(const std::string& line) const { moduleframe::Message(params_.LogCallback, line); }

  // The in-data's counts, positions and paths, before the phone is touched.
  int CheckIndata() {
    const char* f = "CGenerateTxDefaultTable::InitializeStruct";
    if (in_.PosMax < 0 || in_.PosMax >= kPositions)
      return Store(kCodeBadArgument, f, Format("The top table position %d lies outside 0..86.", in_.PosMax));
    if (in_.HighestPosition < in_.PosMax || in_.HighestPosition >= kPositions)
      return Store(kCodeBadArgument, f,
                   Format("The highest table position %d lies outside %d..86.", in_.HighestPosition, in_.PosMax));
    if (in_.PosTblMin < 0 || in_.PosTblMin > in_.PosMax)
      return Store(kCodeBadArgument, f, Format("The lowest table position %d lies outside 0..%d.", in_.PosTblMin, in_.PosMax));
    if (in_.SlopePoints < 2 || in_.SlopePoints > kSlopeRoom)
      return Store(kCodeBadArgument, f, Format("The number of APC slope points %d lies outside 2..42.", in_.SlopePoints));
    if (in_.ApcMaximum < 0 || in_.LowestApc < 0 || in_.LowestApc > in_.ApcMaximum)
      return Store(kCodeBadArgument, f, "The slope table's lowest APC must lie within 0..the APC maximum.");
    if (in_.MaxCorrections < 0) return Store(kCodeBadArgument, f, "The number of corrections must not be negative.");
    // The directory: a station path that maps below the station root or the
    // working folder.
    if (in_.OutputDirectory == nullptr || in_.OutputDirectory[0] == '\0')
      return Store(kCodeBadArgument, f, "No output directory is given.");
    std::error_code error;
    const fs::path working = fs::current_path(error);
    if (error) return Store(kCodeBadArgument, f, Format("GetCurrentDirectory failed %s", error.message().c_str()));
    directory_ = plat::MapPath(in_.OutputDirectory);
    if (!Below(directory_, plat::StationRoot()) && !Below(directory_, working))
      return Store(kCodeBadArgument, f,
                   Format("The output directory %s lies outside the station root and the working folder.",
                          in_.OutputDirectory));
    if (!Yes(in_.ReadFromPhone)) {
      const char* name = in_.InputFile ? in_.InputFile : "";
      const auto input = plat::PathInFolder(Yes(in_.OnlyFormatDECtoHex) ? directory_ : working, name);
      if (!input) return Store(kCodeBadArgument, f, Format("The input file name %s is no plain file name.", name));
      input_ = *input;
    }
    return 0;
  }

  // --- the table input -----------------------------------------------------

  int ReadIndataFromDUT() {
    CDutInterface& p = phone();
    TRY(p.uddutSetGainTableDownload(255));
    for (Column type : {kAdc, kApc, kGpCtr, kDpc, kClDpc, kDpcPh, kPaBias, kDcdc})
      TRY(p.uddutGetTxTable(type, columns_[type].data()));
    TRY(p.uddutGetTxTableDouble(kGexp, gexp_.data()));
    TRY(p.uddutGetTxTableDouble(kExpansion, expansion_.data()));
    return 0;
  }

  int ReadIndataFile() {
    const char* f = "CGenerateTxDefaultTable::ReadIndataFile";
    const std::string shown = input_.string();
    std::error_code error;
    if (!fs::exists(input_, error)) {
      // A template of zeros, for the user to fill in.
      fs::create_directories(input_.parent_path(), error);
      std::ofstream out(input_, std::ios::binary | std::ios::trunc);
      if (out) {
        out << "Pos\tADC\tAPC\tDPC\tCLDPC\tDPCPh\tPaBias\tDCDC\tGPCtr\tGexp\tExpansion\n";
        for (int pos = in_.HighestPosition; pos >= 0; --pos) {
          out << pos;
          for (int k = 0; k < 10; ++k) out << "\t0";
          out << "\n";
        }
      }
    }
    std::ifstream file(input_, std::ios::binary);
    if (!file) return Store(kCodeFileFailure, f, Format("Couldn't open %s file", shown.c_str()));
    std::string line;
    std::getline(file, line);  // the header
    for (int pos = in_.HighestPosition; pos >= 0; --pos) {
      float v[11] = {};
      if (!std::getline(file, line) ||
          std::sscanf(line.c_str(), "%f \t %f \t %f \t %f \t %f \t %f \t %f \t %f \t %f \t %f \t %f", &v[0], &v[1],
                      &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10]) != 11)
        return Store(kCodeBadArgument, f, Format("Reading error of file %s", shown.c_str()));
      for (int k = 0; k < 8; ++k) {
        const float value = v[1 + k];
        if (!std::isfinite(value) || std::fabs(value) > 2.0e9f)
          return Store(kCodeBadArgument, f, Format("Reading error of file %s", shown.c_str()));
        columns_[kFileColumns[k]][static_cast<size_t>(pos)] = static_cast<int>(value);
      }
      if (!std::isfinite(v[9]) || !std::isfinite(v[10]))
        return Store(kCodeBadArgument, f, Format("Reading error of file %s", shown.c_str()));
      gexp_[static_cast<size_t>(pos)] = v[9];
      expansion_[static_cast<size_t>(pos)] = v[10];
    }
    return 0;
  }

  // A DPC of 0 makes the Expansion and the slopes a division by zero: such a
  // table (the zero template) never reaches the phone.
  int CheckDpc() {
    for (int pos = in_.PosTblMin; pos <= in_.PosMax; ++pos)
      if (At(kDpc, pos) <= 0)
        return Store(kCodeBadArgument, "CGenerateTxDefaultTable::CheckDpc",
                     Format("The DPC of table position %d is %d: the table cannot be generated from it.", pos,
                            At(kDpc, pos)));
    return 0;
  }

  // --- the APC slope table ---------------------------------------------------

  int GenerateAPCslopeTable() {
    TRY(LogTemperature("Measured temperature before APCSlope table generating\n%.2f degrees celsius"));
    if (DefaultBreakpoints(in_.ApcMaximum, in_.LowestApc, in_.SlopePoints, &breakpoints_) != Calc::kOk)
      return Store(kPhoneFailure, "CGenerateTxDefaultTable::GenerateAPCslopeTable",
                   "The APC slope table needs at least 2 breakpoints.");
    return GenerateAPCdBslopeTable();
  }

  int GenerateAPCdBslopeTable() {
    const char* f = "CGenerateTxDefaultTable::GenerateAPCslopeTable";
    C3gppMobileTester& t = tester();
    const int top = in_.PosMax;
    const int downlink = threeg::UplinkToDownlinkUarfcn(in_.Uarfcn);
    const int dpc = At(kDpc, top), lowered = DpcMinusOneDb(dpc);
    const bool cmu = threeg::State().testerType && threeg::State().testerType->type == threeg::kTesterCmu200;
    TRY(t.SetInstrumentMode(1301));
    TRY(t.SetChannel(downlink, in_.Uarfcn));
    TRY(t.SetExpectedPowerLevel(in_.TopPower + 3.0));
    TRY(phone().uddutSetTxContinuousMode(downlink, "WCDMA", breakpoints_[0], lowered, At(kPaBias, top), At(kDcdc, top)));
    // 20 log10 of the DPC step, in single precision.
    const float ratio = static_cast<float>(dpc) / static_cast<float>(lowered);
    const double dpcDb = 20.0 * static_cast<double>(std::log10(ratio));
    slopes_.assign(breakpoints_.size(), 0);
    slopesReal_.assign(breakpoints_.size(), 0.0);
    double last = in_.TopPower + 3.0;
    for (size_t i = 0; i < breakpoints_.size(); ++i) {
      const int apc = breakpoints_[i];
      const double expected = i == 0 ? in_.TopPower + 3.0 : (cmu ? std::min(last, kCmuMaxLevel) : last);
      TRY(t.SetExpectedPowerLevel(expected));
      TRY(phone().uddutSetTxGainControl(apc, lowered, At(kPaBias, top), At(kDcdc, top)));
      double power = 0;
      int integrity = 0;
      TRY(Measure(&power, &integrity));
      if (integrity != 0)
        return Store(kPhoneFailure, f,
                     Format("INSTRUMENT COULDN'T HANDLE THE MEASURMENT INTEGRITY CODE: %d DEC\nPower taget %.2f dBm\n"
                            "APC value: %d DEC",
                            integrity, expected, apc));
      const int previous = i == 0 ? 10 : slopes_[i - 1];
      int found = 0;
      double reached = 0;
      TRY(FindTargetPower(power, top, apc - previous, dpc, previous, &found, &reached, f));
      last = reached;
      const double slope = (apc - found) / (dpcDb + power - reached);
      slopesReal_[i] = slope;
      TRY(Rounded(slope, &slopes_[i], f, "The APC slope of a breakpoint is not a number (a division by zero)."));
    }
    return 0;
  }

  // From `start`, the APC that gives `target` at `position`'s PaBias and DCDC.
  int FindTargetPower(double target, int position, int start, int dpc, double factor, int* apcOut, double* powerOut,
                      const char* function) {
    int apc = std::max(start, 0);
    auto measureAt = [&](int value, const char* targetWord, double* power) {
      TRY(phone().uddutSetTxGainControl(value, dpc, At(kPaBias, position), At(kDcdc, position)));
      int integrity = 0, changes = 0;
      TRY(threeg::PowerMeasurementWithAdaptiveRefLvl(tester(), 0, target, true, true, kMaxLevelChanges, power,
                                                     &integrity, &changes));
      if (changes > 0)
        Log(Format("FindTargetPower: The reference level had to be automaticly changed %d times. Initial Targetpower "
                   "was %1.2f. Table position was %d.",
                   changes, target, position));
      if (integrity != 0)
        return Store(kPhoneFailure, function,
                     Format("INSTRUMENT COULDN'T HANDLE THE MEASURMENT INTEGRITY CODE: %d DEC\n%s %.2f dBm\n"
                            "APC value: %d DEC",
                            integrity, targetWord, target, value));
      return 0;
    };
    auto next = [&](double power, double by, int* value) {
      int step = 0;
      TRY(Rounded((power - target) * by, &step, "CGenerateTxDefaultTable::FindTargetPower",
                  "The APC correction is not a number."));
      *value = std::clamp(apc - step, 0, in_.ApcMaximum);
      return 0;
    };
    double power = 0;
    TRY(measureAt(apc, "Power target", &power));
    int following = 0;
    TRY(next(power, factor, &following));
    int corrections = 0;
    while (std::fabs(power - target) > in_.Tolerance && corrections < in_.MaxCorrections) {
      apc = following;
      TRY(measureAt(apc, "Power taget", &power));
      ++corrections;
      TRY(next(power, std::min(factor, 10.0), &following));
    }
    if (corrections == in_.MaxCorrections && std::fabs(power - target) > in_.FailureLimit && apc != 0)
      return Store(kPhoneFailure, "CGenerateTxDefaultTable::FindTargetPower",
                   Format("Couldn't reach Power target: %.2f dBm.\nTarget limit +/- %.2f dBm.\nlimit +/- %.2f dBm.\n"
                          "APC value: %d DEC.\nMeasured Power %.2f dBm.\nNumber of attempts %d",
                          target, in_.Tolerance, in_.FailureLimit, apc, power, corrections));
    *apcOut = apc;
    *powerOut = power;
    return 0;
  }

  // APC steps per dB at `apc`: between the two breakpoints around it above
  // the last breakpoint, else the last slope.
  int InterpolatedSlopeAt(int apc, int* slope) {
    const size_t n = breakpoints_.size();
    double value = slopes_[n - 1];
    if (apc > breakpoints_[n - 1]) {
      size_t i = 0;
      while (i + 2 < n && apc < breakpoints_[i + 1]) ++i;
      const int a0 = breakpoints_[i], a1 = breakpoints_[i + 1];
      value = a0 == a1 ? slopes_[i] : slopes_[i] + (slopes_[i + 1] - slopes_[i]) * double(apc - a0) / (a1 - a0);
    }
    return Rounded(value, slope, "CGenerateTxDefaultTable::InterpolatedSlopeAt", "The APC slope is not a number.");
  }

  // --- the table walk --------------------------------------------------------

  int CreateADCtarget_APCinit_ExpansionAndGexpValues() {
    const char* f = "CGenerateTxDefaultTable::CreateADCtarget_APCinit_ExpansionAndGexpValues";
    TRY(LogTemperature("Measured temperature before ADCTarget, APCinit, Expansion and Gexp generating\n%.2f degrees "
                       "celsius"));
    const int top = in_.PosMax;
    const int lastBreakpoint = breakpoints_.back();
    int stoppedAt = -1;
    double previousP2 = 0;
    bool havePrevious = false;
    for (int i = top; i >= in_.PosTblMin && stoppedAt < 0; --i) {
      int g = in_.ApcMaximum;
      if (i < top) {
        int above = 0;
        TRY(InterpolatedSlopeAt(At(kApc, i + 1), &above));
        TRY(Rounded(At(kApc, i + 1) - above / 2.0, &g, f, "The start APC is not a number."));
      }
      int k = 0;
      TRY(InterpolatedSlopeAt(g, &k));
      const double nominal = in_.TopPower - (top - i);
      const int dpc = At(kDpc, i), lowered = DpcMinusOneDb(dpc);
      int a1 = 0;
      double p1 = 0;
      TRY(FindTargetPower(nominal + 0.5, i, g, lowered, k, &a1, &p1, f));
      TRY(phone().uddutSetTxGainControl(a1, dpc, At(kPaBias, i), At(kDcdc, i)));
      double pm = 0;
      int integrity = 0;
      TRY(Measure(&pm, &integrity));
      if (integrity != 0)
        return Store(kPhoneFailure, f,
                     Format("INSTRUMENT COULDN'T HANDLE THE MEASURMENT INTEGRITY CODE: %d DEC\nPower target %.2f dBm\n"
                            "APC value: %d DEC",
                            integrity, nominal + 0.5, a1));
      const double expansion = (pm - p1) / (20.0 * std::log10(static_cast<double>(At(kDpc, top)) / lowered));
      if (!std::isfinite(expansion))
        return Store(kPhoneFailure, f, Format("The Expansion of table position %d is not a number.", i));
      expansion_[static_cast<size_t>(i)] = expansion;
      const double t2 = nominal + 1.0;
      int start = 0;
      TRY(Rounded(std::trunc((pm - t2) * k), &start, f, "The start APC is not a number."));
      int apc = 0;
      double p2 = 0;
      TRY(FindTargetPower(t2, i, std::max(a1 - start, 0), dpc, k, &apc, &p2, f));
      Set(kApc, i, apc);
      if (apc <= 0) {
        Log(Format("Couldn't calibrate down to PosTblMin %d.\nAPC value < 0 when try reach power target %.2f dBm\n"
                   "Current table position %d",
                   in_.PosTblMin, t2, i));
        stoppedAt = i;
      }
      int adc = 0;
      TRY(phone().uddutGetPowerSense(kSenseArgument, &adc));
      Set(kAdc, i, adc);
      if (apc != 0 && apc > lastBreakpoint) {
        if (i >= top - 1) {
          gexp_[static_cast<size_t>(i)] = 0.0;
        } else {
          int mid = 0, slope = 0;
          TRY(Rounded((At(kApc, i + 1) + apc) / 2.0, &mid, f, "The middle APC is not a number."));
          TRY(InterpolatedSlopeAt(mid, &slope));
          const double pPrevious = havePrevious ? previousP2 : p2 - 1.0;
          const double gexp = double(At(kApc, i + 1) - apc) / slope * expansion - (pPrevious - p2) +
                              gexp_[static_cast<size_t>(i + 1)];
          if (!std::isfinite(gexp)) return Store(kPhoneFailure, f, Format("The Gexp of table position %d is not a number.", i));
          gexp_[static_cast<size_t>(i)] = gexp;
        }
      } else if (apc != 0) {
        gexp_[static_cast<size_t>(i)] = gexp_[static_cast<size_t>(i + 1)];
      }
      previousP2 = p2;
      havePrevious = true;
      out_ = i;
    }
    // Below a stopped walk every position copies the one above, with APC 0.
    if (stoppedAt > in_.PosTblMin) {
      for (int i = stoppedAt - 1; i >= in_.PosTblMin; --i) {
        for (auto& column : columns_) column[static_cast<size_t>(i)] = column[static_cast<size_t>(i + 1)];
        gexp_[static_cast<size_t>(i)] = gexp_[static_cast<size_t>(i + 1)];
        expansion_[static_cast<size_t>(i)] = expansion_[static_cast<size_t>(i + 1)];
        Set(kApc, i, 0);
      }
    }
    return LogTemperature("Measured temperature after measurments\n%.2f degrees celsius");
  }

  // --- the slope table's file -------------------------------------------------

  int ReadAPCSlopeTable() {
    const char* f = "CGenerateTxDefaultTable::ReadAPCSlopeTable";
    out_ = in_.PosTblMin;
    const fs::path path = directory_ / Format("APCSlope_%d.txt", in_.Uarfcn);
    std::ifstream file(path, std::ios::binary);
    if (!file)
      return Store(kCodeFileFailure, f,
                   Format("Couldn't open %s file, necessary to be able to generate hex table without measuring",
                          path.string().c_str()));
    std::string line;
    std::getline(file, line);
    breakpoints_.assign(static_cast<size_t>(in_.SlopePoints), 0);
    slopes_.assign(static_cast<size_t>(in_.SlopePoints), 0);
    slopesReal_.assign(static_cast<size_t>(in_.SlopePoints), 0.0);
    for (int i = 0; i < in_.SlopePoints; ++i) {
      int row = 0;
      float apc = 0, slope = 0;
      const int read = std::getline(file, line) ? std::sscanf(line.c_str(), "%d\t %f \t %f", &row, &apc, &slope) : 0;
      if ((read != 2 && read != 3) || !std::isfinite(apc) || std::fabs(apc) > 2.0e9f || !std::isfinite(slope) ||
          std::fabs(slope) > 2.0e9f)
        return Store(kCodeBadArgument, f, Format("Reading error of file %s", path.string().c_str()));
      breakpoints_[static_cast<size_t>(i)] = static_cast<int>(apc);
      if (read == 3) {
        slopes_[static_cast<size_t>(i)] = static_cast<int>(slope);
        slopesReal_[static_cast<size_t>(i)] = slope;
      }
    }
    return 0;
  }

  // --- into the phone and the files -------------------------------------------

  int GenerateHexFormat() {
    const char* f = "CGenerateTxDefaultTable::GenerateHexFormat";
    CDutInterface& p = phone();
    for (Column type : kWriteOrder) TRY(p.uddutSetTxTableAll(type, columns_[type].data()));
    std::vector<int> gexp(kPositions, 0), expansion(kPositions, 0);
    for (int pos = 0; pos <= in_.HighestPosition; ++pos) {
      int g = 0, e = 0;
      TRY(Rounded(gexp_[static_cast<size_t>(pos)] * 100.0, &g, f, "A Gexp value does not fit the phone's table."));
      TRY(Rounded(expansion_[static_cast<size_t>(pos)] * 1000.0, &e, f,
                  "An Expansion value does not fit the phone's table."));
      if (std::abs(g) > 20000000 || std::abs(e) > 20000000)
        return Store(kPhoneFailure, f, Format("The Gexp or Expansion of table position %d does not fit the phone's table.", pos));
      gexp[static_cast<size_t>(pos)] = g * 100;
      expansion[static_cast<size_t>(pos)] = e * 100;
    }
    TRY(p.uddutSetTxTableAll(kGexp, gexp.data()));
    TRY(p.uddutSetTxTableAll(kExpansion, expansion.data()));
    TRY(p.uddutSetPIAParameters(7, in_.PosMax));
    TRY(p.uddutSetPIAParameters(8, in_.PosTblMin));
    TRY(p.uddutSetPIAParameters(9, in_.PiaParameter9));
    std::vector<int> slopes(kSlopeRoom, 0), breakpoints(kSlopeRoom, 0);
    std::copy(slopes_.begin(), slopes_.end(), slopes.begin());
    std::copy(breakpoints_.begin(), breakpoints_.end(), breakpoints.begin());
    TRY(p.uddutSetAPCSlopeTables(slopes.data(), breakpoints.data()));
    TRY(p.uddutSetGainTableUpload(0));
    std::vector<char> text(kGdTextRoom + 1, '\0');
    int length = kGdTextRoom;
    TRY(p.uddutGetTxTableGDFormat(text.data(), &length));
    length = std::clamp(length, 0, kGdTextRoom);
    const fs::path path = directory_ / Format("GDFS_file_%d.txt", in_.Uarfcn);
    std::ofstream file = Create(path);
    if (!file) return Store(kCodeFileFailure, f, Format("Unable to open %s for writing", path.string().c_str()));
    file.write(text.data(), static_cast<std::streamsize>(strnlen(text.data(), static_cast<size_t>(length))));
    return 0;
  }

  int PrintFile() {
    const char* f = "CGenerateTxDefaultTable::PrintFile";
    const fs::path slopePath = directory_ / Format("APCSlope_%d.txt", in_.Uarfcn);
    std::ofstream slopes = Create(slopePath);
    if (!slopes) return Store(kCodeFileFailure, f, Format("Unable to open %s for writing", slopePath.string().c_str()));
    slopes << "Pos\tAPC\tAPCslope\n";
    for (size_t i = 0; i < breakpoints_.size(); ++i) slopes << Format("%d\t%d\t%d\n", static_cast<int>(i), breakpoints_[i], slopes_[i]);
    const fs::path tablePath = directory_ / Format("OutputFileDEC_%d.txt", in_.Uarfcn);
    std::ofstream table = Create(tablePath);
    if (!table) return Store(kCodeFileFailure, f, Format("Unable to open %s for writing", tablePath.string().c_str()));
    table << "Pos\tADC\tAPC\tDPC\tCLDPC\tDPCph\tPaBias\tDCDC\tGPCtr\tGexp\tExpansion\n";
    for (int pos = in_.HighestPosition; pos >= 0; --pos)
      table << Format("%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%5.2f\t%5.2f\n", pos, At(kAdc, pos), At(kApc, pos),
                      At(kDpc, pos), At(kClDpc, pos), At(kDpcPh, pos), At(kPaBias, pos), At(kDcdc, pos),
                      At(kGpCtr, pos), gexp_[static_cast<size_t>(pos)], expansion_[static_cast<size_t>(pos)]);
    return 0;
  }

 private:
  CDutInterface& phone() { return *threeg::State().phone; }
  C3gppMobileTester& tester() { return *threeg::State().tester; }
  int At(Column type, int pos) const { return columns_[type][static_cast<size_t>(pos)]; }
  void Set(Column type, int pos, int value) { columns_[type][static_cast<size_t>(pos)] = value; }

  std::ofstream Create(const fs::path& path) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    return std::ofstream(path, std::ios::binary | std::ios::trunc);
  }

  int Rounded(double value, int* out, const char* function, const char* text) {
    if (!threeg::RoundToInt(value, out)) return Store(kPhoneFailure, function, text);
    return 0;
  }

  int Measure(double* power, int* integrity) {
    C3gppMobileTester& t = tester();
    TRY(t.StartMeasurement(kFilterPower));
    TRY(t.WaitForMeasurementComplete(kFilterPower));
    return t.GetMeasuredFilterPower2(power, integrity);
  }

  int LogTemperature(const char* format) {
    double temperature = 0;
    TRY(phone().uddutGetTemperature(&temperature));
    Log(Format(format, temperature));
    return 0;
  }

  TxDefaultTableIndata in_;
  int out_;
  SystemParams params_;
  fs::path directory_, input_;
  std::array<std::vector<int>, 10> columns_;  // the double columns (6 and 9) stay unused here
  std::vector<double> gexp_, expansion_;
  std::vector<int> breakpoints_, slopes_;
  std::vector<double> slopesReal_;
};

}  // namespace
}  // namespace threegtrim

using namespace threegtrim;

extern "C" BENCHDESK_EXPORT int utmGenerateTxDefaultTable(void* indata, void* outdata, SystemParams* params) {
  const char* name = "utmGenerateTxDefaultTable";
  return threeg::RunWcdmaExport(indata, outdata, params, name, [&](moduleframe::Status& status) {
    const auto& in = *static_cast<TxDefaultTableIndata*>(indata);
    int* out = static_cast<int*>(outdata);
    moduleframe::Message(params->LogCallback, "Under execution please wait...");
    threeg::ModuleState& state = threeg::State();
    const bool onlyFormat = Yes(in.OnlyFormatDECtoHex), slopeFile = Yes(in.ReadAPCSlopeTable);
    if (!state.phone)
      moduleframe::Fail("DUT driver object pointer was uninitialized. Verify that utmSetup executed without errors.",
                        name, kCodeBadInput);
    if (onlyFormat && slopeFile)
      moduleframe::Fail("Can not preform both OnlyFormatDECtoHex and ReadAPCSlopeTable.", name, kCodeBadInput);
    if (!onlyFormat && !state.tester)
      moduleframe::Fail("Mobile tester object pointer was uninitialized. Verify that utmSetup3gppMobileTester "
                        "executed without errors.",
                        name, kCodeBadInput);
    auto table = std::make_unique<CGenerateTxDefaultTable>(in, *out, *params);
    CGenerateTxDefaultTable& t = *table;
    int code = 0;
    auto run = [&](const char* step, auto&& call) {
      if (code != 0) return;
      t.Log(step);
      try {
        code = call();
      } catch (const moduleframe::UtmFailure& failure) {
        code = failure.code;
      } catch (...) {
        code = moduleframe::StoreThreadErrorCode("An unexpected error has occurred.", "CGenerateTxDefaultTable::Step",
                                                 kCodeUnexpected);
      }
    };
    run("InitializeStruct", [&] { return t.CheckIndata(); });
    if (Yes(in.ReadFromPhone)) run("Read indata from DUT", [&] { return t.ReadIndataFromDUT(); });
    else run("Read indata from file", [&] { return t.ReadIndataFile(); });
    run("Check indata", [&] { return t.CheckDpc(); });
    if (!onlyFormat) {
      if (!slopeFile) {
        run("Generate APC slope Table", [&] { return t.GenerateAPCslopeTable(); });
      } else {
        run("Generate APC slope Table From File", [&] { return t.ReadAPCSlopeTable(); });
        run("Generate APC slope Table From File", [&] { return t.GenerateAPCdBslopeTable(); });
      }
      run("Create ADCtarget APCinit Expansion And Gexp Values",
          [&] { return t.CreateADCtarget_APCinit_ExpansionAndGexpValues(); });
    } else {
      run("Read APCSlope table", [&] { return t.ReadAPCSlopeTable(); });
    }
    run("Generate hex format file", [&] { return t.GenerateHexFormat(); });
    run("Print DEC file", [&] { return t.PrintFile(); });
    *out = t.Out();
    if (code == kCodePhoneFailure) {
      char text[kUtmErrorTextSize] = {};
      moduleframe::GetThreadErrorText(text, sizeof text);
      std::snprintf(params->ErrorText, sizeof params->ErrorText, "%s", text);
      moduleframe::ErrorMessage(params->ErrorCallback, 1020, kCodePhoneFailure, name, text);
      return;
    }
    status = code;
  });
}
