// CRsCmu200: addressing, status, start-up, the function groups, measurement
// start and completion, the generator, channels and the loss table, the
// fetches and the condition setters.
#include "rs_cmu200.h"

#include <benchplat/clock.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace cellprobe3 {
namespace {

// Stands for a field without a value. The fetches compare the result of ParseNthValue with it by
// ==, so both must use exactly this number, and callers receive it in place of the missing value.
constexpr double kNoValue = -999999.0;
// Addresses written in front of commands, as in "%d;INIT:SPEC". The number selects the function
// group that handles the rest of the line, so the same command text with another prefix sets
// another part of the instrument.
constexpr int W = CRsCmu200::kWcdma;
constexpr int RF = CRsCmu200::kRf;
constexpr int BASE = CRsCmu200::kBase;

struct TPoint {
  double frequency, loss;
};

// Thins out runs of equal loss. Losses 1,1,1,2,2,3 become 1,2,2,3: a leading run shrinks to its
// last point, an inner run keeps both ends so the curve between them stays flat, and a trailing
// run shrinks to its first point. This keeps the curve only where the loss is held constant beyond
// the outermost points.
std::vector<TPoint> CompactPoints(const std::vector<TPoint>& in) {
  if (in.size() < 3) return in;
  auto same = [](double a, double b) { return std::fabs(a - b) <= 0.00001; };
  std::vector<bool> keep(in.size(), true);
  if (same(in[0].loss, in[1].loss)) keep[0] = false;
  for (size_t i = 1; i + 1 < in.size(); ++i)
    if (same(in[i].loss, in[i - 1].loss) && same(in[i].loss, in[i + 1].loss)) keep[i] = false;
  std::vector<TPoint> out;
  for (size_t i = 0; i + 1 < in.size(); ++i)
    if (keep[i]) out.push_back(in[i]);
  // With equal loss throughout, the loop keeps nothing, and the last point alone then stands for
  // the whole table. Otherwise the last point is added only if its loss differs from the one
  // before it.
  if (out.empty() || !same(out.back().loss, in.back().loss)) out.push_back(in.back());
  return out;
}

}  // namespace

// Shares ClearModelState with InvalidateCachedState, so a new object and one whose cache was
// dropped start from the same values for these fields.
CRsCmu200::CRsCmu200(const void* owner, ErrorMessageCallback callback) : CBase3gppMobileTester(owner, callback) {
  ClearModelState();
}

// The order matters: the stop flag comes first so that the error-queue loop in DecodeStatus ends
// early, then the instrument stops raising service requests, then the bus forgets the callback
// that carries this object's address, and only then does Shutdown run. Without a bus just the flag
// and Shutdown remain. Exceptions are swallowed because one leaving a destructor would end the
// program.
CRsCmu200::~CRsCmu200() {
  stopping_.store(true);
  try {
    if (Bus()) {
      if (Send("*SRE 0") != 0)
        ReportError(5, "3gppMobileTester internal error: Failed to switch off SRQ generation (\"*SRE 0\").");
      if (Bus()->SetNotifyCallback(nullptr, 0) != 0)
        ReportError(5, "3gppMobileTester internal error: Failed to set NotifyCallback.");
    }
    Shutdown();
  } catch (...) {
  }
}

// The values mean "not known": activeGroup_ -1 makes the downlink level setters refuse until
// SetInstrumentMode has run, refLevelSwitch_ -1 makes SetSlotPowerMeasurementConditions refuse,
// and ulHz_ -DBL_MAX makes SetExpected ask the instrument. The set-up flags rfSetUp_ and
// wcdmaSetUp_ are left alone, so the groups are not configured again.
void CRsCmu200::ClearModelState() {
  cache_.Clear();
  activeGroup_ = -1;
  started_ = 0;
  modulationText_ = "WCDM:DPCH";
  lastModulation_.clear();
  refLevelSwitch_ = -1;
  ulHz_ = -DBL_MAX;
  peakModeSent_ = false;
}

void CRsCmu200::InvalidateCachedState() {
  CBase3gppMobileTester::InvalidateCachedState();
  ClearModelState();
}

int CRsCmu200::SendReceive(const char* command, char* answer, int* length) { return Query(command, answer, length); }

void CRsCmu200::Tracked(COperation& op, const std::string& key, double value, const std::string& command, double tol) {
  if (StateTracking() && cache_.Holds(key, value, tol)) return;
  op.SendText(command);
  cache_.Set(key, value);
}

// The first match decides, so the order of the tests is a ranking: a text with both SLOS and RFIU
// gives 3, not 4. -1 means that no known mark was found.
int CRsCmu200::ClassifyStatusText(const std::string& text) {
  auto has = [&](const char* part) { return text.find(part) != std::string::npos; };
  if (has("RFIO")) return 2;
  if (has("RFIU")) return 3;
  if (has("SLOS") || has("SCPW")) return 4;
  if (has("TRNF") || has("MINV") || has("SERR") || has("RFNL") || has("IOV")) return 5;
  return -1;
}

// ---------------------------------------------------------------------------
// Start-up and reset

int CRsCmu200::InitializeWithoutReset(CBusBroker* bus, const char* id, const char* type) {
  // Runs from the bus over the status thread to the instrument's own settings. Steps that fail
  // have reported their message by the time Guarded returns the code.
  COperation op(*this, "InitializeWithoutReset");
  return Guarded([&] {
    AdoptBus(bus);
    // The pointers are tested before strlen touches them, and both texts must fit kIdLength before
    // SetIdAndType takes them.
    if (!id || !type || strlen(id) > kIdLength || strlen(type) > kIdLength)
      op.Fail(3, "Conversion error in method InitializeWithoutReset.");
    SetIdAndType(id, type);
    // The thread must be running before the callback is registered, since a notification can
    // arrive as soon as the bus knows the callback.
    StartStatusThread();
    if (!StatusThreadRunning()) op.Fail(1, "Unable to start the SRQ processor in method InitializeWithoutReset.");
    // The object's address travels as the callback's user value, so the registration must not
    // outlive the object; the destructor removes it.
    if (int result = Bus()->SetNotifyCallback(&CBase3gppMobileTester::OnBusNotify, reinterpret_cast<uintptr_t>(this)))
      op.Fail(5, "Bus server error %d has occurred in method InitializeWithoutReset.", result);
    op.Send("SYST:NONV:DIS");
    op.Send("*CLS;STAT:PRES");
    // Called on the tester itself and not through op, so its result is not looked at and a bus
    // failure here does not end the start-up.
    Send("*SRE 0");
    op.Send("STAT:OPER:CMU:SUM1:CMU1:ENAB 112");
    op.Opc(1000);
    // The option list decides which function groups receive their address. The search looks for
    // the option name anywhere in the reply. Without the matching entry the group's address is
    // never assigned here, although SetInstrumentMode does not check for that.
    const std::string options = op.Ask("*OPT?", 1000);
    if (options.find("B41") != std::string::npos) op.Send("%d;SYST:REM:ADDR:SEC %d,\"AUDIO_NSig\"", BASE, kAudio);
    if (options.find("B21") != std::string::npos) {
      op.Send("%d;SYST:REM:ADDR:SEC %d,'RF_NSig'", BASE, RF);
      op.Send("%d;STAT:OPER:CMU:SUM1:CMU%d:ENAB 6161", BASE, 2);
    }
    if (options.find("K65") != std::string::npos) {
      op.Send("%d;SYST:REM:ADDR:SEC %d,'WCDMA19UEFDD_NSig'", BASE, W);
      op.Send("%d;STAT:OPER:CMU:SUM1:CMU%d:ENAB 15364", BASE, 4);
    }
    // A setter called from within an operation has its own Guarded and returns a code that was
    // already reported. Throwing it ends this body with the same code and without a second
    // message.
    if (int r = SetParameterInteger(4, 0)) throw r;
    // Start-up has just changed the instrument directly, so nothing remembered from before may
    // suppress a later command.
    InvalidateCachedState();
    op.Opc(1000);
    return CheckError();
  });
}

int CRsCmu200::Reset() {
  // Forgets the cached settings so that later setters send their commands again, and restores the
  // display state last chosen through SetParameterInteger, which start-up sets to 0.
  COperation op(*this, "Reset");
  return Guarded([&] {
    // The instrument is not reset, and the loss state stays as it is: the
    // tables are still to be processed, or still in force.
    InvalidateCachedState();
    if (int r = SetParameterInteger(4, display_)) throw r;
    op.Send("SYST:GTRM:COMP OFF");
    // Holds the calling thread for seven seconds before the instrument is asked for anything
    // again; the *OPC? that follows then confirms it is ready.
    plat::Sleep(7000);
    op.Opc(1000);
    return CheckError();
  });
}

int CRsCmu200::SubSystemSetUp(int address) {
  // Configures a function group once. The flag is set as the last step, so a set-up that broke off
  // is run again from the beginning at the next SetInstrumentMode. An address other than the two
  // handled here gives 0 and sends nothing.
  COperation op(*this, "SubSystemSetUp");
  return Guarded([&] {
    if (address == RF) {
      op.Send("%d;CONF:SPEC:EREP SRQ", RF);
      rfSetUp_ = true;
    } else if (address == W) {
      static constexpr const char* kSetUp[] = {
          "SOUR:RFG:LREF OPOW",          "CONF:MOD:OVER:QPSK:CONT:MLEN 2560", "CONF:MOD:OVER:WCDM:DPCH:EREP SRQ",
          "CONF:MOD:OVER:QPSK:EREP SRQ", "CONF:POW:XSL:CONT:PMW 0.50;SWID 1", "CONF:POW:XSL:EREP SRQ",
          "CONF:SPEC:MFFT:CONT:MLEN 2560", "CONF:SPEC:MFFT:EREP SRQ",         "CONF:SPEC:EMAS:CONT:MLEN 2560",
          "CONF:SPEC:EMAS:EREP SRQ",     "CONF:SPEC:MFIL:EREP SRQ",           "CONF:SPEC:MFIL:CONT:MLEN 2560",
          "CONF:MOD:PHD:EREP SRQ",       "CONF:RXQ:BER:EREP SRQ",             "SOUR:RFG:DBCH:DPDC:CODE 5",
          "UNIT:RFG:FREQ HZ",            "UNIT:RFAN:FREQ HZ",                 "LEV:ATT LNO",
      };
      for (const char* command : kSetUp) op.Send("%d;%s", W, command);
      op.Send("%d;LEV:ATT LNO", RF);
      // These values go through the public setters and not as raw commands, because the setters
      // also fill the members used later: averageCount_ picks the power query, refLevelSwitch_
      // must be 0 or 1 for the slot power conditions, and the trigger and power control fields are
      // what RestoreSlotConditions returns to.
      if (int r = SetAverageCount(1)) throw r;
      if (int r = SetParameterInteger(6, 0)) throw r;
      if (int r = SetTrigger(33, 2, 0.0, 0.0)) throw r;
      // The pattern types of the sets are defined before SetTransmissionPowerControl selects one;
      // its pattern 121 chooses SET1, the set that was just given ALL1.
      op.Send("%d;SOUR:RFG:TPC:PTYP1 ALL1", W);
      op.Send("%d;SOUR:RFG:TPC:PTYP2 ALL0", W);
      op.Send("%d;SOUR:RFG:TPC:PTYP3 CLOP", W);
      if (int r = SetTransmissionPowerControl(121, 1, 1)) throw r;
      op.Opc(1000);
      wcdmaSetUp_ = true;
    }
    return 0;
  });
}

