// The file-backed registry: case, typed values, enumeration order, subtree
// deletion, corrupt files, limits, and two processes writing at once.
#include "benchplat/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "benchplat/paths.h"

namespace fs = std::filesystem;
using plat::Registry;
using plat::RegKey;
using plat::RegStatus;
using plat::RegType;
using plat::RegValue;

namespace {

// Runs the registry on real hive files in a new temporary folder for each test, so nothing carries
// over between tests. SetUp points the station root at that folder before a test builds its
// Registry, and TearDown deletes the folder and clears the root. Most tests write through Registry
// and then check the result by reading it back or by comparing the raw bytes that Slurp returns.
// WriteHive works the other way round: it plants file text for the registry to parse.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/registry_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    plat::SetStationRoot(root_);
  }
  void TearDown() override {
    // With an error_code, a file that cannot be removed is not thrown as an exception, so the
    // station root is still reset below.
    std::error_code ec;
    fs::remove_all(root_, ec);
    plat::SetStationRoot({});
  }
  // Reads in binary mode so that comparisons are exact to the byte. A file that cannot be opened
  // gives an empty string, not an error.
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Replaces the whole hive. The folder is made first because ofstream does not create it, and the
  // temporary stream closes at the end of its statement, so the text is in the file before the
  // caller goes on.
  void WriteHive(const std::string& text) {
    fs::create_directories(root_ / "registry");
    std::ofstream(root_ / "registry" / "HKLM.reg", std::ios::binary) << text;
  }
  // Keeps the order SubKeys gives and does not sort, because the enumeration test compares that
  // order.
  static std::vector<std::string> Names(const RegKey& key) {
    std::vector<std::string> names;
    for (const RegKey* sub : key.SubKeys()) names.push_back(sub->Name());
    return names;
  }

  fs::path root_;
};

const char kBus[] = "SOFTWARE\\Valmorin\\busbroker";

TEST_F(RegistryTest, FileUnderTheStationRoot) {
  // Long and short hive names, in either case, lead to one file, so Registry("hklm") and
  // Registry("HKEY_LOCAL_MACHINE") work on the same data.
  EXPECT_EQ(Registry("HKEY_LOCAL_MACHINE").File(), (root_ / "registry" / "HKLM.reg").string());
  EXPECT_EQ(Registry("hklm").File(), (root_ / "registry" / "HKLM.reg").string());
  EXPECT_EQ(Registry("HKEY_CURRENT_USER").File(), (root_ / "registry" / "HKCU.reg").string());
  EXPECT_EQ(Registry("HKCU").File(), (root_ / "registry" / "HKCU.reg").string());
  // An unknown hive name does not fail at construction. It shows up as an empty File() and as
  // Invalid from the write and the read below.
  Registry bad("HKEY_NOWHERE");
  EXPECT_TRUE(bad.File().empty());
  EXPECT_EQ(bad.SetValue("A", RegValue::Dword("x", 1)), RegStatus::Invalid);
  RegStatus s = RegStatus::Ok;
  EXPECT_FALSE(bad.Read("", &s));
  EXPECT_EQ(s, RegStatus::Invalid);
}

TEST_F(RegistryTest, MissingHiveIsEmptyAndFolderIsCreated) {
  Registry hklm;
  // Starts as a failure so that the Ok below proves Read sets the status on success as well.
  RegStatus s = RegStatus::IoError;
  std::optional<RegKey> root = hklm.Read("", &s);
  ASSERT_TRUE(root);
  EXPECT_EQ(s, RegStatus::Ok);
  EXPECT_TRUE(root->SubKeys().empty());
  // A hive without a file reads as an empty root with Ok, but a key below that root is NotFound.
  EXPECT_FALSE(hklm.Read(kBus, &s));
  EXPECT_EQ(s, RegStatus::NotFound);
  EXPECT_FALSE(fs::exists(root_ / "registry" / "HKLM.reg"));  // reads create nothing
  // SetUp makes only the station root, so this first write has to create the registry folder as
  // well as the file.
  EXPECT_EQ(hklm.SetValue(kBus, RegValue::Dword("Show", 1)), RegStatus::Ok);
  EXPECT_TRUE(fs::exists(root_ / "registry" / "HKLM.reg"));
}

