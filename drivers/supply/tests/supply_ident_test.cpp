// Identification and the choice of the model: dllInitialize against simulated
// supplies.
#include "supply_bench.h"

namespace supplytest {
namespace {

struct IdentCase {
  const char* name;
  testkit::SimSupplyConfig config;
  const char* expectedType;
  std::vector<std::string> resetTail;  // the reset sequence after "*CLS;*RST"
};
void PrintTo(const IdentCase& c, std::ostream* os) { *os << c.name; }

class SupplyIdentification : public SupplyTest, public ::testing::WithParamInterface<IdentCase> {};

TEST_P(SupplyIdentification, DetectsTheTypeAndResetsTheSupply) {
  const IdentCase& c = GetParam();
  Bench bench(c.config);
  ASSERT_TRUE(bench.ok);
  Handle handle;
  std::string type;
  ASSERT_EQ(handle.Init("PS1", &type), 0) << (A().All().empty() ? "" : A().All()[0].text);
  EXPECT_EQ(type, c.expectedType);

  auto writes = bench.Take();
  auto reset = std::find(writes.begin(), writes.end(), "*CLS;*RST");
  ASSERT_NE(reset, writes.end());
  std::vector<std::string> tail(reset + 1, writes.end());
  EXPECT_EQ(tail, c.resetTail);
  EXPECT_EQ(writes.front(), "*IDN?");
  EXPECT_TRUE(A().All().empty());

  // The four fields of the identification; the revision keeps its line end.
  char maker[40], model[40], serial[40], revision[40];
  ASSERT_EQ(dllGetIdentification(handle, maker, sizeof maker, model, sizeof model, serial, sizeof serial, revision,
                                 sizeof revision),
            0);
  std::string idn = bench.supply.Config().identity;
  EXPECT_EQ(std::string(maker) + "," + model + "," + serial + "," + revision, idn + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Models, SupplyIdentification,
    ::testing::Values(
        IdentCase{"E3632A", testkit::SimSupply::E3632A(), "E3632A",
                  {"*ESE 60", "STAT:QUES:PTR 1552;ENAB 1552", "*SRE 120"}},
        IdentCase{"HP6642A", testkit::SimSupply::Hp6642A(), "HP6642A",
                  {"*ESE 60", "STAT:OPER:PTR 1024;ENAB 1024", "STAT:QUES:PTR 19;ENAB 19", "*SRE 184"}},
        IdentCase{"HP66311B", testkit::SimSupply::Hp66311B(), "HP66311B",
                  {"*ESE 60", "STAT:OPER:PTR 3072;ENAB 3072", "STAT:QUES:PTR 17943;ENAB 17943", "*SRE 184"}},
        IdentCase{"HP66309D", testkit::SimSupply::Hp66309D(), "HP66309D",
                  {"*ESE 61", "STAT:OPER:PTR 7168;ENAB 7168", "STAT:QUES:PTR 26419;ENAB 26419", "*SRE 184",
                   "*IDN?", "INST:COUP:OUTP:STAT NONE"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SupplyTest, SelectsTheLanguageOnlyWhenTheSupplySpeaksAnother) {
  auto config = testkit::SimSupply::Hp66311B();
  config.language = "COMP";
  Bench bench(config);
  ASSERT_TRUE(bench.ok);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  auto writes = bench.Take();
  EXPECT_TRUE(Contains(writes, "SYST:LANG SCPI"));
  EXPECT_EQ(bench.supply.Language(), "SCPI");
}

TEST_F(SupplyTest, KeepsTheLanguageThatTheSupplyAlreadySpeaks) {
  Bench bench(testkit::SimSupply::Hp6642A());
  ASSERT_TRUE(bench.ok);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  auto writes = bench.Take();
  EXPECT_TRUE(Contains(writes, "SYST:LANG?"));
  EXPECT_FALSE(Contains(writes, "SYST:LANG TMSL"));
}

TEST_F(SupplyTest, SixtySixThreeOhNineBelowRevisionTwoOhFourKeepsTheOutputsCoupled) {
  Bench bench(testkit::SimSupply::Hp66309D("A.02.03"));
  ASSERT_TRUE(bench.ok);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  EXPECT_FALSE(Contains(bench.Take(), "INST:COUP:OUTP:STAT NONE"));
}

TEST_F(SupplyTest, ConfiguredTypeWinsOverADetectedTypeThatTheTableDoesNotKnow) {
  auto config = testkit::SimSupply::Hp66311B();
  config.identity = "Agilent Technologies,66311B,0,A.02.01";  // detected "66311B": not a table name
  {
    Bench bench(config, "HP66311B");
    ASSERT_TRUE(bench.ok);
    Handle handle;
    std::string type;
    EXPECT_EQ(handle.Init("PS1", &type), 0);
    EXPECT_EQ(type, "HP66311B");
  }
  {
    Bench bench(config);  // nothing configured: the type is refused with the list of names
    ASSERT_TRUE(bench.ok);
    Handle handle;
    EXPECT_EQ(handle.Init("PS1"), 1);
    ASSERT_EQ(A().Count("The instrument type 66311B for instrument id PS1 is invalid!"), 1u);
    std::string text = A().All()[0].text;
    EXPECT_NE(text.find("(HP=Hewlett-Packard, KI=Keithley) HP6621A, HP6622A,"), std::string::npos);
    EXPECT_NE(text.find("KI2306, KI2308, E3632a, E3648a\n"), std::string::npos);
    EXPECT_EQ(A().All()[0].caption, "ERROR in the interface class of voltsource.dll");
  }
}

TEST_F(SupplyTest, HewlettPackardE3632AMatchesTheE3632aRowAndTypesCompareWithoutCase) {
  Bench bench(testkit::SimSupply::E3632A(), "e3632A");
  ASSERT_TRUE(bench.ok);
  Handle handle;
  std::string type;
  EXPECT_EQ(handle.Init("PS1", &type), 0);
  EXPECT_EQ(type, "e3632A");  // the configured text is kept
}

// Every refused set-up leaves the instrument free: the bus server opens an id
// only once per process, so a later attempt with the right type must succeed.
struct RefusedCase {
  const char* name;
  testkit::SimSupplyConfig config;
  const char* configuredType;
  int expected;
  const char* message;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class SupplyRefusedSetUp : public SupplyTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(SupplyRefusedSetUp, ReportsAndReleasesTheInstrument) {
  const RefusedCase& c = GetParam();
  Bench bench(c.config, c.configuredType);
  ASSERT_TRUE(bench.ok);
  {
    Handle handle;
    EXPECT_EQ(handle.Init("PS1"), c.expected);
    EXPECT_TRUE(A().Has(c.message)) << (A().All().empty() ? "(nothing reported)" : A().All()[0].text);
    EXPECT_EQ(dllGetNumberOfInstances(handle), 1);  // no object: "Invalid instrument object"
    EXPECT_TRUE(A().Has("Invalid instrument object"));
  }
  CBusBroker probe(nullptr);
  EXPECT_EQ(probe.Initialize("PS1", nullptr, 0), 0) << "the failed set-up kept the instrument open";
}

testkit::SimSupplyConfig NoCommaWithHpib(const char* hpib) {
  auto config = testkit::SimSupply::E3632A();
  config.identity = "no comma here";
  config.hpibIdentity = hpib;
  return config;
}

testkit::SimSupplyConfig Hp66309WithoutRevision() {
  auto config = testkit::SimSupply::Hp66309D();
  config.identity = "HEWLETT-PACKARD,66309D,0,B.01.01";
  return config;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SupplyRefusedSetUp,
    ::testing::Values(
        RefusedCase{"DetectedTypeContradictsTheConfiguredOne", testkit::SimSupply::Hp66311B(), "E3632A", 1,
                    "The expected instrument type E3632A for instrument id PS1\nhas been detected of type HP66311B.\n"
                    "Cannot use wrong driver when a dedicated driver exist\n"},
        RefusedCase{"HpibIdentificationContradicts", NoCommaWithHpib("HP6632A\r\n"), "E3632A", 1,
                    "has been detected of type HP6632A."},
        RefusedCase{"HpibIdentificationWithoutModel", NoCommaWithHpib("HP\n"), "", 1,
                    "The instrument type HP for instrument id PS1 is invalid!"},
        RefusedCase{"RevisionMarkMissing", Hp66309WithoutRevision(), "", 5,
                    "Unable to find \",A.\" in response string \"HEWLETT-PACKARD,66309D,0,B.01.01\n\" from "
                    "instrument."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SupplyTest, UnknownIdFailsWithTheBusServersCode) {
  Bench bench(testkit::SimSupply::E3632A());
  ASSERT_TRUE(bench.ok);
  Handle handle;
  EXPECT_EQ(handle.Init("NoSuchSupply"), 5);
  EXPECT_TRUE(A().Has("Error code 11 from busbroker"));
}

TEST_F(SupplyTest, SilentSupplyFailsTheIdentificationAndStaysFree) {
  Bench bench(testkit::SimSupply::E3632A());
  ASSERT_TRUE(bench.ok);
  bench.supply.SetSilent(true);
  {
    Handle handle;
    EXPECT_EQ(handle.Init("PS1"), 5);
    EXPECT_TRUE(A().Has("Error code 2 from busbroker"));
  }
  bench.supply.SetSilent(false);
  Handle retry;
  EXPECT_EQ(retry.Init("PS1"), 0);
}

TEST_F(SupplyTest, SecondInitializeOnAHandleOnlyChecksTheType) {
  Bench bench(testkit::SimSupply::Hp66311B());
  ASSERT_TRUE(bench.ok);
  Handle handle;
  ASSERT_EQ(handle.Init("PS1"), 0);
  bench.Take();
  std::string type;
  EXPECT_EQ(handle.Init("ignored", &type, "hp66311b"), 0);  // without regard to case
  EXPECT_EQ(handle.Init("ignored", &type), 0);
  EXPECT_EQ(type, "HP66311B");
  EXPECT_TRUE(bench.Take().empty());
  EXPECT_EQ(handle.Init("ignored", &type, "E3632A"), 1);
  EXPECT_TRUE(A().Has("Instrument PS1 requested as type E3632A has allready been created as type HP66311B."));
}

}  // namespace
}  // namespace supplytest