int CRsCmu200::SetInstrumentMode(int mode) {
  // Mode 1301 selects the WCDMA group and 1302 the RF group. Selecting a mode also decides which
  // group the downlink level setters address.
  COperation op(*this, "SetInstrumentMode");
  return Guarded([&] {
    if (mode == 1300) op.Fail(2, "Error in method SetInstrumentMode. Signalling system not implemented yet.");
    if (mode != 1301 && mode != 1302) op.Fail(2, "InstrumentMode parameter error in method SetInstrumentMode.");
    // With tracking on, repeating the current mode is a no-op. With tracking off the steps below
    // run again, and that includes switching the generator off.
    if (StateTracking() && cache_.Holds("MODE", mode)) return CheckError();
    // Must come before activeGroup_ changes: SetDownlinkPowerLevel2 addresses the active group, so
    // this switches off the generator of the group being left.
    if (activeGroup_ != -1)
      if (int r = SetDownlinkPowerLevel2(0)) throw r;
    activeGroup_ = mode == 1301 ? W : RF;
    if (mode == 1301 && !wcdmaSetUp_)
      if (int r = SubSystemSetUp(W)) throw r;
    if (mode == 1302 && !rfSetUp_)
      if (int r = SubSystemSetUp(RF)) throw r;
    // Stored only after the set-up succeeded. A failure above leaves the mode unknown, and the
    // next call with the same mode goes through all steps again.
    cache_.Set("MODE", mode);
    return CheckError();
  });
}

int CRsCmu200::VerifyFirmwareVersion(int* result, char* installed, char* expected) {
  // Any of the three pointers may be null. A caller that passes them needs 23 bytes for expected
  // and 100 for installed, which is cut to 99 characters and its NUL.
  COperation op(*this, "VerifyFirmwareVersion");
  return Guarded([&] {
    std::string have = "BASE " + FirmwareText();
    if (expected) std::strcpy(expected, "BASE V5.04 WCDMA V5.02");
    op.Send("%d;LEV:ATT LNO", W);
    const std::string reply = op.Ask("SYST:OPT:INFO:CURR?");
    size_t at = 0;
    // Moves past three commas; the version then runs to the next double quote. From "a,b,c,V5.02"
    // with its quotes this takes V5.02. With fewer commas, at becomes npos and the reply is
    // rejected below.
    for (int i = 0; i < 3 && at != std::string::npos; ++i) {
      at = reply.find(',', at);
      if (at != std::string::npos) ++at;
    }
    const size_t quote = at == std::string::npos ? std::string::npos : reply.find('"', at);
    if (quote == std::string::npos)
      op.Fail(3, "Incorrect instrument response to \"SYST:OPT:INFO:CURR?\"; failed to find ','.");
    const std::string version = reply.substr(at, std::min<size_t>(quote - at, 20));
    have += " WCDMA " + version;
    if (installed) std::strcpy(installed, have.substr(0, 99).c_str());
    // A version with an x in it is not compared as a number; it gives -2 straight away, with the
    // texts already filled in.
    if (version.find('x') != std::string::npos) {
      if (result) *result = -2;
      return 0;
    }
    double w = 0.0;
    // The first character is dropped before the conversion, so V5.02 is read as 5.02. At least one
    // more character must follow it.
    if (version.size() < 2 || !COperation::Real(std::string_view(version).substr(1), &w))
      op.Fail(3, "Conversion error in method VerifyFirmwareVersion.");
    // 0 means both versions match, 1 that at least one is newer and none older, -1 that at least
    // one is older and none newer, -2 that one is newer and the other older. Base 5.10 with WCDMA
    // 5.02 gives 1; base 5.10 with WCDMA 5.00 gives -2. The mixed case must be tested before the
    // two simple ones, which would also accept it.
    const double b = FirmwareVersion(), B = 5.04, Wv = 5.02;
    int verdict = 0;
    if (std::fabs(b - B) <= 0.00001 && std::fabs(w - Wv) <= 0.00001)
      verdict = 0;
    else if ((b > B && w < Wv) || (b < B && w > Wv))
      verdict = -2;
    else if (b > B || w > Wv)
      verdict = 1;
    else if (b < B || w < Wv)
      verdict = -1;
    else
      op.Fail(2, "Unidentified firmware version has occurred in method VerifyFirmwareVersion.");
    if (result) *result = verdict;
    return 0;
  });
}

// ---------------------------------------------------------------------------
// Status

void CRsCmu200::DecodeStatus(int event, int status) {
  // This is the bus saying that notifications have ended, so there is no status byte to look at.
  if (event == -1) {
    ReportAsyncError(3, "Notify callback has been turned off in method SrqProcessor.");
    return;
  }
  char answer[1001];
  // Works on Query directly and returns false on failure, since no Guarded surrounds this code to
  // catch a thrown code. The buffer is cleared before each query and is one byte longer than the
  // length offered, so the answer stays terminated.
  auto ask = [&](const char* command) {
    std::memset(answer, 0, sizeof answer);
    int length = 1000;
    return Query(command, answer, &length) == 0;
  };
  int value = 0;
  // A register is read only when its summary bit in the status byte is set, because reading an
  // event register also clears it. Bit 10 of the operation register releases the second model
  // event.
  if ((status & 0x80) && ask("STAT:OPER:EVEN?") && COperation::Integer(answer, &value) && (value & (1 << 10)))
    modelEvents_[1].Set();
  // In the standard event register bit 0 is operation complete, which releases the first model
  // event, and bit 2 is a query error. Both are taken from one read, as a second *ESR? would find
  // the register cleared.
  if ((status & 0x20) && ask("*ESR?") && COperation::Integer(answer, &value)) {
    if (value & 0x01) modelEvents_[0].Set();
    if (value & 0x04) ReportAsyncError(4, "Query error reported from standard event register in method SrqProcessor.");
  }
  if (status & 0x04) {
    // The error queue, to its end; never more than 100 entries, and no
    // further once the object goes.
    for (int i = 0; i < 100 && !stopping_.load() && ask("SYST:ERR?"); ++i) {
      int number = 0;
      // Error number 0 is the instrument's way of saying that the queue is empty. An answer
      // without a number ends the loop too.
      if (!COperation::Integer(answer, &number) || number == 0) break;
      std::string text(answer);
      const size_t open = text.find('"');
      const size_t close = open == std::string::npos ? std::string::npos : text.find('"', open + 1);
      // Keeps the text between the quotes: -113,"Undefined header" is reported as Undefined
      // header. Without an opening quote the whole answer is used, without a closing one the rest
      // of it.
      text = open == std::string::npos ? text : text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
      ReportAsyncError(4, "Error reported from instrument in method SrqProcessor: %s", text.c_str());
    }
  }
}

// ---------------------------------------------------------------------------
// Measurements

int CRsCmu200::StartMeasurement(int measurement) {
  // The argument is a set of bits, worked off in the fixed order of the blocks below and not in an
  // order the caller chooses. Each block applies its settings, waits for them with *OPC? where it
  // needs to, and then starts its measurement.
  COperation op(*this, "StartMeasurement");
  return Guarded([&] {
    int remaining = measurement;
    // Waits only if bits are left over. For 2|8 the modulation leaves 8 and is waited for, since
    // the next block changes shared settings; the bandwidth measurement leaves 0 and is still
    // running on return, so the caller has to call WaitForMeasurementComplete before fetching.
    auto waitIfMore = [&](int done, const char* name) {
      remaining &= ~done;
      if (remaining == 0) return;
      if (int r = WaitForMeasurementComplete(done))
        op.Fail(3,
                "Error %d returned from method WaitForMeasurementComplete when running %s and another measurement.", r,
                name);
    };
    const bool tracking = StateTracking();
    // One run of the filter measurement serves all three bits, so they are cleared together. Bits
    // 1 and 1024 need UEPM on; bit 512 alone runs with it off.
    if (measurement & (1 | 512 | 1024)) {
      const int filter = (measurement & (1 | 1024)) ? 1 : 0;
      Tracked(op, "UEPM", filter, op.Format("%d;CONF:SPEC:MFIL:CONT:UEPM %s", W, filter ? "ON" : "OFF"), 0.5);
      for (int c = 1; c <= 4; ++c)
        Tracked(op, "CHAN" + std::to_string(c), 0, op.Format("%d;CONF:SPEC:MFIL:MEAS:CHAN%d:ENAB OFF", W, c), 0.5);
      Tracked(op, "LEV:MODE", 1, op.Format("%d;LEV:MODE MAN", W), 0.5);
      Tracked(op, "TRIG:SOUR", 31, op.Format("%d;TRIG:SOUR FRUN", W), 0.5);
      // Settings must have taken effect before INIT, or the measurement could begin under the
      // previous ones. The blocks below use *OPC? in the same place for this reason.
      op.Opc(1000);
      op.Send("%d;INIT:SPEC:MFIL", W);
      waitIfMore(1 | 512 | 1024, "(imPOWER ||imBROAD_BAND_POWER || imFILTER_POWER))");
    }
    if (measurement & 2) {
      Tracked(op, "LEV:MODE", 0, op.Format("%d;LEV:MODE AUT", W), 0.5);
      Tracked(op, "TRIG:SOUR", 31, op.Format("%d;TRIG:SOUR FRUN", W), 0.5);
      // Drops the reply kept from the previous run; otherwise Modulation() would go on serving old
      // results while tracking is on.
      lastModulation_.clear();
      op.Opc(1000);
      op.Send("%d;INIT:MOD:OVER:%s", W, modulationText_.c_str());
      waitIfMore(2, "imMODULATION");
    }
    // Starts the same measurement as the power block but with the four adjacent channels on and
    // UEPM off. The two blocks share the cache keys, so going from one to the other sends the
    // changed settings again.
    if (measurement & 4) {
      Tracked(op, "TRIG:SOUR", 31, op.Format("%d;TRIG:SOUR FRUN", W), 0.5);
      Tracked(op, "LEV:MODE", 1, op.Format("%d;LEV:MODE MAN", W), 0.5);
      for (int c = 1; c <= 4; ++c)
        Tracked(op, "CHAN" + std::to_string(c), 1, op.Format("%d;CONF:SPEC:MFIL:MEAS:CHAN%d:ENAB ON", W, c), 0.5);
      Tracked(op, "UEPM", 0, op.Format("%d;CONF:SPEC:MFIL:CONT:UEPM OFF", W), 0.5);
      op.Opc(1000);
      op.Send("%d;INIT:SPEC:MFIL", W);
      waitIfMore(4, "imADJACENT_CHANNEL_LEAKAGE_RATIO");
    }
    if (measurement & 8) {
      Tracked(op, "LEV:MODE", 1, op.Format("%d;LEV:MODE MAN", W), 0.5);
      Tracked(op, "TRIG:SOUR", 31, op.Format("%d;TRIG:SOUR FRUN", W), 0.5);
      op.Opc(1000);
      op.Send("%d;INIT:SPEC:MFFT", W);
      waitIfMore(8, "imOCCUPIED_BANDWIDTH");
    }
    if (measurement & 16) {
      Tracked(op, "LEV:MODE", 0, op.Format("%d;LEV:MODE AUT", W), 0.5);
      op.Opc(1000);
      op.Send("%d;INIT:RXQ:BER", W);
      waitIfMore(16, "imRECEIVER");
    }
    if (measurement & 32) {
      Tracked(op, "LEV:MODE", 1, op.Format("%d;LEV:MODE MAN", W), 0.5);
      Tracked(op, "TRIG:SOUR", 31, op.Format("%d;TRIG:SOUR FRUN", W), 0.5);
      op.Opc(1000);
      op.Send("%d;INIT:SPEC:EMAS", W);
      waitIfMore(32, "imSPECTRUM_EMISSION_MASK");
    }
    // Keeps an earlier slot measurement marked only if this call names it again. With started_ 64
    // and measurement 2 nothing remains, and GetMeasuredSlotPower then refuses with code 7.
    started_ &= measurement;
    // The measurement is started before the power control pattern is released. The slot modulation
    // conditions trigger on that pattern, so the instrument has to be waiting when it begins.
    if (measurement & 2048) {
      op.Send("%d;INIT:MOD:PHD", W);
      op.Opc(1000);
      plat::Sleep(100);
      op.Send("%d;SOUR:RFG:TPC:RPAT ON", W);
      started_ |= 2048;
      waitIfMore(2048, "imSLOT_MODULATION");
    }
    if (measurement & 64) {
      // The instrument takes the threshold relative to the maximum level: a trigger level of -20
      // with LEV:MAX 10 gives -30. That is why SetTrigger just stores the level and the command is
      // sent here, when LEV:MAX is final. An unknown LEV:MAX counts as 0.
      const double threshold = triggerLevel_ - cache_.Value("LEV:MAX", 0.0);
      if (!(tracking && cache_.Holds("TRIG:THR", threshold, 0.01))) {
        if (int r = Send(op.Format("%d;TRIG:THR:IFP %f", W, threshold).c_str()))
          op.Fail(5, "Bus server error %d has occurred in method StartMeasurement(imSLOT_POWER).", r);
        cache_.Set("TRIG:THR", threshold);
      }
      op.Opc(1000);
      // Both slot blocks use the POW:XSL measurement, so a run that is still active is aborted
      // first and the new one starts from the beginning.
      op.Send("%d;ABOR:POW:XSL", W);
      op.Send("%d;INIT:POW:XSL", W);
      started_ |= 64;
      waitIfMore(64, "imSLOT_POWER");
    }
    if (measurement & 256) {
      op.Send("%d;ABOR:POW:XSL", W);
      op.Send("%d;INIT:POW:XSL", W);
      op.Opc(1000);
      // As with slot modulation, the pattern is released after the measurement has been started
      // and *OPC? has answered.
      op.Send("%d;SOUR:RFG:TPC:RPAT ON", W);
      started_ |= 256;
      waitIfMore(256, "imINNER_LOOP_POWER");
    }
    if (measurement & 128) {
      // The reference level is worked out anew from the last requested expected power, or from 0
      // if none was ever requested.
      if (int r = SetSpectrumMeasurementReferenceLevel(requestedExpected_ > -DBL_MAX ? requestedExpected_ : 0.0)) throw r;
      // A centre frequency the caller has set since the last spectrum run is kept; otherwise the
      // uplink frequency is used if it is known. The flag is cleared after this step because
      // SetSpectrumCenterFrequency sets it itself, so an explicit setting counts for one run.
      if (!centreSet_ && ulHz_ > -DBL_MAX)
        if (int r = SetSpectrumCenterFrequency(ulHz_)) throw r;
      centreSet_ = false;
      op.Opc(1000);
      op.Send("%d;INIT:SPEC", RF);
    }
    return CheckError();
  });
}