TEST_F(RegistryTest, TypedValuesAndCase) {
  Registry hklm;
  const std::string inst = std::string(kBus) + "\\Instrument\\PowerSupply1";
  ASSERT_EQ(hklm.SetValue(inst, RegValue::String("Type", "E3632A")), RegStatus::Ok);
  ASSERT_EQ(hklm.SetValue(inst, RegValue::Dword("Address", 255)), RegStatus::Ok);
  ASSERT_EQ(hklm.SetValue(inst, RegValue::Binary("Rect", {1, 0, 0, 0, 0xFF})), RegStatus::Ok);
  // Lookups without regard to case; names keep the case they were created with.
  std::optional<RegValue> type = hklm.GetValue("software\\VALMORIN\\BusBroker\\instrument\\POWERSUPPLY1", "TYPE");
  ASSERT_TRUE(type);
  EXPECT_EQ(type->name, "Type");
  EXPECT_EQ(type->type, RegType::String);
  EXPECT_EQ(type->AsString(), "E3632A");
  std::optional<RegValue> address = hklm.GetValue(inst, "address");
  ASSERT_TRUE(address);
  EXPECT_EQ(address->type, RegType::Dword);
  EXPECT_EQ(address->AsDword(), 255u);
  // A dword is kept as four bytes, lowest first: 255 is FF 00 00 00.
  EXPECT_EQ(address->data, (std::vector<uint8_t>{255, 0, 0, 0}));
  std::optional<RegValue> rect = hklm.GetValue(inst, "Rect");
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->type, RegType::Binary);
  EXPECT_EQ(rect->data, (std::vector<uint8_t>{1, 0, 0, 0, 0xFF}));
  // AsDword also works on binary data and uses the first four bytes: 01 00 00 00 gives 1, and the
  // fifth byte, FF, is ignored.
  EXPECT_EQ(rect->AsDword(), 1u);
  EXPECT_EQ(RegValue::Binary("b", {1, 2}).AsDword(), 0u);  // shorter than 4 bytes
  // Setting a value of another case replaces it and keeps the stored name.
  ASSERT_EQ(hklm.SetValue(inst, RegValue::Dword("ADDRESS", 7)), RegStatus::Ok);
  std::optional<RegKey> key = hklm.Read(inst);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->Name(), "PowerSupply1");
  // Still three values: the new Address took the place of the old one at index 1, between Type and
  // Rect, and was not appended.
  ASSERT_EQ(key->Values().size(), 3u);
  EXPECT_EQ(key->Values()[1].name, "Address");
  EXPECT_EQ(key->Values()[1].AsDword(), 7u);
  // A key created again with other case is the same key.
  ASSERT_EQ(hklm.SetValue("SOFTWARE\\valmorin", RegValue::String("x", "y")), RegStatus::Ok);
  std::optional<RegKey> software = hklm.Read("Software");
  ASSERT_TRUE(software);
  EXPECT_EQ(Names(*software), (std::vector<std::string>{"Valmorin"}));
}

