// The E6601A model on the scripted bus: its own start-up, reset, items,
// fetch layouts and refusals; the E5515 bodies it shares with its texts.
#include <gtest/gtest.h>

#include "agilent_fixture.h"

namespace agilenttest {
namespace {

// Every test starts from a bound and reset E6601A that reports the WCAL application as running.
// The identity and replies have to be scripted before Open(), because the start-up already queries
// them. A fatal failure in SetUp makes gtest skip the test body, so no test goes on to use an
// unbound handle.
class E6601A : public AgilentBench {
 protected:
  void SetUp() override {
    Install(kE6601Idn, "\"WCAL\"\n");
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Model()->Reset(), 0);
  }
};

TEST_F(E6601A, StartUpAndReset) {
  // With WCAL already running, the start-up goes straight from the application query to the status
  // enables; no "SYST:APPL WCAL" comes between head and tail.
  const Lines head = {"*IDN?", "*CLS", "*SRE 0;*ESE 1", "*OPC?", "SYST:APPL?"};
  const Lines tail = {"STAT:OPER:ENAB 1022;NMRR:ENAB 32766;COMM:ENAB 14", "STAT:OPER:NMRR:FDD:ENAB 32767",
                      "DISP:MODE:TRAC OFF", "DISP:MODE:TRAC OFF", "*OPC?"};
  const Lines sent = tester_.Sent();
  // The log also holds the messages of SetUp's Reset(), so only the first ten, five from head and
  // five from tail, are compared. The size check must be fatal, or the iterator range could run
  // past the end.
  ASSERT_GE(sent.size(), 10u);
  EXPECT_EQ(Lines(sent.begin(), sent.begin() + 10),
            [&] {
              Lines all = head;
              all.insert(all.end(), tail.begin(), tail.end());
              return all;
            }());
  EXPECT_EQ(Model()->Type(), "AGE6601A");

  Mark();
  ASSERT_EQ(Model()->Reset(), 0);
  EXPECT_EQ(Since(), (Lines{"*RST", "DISP:MODE:TRAC OFF", "SYST:MEAS:RES", "SET:WCP:TIM 20.0S", "SET:WBER:TIM 20.0S",
                            "SET:SMON:TIM 20.0S", "CALL:FDDT:TFCI '003'", "SET:ALL:CONT:OFF",
                            "SET:WCP:TRIG:SOUR IMM", "SET:SMON:TRIG:SOUR IMM", "RFG:POW:STAT OFF",
                            "SET:DPOW:FILT WMP", "CALL:FDDT:CLPC:UPL:MODE UP", "RFAN:CONT:FREQ:AUTO OFF"}));
  // Half a second more than the 20.0S limits the reset has just sent.
  EXPECT_DOUBLE_EQ(Model()->Timeout(), 20.5);

  // Starts at a nonzero value so that the 0 checked below must have been written by the call.
  int result = 7;
  char installed[100] = {}, expected[100] = {};
  EXPECT_EQ(Model()->VerifyFirmwareVersion(&result, installed, expected), 0);
  EXPECT_EQ(result, 0);
  EXPECT_STREQ(installed, "BASE A.05.11");
  EXPECT_STREQ(expected, "BASE A.05.11");
}

TEST_F(E6601A, TheCalibrationApplicationIsLoadedWhenAnotherRuns) {
  // SetUp's handle is given back first. Clearing the pointer keeps the fixture's destructor from
  // exiting it a second time if the next Open() fails.
  ThreegppMobileTester_Exit(handle_);
  handle_ = nullptr;
  Reply("SYST:APPL?", "\"GSM\"\n");
  Mark();
  ASSERT_EQ(Open(), 0);
  const Lines sent = Since();
  ASSERT_GE(sent.size(), 7u);
  // Index 4 follows the same four opening messages as in the normal start-up; the load command
  // comes directly after the query answered with GSM.
  EXPECT_EQ(sent[4], "SYST:APPL?");
  EXPECT_EQ(sent[5], "SYST:APPL WCAL");
}

TEST_F(E6601A, StartMeasurementListsItsItemsAndRefusesWhatItCannotMeasure) {
  Mark();
  // 512 gives the RRCP item and 64 the DPOW item; with DPOW in the list an armed query follows the
  // INIT.
  ASSERT_EQ(Model()->StartMeasurement(512 + 64), 0);
  EXPECT_EQ(Since(), (Lines{"*OPC?", "INIT:WDPC RRCP;DPOW", "INITiate:DPOWer:ARMed?"}));
  // The last mask, 512 | 2, pairs a supported bit with a refused one: the whole request fails and
  // even the supported part is not started.
  for (int bits : {2, 8, 16, 2048, 512 | 2}) {
    Mark();
    EXPECT_EQ(Model()->StartMeasurement(bits), 3) << bits;
    EXPECT_EQ(LastReport(), "measurement not implemented for E6601A.");
    EXPECT_TRUE(Since().empty());
  }
  Mark();
  ASSERT_EQ(Model()->StartMeasurement(1024 | 4 | 32 | 128 | 256), 0);
  EXPECT_EQ(Since(), (Lines{"*OPC?", "INIT:WDPC MPOW;WDPC ACLR;WDPC SEM;SMON;WILP"}));

  // Waiting: one "*OPC?" per measurement; the mask only pauses.
  Mark();
  EXPECT_EQ(Model()->WaitForMeasurementComplete(32), 0);
  EXPECT_TRUE(Since().empty());
  // Bits 4 and 512 cost one "*OPC?" each and bit 32 costs none, so three bits give two queries.
  EXPECT_EQ(Model()->WaitForMeasurementComplete(4 | 512 | 32), 0);
  EXPECT_EQ(Since(), (Lines{"*OPC?", "*OPC?"}));
}

TEST_F(E6601A, RefusalsComeBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    std::function<int(cellprobe3::CAgE5515x&)> call;
    int result;
    const char* message;
  } cases[] = {
      {"absolute ACLR",
       [](cellprobe3::CAgE5515x& m) {
         // A first argument of 4 is refused as absolute; the next case passes 5, gets beyond that
         // check and fails on its count of 1.
         double out[5];
         return m.GetMeasuredAdjacentChannelLeakagePower(4, out, 3, nullptr);
       },
       2, "Only relative measurement allowed for E6601 in GetMeasuredAdjacentChannelLeakagePower."},
      {"ACLR count", [](cellprobe3::CAgE5515x& m) {
         double out[5];
         return m.GetMeasuredAdjacentChannelLeakagePower(5, out, 1, nullptr);
       },
       2, "Parameter error in method GetMeasuredAdjacentChannelLeakagePower."},
      {"BER", [](cellprobe3::CAgE5515x& m) {
         double ber;
         char pass;
         return m.GetMeasuredBitErrorRate(&ber, &pass, nullptr);
       },
       1, "GetMeasuredBitErrorRate measurement not supported for E6601A."},
      {"a threshold without uplink target",
       [](cellprobe3::CAgE5515x& m) { return m.SetTrigger(32, 0, -30.0, -DBL_MAX); }, 7,
       "Uplink power level has not been set in method SetTrigger."},
      {"pairs", [](cellprobe3::CAgE5515x& m) { return m.SetChannelPowerMeasurementConditions(0, 3); }, 2,
       "Invalid number of adjacent channel pairs in method SetChannelPowerMeasurementConditions."},
  };
  // The threshold case needs a model without an uplink target, so this loop has to run before
  // SetUplinkPowerLevel() below.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mark();
    EXPECT_EQ(c.call(*Model()), c.result);
    EXPECT_EQ(LastReport(), c.message);
    EXPECT_TRUE(Since().empty());
  }
  // Call mode: the downlink goes off first.
  Mark();
  // Kept out of the table because this refusal does send a message.
  EXPECT_EQ(Model()->SetInstrumentMode(1300), 5);
  EXPECT_EQ(LastReport(), "Signaling mode not supported by E6601");
  EXPECT_EQ(Since(), (Lines{"RFG:POW:STAT OFF"}));
  // With an uplink target the threshold is relative to it.
  ASSERT_EQ(Model()->SetUplinkPowerLevel(-10.0), 0);
  Mark();
  ASSERT_EQ(Model()->SetTrigger(33, 2, -30.0, -DBL_MAX), 0);
  // -30.0 against the target of -10.0 gives -20 dB. Mask 33 sets both trigger sources, but only
  // DPOW gets a threshold.
  EXPECT_EQ(Since(), (Lines{"SET:SMON:TRIG:SOUR RISE", "SET:DPOW:TRIG:SOUR RISE", "SET:DPOW:TRIG:THR -20.000000DB"}));
}