void CRsCmu200::WaitComplete(COperation& op) { op.Opc(100); }

// The argument is not used: *OPC? covers whatever the instrument is still doing, so there is no
// way to wait for one of several measurements.
int CRsCmu200::WaitForMeasurementComplete(int) {
  COperation op(*this, "WaitForMeasurementComplete");
  return Guarded([&] {
    WaitComplete(op);
    return CheckError();
  });
}

// ---------------------------------------------------------------------------
// Generator, channels and losses

void CRsCmu200::ProcessTables(COperation& op, const char* failure) {
  // Loads the tables the first time a setter needs them after a change. LossTables sets
  // modelFlags_[0] before anything in it can fail, so while the flag stays set a failed load is
  // not tried again. The inner call has reported its own message; this one adds the name of the
  // setter that was running.
  if (calibrationChanged_ && !modelFlags_[0] && SetCableLossFactorsInInstrument() != 0) op.Fail(3, "%s", failure);
}

int CRsCmu200::SetCableLossFactorsInInstrument() {
  COperation op(*this, "SetCableLossFactorsInInstrument");
  return Guarded([&] {
    LossTables(op);
    return 0;
  });
}

// Decides whether the instrument's own table can carry the losses, with modelFlags_[1] as the
// answer. It starts as true and is cleared when the directions differ or the points are too many.
void CRsCmu200::LossTables(COperation& op) {
  modelFlags_[0] = true;
  modelFlags_[1] = true;
  // One table serves both directions: only when they agree everywhere.
  for (int mhz = 10; mhz <= 2700; ++mhz) {
    const double hz = mhz * 1e6;
    // Compares the two directions at every full megahertz from 10 to 2700 and allows 0.1 of
    // difference. SetChannel uses 96 for the downlink frequency and 95 for the uplink frequency.
    if (std::fabs(GetCalibrationFactor(hz, 96) - GetCalibrationFactor(hz, 95)) > 0.1) {
      modelFlags_[1] = false;
      break;
    }
  }
  if (!modelFlags_[1]) return;
  std::vector<TPoint> points;
  // Merges the two tables by frequency and needs both in ascending order. Frequencies 900, 2100 in
  // the first and 900, 1800 in the second give 900, 900, 1800, 2100, with the first table's point
  // ahead where they are equal. The d >= nd test must stand first so that an exhausted table is
  // not indexed.
  int u = 0, d = 0;
  const int nu = table95_.Count(), nd = table96_.Count();
  while (u < nu || d < nd) {
    if (d >= nd || (u < nu && table95_[u].frequency <= table96_[d].frequency))
      points.push_back({table95_[u].frequency, table95_[u].value}), ++u;
    else
      points.push_back({table96_[d].frequency, table96_[d].value}), ++d;
  }
  if (points.size() > 2047) {
    // Cleared before Fail throws, so the flag does not claim a table that was not loaded.
    modelFlags_[1] = false;
    op.Fail(2, "Data overflow in calibration factors array in method SetCableLossFactorsInInstrument.");
  }
  points = CompactPoints(points);
  // The limit applies after thinning, so a long table with few changes can still fit. A table that
  // remains too long is no error: nothing is sent and the flag stays cleared.
  if (points.size() > 50) modelFlags_[1] = false;
  if (!modelFlags_[1] || points.empty()) return;
  op.Send("%d;DEF:USER:CORR:LOSS ON", BASE);
  op.Send("%d;CONF:USER:CORR:LOSS:TABL:ENAB ON", BASE);
  int n = 1;
  for (const TPoint& p : points) {
    op.Send("%d;CONF:USER:CORR:LOSS:TABL:LINE%d %.2f,OFF,%.2f,OFF,OFF", BASE, n++, p.frequency, p.loss);
    // Widens the known range of losses, which SetExpected uses to limit the level. The range is
    // not reset here but in ClearCalibrationFactorTable.
    highestLoss_ = std::max(highestLoss_, p.loss);
    lowestLoss_ = std::min(lowestLoss_, p.loss);
  }
}

// Switches the instrument's table off only when it was in use. The two limits return to start
// values that the first loss sent will replace, and which SetExpected recognizes as "no table
// sent". The base class runs last, so a bus failure leaves its part untouched.
int CRsCmu200::ClearCalibrationFactorTable() {
  COperation op(*this, "ClearCalibrationFactorTable");
  return Guarded([&] {
    if (modelFlags_[1]) {
      op.Send("%d;DEF:USER:CORR:LOSS ON", BASE);
      op.Send("%d;CONF:USER:CORR:LOSS:TABL:ENAB OFF", BASE);
    }
    highestLoss_ = -DBL_MAX;
    lowestLoss_ = DBL_MAX;
    return CBase3gppMobileTester::ClearCalibrationFactorTable();
  });
}

int CRsCmu200::SetGeneratorFrequency(int generator, double hz) {
  COperation op(*this, "SetGeneratorFrequency");
  return Guarded([&] {
    if (generator == 51) op.Fail(2, "Error in method SetGeneratorFrequency. Audio system not implemented yet.");
    if (generator != 50) op.Fail(2, "InstrumentMode parameter error in method SetGeneratorFrequency.");
    // The RF and WCDMA groups each have a generator frequency, hence the separate keys RFG:FREQ1
    // here and RFG:FREQ3 in SetChannel. With one shared key, setting one group would suppress the
    // command for the other.
    if (!(StateTracking() && cache_.Holds("RFG:FREQ1", hz, 0.01))) {
      op.Send("%d;SOUR:RFG:FREQ %f", RF, hz);
      op.Opc(1000);
      cache_.Set("RFG:FREQ1", hz);
    }
    // Has to precede PerChannel, because loading the tables settles whether the instrument
    // corrects the loss itself or needs a value for this frequency.
    ProcessTables(op, "Invalid response from instrument in method SetGeneratorFrequency.");
    if (PerChannel()) op.Send("%d;SOUR:CORR:LOSS:OUTP2 %f", RF, GetCalibrationFactor(hz, 96));
    return CheckError();
  });
}

int CRsCmu200::SetChannel(int downlink, int uplink) {
  COperation op(*this, "SetChannel");
  return Guarded([&] {
    if (downlink < 0 || uplink < 0) op.Fail(2, "Invalid UARFCN in method SetChannel.");
    // Comes before the frequencies are set, so that both PerChannel decisions below see the
    // outcome of the table load.
    ProcessTables(op, "Invalid response from instrument in method SetChannel.");
    const double dl = UarfcnToDownlinkHz(downlink), ul = UarfcnToUplinkHz(uplink);
    if (!(StateTracking() && cache_.Holds("RFG:FREQ3", dl, 0.01))) {
      op.Send("%d;SOUR:RFG:FREQ %lf", W, dl);
      cache_.Set("RFG:FREQ3", dl);
      if (PerChannel()) op.Send("%d;CORR:LOSS:OUTP2:MAGN %f", W, GetCalibrationFactor(dl, 96));
    }
    if (!(StateTracking() && cache_.Holds("RFAN:FREQ", ul, 0.01))) {
      op.Send("%d;RFAN:FREQ %lf", W, ul);
      cache_.Set("RFAN:FREQ", ul);
      // Remembered for SetExpected, which needs the uplink loss at this frequency, and for
      // StartMeasurement, which uses it as the default spectrum centre.
      ulHz_ = ul;
      if (PerChannel()) op.Send("%d;SOUR:CORR:LOSS:INP2:MAGN %f", W, GetCalibrationFactor(ul, 95));
    }
    return CheckError();
  });
}

// Sends the maximum input level, which is the expected power plus headroom_. The cached LEV:MAX
// therefore contains the headroom, and code that derives an expected power from it must subtract
// headroom_ again.
void CRsCmu200::SetExpected(COperation& op, double dBm) {
  requestedExpected_ = dBm;
  ProcessTables(op, "Invalid response from instrument in method SetExpectedPowerLevel.");
  // No channel has been set since the state was cleared, so the instrument is asked for the
  // frequency it is tuned to. The answer is kept, which makes this a single query until the next
  // clear.
  if (ulHz_ == -DBL_MAX) {
    const std::string reply = op.Ask(op.Format("%d;RFAN:FREQ?", W), 1000);
    double hz = 0.0;
    if (!COperation::Real(reply, &hz))
      op.Fail(3, "Response error in method SetExpectedPowerLevel. Instrument response: %s", reply.c_str());
    ulHz_ = hz;
  }
  if (PerChannel()) op.Send("%d;CORR:LOSS:INP2:MAGN %f", W, GetCalibrationFactor(ulHz_, 95));
  // Keeps the level, seen after the loss, between -54 and 39. With losses from 1 to 2 the range
  // for m is -52 to 40, so -60 becomes -52 and 45 becomes 40. The highest loss bounds the lower
  // end and the lowest loss the upper end, so the limit holds across the table. Without a table
  // both losses count as 0.
  const bool sent = highestLoss_ > -DBL_MAX;
  const double highest = sent ? highestLoss_ : 0.0, lowest = sent ? lowestLoss_ : 0.0;
  double m = dBm + headroom_;
  if (m - highest < -54)
    m = highest - 54;
  else if (m - lowest > 39)
    m = lowest + 39;
  Tracked(op, "LEV:MAX", m, op.Format("%d;LEV:MAX %lf", W, m));
}

int CRsCmu200::SetExpectedPowerLevel(double dBm) {
  COperation op(*this, "SetExpectedPowerLevel");
  return Guarded([&] {
    SetExpected(op, dBm);
    return CheckError();
  });
}