TEST_F(RegistryTest, StableEnumerationOrder) {
  Registry hklm;
  // The names go in out of order on purpose, so that sorted subkeys and unsorted values can be
  // told apart from creation order. Everything is saved by one Edit, because the callback returns
  // true.
  ASSERT_EQ(hklm.Edit([](RegKey& root) {
              RegKey& ids = root.Create("SOFTWARE\\Valmorin\\busbroker\\LogicalId");
              for (const char* name : {"Zirovodur1-1", "PowerSupplyVbat1", "3gppMobileTester1", "_Under",
                                       "GsmMobileTester1", "alpha", "Beta"})
                ids.Create(name).SetValue(RegValue::String("Instrument", name));
              RegKey& v = root.Create("Values");
              v.SetValue(RegValue::Dword("zeta", 1));
              v.SetValue(RegValue::Dword("Alpha", 2));
              v.SetValue(RegValue::Dword("mid", 3));
              return true;
            }),
            RegStatus::Ok);
  // Upper-casing decides where '_' lands: it is 0x5F, above 'Z' (0x5A) but below 'a' (0x61).
  // Folding to lower case would put _Under before alpha instead of last. The digit in 3gpp sorts
  // before the letters.
  std::optional<RegKey> ids = hklm.Read("SOFTWARE\\Valmorin\\busbroker\\LogicalId");
  ASSERT_TRUE(ids);
  // Subkeys by their upper-cased names ('_' sorts after the letters); values in creation order.
  EXPECT_EQ(Names(*ids), (std::vector<std::string>{"3gppMobileTester1", "alpha", "Beta", "GsmMobileTester1",
                                                    "PowerSupplyVbat1", "Zirovodur1-1", "_Under"}));
  std::optional<RegKey> values = hklm.Read("Values");
  ASSERT_TRUE(values);
  std::vector<std::string> order;
  for (const RegValue& v : values->Values()) order.push_back(v.name);
  EXPECT_EQ(order, (std::vector<std::string>{"zeta", "Alpha", "mid"}));
  // The order survives a rewrite of the file and another process's read.
  ASSERT_EQ(hklm.SetValue("Values", RegValue::Dword("ZETA", 9)), RegStatus::Ok);
  // A new Registry object reads the file again. Writing ZETA changed the data of zeta but neither
  // its spelling nor its place at index 0.
  values = Registry("HKLM").Read("values");
  ASSERT_TRUE(values);
  EXPECT_EQ(values->Values()[0].name, "zeta");
  EXPECT_EQ(values->Values()[0].AsDword(), 9u);
}

TEST_F(RegistryTest, DeleteTree) {
  Registry hklm;
  ASSERT_EQ(hklm.SetValue(std::string(kBus) + "\\Instrument\\PS1", RegValue::Dword("Address", 5)), RegStatus::Ok);
  ASSERT_EQ(hklm.SetValue(std::string(kBus) + "\\LogicalId\\Vbat1", RegValue::String("Instrument", "PS1")),
            RegStatus::Ok);
  ASSERT_EQ(hklm.SetValue("SOFTWARE\\Other", RegValue::Dword("Keep", 1)), RegStatus::Ok);
  // Other case and a trailing backslash are accepted. Both branches under busbroker go with it,
  // while the parent Valmorin stays although it is now empty.
  EXPECT_EQ(hklm.DeleteTree("software\\valmorin\\BUSBROKER\\"), RegStatus::Ok);
  EXPECT_FALSE(hklm.Read(kBus));
  EXPECT_TRUE(hklm.Read("SOFTWARE\\Valmorin"));
  EXPECT_TRUE(hklm.GetValue("SOFTWARE\\Other", "Keep"));
  EXPECT_EQ(hklm.DeleteTree(kBus), RegStatus::NotFound);
  // An empty path and one made only of separators both name the root, which cannot be deleted, so
  // a blank path cannot wipe the hive.
  EXPECT_EQ(hklm.DeleteTree(""), RegStatus::Invalid);
  EXPECT_EQ(hklm.DeleteTree("\\\\"), RegStatus::Invalid);
  EXPECT_TRUE(hklm.GetValue("SOFTWARE\\Other", "Keep"));
}