TEST_F(E6601A, FixedWidthRepliesAndTheirShortForms) {
  struct Case {
    const char* reply;
    int result;
    double value;
    const char* message;
  } cases[] = {
      {"0,0,-10.50\n", 0, -10.5, nullptr},
      {"0,0,9.91E37\n", 0, -999999.0, nullptr},
      {"0,0\n", 3, 0.0, "No value found in instrument response in method GetMeasuredFilterPower ."},
      {"0\n", 3, 0.0, "No value found in instrument response in method GetMeasuredFilterPower ."},
      {"0,0,x\n", 3, 0.0, "Conversion error in method GetMeasuredFilterPower. Instrument response: x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    // One answer per round: the fixture expects each reply to be taken before the next is queued
    // for the same query.
    Reply("FETC:WDPC:RRCP?", c.reply);
    double value = 0.0;
    int validity = -1;
    EXPECT_EQ(Model()->GetMeasuredFilterPower(&value, &validity), c.result);
    // The value counts only on success; 9.91E37 is a success that comes back as -999999.0.
    if (c.result == 0) {
      EXPECT_DOUBLE_EQ(value, c.value);
    }
    if (c.message) {
      EXPECT_EQ(LastReport(), c.message);
    }
  }
  Reply("FETC:WDPC:MPOW?", "6,0,-70.25\n");
  double value = 0.0;
  int validity = -1;
  EXPECT_EQ(Model()->GetMeasuredBroadBandPower(&value, &validity), 0);
  EXPECT_DOUBLE_EQ(value, -70.25);
  // The leading 6 becomes validity 3, while the call still returns 0 and delivers the reading.
  EXPECT_EQ(validity, 3);
}

TEST_F(E6601A, AclrStartsOnlyTheFilteredPowerAndKeepsTheOtherMeasurements) {
  // Two pairs make five results: the carrier and four offsets.
  ASSERT_EQ(Model()->SetChannelPowerMeasurementConditions(0, 2), 0);
  ASSERT_EQ(Model()->StartMeasurement(64 | 4), 0);
  Reply("FETC:WDPC:ACLR?", "0,+0.00E+00,-45.00,-46.00,-57.00,-58.00\n");
  Reply("FETC:WDPC:RRCP?", "0,0,21.00\n");
  Reply("FETC:DPOW:SPOW?", "0,3,1.0,2.0,3.0\n");
  Mark();
  double aclr[5] = {};
  int validity = -1;
  ASSERT_EQ(Model()->GetMeasuredAdjacentChannelLeakagePower(5, aclr, 5, &validity), 0) << LastReport();
  // RRCP was not among the started items, so the model starts it by itself after the ACLR fetch.
  // Its 21.00 becomes the first result, ahead of the four offsets.
  EXPECT_EQ(Since(), (Lines{"FETC:WDPC:ACLR?", "*OPC?", "INIT:WDPC RRCP", "FETC:WDPC:RRCP?"}));
  EXPECT_EQ((std::vector<double>(aclr, aclr + 5)), (std::vector<double>{21.0, -45.0, -46.0, -57.0, -58.0}));
  double slots[3] = {};
  EXPECT_EQ(Model()->GetMeasuredSlotPower(slots, 3, &validity), 0) << LastReport();
  EXPECT_DOUBLE_EQ(slots[2], 3.0);
  // 512 is added to the mask and 64 and 4 stay, which is why the slot power could still be
  // fetched.
  EXPECT_EQ(Model()->StartedMeasurements(), 64 | 4 | 512);

  // A short ACLR reply.
  Reply("FETC:WDPC:ACLR?", "0,+0.00E+00,-45.00\n");
  // The reply holds only the offset for index 0, so the error names index 1.
  EXPECT_EQ(Model()->GetMeasuredAdjacentChannelLeakagePower(5, aclr, 5, &validity), 3);
  EXPECT_EQ(LastReport(),
            "No value found in instrument response for index 1 in method GetMeasuredAdjacentChannelLeakagePower.");
  Reply("FETC:WDPC:ACLR?", "0,+0\n");
  EXPECT_EQ(Model()->GetMeasuredAdjacentChannelLeakagePower(5, aclr, 5, &validity), 3);
}

TEST_F(E6601A, TuningUsesTheCalibrationCommands) {
  // Factors are given at 1.9 GHz only, yet serve the other frequencies below. They go out negated,
  // generator first: 1.3 from 96, then 1.0 from 95.
  ASSERT_EQ(Model()->SetCalibrationFactor(1.9e9, 1.0, 95), 0);
  ASSERT_EQ(Model()->SetCalibrationFactor(1.9e9, 1.3, 96), 0);
  Mark();
  // Channel numbers count in steps of 0.2 MHz: 10700 is 2140 MHz and 9750 is 1950 MHz. The
  // generator is sent the frequency, the analyser the channel number.
  ASSERT_EQ(Model()->SetChannel(10700, 9750), 0);
  EXPECT_EQ(Since(), (Lines{"RFG:FREQ:WCAL 2140.000000MHZ", "RFAN:MAN:CHAN:WCAL 9750",
                            "SYST:CORR:FREQ 2140.000000MHZ,1950.000000MHZ", "SYST:CORR -1.30,-1.00"}));
  Mark();
  ASSERT_EQ(Model()->SetGeneratorFrequency(50, 2.1e9), 0);
  // With only the generator tuned, the correction carries a single frequency and a single factor.
  EXPECT_EQ(Since(), (Lines{"RFG:FREQ:WCAL 2100.000000MHZ", "*OPC?", "SYST:CORR:FREQ 2100.000000MHZ",
                            "SYST:CORR -1.30"}));
  Mark();
  ASSERT_EQ(Model()->SetInstrumentMode(1302), 0);
  ASSERT_EQ(Model()->SetExpectedPowerLevel(10.0), 0);
  EXPECT_EQ(Since(), (Lines{"RFG:POW:STAT OFF", "RFG:CONT:FREQ:AUTO:WCAL OFF", "RFG:MOD:WCAL CW", "RFAN:MAN:POW 10.000000DBM"}));
}

}  // namespace
}  // namespace agilenttest