int CRsCmu200::SetUplinkPowerLevel(double dBm) {
  COperation op(*this, "SetUplinkPowerLevel");
  return Guarded([&] {
    Tracked(op, "TPOW", dBm, op.Format("%d;CONF:UEC:TPOW:VAL %lf", W, dBm));
    return CheckError();
  });
}

int CRsCmu200::SetSpectrumCenterFrequency(double hz) {
  COperation op(*this, "SetSpectrumCenterFrequency");
  return Guarded([&] {
    Tracked(op, "SPEC:CENT", hz, op.Format("%d;SPEC:FREQ:CENT %lf", RF, hz));
    ProcessTables(op, "Invalid response from instrument in method SetSpectrumCenterFrequency.");
    if (PerChannel()) op.Send("%d;SOUR:CORR:LOSS:INP2 %lf", RF, GetCalibrationFactor(hz, 96));
    // The RF group has its own level mode, so it uses the key LEV:MODE1 and leaves the WCDMA
    // group's LEV:MODE alone.
    Tracked(op, "LEV:MODE1", 1, op.Format("%d;LEV:MODE MAN", RF), 0.5);
    // Tells the next spectrum run in StartMeasurement not to replace this frequency with the
    // uplink frequency.
    centreSet_ = true;
    return CheckError();
  });
}

// ---------------------------------------------------------------------------
// Fetches

bool CRsCmu200::Values(const std::string& reply, const int* fields, double* out, int n, int* missing) const {
  // Stops at the first missing field and leaves the later elements of out as they were. Callers
  // that read several fields fill the array with kNoValue beforehand for that reason.
  for (int i = 0; i < n; ++i) {
    out[i] = ParseNthValue(reply.c_str(), fields[i]);
    if (out[i] == kNoValue) {
      *missing = fields[i];
      return false;
    }
  }
  return true;
}

void CRsCmu200::Validity(COperation& op, const std::string& reply, int missing, int* validity, bool blankSlos,
                         int statusAddress, const char* format) {
  // A missing value is an error only for a caller that passed no validity pointer. A caller with
  // one gets 0 for a complete reply, or a code that gives the reason, and the operation goes on.
  if (missing > 0 && !validity) op.Fail(3, format, missing, op.Method(), reply.c_str());
  if (!validity) return;
  if (missing <= 0) {
    *validity = 0;
    return;
  }
  // The reason comes from the status of the group that measured, which is why the marker fetches
  // pass the RF address. NONE gives 5 without going through the ranking; a status with no known
  // mark gives -1.
  std::string status = op.Ask(op.Format("%d;STAT:OPER:SYMB?", statusAddress));
  // Takes SLOS out of the decision so that another mark can show: SLOS together with MINV gives 5
  // and not 4. The blanks are as long as the mark, so the rest of the text does not move.
  if (blankSlos)
    for (size_t at = status.find("SLOS"); at != std::string::npos; at = status.find("SLOS")) status.replace(at, 4, "    ");
  *validity = status.find("NONE") != std::string::npos ? 5 : ClassifyStatusText(status);
}

namespace {
// Both texts are format strings for Validity, which passes the field number, the method name and
// the reply in that order. A changed text has to keep %d, %s, %s.
constexpr const char* kInvalidField =
    "Invalid value found for index %d in instrument response in method %s. Instrument response: %s";
constexpr const char* kInvalidSlot =
    "Invalid value found for index %d in instrument response in method %s. Instrument response; %s";
}  // namespace

int CRsCmu200::GetMeasuredAdjacentChannelLeakagePower(int type, double* values, int count, int* validity) {
  COperation op(*this, "GetMeasuredAdjacentChannelLeakagePower");
  return Guarded([&] {
    if (!values || count < 1 || count > 5)
      op.Fail(2,
              "Error in method GetMeasuredAdjacentChannelLeakagePower. No of elements in PowerArray must be between 1 "
              "to 5. Received array length: %d",
              count);
    if (type != 4 && type != 5)
      op.Fail(2,
              "Error in method GetMeasuredAdjacentChannelLeakagePower. Relative or absolute measurment must be "
              "choosen.");
    const std::string reply = op.Ask(op.Format(type == 4 ? "%d;FETC:SPEC:MFIL:ABS?" : "%d;FETC:SPEC:MFIL:REL?", W), 1000);
    int missing = 0;
    // Skips positions outside the caller's array, and a value that was not wanted cannot make the
    // result invalid. Only the first missing field is remembered, as that is the one named in the
    // message.
    auto take = [&](int index, const std::string& text, int field) {
      if (index >= count) return;  // only what the caller's array holds
      values[index] = ParseNthValue(text.c_str(), field);
      if (values[index] == kNoValue && missing == 0) missing = field;
    };
    // With averaging on, the first value comes from the extended reply, where it stands in field
    // 3; the single measurement has it in field 2 of the normal reply.
    if (averageCount_ >= 2) {
      const std::string ext = op.Ask(op.Format("%d;FETC:SPEC:MFIL:EXT:ABS?", W), 1000);
      take(0, ext, 3);
    } else {
      take(0, reply, 2);
    }
    // A pair is read when it was configured through pairs_ or when the array has room for it: a
    // count of 3 brings the first pair even with pairs_ 0. Elements 1 and 2 take fields 12 and 13,
    // elements 3 and 4 take 11 and 14.
    if (pairs_ >= 1 || count > 2) {
      take(1, reply, 12);
      take(2, reply, 13);
    }
    if (pairs_ == 2 || count > 4) {
      take(3, reply, 11);
      take(4, reply, 14);
    }
    Validity(op, reply, missing, validity, false, W, kInvalidField);
    return CheckError();
  });
}

int CRsCmu200::GetMeasuredBitErrorRate(double* ber, char* pass, int* validity) {
  COperation op(*this, "GetMeasuredBitErrorRate");
  return Guarded([&] {
    const std::string reply = op.Ask(op.Format("%d;FETC:RXQ:BER?", W), 1000);
    const double v = ParseNthValue(reply.c_str(), 1);
    if (ber) *ber = v;
    // The limit check costs a second query and is made only when the verdict is wanted;
    // GetMeasuredBitErrorRate3 passes null to avoid it.
    if (pass) {
      const std::string limit = op.Ask(op.Format("%d;CALC:RXQ:BER:MATC:LIM?", W), 1000);
      const size_t comma = limit.find(',');
      if (comma == std::string::npos)
        op.Fail(3, "No string found in instrument response in method GetMeasuredBitErrorRate.");
      const std::string first = limit.substr(0, comma);
      // INV means there is no verdict at all, so it is an error even for callers with a validity
      // pointer. Of the rest, OK without NMAU gives 1 and anything else gives 0.
      if (first.find("INV") != std::string::npos)
        op.Fail(3, "Response error in method GetMeasuredBitErrorRate. Result = %s", first.c_str());
      *pass = first.find("NMAU") != std::string::npos ? 0 : first.find("OK") != std::string::npos ? 1 : 0;
    }
    Validity(op, reply, v == kNoValue ? 1 : 0, validity, true, W, kInvalidField);
    return CheckError();
  });
}

int CRsCmu200::GetMeasuredBitErrorRate3(double* ber, int* validity) {
  return GetMeasuredBitErrorRate(ber, nullptr, validity);
}

int CRsCmu200::GetMeasuredBitErrorRate4(int* verdict, int* validity) {
  COperation op(*this, "GetMeasuredBitErrorRate");
  return Guarded([&] {
    const std::string reply = op.Ask(op.Format("%d;FETC:RXQ:BER:CONF?", W), 1000);
    const std::string first = COperation::Fields(reply)[0];
    auto has = [&](const char* t) { return first.find(t) != std::string::npos; };
    // The texts are searched for as parts of the first field. A reply with neither a pass nor a
    // fail mark still sets verdict to 141, so a caller has to look at validity before trusting a
    // failure.
    const bool pass = has("EPAS") || has("PASS");
    const bool fail = has("EFAI") || has("FAIL");
    if (verdict) *verdict = pass ? 140 : 141;
    if (!pass && !fail) {
      if (!validity)
        op.Fail(3,
                "Invalid value found in instrument response in method GetMeasuredBitErrorRate. Instrument response; %s",
                reply.c_str());
      Validity(op, reply, 1, validity, true, W, kInvalidField);
    } else if (validity) {
      *validity = 0;
    }
    return CheckError();
  });
}

std::string CRsCmu200::Modulation(COperation& op) {
  // One reply holds frequency, I/Q and vector results, so with tracking on the getters share it
  // and the instrument is asked once per run. StartMeasurement empties it for a new modulation
  // run. With tracking off every getter fetches again.
  if (StateTracking() && !lastModulation_.empty()) return lastModulation_;
  lastModulation_ = op.Ask(op.Format("%d;FETC:MOD:OVER:%s?", W, modulationText_.c_str()), 1000);
  return lastModulation_;
}

int CRsCmu200::GetMeasuredFrequencyError(double* value, int* validity) {
  COperation op(*this, "GetMeasuredFrequencyError");
  return Guarded([&] {
    const std::string reply = Modulation(op);
    static constexpr int kFields[] = {27};
    double v[1];
    int missing = 0;
    Values(reply, kFields, v, 1, &missing);
    if (value) *value = v[0];
    Validity(op, reply, missing, validity, false, W, kInvalidField);
    return CheckError();
  });
}

int CRsCmu200::GetMeasuredIQError(double* origin, double* imbalance, int* validity) {
  COperation op(*this, "GetMeasuredIQError");
  return Guarded([&] {
    const std::string reply = Modulation(op);
    static constexpr int kFields[] = {20, 23};
    double v[2] = {kNoValue, kNoValue};
    int missing = 0;
    // If the first field is missing, the second is not read and both results are kNoValue.
    Values(reply, kFields, v, 2, &missing);
    if (origin) *origin = v[0];
    // The tested value is turned from decibels into a ratio: 1 dB gives r = 112.2 and (112.2 -
    // 100) / (112.2 + 100) * 100 = 5.75. A missing value is passed on as kNoValue and not
    // converted.
    if (imbalance) {
      // The amplitude ratio in per cent: 100 for a perfect modulator, 0 % imbalance.
      const double r = std::pow(10.0, v[1] / 20.0) * 100.0;
      *imbalance = v[1] == kNoValue ? kNoValue : std::fabs(r - 100.0) / (r + 100.0) * 100.0;
    }
    Validity(op, reply, missing, validity, false, W, kInvalidField);
    return CheckError();
  });
}

int CRsCmu200::GetMeasuredVectorError(double* evm, double* peak, double* phase, double* magnitude, int* validity) {
  COperation op(*this, "GetMeasuredVectorError");
  return Guarded([&] {
    const std::string reply = Modulation(op);
    // The fields stand in the order of the output parameters, not of the reply. Since reading
    // stops at the first gap, a missing field 5 leaves all four results at kNoValue.
    static constexpr int kFields[] = {5, 2, 17, 11};
    double v[4] = {kNoValue, kNoValue, kNoValue, kNoValue};
    int missing = 0;
    Values(reply, kFields, v, 4, &missing);
    if (evm) *evm = v[0];
    if (peak) *peak = v[1];
    if (phase) *phase = v[2];
    if (magnitude) *magnitude = v[3];
    Validity(op, reply, missing, validity, false, W, kInvalidField);
    return CheckError();
  });
}

int CRsCmu200::GetMeasuredOccupiedBandwidth(double* hz, double* upper, double* lower, int* validity) {
  COperation op(*this, "GetMeasuredOccupiedBandwidth");
  return Guarded([&] {
    const std::string reply = op.Ask(op.Format("%d;FETC:SPEC:MFFT:ABS?", W), 1000);
    // Width, upper, lower: the upper limit is in field 19 and the lower one in 18, so the numbers
    // are deliberately not ascending.
    static constexpr int kFields[] = {16, 19, 18};
    double v[3] = {kNoValue, kNoValue, kNoValue};
    int missing = 0;
    Values(reply, kFields, v, 3, &missing);
    if (hz) *hz = v[0];
    if (upper) *upper = v[1];
    if (lower) *lower = v[2];
    Validity(op, reply, missing, validity, false, W, kInvalidField);
    return CheckError();
  });
}