TEST_F(RegistryTest, KeyOperationsInMemory) {
  RegKey root("HKLM");
  RegKey& a = root.Create("A\\B\\C");
  EXPECT_EQ(a.Name(), "C");
  // Create returns the existing key when the path is already there, ignoring case and taking
  // either slash. Comparing addresses shows it is the same object and not an equal one.
  EXPECT_EQ(&root.Create("a/b\\c"), &a);
  // Doubled and trailing separators are skipped in a lookup, although a doubled one inside a hive
  // file's key header counts as corrupt.
  EXPECT_EQ(root.Find("A\\\\B\\C\\"), &a);
  EXPECT_EQ(root.Find(""), &root);
  EXPECT_EQ(root.Find("A\\X"), nullptr);
  a.SetValue(RegValue::String("s", "t"));
  // Copied before the delete, so that the copy's own C and its value can be checked after root has
  // lost the branch.
  RegKey copy = root;  // deep copy
  EXPECT_TRUE(root.Delete("a\\B"));
  EXPECT_EQ(root.Find("A\\B"), nullptr);
  EXPECT_FALSE(root.Delete("A\\B"));
  // The empty path finds the key itself, but a key cannot delete itself this way.
  EXPECT_FALSE(root.Delete(""));
  ASSERT_NE(copy.Find("A\\B\\C"), nullptr);
  EXPECT_EQ(copy.Find("A\\B\\C")->Value("S")->AsString(), "t");
  EXPECT_TRUE(copy.Find("A\\B\\C")->DeleteValue("S"));
  EXPECT_FALSE(copy.Find("A\\B\\C")->DeleteValue("S"));
}

TEST_F(RegistryTest, TextFormIsReadableAndEscaped) {
  Registry hklm;
  // The space after \x7F is needed: a hex escape takes in every hex digit that follows, so the 'e'
  // of "end" would become part of it. The control bytes are expected as escapes in the file, the
  // Korean text as plain UTF-8.
  const std::string tricky = std::string("a \"quoted\" \\ back\tslash\r\n\x01\x7F end ") + "한국어";
  ASSERT_EQ(hklm.Edit([&](RegKey& root) {
              RegKey& k = root.Create("SOFTWARE\\Valmorin\\busbroker\\Instrument\\PS1");
              k.SetValue(RegValue::String("Type", "E3632A"));
              k.SetValue(RegValue::Dword("Address", 5));
              k.SetValue(RegValue::Binary("Rect", {1, 0, 0, 0}));
              // An empty value name is allowed and is written as "" before the equals sign.
              k.SetValue(RegValue::String("", "default value"));
              k.SetValue(RegValue::String("tricky \"name\"", tricky));
              root.Create("SOFTWARE\\Valmorin\\busbroker\\Instrument\\Fixture1");  // a key without values
              root.SetValue(RegValue::Dword("RootValue", 1));
              return true;
            }),
            RegStatus::Ok);
  const std::string text = Slurp(hklm.File());
  EXPECT_NE(text.find("[SOFTWARE\\Valmorin\\busbroker\\Instrument\\PS1]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Type\"=sz:\"E3632A\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Address\"=dword:5\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Rect\"=hex:01,00,00,00\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"\"=sz:\"default value\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[SOFTWARE\\Valmorin\\busbroker\\Instrument\\Fixture1]\n"), std::string::npos) << text;
  // The root's own values need the empty header [], because a value line ahead of any header makes
  // the file corrupt.
  EXPECT_NE(text.find("[]\n\"RootValue\"=dword:1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"a \\\"quoted\\\" \\\\ back\\tslash\\r\\n\\x01\\x7F end 한국어\""), std::string::npos) << text;
  // Reading back through the parser shows that the escapes in both name and data are undone, and
  // that case is ignored in a quoted name too.
  std::optional<RegValue> back = hklm.GetValue("SOFTWARE\\Valmorin\\busbroker\\Instrument\\PS1", "tricky \"NAME\"");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->AsString(), tricky);
  EXPECT_TRUE(hklm.Read("SOFTWARE\\Valmorin\\busbroker\\Instrument\\Fixture1"));
  EXPECT_EQ(hklm.GetValue("", "rootvalue")->AsDword(), 1u);
}