int CRsCmu200::GetMeasuredPower(double* filtered, double* broadband, int* validity) {
  COperation op(*this, "GetMeasuredPower");
  return Guarded([&] {
    if (averageCount_ < 1)
      op.Fail(2,
              "Error in method GetMeasuredPower. Number of measurements for average calculation must be larger than 0.");
    const bool one = averageCount_ == 1;
    const std::string reply =
        op.Ask(op.Format(one ? "%d;FETC:SPEC:MFIL:ABS?" : "%d;FETC:SPEC:MFIL:EXT:ABS?", W), 1000);
    // The two replies are laid out differently: a single measurement has the values in fields 2
    // and 23, the averaged one in 3 and 7. The query and the fields must be chosen by the same
    // condition.
    const int fields[] = {one ? 2 : 3, one ? 23 : 7};
    int missing = 0;
    double v = 0.0;
    // A null pointer means the value is neither read nor checked. GetMeasuredFilterPower and
    // GetMeasuredBroadBandPower depend on this, as a gap in the half they do not ask for must not
    // make their result invalid.
    if (filtered) {
      *filtered = v = ParseNthValue(reply.c_str(), fields[0]);
      if (v == kNoValue) missing = fields[0];
    }
    if (broadband) {
      *broadband = v = ParseNthValue(reply.c_str(), fields[1]);
      if (v == kNoValue && !missing) missing = fields[1];
    }
    Validity(op, reply, missing, validity, false, W, kInvalidField);
    return CheckError();
  });
}

int CRsCmu200::GetMeasuredFilterPower(double* value, int* validity) { return GetMeasuredPower(value, nullptr, validity); }

int CRsCmu200::GetMeasuredBroadBandPower(double* value, int* validity) {
  return GetMeasuredPower(nullptr, value, validity);
}

void CRsCmu200::RestoreSlotConditions(COperation&) {
  // Re-applies what the slot and inner loop conditions replaced, using the public setters so that
  // members and cache follow. A part whose field still has its start value was never set or saved
  // and is left out. restoreExpected_ is stored without headroom_, which SetExpectedPowerLevel
  // adds again.
  if (tpcPattern_ != -1)
    if (int r = SetTransmissionPowerControl(tpcPattern_, tpcStep_, tpcAlgorithm_)) throw r;
  if (restoreExpected_ > -DBL_MAX)
    if (int r = SetExpectedPowerLevel(restoreExpected_)) throw r;
  if (savedSource_ != -1)
    if (int r = SetTrigger(savedSource_, savedSlope_, savedLevel_, savedDelay_)) throw r;
}

void CRsCmu200::SlotFetch(COperation& op, const char* query, double* values, int n, int* validity) {
  // Null is accepted when no values are wanted; the query is then still sent and its reply used
  // for the status.
  if (!values && n > 0) op.Fail(3, "Null pointer detected in method %s.", op.Method());
  // query is a format with one %d for the address. The room is larger than elsewhere because the
  // reply holds one value per slot. Fields count from 1, so values[0] is field 1.
  const std::string reply = op.Ask(op.Format(query, W), 3000);
  int missing = 0;
  for (int i = 0; i < n; ++i) {
    values[i] = ParseNthValue(reply.c_str(), i + 1);
    if (values[i] == kNoValue && !missing) missing = i + 1;
  }
  Validity(op, reply, missing, validity, false, W, kInvalidSlot);
}

int CRsCmu200::GetMeasuredSlotPower(double* values, int count, int* validity) {
  COperation op(*this, "GetMeasuredSlotPower");
  return Guarded([&] {
    // started_ tells which measurement holds the slot powers. The power measurements (64, 256)
    // come before slot modulation (2048), so if both were started the first query is used. With
    // neither there is nothing to fetch.
    const char* query = (started_ & (64 | 256)) ? "%d;FETC:POW:XSL:CURR?" : (started_ & 2048) ? "%d;FETC:ARR:MOD:PHD:UEP?" : nullptr;
    if (!query) op.Fail(7, "No imSLOT_POWER or imSLOT_MODULATION measurement has been started.");
    SlotFetch(op, query, values, std::max(0, count), validity);
    // A plain slot power run (64) changes neither pattern nor trigger source in its conditions, so
    // there is nothing to put back after it.
    if (started_ & (2048 | 256)) RestoreSlotConditions(op);
    return CheckError();
  });
}

int CRsCmu200::GetMeasuredInnerLoopPower2(double* values, int count, int* validity) {
  COperation op(*this, "GetMeasuredInnerLoopPower2");
  return Guarded([&] {
    if (!values) op.Fail(3, "Null pointer detected in method GetMeasuredInnerLoopPower2.");
    // No more slots are fetched than were configured: a count of 120 with 100 slots reads 100
    // values, and the last 20 become kNoValue. If n is 0 nothing is fetched and validity is not
    // written.
    const int n = std::max(0, std::min(count, innerLoopSlots_));
    if (n > 0)
      if (int r = GetMeasuredSlotPower(values, n, validity)) throw r;
    for (int i = n; i < count; ++i) values[i] = kNoValue;
    return CheckError();
  });
}