TEST_F(RegistryTest, HandWrittenFileWithCrLfAndComments) {
  // Gathers what the parser must accept beyond its own output: a UTF-8 byte order mark, CRLF line
  // ends, blank lines, comments with ; or #, and spaces around names, equals signs and data.
  // Numbers may be hex, so 0x1 is 1, and hex bytes may be in either case: "0a , 0B ,ff" gives 0A
  // 0B FF.
  WriteHive(
      "\xEF\xBB\xBF; written by hand\r\n"
      "# another comment\r\n"
      "\r\n"
      "[SOFTWARE\\Valmorin\\busbroker]\r\n"
      "  \"Show\" = dword:0x1  \r\n"
      "\"WindowPos\"=sz:\"1964,-5,2726,665\"\r\n"
      "[SOFTWARE\\Valmorin\\busbroker\\BusDevice\\Gpib]\r\n"
      "\"BoardId\"=dword:0\r\n"
      "\"Blob\"=hex: 0a , 0B ,ff\r\n");
  Registry hklm;
  RegStatus s = RegStatus::IoError;
  ASSERT_TRUE(hklm.Read("", &s));
  EXPECT_EQ(s, RegStatus::Ok);
  EXPECT_EQ(hklm.GetValue(kBus, "Show")->AsDword(), 1u);
  EXPECT_EQ(hklm.GetValue(kBus, "WindowPos")->AsString(), "1964,-5,2726,665");
  EXPECT_EQ(hklm.GetValue(std::string(kBus) + "\\BusDevice\\Gpib", "blob")->data,
            (std::vector<uint8_t>{0x0a, 0x0b, 0xff}));
  // An edit rewrites it in the registry's own form.
  ASSERT_EQ(hklm.SetValue(kBus, RegValue::Dword("Trace", 1)), RegStatus::Ok);
  EXPECT_EQ(hklm.GetValue(kBus, "Show")->AsDword(), 1u);
  EXPECT_EQ(Slurp(hklm.File()).find('\r'), std::string::npos);
}

TEST_F(RegistryTest, CorruptFileReadsEmptyAndIsNeverOverwritten) {
  // One bad line spoils the whole file: even where a good [SOFTWARE\X] header comes first, nothing
  // of it is kept. The value 4294967296 is 2^32, one more than a dword can hold.
  const char* corrupt[] = {
      "[SOFTWARE\\X]\n\"a\"=sz:\"unterminated\n",
      "\"value\"=dword:1\n",                     // a value before any key
      "[SOFTWARE\\X]\n\"a\"=dword:4294967296\n",  // out of range
      "[SOFTWARE\\X]\n\"a\"=qword:1\n",
      "[SOFTWARE\\X]\n\"a\"=hex:0g\n",
      "[SOFTWARE\\X]\n\"a\"=sz:\"nul \\x00 byte\"\n",
      "[SOFTWARE\\\\X]\n",  // an empty key name
      "[SOFTWARE\\X\n",
      "garbage\n",
  };
  for (const char* text : corrupt) {
    SCOPED_TRACE(text);
    WriteHive(text);
    Registry hklm;
    RegStatus s = RegStatus::Ok;
    std::optional<RegKey> root = hklm.Read("", &s);
    EXPECT_EQ(s, RegStatus::Corrupt);
    // A corrupt hive still yields an empty root, just as a missing file does, so a caller has to
    // look at the status to tell them apart.
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->SubKeys().empty());
    EXPECT_FALSE(hklm.Read("SOFTWARE", &s));
    // Corrupt wins over NotFound, since nobody can say whether the key was in the damaged file.
    EXPECT_EQ(s, RegStatus::Corrupt);
    EXPECT_FALSE(hklm.GetValue("SOFTWARE\\X", "a"));
    // Writes are refused too. An edit starting from the empty tree would replace the file and lose
    // whatever could still be repaired by hand; the byte comparison below checks that it is
    // untouched.
    EXPECT_EQ(hklm.SetValue("SOFTWARE\\X", RegValue::Dword("b", 1)), RegStatus::Corrupt);
    EXPECT_EQ(hklm.DeleteTree("SOFTWARE"), RegStatus::Corrupt);
    EXPECT_EQ(Slurp(hklm.File()), text);
  }
}

TEST_F(RegistryTest, OverLongAndInvalidTreesAreRefused) {
  Registry hklm;
  ASSERT_EQ(hklm.SetValue("Keep", RegValue::Dword("v", 1)), RegStatus::Ok);
  // Kept to show that the refused writes below leave the file as it was, byte for byte.
  const std::string before = Slurp(hklm.File());
  // One character over the limit: 255 in a key name is accepted at the end of this test. Value
  // names are tried the same way, with 16384 refused and 16383 accepted.
  EXPECT_EQ(hklm.SetValue(std::string(256, 'k'), RegValue::Dword("v", 1)), RegStatus::Invalid);
  // Built field by field, because RegValue::Dword could not produce a dword of three bytes instead
  // of four.
  EXPECT_EQ(hklm.SetValue("Keep", RegValue{"v", RegType::Dword, {1, 2, 3}}), RegStatus::Invalid);
  // The explicit length 3 keeps the NUL inside the string; without it the text would end after
  // "a".
  EXPECT_EQ(hklm.SetValue("Keep", RegValue::String("s", std::string("a\0b", 3))), RegStatus::Invalid);
  EXPECT_EQ(hklm.SetValue("Keep", RegValue::String(std::string(16384, 'n'), "x")), RegStatus::Invalid);
  EXPECT_EQ(hklm.SetValue("Keep", RegValue::Binary("b", std::vector<uint8_t>((1u << 20) + 1))), RegStatus::Invalid);
  // Control characters are refused in key names, although string data may hold them and has them
  // escaped.
  EXPECT_EQ(hklm.SetValue("Bad\x01Name", RegValue::Dword("v", 1)), RegStatus::Invalid);
  std::string deep;
  // Each round adds one level, and the last backslash adds none, so the path is 513 keys deep.
  for (int i = 0; i < 513; ++i) deep += "k\\";
  EXPECT_EQ(hklm.SetValue(deep, RegValue::Dword("v", 1)), RegStatus::Invalid);
  EXPECT_EQ(Slurp(hklm.File()), before);
  // At the limits it works.
  EXPECT_EQ(hklm.SetValue(std::string(255, 'k'), RegValue::String(std::string(16383, 'n'), "x")), RegStatus::Ok);
  EXPECT_TRUE(hklm.GetValue(std::string(255, 'K'), std::string(16383, 'N')));
}