// The three fetches differ only in their query. #Name gives the operation the method's own name
// for its messages. Fetching also ends the slot conditions, so a caller has to set them again
// before the next run.
#define CP3_CMU_PHD_FETCH(Name, query)                               \
  int CRsCmu200::Name(double* values, int count, int* validity) {    \
    COperation op(*this, #Name);                                     \
    return Guarded([&] {                                             \
      SlotFetch(op, query, values, std::max(0, count), validity);    \
      RestoreSlotConditions(op);                                     \
      return CheckError();                                           \
    });                                                              \
  }
CP3_CMU_PHD_FETCH(GetMeasuredPhaseDiscontinuity, "%d;FETC:ARR:MOD:PHD:PHD?")
CP3_CMU_PHD_FETCH(GetMeasuredSlotFrequencyError, "%d;FETC:ARR:MOD:PHD:CFER?")
CP3_CMU_PHD_FETCH(GetMeasuredSlotVectorError, "%d;FETC:ARR:MOD:PHD:EVM?")
#undef CP3_CMU_PHD_FETCH

int CRsCmu200::GetMeasuredSpectrumEmissionMask(char* pass, double* margins, int count, int* validity) {
  COperation op(*this, "GetMeasuredSpectrumEmissionMask");
  return Guarded([&] {
    if (!pass) op.Fail(2, "Pointer pfValidation == NULL in method GetMeasuredSpectrumEmissionMask.");
    if (margins && count != 4)
      op.Fail(2, "Error in method GetMeasuredSpectrumEmissionMask. Number of frequency bands should be = 4.");
    const std::string limits = op.Ask(op.Format("%d;CALC:ARR:SPEC:EMAS:AVER:MATC:LIM?", W), 1000);
    const std::vector<std::string> fields = COperation::Fields(limits);
    // The verdict needs all of the first eight fields to be OK once blanks and the line feed are
    // removed. A shorter reply counts as a failed mask, not as an error.
    bool ok = fields.size() >= 8;
    for (size_t i = 0; i < 8 && i < fields.size(); ++i) {
      std::string f = fields[i];
      while (!f.empty() && (f.back() == '\n' || f.back() == ' ')) f.pop_back();
      while (!f.empty() && f.front() == ' ') f.erase(0, 1);
      if (f != "OK") ok = false;
    }
    *pass = ok ? 1 : 0;
    int missing = 0;
    std::string reply = limits;
    if (margins) {
      reply = op.Ask(op.Format("%d;FETC:SPEC:EMAS:AVER:MARGIN?", W), 1000);
      for (int band = 0; band < 4; ++band) {
        // Each band has two fields, band 0 has 1 and 2, band 3 has 7 and 8, and the smaller margin
        // counts. If one of the two is missing, the band gets kNoValue, because the other alone
        // could look better than the band is.
        const double a = ParseNthValue(reply.c_str(), 2 * band + 1), b = ParseNthValue(reply.c_str(), 2 * band + 2);
        if (a == kNoValue || b == kNoValue) {
          if (!validity) op.Fail(7, "Failed to build MarginToMaskArray in method GetMeasuredSpectrumEmissionMask.");
          margins[band] = kNoValue;
          if (!missing) missing = 2 * band + 1;
          continue;
        }
        margins[band] = std::min(a, b);
      }
    }
    Validity(op, reply, missing, validity, false, W, kInvalidField);
    return CheckError();
  });
}

int CRsCmu200::MarkerAmplitude(double* level, int* validity) {
  COperation op(*this, "MarkerAmplitude");
  return Guarded([&] {
    std::string reply;
    double v = kNoValue;
    // 0 means no marker, 1 a marker at markerHz_, 2 a delta marker and 3 the peak. Setting the
    // marker sends nothing; the state just chooses the query made here.
    if (markerState_ == 0) op.Fail(7, "No marker has been set in method MarkerAmplitude.");
    if (markerState_ == 1) {
      reply = op.Ask(op.Format("%d;FETC:SPEC:MARK:ABS? %lf", RF, markerHz_), 1000);
      v = ParseNthValue(reply.c_str(), 1);
    } else if (markerState_ == 3) {
      // The averaging mode is sent once and then remembered until the model state is cleared.
      if (!peakModeSent_) {
        op.Send("%d;CONF:SPEC:CONT:MODE AVG", RF);
        peakModeSent_ = true;
      }
      reply = op.Ask(op.Format("%d;FETC:SPEC:MARK:PEAK?", RF), 1000);
      // The peak reply has the frequency in field 1 and the level in field 2; the other marker
      // replies have their level in field 1.
      v = ParseNthValue(reply.c_str(), 2);
    } else {
      // The command takes two absolute frequencies, so the offset is added to the marker: a marker
      // at 1950 MHz with an offset of 5 MHz asks for 1950 and 1955 MHz.
      reply = op.Ask(op.Format("%d;FETC:SPEC:MARK:REL? %lf,%lf", RF, markerHz_, markerHz_ + deltaOffset_), 1000);
      v = ParseNthValue(reply.c_str(), 1);
    }
    if (level) *level = v;
    Validity(op, reply, v == kNoValue ? 1 : 0, validity, false, RF, kInvalidField);
    return CheckError();
  });
}

int CRsCmu200::MarkerFrequency(double* hz, int* validity) {
  COperation op(*this, "MarkerFrequency");
  return Guarded([&] {
    if (markerState_ == 0) op.Fail(7, "No marker has been set in method MarkerFrequency.");
    // Only the peak has a frequency that the instrument must be asked for; the others are computed
    // from what the caller has set.
    if (markerState_ == 3) {
      const std::string reply = op.Ask(op.Format("%d;FETC:SPEC:MARK:PEAK?", RF), 1000);
      const double v = ParseNthValue(reply.c_str(), 1);
      if (hz) *hz = v;
      Validity(op, reply, v == kNoValue ? 1 : 0, validity, false, RF, kInvalidField);
    } else {
      // The normal marker stands where it was put; the delta marker that far from it.
      if (hz) *hz = markerState_ == 2 ? markerHz_ + deltaOffset_ : markerHz_;
      if (validity) *validity = 0;
    }
    return CheckError();
  });
}

int CRsCmu200::FindPeak(int excursion) {
  COperation op(*this, "FindPeak");
  return Guarded([&] {
    if (excursion != 42) op.Fail(2, "Invalid peak excursion in method FindPeak.");
    // No search is started here. The next marker query asks the instrument for the peak of the
    // trace it then has.
    markerState_ = 3;
    return CheckError();
  });
}

// ---------------------------------------------------------------------------
// Condition setters

int CRsCmu200::SetAverageCount(int count) {
  COperation op(*this, "SetAverageCount");
  return Guarded([&] {
    if (count <= 0)
      op.Fail(2, "Error in method SetAverageCount. Average must be greater then zero. Received average count: %d", count);
    // The count is stored after all six measurements have accepted it. If one command fails, the
    // cache does not hold the new count and the next call sends the whole group again.
    if (!(StateTracking() && cache_.Holds("AVG", count))) {
      op.Send("%d;CONF:MOD:OVER:QPSK:CONT:STAT %d", W, count);
      op.Send("%d;CONF:MOD:OVER:WCDM:DPCH:CONT:STAT %d", W, count);
      op.Send("%d;CONF:SPEC:CONT ARR,%d", RF, count);
      op.Send("%d;CONF:SPEC:MFIL:CONT:STAT %d", W, count);
      op.Send("%d;CONF:SPEC:MFFT:CONT:STAT %d", W, count);
      op.Send("%d;CONF:SPEC:EMAS:CONT:STAT %d", W, count);
      cache_.Set("AVG", count);
    }
    // Set even when the commands were skipped, since the power fetches choose their query and
    // their fields by it.
    averageCount_ = count;
    return CheckError();
  });
}

int CRsCmu200::SetChannelPowerMeasurementConditions(int detector, int pairs) {
  COperation op(*this, "SetChannelPowerMeasurementConditions");
  return Guarded([&] {
    if (detector == 19) op.Fail(5, "Detector Mode SAMPLE can not be set for CMU200 in method SetDetectorMode.");
    if (detector < 16 || detector > 18)
      op.Fail(2, "DetectorMode parameter error in method SetChannelPowerMeasurementConditions.");
    if (pairs > 2) op.Fail(2, "ACLR_PAIRS parameter error in method SetChannelPowerMeasurementConditions.");
    // A negative value leaves the number of pairs as it was. The detector is checked but not
    // stored or sent.
    if (pairs >= 0) pairs_ = pairs;
    return CheckError();
  });
}

int CRsCmu200::SetDataPattern(int pattern) {
  COperation op(*this, "SetDataPattern");
  return Guarded([&] {
    static constexpr const char* kTexts[] = {"ALL0", "ALL1", "PR9", "PR15"};
    if (pattern == 114) op.Fail(2, "imECHO can not be set in method SetDataPattern.");
    if (pattern == 115) op.Fail(2, "imNO_DATA can not be set in method SetDataPattern.");
    if (pattern < 110 || pattern > 113) op.Fail(2, "State parameter error in method SetDataPattern.");
    // The tests above leave 110 to 113, which keeps the index within the four texts: 112 gives
    // PR9.
    Tracked(op, "SDTC", pattern, op.Format("%d;SOUR:RFG:RCH:SDTC %s", W, kTexts[pattern - 110]), 0.5);
    return CheckError();
  });
}

int CRsCmu200::SetDeltaFrequencyMarker(double offset) {
  return Guarded([&] {
    // The offset is relative to markerHz_, so the marker frequency is set first. A later
    // SetFrequencyMarker goes back to state 1 and the offset is no longer used.
    deltaOffset_ = offset;
    markerState_ = 2;
    return CheckError();
  });
}

int CRsCmu200::SetFrequencyMarker2(int state) {
  COperation op(*this, "SetFrequencyMarker");
  return Guarded([&] {
    if (state != 0 && state != 1) op.Fail(2, "Invalid marker state in method SetFrequencyMarker.");
    // State 1 brings the marker back at the frequency last given to SetFrequencyMarker.
    markerState_ = state;
    return CheckError();
  });
}

int CRsCmu200::SetFrequencyMarker(double hz) {
  return Guarded([&] {
    markerHz_ = hz;
    markerState_ = 1;
    return CheckError();
  });
}

int CRsCmu200::SetDownlinkPowerLevel2(int state) {
  COperation op(*this, "SetDownlinkPowerLevel");
  return Guarded([&] {
    // -1 means leave the generator as it is, and it is accepted even before a mode has been
    // selected.
    if (state == -1) return CheckError();
    if (state != 0 && state != 1) op.Fail(2, "State parameter error in method SetDownlinkPowerLevel.");
    if (activeGroup_ == -1) op.Fail(2, "InstrumentMode parameter error in method SetDownlinkPowerLevel.");
    // The group number is part of the key because the generators of the two groups are switched
    // separately.
    const std::string key = "RFG:STATE" + std::to_string(activeGroup_);
    if (!(StateTracking() && cache_.Holds(key, state))) {
      op.Send(state ? "%d;INIT:RFG" : "%d;ABOR:RFG", activeGroup_);
      // Only switching on is waited for.
      if (state) op.Opc(1000);
      cache_.Set(key, state);
    }
    return CheckError();
  });
}

int CRsCmu200::SetDownlinkPowerLevel(double dBm) {
  COperation op(*this, "SetDownlinkPowerLevel");
  return Guarded([&] {
    if (activeGroup_ != W && activeGroup_ != RF)
      op.Fail(2, "InstrumentMode parameter error in method SetDownlinkPowerLevel.");
    const std::string key = "RFG:LEVEL" + std::to_string(activeGroup_);
    if (!(StateTracking() && cache_.Holds(key, dBm, 0.01))) {
      // The WCDMA group is set by its output power, in line with the reference chosen in its
      // set-up, while the RF group takes a plain level.
      op.Send(activeGroup_ == W ? "%d;SOUR:RFG:OPOW %lf" : "%d;SOUR:RFG:LEV %lf", activeGroup_, dBm);
      op.Opc(1000);
      cache_.Set(key, dBm);
    }
    return CheckError();
  });
}

int CRsCmu200::SetDownlinkScramblingCodes(int primary, int secondary) {
  COperation op(*this, "SetDownlinkScramblingCodes");
  return Guarded([&] {
    Tracked(op, "SCOD:PRIM", primary, op.Format("%d;SOUR:RFG:SCOD:PRIM %d", W, primary), 0.5);
    // -1 leaves the secondary code unchanged.
    if (secondary != -1) Tracked(op, "SCOD:SEC", secondary, op.Format("%d;SOUR:RFG:SCOD:SEC %d", W, secondary), 0.5);
    return CheckError();
  });
}

int CRsCmu200::SetFrequencyReference(int source, double hz) {
  COperation op(*this, "SetFrequencyReference");
  return Guarded([&] {
    if (source == 30) {
      if (hz < 0) op.Fail(2, "Invalid frequency value in method SetFrequencyReference.");
      if (!(StateTracking() && cache_.Holds("REF", hz))) {
        // The frequency goes out in MHz, so 13000000 becomes 13.000000MHZ. 0 stands for the usual
        // 10 MHz.
        if (hz > 0)
          op.Send("%d;CONF:SYNC:FREQ:REF %fMHZ;REF:MODE EXT", BASE, hz / 1e6);
        else
          op.Send("%d;CONF:SYNC:FREQ:REF 10MHZ;REF:MODE EXT", BASE);
        cache_.Set("REF", hz);
      }
      // The lock is checked on every call, including those that sent nothing, because the external
      // signal can disappear at any time. The setting is already cached here, so after a failed
      // lock a tracked repeat only asks again.
      const std::string reply = op.Ask(op.Format("%d;SENS:SYNC:FREQ:REF:LOCK?", BASE));
      if (reply != "ON\n")
        op.Fail(3, "Response error in method SetFrequencyReference. Instrument response: %s", reply.c_str());
    } else if (source == 32) {
      op.Send("%d;CONF:SYNC:FREQ:REF 10MHZ;REF:MODE INT", BASE);
      // Forgets the external frequency, or going back to the same external reference would be
      // taken for already done.
      cache_.Forget("REF");
    } else {
      op.Fail(2, "Invalid frequency source in method SetFrequencyReference.");
    }
    return CheckError();
  });
}

void CRsCmu200::ReferenceLevelSwitch(COperation& op, int state) {
  if (state != 0 && state != 1) op.Fail(2, "imREF_LEV_SWITCH_AUTO must be imON or imOFF.");
  Tracked(op, "MMOD", state, op.Format(state ? "%d;CONF:POW:XSL:CONT:MMOD SAUT" : "%d;CONF:POW:XSL:CONT:MMOD SOFF", W),
          0.5);
  // Kept besides the cache because SetSlotPowerMeasurementConditions needs the state itself and
  // refuses to work while it is unknown.
  refLevelSwitch_ = state;
}

int CRsCmu200::SetReferenceLevelSwitchAuto(int state) {
  COperation op(*this, "SetReferenceLevelSwitchAuto");
  return Guarded([&] {
    ReferenceLevelSwitch(op, state);
    return CheckError();
  });
}

int CRsCmu200::SetInnerLoopPowerMeasurementConditions(int step) {
  COperation op(*this, "SetInnerLoopPowerMeasurementConditions");
  return Guarded([&] {
    if (step != 134 && step != 135)
      op.Fail(2,
              "Invalid transmission step in method SetInnerLoopPowerMeasurementConditions. Only E and F are "
              "implemented.");
    ReferenceLevelSwitch(op, 1);
    // LEV:MAX contains the headroom, so the expected power is maximum - headroom_; an unknown
    // level gives 0. With maximum 30 and headroom_ 6, 24 is kept for restoring and 28 is
    // requested, which becomes a new maximum of 34, ten above the expected power. The old value
    // must be taken first, since SetExpected overwrites it.
    const double maximum = cache_.Value("LEV:MAX", headroom_);
    restoreExpected_ = maximum - headroom_;
    SetExpected(op, maximum - 2 * headroom_ + 10);
    // Ten steps one way and ten the other: 134 begins with ones and 135 with zeros. SPA0 and SPA1
    // have to match that choice.
    const char* pattern = step == 134 ? "11111111110000000000" : "00000000001111111111";
    op.Send(step == 134 ? "%d;SOUR:RFG:TPC:PTYP4 SPA0" : "%d;SOUR:RFG:TPC:PTYP4 SPA1", W);
    innerLoopSlots_ = 100;
    Tracked(op, "XSL:SCO", 100, op.Format("%d;CONF:POW:XSL:CONT:SCO %d", W, 100), 0.5);
    // 34 marks the TPC source in the cache, which SetTrigger does not offer. If it is already in
    // force, the trigger values saved earlier are kept and not saved a second time.
    if (!(StateTracking() && cache_.Holds("TRIG:SOUR", 34))) {
      savedSource_ = triggerSource_;
      savedSlope_ = triggerSlope_;
      savedLevel_ = triggerLevel_;
      op.Send("%d;TRIG:SOUR TPC", W);
      cache_.Set("TRIG:SOUR", 34);
    }
    Tracked(op, "LEV:MODE", 1, op.Format("%d;LEV:MODE MAN", W), 0.5);
    savedDelay_ = triggerDelay_;
    op.Send("%d;TRIG:DEL %d, %d", W, 10, 0);
    op.Send("%d;SOUR:RFG:TPC:PSET SET4", W);
    op.Send("%d;SOUR:RFG:TPC:PATT4 '%s'", W, pattern);
    // SET4 was selected without going through Tracked. If the old entry stayed,
    // SetTransmissionPowerControl could skip its command and leave SET4 active.
    cache_.Forget("TPCPAT");
    return CheckError();
  });
}

int CRsCmu200::SetModulationMeasurementConditions(int mode) {
  COperation op(*this, "SetModulationMeasurementConditions");
  return Guarded([&] {
    if (mode != 40 && mode != 41)
      op.Fail(2, "ModulationMode parameter error in method SetModulationMeasurementConditions.");
    // Nothing is sent. The text becomes part of both the start and the fetch command, so it must
    // not change between StartMeasurement and the getters.
    modulationText_ = mode == 40 ? "WCDM:DPCH" : "QPSK";
    return CheckError();
  });
}

int CRsCmu200::SetParameterInteger(int kind, int value) {
  // Kinds 4 to 6 are handled by this model, the display, the origin offset and the reference level
  // switch; others go to the base class.
  if (kind != 4 && kind != 5 && kind != 6) return CBase3gppMobileTester::SetParameterInteger(kind, value);
  COperation op(*this, "SetParameter");
  return Guarded([&] {
    if (kind == 4) {
      if (value != 0 && value != 1) op.Fail(2, "Invalid display parameter in method SetParameter.");
      op.Send(value ? "%d;TRAC:REM:MODE:DISP ON" : "%d;TRAC:REM:MODE:DISP OFF", BASE);
      // Remembered so that Reset can set the same state again.
      display_ = value;
    } else if (kind == 5) {
      // The instrument has this permanently on, so 1 is accepted without a command and everything
      // else is refused.
      if (value != 1) op.Fail(2, "Origin offset can not be turned off on CMU200 in method SetParameter.");
    } else {
      if (value != 0 && value != 1) op.Fail(2, "imREF_LEV_SWITCH_AUTO must be imON or imOFF.");
      ReferenceLevelSwitch(op, value);
    }
    return CheckError();
  });
}

int CRsCmu200::SetParameterDouble(int kind, double seconds) {
  if (kind != 2 && kind != 3) return CBase3gppMobileTester::SetParameterDouble(kind, seconds);
  COperation op(*this, "SetParameter (double)");
  return Guarded([&] {
    const double us = seconds * 1e6;
    if (kind == 2) {
      const double chips = us <= 25 ? 0 : std::floor(us / 166.66666666666666 * 2560 + 0.5);
      // Written as a negated range test so that a NaN, which fails both comparisons, is refused
      // too. Converting a double outside the int range would be undefined.
      if (!(chips >= INT32_MIN && chips <= INT32_MAX)) op.Fail(3, "Conversion error in method SetParameter (double).");
      Tracked(op, "PAR:DEL", seconds, op.Format("%d;TRIG:DEL %d, %d", W, 0, static_cast<int>(chips)), 0.00001);
    } else {
      // The window has two sizes, with the border at 117.7 microseconds: 0.0001 seconds gives 0.25
      // and 0.0002 gives 0.5.
      const double window = seconds > 0.0001177 ? 0.5 : 0.25;
      Tracked(op, "PMW", window, op.Format("%d;CONF:POW:XSL:CONT:PMW %lf", W, window), 0.00001);
    }
    return CheckError();
  });
}

int CRsCmu200::SetPhysicalChannel(int channel, double dB, int state) {
  COperation op(*this, "SetPhysicalChannel");
  return Guarded([&] {
    // -1 leaves the channel's on/off state alone. Only channel 1011 can be switched off; the other
    // channels that can be set refuse state 0.
    if (state < -1 || state > 1) op.Fail(2, "State parameter error in method SetPhysicalChannel.");
    const bool off = state == 0;
    switch (channel) {
      case 1000:
        if (off) op.Fail(2, "SetPhysicalChannel P-CPICH can not be turned OFF.");
        Tracked(op, "PCP", dB, op.Format("%d;SOUR:RFG:SCH:LEV:PCP %f", W, dB));
        break;
      case 1002:
        if (off) op.Fail(2, "SetPhysicalChannel P-SCH and S-SCH can not be turned OFF.");
        // One level is applied to both synchronization channels, each with its own cache entry.
        Tracked(op, "PSCH", dB, op.Format("%d;SOUR:RFG:SCH:LEV:PSCH %f", W, dB));
        Tracked(op, "SSCH", dB, op.Format("%d;SOUR:RFG:SCH:LEV:SSCH %f", W, dB));
        break;
      case 1004:
        if (off) op.Fail(2, "SetPhysicalChannel P-CCPCH can not be turned OFF.");
        Tracked(op, "PCCP", dB, op.Format("%d;SOUR:RFG:DBCH:LEV:PCCP %f", W, dB));
        break;
      case 1006:
        if (off) op.Fail(2, "SetPhysicalChannel PICH can not be turned OFF.");
        Tracked(op, "PICH", dB, op.Format("%d;SOUR:RFG:DBCH:LEV:PICH %f", W, dB));
        break;
      case 1011:
        // -DBL_MAX means that no level was given. Switching off comes after the level and drops
        // the cache entry, so that setting the same level later is sent and brings the channel
        // back.
        if (dB > -DBL_MAX) Tracked(op, "DPDC", dB, op.Format("%d;SOUR:RFG:DBCH:LEV:DPDC %f", W, dB));
        if (off) op.Send("%d;SOUR:RFG:DBCH:LEV:DPDC OFF", W), cache_.Forget("DPDC");
        break;
      case 1201:
        // Fail does not return, so this case needs no break and cannot run into the next one.
        op.Fail(2, "SetPhysicalChannel AWGN can not be set in CMU200.");
      default:
        op.Fail(2, "Channel parameter error in method SetPhysicalChannel.");
    }
    return CheckError();
  });
}

int CRsCmu200::SetPhysicalChannel2(int channel, int code, int rate, int offset) {
  COperation op(*this, "SetPhysicalChannel");
  return Guarded([&] {
    switch (channel) {
      case 1005:
        op.Fail(2, "SetPhysicalChannel S-CCPCH can not be set in CMU200.");
      case 1006:
        // In this form -1 means not given. Parameters that the instrument cannot set must be -1;
        // they are refused and not silently ignored.
        if (rate != -1 || offset != -1) op.Fail(2, "PICH parameter error in method SetPhysicalChannel.");
        Tracked(op, "PICH:CODE", code, op.Format("%d;SOUR:RFG:DBCH:PICH:CODE %d", W, code), 0.5);
        break;
      case 1011: {
        static constexpr const char* kTypes[] = {"12.2", "64", "144", "384"};
        if (rate == -1) op.Fail(2, "D_DPCH symbol rate parameter error in method SetPhysicalChannel.");
        if (offset != -1) op.Fail(2, "SetPhysicalChannel DDPCH Timing Offset can not be set in CMU200.");
        if (rate != 100 && (rate < 101 || rate > 104))
          op.Fail(2, "D_DPCH symbol rate parameter error in method SetPhysicalChannel.");
        Tracked(op, "DPDC:CODE", code, op.Format("%d;SOUR:RFG:DBCH:DPDC:CODE %d", W, code), 0.5);
        // Rate 100 selects the physical mode, which has no channel type. Rates 101 to 104 index
        // the four types, so 102 sends 64.
        if (rate == 100) {
          Tracked(op, "DPDC:MODE", 0, op.Format("%d;SOUR:RFG:DBCH:DPDC:MODE PHYS", W), 0.5);
        } else {
          Tracked(op, "DPDC:MODE", 1, op.Format("%d;SOUR:RFG:DBCH:DPDC:MODE TGPP", W), 0.5);
          Tracked(op, "RCH:TYPE", rate, op.Format("%d;SOUR:RFG:RCH:TYPE %s", W, kTypes[rate - 101]), 0.5);
          // Kept as the default for the receiver measurement conditions, which need the channel
          // type to work out the number of blocks.
          rmc_ = rate;
        }
        break;
      }
      case 1150:
        op.Fail(2, "SetPhysicalChannel PRACH can not be set in CMU200.");
      case 1160:
        if (rate >= 0) Tracked(op, "SRAT", rate, op.Format("%d;CONF:UEC:DPDC:AUTO:SRAT %d", W, rate), 0.5);
        break;
      default:
        op.Fail(2, "Channel parameter error in method SetPhysicalChannel.");
    }
    return CheckError();
  });
}

int CRsCmu200::SetNumberOfBitsForReceiverMeas(int rmc, int bits) {
  COperation op(*this, "SetNumberOfBitsForReceiverMeas");
  return Guarded([&] {
    const int block = rmc == 101 ? 244 : rmc == 102 ? 1280 : rmc == 103 ? 2880 : rmc == 104 ? 3840 : 0;
    if (block == 0) op.Fail(2, "RMC parameter error in method SetNumberOfBitsForReceiverMeas.");
    // The number of blocks depends on both values, so both must be unchanged before the command
    // may be skipped.
    if (StateTracking() && cache_.Holds("BER:RMC", rmc) && cache_.Holds("BER:BITS", bits)) return CheckError();
    // Rounds up so that at least the requested bits are measured: 10000 bits with blocks of 244
    // give (10000 + 243) / 244 = 41 blocks, or 10004 bits. The wider type keeps the sum from
    // overflowing for counts close to the int limit.
    const int blocks = static_cast<int>((static_cast<long long>(bits) + block - 1) / block);
    op.Send("%d;CONF:RXQ:BER:CONT:TBL %d", W, blocks);
    cache_.Set("BER:RMC", rmc);
    cache_.Set("BER:BITS", bits);
    return CheckError();
  });
}

int CRsCmu200::SetConfidenceLevelBERState(int state) {
  COperation op(*this, "SetConfidenceLevelBERState");
  return Guarded([&] {
    if (state != 0 && state != 1)
      op.Fail(2,
              "Invalid confidence level state detected in method SetConfidenceLevelBERState. (imON and imOFF are "
              "valid)");
    Tracked(op, "CLEV", state,
            op.Format(state ? "%d;CONF:RXQ:BER:CONT:REP SING,CLEV,NONE" : "%d;CONF:RXQ:BER:CONT:REP SING,NONE,NONE", W),
            0.5);
    // Lets the two forms of the receiver conditions see which mode is on and change it only when
    // needed.
    confidence_ = state;
    return CheckError();
  });
}

int CRsCmu200::SetReceiverMeasurementConditions(int rmc, int bits) {
  COperation op(*this, "SetReceiverMeasurementConditions");
  return Guarded([&] {
    // A fixed number of bits and the confidence level exclude each other, so the confidence mode
    // is ended first. An rmc of -1 then stands for the type last set through SetPhysicalChannel2.
    if (confidence_ == 1)
      if (int r = SetConfidenceLevelBERState(0)) throw r;
    if (rmc == -1) rmc = rmc_;
    if (int r = SetNumberOfBitsForReceiverMeas(rmc, bits)) throw r;
    return CheckError();
  });
}

int CRsCmu200::SetReceiverMeasurementConditions2(int bits, double limit) {
  COperation op(*this, "SetReceiverMeasurementConditions");
  return Guarded([&] {
    // The counterpart of the form above: it turns the confidence mode on if necessary, takes the
    // channel type from rmc_ and adds the error rate limit.
    if (confidence_ != 1)
      if (int r = SetConfidenceLevelBERState(1)) throw r;
    if (int r = SetNumberOfBitsForReceiverMeas(rmc_, bits)) throw r;
    Tracked(op, "BER:LIM", limit, op.Format("%d;CONF:RXQ:BER:CURR:LIM:ASYM:UPP:VAL %f,OFF,OFF", W, limit), 0.00001);
    return CheckError();
  });
}

int CRsCmu200::SetSlotModulationMeasurementConditions(int slots, int pattern) {
  COperation op(*this, "SetSlotModulationMeasurementConditions");
  return Guarded([&] {
    if (slots > 46)
      op.Fail(2,
              "Invalid parameter in method SetSlotModulationMeasurementConditions. Maximum number of slots is 46 for "
              "R&S CMU200.");
    if (slots < 1) op.Fail(2, "Invalid number of slots in method SetSlotModulationMeasurementConditions.");
    if (pattern != 134 && pattern != 135)
      op.Fail(2,
              "Invalid parameter in method SetSlotModulationConditions. eSlotModulationPowerPattern must be imDOWN or "
              "imUP.");
    Tracked(op, "LEV:MODE", 1, op.Format("%d;LEV:MODE MAN", W), 0.5);
    if (!(StateTracking() && cache_.Holds("TRIG:SOUR", 34))) {
      savedSource_ = triggerSource_;
      savedSlope_ = triggerSlope_;
      savedLevel_ = triggerLevel_;
      op.Send("%d;TRIG:SOUR TPC", W);
      cache_.Set("TRIG:SOUR", 34);
    }
    Tracked(op, "PHD:MLEN", slots, op.Format("%d;CONF:MOD:PHD:CONT:MLEN %d", W, slots), 0.5);
    // The expected power before this call, without headroom; 0 if no level is known. It is saved
    // for RestoreSlotConditions before SetExpected replaces the level.
    const double remembered = cache_.Value("LEV:MAX", headroom_) - headroom_;
    restoreExpected_ = remembered;
    // Once SetExpected has added headroom_, the maximum is the old expected power plus 10 plus the
    // number of slots for 135, and plus 7 for 134. With -20 and 20 slots that is 10 for rising
    // power and -13 for falling power, before the limits apply. Rising power needs more room the
    // more slots there are.
    SetExpected(op, pattern == 135 ? remembered - (headroom_ - 10 - slots) : remembered - (headroom_ - 7));
    savedDelay_ = triggerDelay_;
    op.Send("%d;TRIG:DEL %d, %d", W, 10, 0);
    op.Send("%d;SOUR:RFG:TPC:PTYP4 SPAL", W);
    op.Send("%d;SOUR:RFG:TPC:PSET SET4", W);
    // The falling pattern also depends on the power control pattern last chosen, while the rising
    // one does not.
    const char* bits = pattern == 135   ? "10101010101111111111111111111111111111111111111111111111"
                       : tpcPattern_ == 121 ? "11111111110000000000000000000000000000000000000000000000"
                                            : "01010101010000000000000000000000000000000000000000000000";
    // The precision cuts the pattern to the first slots characters, which the checks above hold
    // between 1 and 46.
    op.Send("%d;SOUR:RFG:TPC:PATT4 '%.*s'", W, slots, bits);
    return CheckError();
  });
}

int CRsCmu200::SetSlotPowerMeasurementConditions(int slots) {
  COperation op(*this, "SetSlotPowerMeasurementConditions");
  return Guarded([&] {
    // The state is unknown after the model state was cleared; it has to be set through
    // SetParameterInteger or SetReferenceLevelSwitchAuto first.
    if (refLevelSwitch_ != 0 && refLevelSwitch_ != 1) op.Fail(7, "m_eRefLevelSwitchAuto must be imON or imOFF.");
    // With automatic switching the maximum is lowered by the headroom: 30 with headroom_ 6
    // requests 18, and SetExpected adds 6 to make 24.
    if (refLevelSwitch_ == 1) SetExpected(op, cache_.Value("LEV:MAX", headroom_) - 2 * headroom_);
    Tracked(op, "LEV:MODE", 1, op.Format("%d;LEV:MODE MAN", W), 0.5);
    Tracked(op, "XSL:SCO", slots, op.Format("%d;CONF:POW:XSL:CONT:SCO %d", W, slots), 0.5);
    return CheckError();
  });
}

int CRsCmu200::SetSpectrumMeasurementConditions(double span, double rbw, int detector) {
  COperation op(*this, "SetSpectrumMeasurementConditions");
  return Guarded([&] {
    if (detector != -1 && detector != 15 && detector != 20)
      op.Fail(2, "Invalid detector mode in method SetSpectrumMeasurementConditions.");
    Tracked(op, "SPEC:SPAN", span, op.Format("%d;SPEC:FREQ:SPAN %lf", RF, span), 0.00001);
    // -DBL_MAX leaves the bandwidth as it is, just as -1 leaves the detector. Of these settings
    // only the span is tracked; the others are sent each time they are given.
    if (rbw > -DBL_MAX) op.Send("%d;SPEC:FREQ:BAND %lf", RF, rbw);
    if (detector == 15) op.Send("%d;SPEC:DET PEAK", RF);
    if (detector == 20) op.Send("%d;SPEC:DET RMS", RF);
    op.Send("%d;LEV:MODE MAN", RF);
    Tracked(op, "LEV:MODE", 1, op.Format("%d;LEV:MODE MAN", W), 0.5);
    op.Send("%d;TRIG:SOUR FRUN", W);
    // The command above was sent without asking the cache, so the entry is brought in line with it
    // by hand.
    cache_.Set("TRIG:SOUR", 31);
    return CheckError();
  });
}

int CRsCmu200::SetSpectrumEmissionMaskLimits(double* limits, int count, int band) {
  COperation op(*this, "SetSpectrumEmissionMaskLimits");
  return Guarded([&] {
    if (!limits || (count != 5 && count != 6)) op.Fail(2, "Invalid array length in method SetSpectrumEmissionMaskLimits.");
    if (band != 0 && band != 1)
      op.Fail(2, "Error in method SetSpectrumEmissionMaskLimits. eAdditionalBandIILimit must be imON or imOFF");
    // The command takes six values. With five limits the last one is repeated; with six, the sixth
    // is also sent as the absolute limit below.
    op.Send("%d;CONF:SPEC:EMAS:REL:AVER:LIM:LINE:SYMM:VAL %lf, %lf, %lf, %lf, %lf, %lf", W, limits[0], limits[1],
            limits[2], limits[3], limits[4], count == 6 ? limits[5] : limits[4]);
    if (count == 6) op.Send("%d;CONF:SPEC:EMAS:ABS:AVER:LIM:LINE:SYMM:VAL %lf", W, limits[5]);
    Tracked(op, "EMAS:ADD", band,
            op.Format(band ? "%d;CONF:SPEC:EMAS:ADD:AVER:LIM:LINE:SYMM:ENAB ON"
                           : "%d;CONF:SPEC:EMAS:ADD:AVER:LIM:LINE:SYMM:ENAB OFF",
                      W),
            0.5);
    return CheckError();
  });
}

int CRsCmu200::SetSpectrumMeasurementReferenceLevel(double dBm) {
  COperation op(*this, "SetSpectrumMeasurementReferenceLevel");
  return Guarded([&] {
    // The RF group's reference level is held between -100 and 39: 36 with a headroom of 6 would be
    // 42 and becomes 39.
    const double level = std::clamp(headroom_ + dBm, -100.0, 39.0);
    Tracked(op, "LEV:REF", level, op.Format("%d;LEV:REF %lf", RF, level), 0.01);
    return CheckError();
  });
}

int CRsCmu200::SetSpuriousEmissionMeasurementConditions(double, double spuriousLevel) {
  COperation op(*this, "SetSpuriousEmissionMeasurementConditions");
  return Guarded([&] {
    // Stored because the spectrum block of StartMeasurement derives the reference level again from
    // this member and would otherwise undo the level set here. The carrier level is not used.
    requestedExpected_ = spuriousLevel;
    if (int r = SetSpectrumMeasurementReferenceLevel(spuriousLevel)) throw r;
    return CheckError();
  });
}

int CRsCmu200::SetTransmissionPowerControl(int pattern, int step, int algorithm) {
  COperation op(*this, "SetTransmissionPowerControl");
  return Guarded([&] {
    // The numbers do not run in parallel: 120 is SET2 and 121 is SET1. The sets got their contents
    // in SubSystemSetUp, ones in SET1 and zeros in SET2. SET4 belongs to the slot and inner loop
    // conditions.
    const char* set = pattern == 120 ? "SET2" : pattern == 121 ? "SET1" : pattern == 122 ? "SET3" : nullptr;
    if (!set) op.Fail(2, "BitSequence parameter error in method SetTransmissionPowerControl.");
    Tracked(op, "TPCPAT", pattern, op.Format("%d;SOUR:RFG:TPC:PSET %s", W, set), 0.5);
    Tracked(op, "TPCALG", algorithm, op.Format("%d;SOUR:RFG:TPC:MODE ALG%d", W, algorithm), 0.5);
    Tracked(op, "TPCSTEP", step, op.Format("%d;SOUR:RFG:TPC:SSIZE %d", W, step), 0.5);
    // Stored after the commands have gone out, so RestoreSlotConditions returns to a combination
    // that was really sent.
    tpcPattern_ = pattern;
    tpcStep_ = step;
    tpcAlgorithm_ = algorithm;
    return CheckError();
  });
}

void CRsCmu200::Trigger(COperation& op, int source, int slope, double level, double delay) {
  switch (source) {
    case 30:
      Tracked(op, "TRIG:SOUR", 30, op.Format("%d;TRIG:SOUR EXT", W), 0.5);
      break;
    case 31:
      // Two groups are set under one cache entry, which Tracked cannot do. The entry is written
      // after both commands have succeeded.
      if (!(StateTracking() && cache_.Holds("TRIG:SOUR", 31))) {
        op.Send("%d;TRIG:SOUR FRUN", W);
        op.Send("%d;TRIG:SOUR IMM", RF);
        cache_.Set("TRIG:SOUR", 31);
      }
      break;
    case 32:
      Tracked(op, "TRIG:SOUR", 32, op.Format("%d;TRIG:SOUR INT", W), 0.5);
      break;
    case 33: {
      if (slope != 2 && slope != 3) op.Fail(2, "Invalid trigger slope parameter in method SetTrigger.");
      // Source and slope share one cache value, so a change of slope alone is recognized as a
      // change and sent.
      const int key = slope == 2 ? 332 : 333;
      if (!(StateTracking() && cache_.Holds("TRIG:SOUR", key))) {
        const char* text = slope == 2 ? "%d;TRIG:SOUR IFP;SLOP POS" : "%d;TRIG:SOUR IFP;SLOP NEG";
        op.Send(text, W);
        op.Send(text, RF);
        cache_.Set("TRIG:SOUR", key);
      }
      break;
    }
    default:
      op.Fail(2, "Mode parameter error in method SetTrigger.");
  }
  // Reached only with a valid source. The slot and inner loop conditions copy these members before
  // they take over the trigger.
  triggerSource_ = source;
  triggerSlope_ = slope;
  // -DBL_MAX keeps the previous level, and likewise the delay below. The level is not sent here,
  // because the threshold depends on LEV:MAX and is worked out when the slot power measurement
  // starts.
  if (level > -DBL_MAX) triggerLevel_ = level;
  if (delay > -DBL_MAX && !(StateTracking() && cache_.Holds("TRIG:DEL", delay, 0.00001))) {
    const double us = delay * 1e6;
    // The delay is split into whole slots of 666.67 microseconds and a remainder: 0.001 seconds is
    // 1 slot with 333.33 microseconds left. floor keeps the remainder from being negative for
    // negative delays as well.
    const double slots = std::floor(us / 666.6666666666666);
    const double chips = std::floor((us - slots * 666.6666666666666) / 166.66666666666666 * 2560 + 0.5);
    // Both parts are checked before the conversion to int; the negated form also refuses NaN.
    if (!(slots >= INT32_MIN && slots <= INT32_MAX && chips >= INT32_MIN && chips <= INT32_MAX))
      op.Fail(3, "Conversion error in method SetTrigger.");
    op.Send("%d;TRIG:DEL %d, %d", W, static_cast<int>(slots), static_cast<int>(chips));
    cache_.Set("TRIG:DEL", delay);
    triggerDelay_ = delay;
  }
}

int CRsCmu200::SetTrigger(int source, int slope, double level, double delay) {
  COperation op(*this, "SetTrigger");
  return Guarded([&] {
    Trigger(op, source, slope, level, delay);
    return CheckError();
  });
}

int CRsCmu200::SetUplinkScramblingCodes(int code, int prach) {
  COperation op(*this, "SetUplinkScramblingCodes");
  return Guarded([&] {
    if (!(StateTracking() && cache_.Holds("UL:SCOD", code) && cache_.Holds("UL:PRACH", prach))) {
      op.Send("%d;CONF:UEC:DPCH:SCOD %d", W, code);
      cache_.Set("UL:SCOD", code);
      cache_.Set("UL:PRACH", prach);
    }
    return CheckError();
  });
}

int CRsCmu200::SetBetaFactors(int, int) { return CheckError(); }

}  // namespace cellprobe3