TEST_F(RegistryTest, EditThatDeclinesOrThrowsWritesNothing) {
  Registry hklm;
  // Declining is not an error: Edit returns Ok, drops the changed tree and does not even create
  // the file.
  EXPECT_EQ(hklm.Edit([](RegKey& root) {
              root.Create("Never");
              return false;
            }),
            RegStatus::Ok);
  EXPECT_FALSE(fs::exists(hklm.File()));
  ASSERT_EQ(hklm.SetValue("A", RegValue::Dword("v", 1)), RegStatus::Ok);
  // Equal contents could not show whether the file was written again, so the inode number is
  // compared; a save that puts a new file in place would change it.
  struct stat before;
  ASSERT_EQ(stat(hklm.File().c_str(), &before), 0);
  // The return type is spelled out because a body that only throws would be deduced as returning
  // void, not bool.
  EXPECT_THROW(hklm.Edit([](RegKey& root) -> bool {
    root.Create("Thrown");
    throw std::runtime_error("edit failed");
  }),
               std::runtime_error);
  EXPECT_FALSE(hklm.Read("Thrown"));
  // An edit that changes nothing does not rewrite the file.
  EXPECT_EQ(hklm.SetValue("A", RegValue::Dword("v", 1)), RegStatus::Ok);
  struct stat after;
  ASSERT_EQ(stat(hklm.File().c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  // The lock was released: another edit goes through.
  EXPECT_EQ(hklm.SetValue("A", RegValue::Dword("v", 2)), RegStatus::Ok);
  EXPECT_EQ(hklm.GetValue("A", "v")->AsDword(), 2u);
  // No temporary files stay behind.
  for (const auto& entry : fs::directory_iterator(root_ / "registry")) {
    // The lock file may stay beside the hive; any other name here would be a leftover from a save.
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "HKLM.reg" || name == "HKLM.reg.lock") << name;
  }
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kValues = 80;
  Registry hklm;
  // Written before the forks, so the key exists from the start and the reader may treat a missing
  // key as a failure.
  ASSERT_EQ(hklm.SetValue("Shared", RegValue::Dword("start", 0)), RegStatus::Ok);
  auto child = [&](int writer) -> pid_t {
    pid_t pid = fork();
    // The parent gets the pid back, while the child never returns from this lambda. It leaves
    // through _exit, because running on into the test framework would call TearDown and delete the
    // folder the other processes still use.
    if (pid != 0) return pid;
    Registry r("HKLM");
    int failures = 0;
    for (int i = 0; i < kValues; ++i) {
      // One write each: a value in the key both processes write, one in its own.
      const std::string name = "w" + std::to_string(writer) + "_" + std::to_string(i);
      // Edit has to read, change and save as one step under the lock. If the other process could
      // save in between, this save would put back an older tree and drop its values.
      if (r.Edit([&](RegKey& root) {
            root.Create("Shared").SetValue(RegValue::String(name, "both write this key"));
            root.Create("Shared\\Writer" + std::to_string(writer)).SetValue(RegValue::Dword(name, i));
            return true;
          }) != RegStatus::Ok)
        ++failures;
    }
    _exit(failures == 0 ? 0 : 1);
  };
  // A reader in a third process: every read sees a whole file.
  pid_t reader = fork();
  // Exit codes tell the failures apart: 2 for a read that failed or found no key, 3 for a value
  // count that went down. The writers use 1.
  if (reader == 0) {
    Registry r("HKLM");
    size_t last = 0;
    for (int i = 0; i < 400; ++i) {
      RegStatus s = RegStatus::IoError;
      std::optional<RegKey> shared = r.Read("Shared", &s);
      if (s != RegStatus::Ok || !shared) _exit(2);
      if (shared->Values().size() < last) _exit(3);  // values never disappear
      last = shared->Values().size();
    }
    _exit(0);
  }
  pid_t a = child(1), b = child(2);
  for (pid_t pid : {a, b, reader}) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A process killed by a signal has no exit code, so this is checked before WEXITSTATUS is
    // used.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "process " << pid;
  }
  std::optional<RegKey> shared = hklm.Read("Shared");
  ASSERT_TRUE(shared);
  // The "start" value plus 80 from each writer makes 161. The writer number in each name keeps the
  // two sets apart, and the Writer subkeys are not counted as values.
  EXPECT_EQ(shared->Values().size(), 1u + 2 * kValues);
  for (int w = 1; w <= 2; ++w) {
    const RegKey* key = shared->Find("Writer" + std::to_string(w));
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(key->Values().size(), static_cast<size_t>(kValues));
    // Values stay in creation order and each writer counts upwards, so index 5 must hold 5; a lost
    // or repeated write would break the match.
    for (int i = 0; i < kValues; ++i) EXPECT_EQ(key->Values()[i].AsDword(), static_cast<uint32_t>(i));
  }
}

}  // namespace
