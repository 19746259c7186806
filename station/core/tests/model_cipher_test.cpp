// Deciphering a model with the station's key settings: a model sealed with a
// key made here deciphers into a plain copy that reads as a model, owner-only
// in an owner-only folder; a wrong password, another key, a flipped byte and a
// cut file leave no plain copy; a key file that others may read is refused.
#include "stationcore/model_cipher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core_test_support.h"
#include "stationcore/model_file.h"
#include "testkit/capture.h"
#include "za30ZOVU.h"
#include "za30seal.h"

namespace station {
namespace {

namespace fs = std::filesystem;
using testing::DataFile;
using testing::ReadFile;
using testing::TempStationRoot;
using testing::WriteFile;

constexpr const char* kPassword = "Qx7-k3y.pw1";

// Made on first use and shared by the tests here, so the work of making a key pair is done once;
// the case that needs a foreign key makes its own.
const za30::KeyPair& Key() {
  static const za30::KeyPair key = *za30::NewKeyPair(kPassword);
  return key;
}

// The PEM on one line, "|" for its line breaks, as the key file keeps it.
std::string Setting(const std::string& pem) {
  // Line breaks at the end go first, or the setting would end in "|": "A\nB\n" becomes "A|B".
  std::string line = pem;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  for (char& c : line)
    if (c == '\n') c = '|';
  return line;
}

// A missing file gives 0xFFFF, which no mode masked with 0777 can equal, so a check of the mode
// also fails when the file is not there.
unsigned ModeOf(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0xFFFF;
}

class ModelCipher : public ::testing::Test {
 protected:
  // Each test starts from the good case: a key file that only its owner may read and a model
  // sealed with that key. A test then spoils one part by writing it again.
  void SetUp() override {
    WriteKeyFile(Setting(Key().privatePem), kPassword, 0600);
    plain = ReadFile(DataFile("sequences.edl"));
    cipher = *za30::SealModel(Key().publicPem, plain);
    WriteFile(root.DriveC("Models/SEQ_RF_V10.mdl"), cipher);
  }
  // The mode is set after the write, because chmod gives exactly these bits whatever the umask
  // left.
  void WriteKeyFile(const std::string& key, const std::string& password, unsigned mode) {
    fs::path file = root.DriveC("Dist/CONFIG/DTM_QEX_KEY.ini");
    WriteFile(file, "[MODEL]\nKEY=" + key + "\nPASSWORD=" + password + "\n");
    ::chmod(file.c_str(), mode);
  }
  // The station's drive path and the DriveC path used in SetUp name the same file; the result goes
  // where PlainCopy() looks.
  int Decipher() { return DecipherModelFile("C:\\Models\\SEQ_RF_V10.mdl", PlainCopyPath("SEQ_RF_V10")); }
  fs::path PlainCopy() const { return root.DriveC("Program Files/Win32/SEQ_RF_V10.edl"); }

  TempStationRoot root;
  testkit::ScriptedPrompts prompts;
  std::string plain, cipher;
};

TEST_F(ModelCipher, ASealedModelDeciphersOwnerOnlyAndReadsAsAModel) {
  ASSERT_EQ(Decipher(), 1);
  EXPECT_EQ(ReadFile(PlainCopy()), plain);
  EXPECT_EQ(ModeOf(PlainCopy()), 0600u);
  EXPECT_EQ(ModeOf(PlainCopy().parent_path()), 0700u);
  EXPECT_EQ(prompts.Count(), 0u);

  // The reader gets the model name and no path, so this also shows that it looks for the plain
  // copy where deciphering put it.
  ModelReadOptions options;
  options.modelName = "SEQ_RF_V10";
  options.lineMode = true;
  ModelFile model;
  ASSERT_EQ(ReadModelFile(options, model), kModelRead) << model.Error();
  EXPECT_TRUE(model.Sequence().Runnable());
}

TEST_F(ModelCipher, WhatCannotBeDecipheredLeavesNoPlainCopy) {
  std::string flipped = cipher;
  // The exclusive-or always changes the byte and keeps the length, so only the content is wrong.
  flipped[flipped.size() / 2] ^= 0x04;
  // The password is the same, so this key opens and the failure has to come from the model.
  const za30::KeyPair other = *za30::NewKeyPair(kPassword);
  struct Case {
    const char* what;
    std::string key, password, file;
    int expected;
  } cases[] = {
      {"a wrong password", Setting(Key().privatePem), "Qx7-k3y.pw2", cipher, ZA30_ERR_KEY},
      {"another key", Setting(other.privatePem), kPassword, cipher, ZA30_ERR_NOT_A_MODEL},
      {"a flipped byte", Setting(Key().privatePem), kPassword, flipped, ZA30_ERR_NOT_A_MODEL},
      {"a cut file", Setting(Key().privatePem), kPassword, cipher.substr(0, cipher.size() / 2),
       ZA30_ERR_NOT_A_MODEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteKeyFile(c.key, c.password, 0600);
    WriteFile(root.DriveC("Models/SEQ_RF_V10.mdl"), c.file);
    // Prompts pile up over the cases; the count taken before the call shows that each failure
    // brings exactly one more.
    size_t before = prompts.Count();
    EXPECT_EQ(Decipher(), c.expected);
    EXPECT_FALSE(fs::exists(PlainCopy()));
    ASSERT_EQ(prompts.Count(), before + 1);
    EXPECT_EQ(prompts.Prompts().back().text, "Fail! Decipher file.\n");
  }
}

TEST_F(ModelCipher, AKeyFileThatOthersMayReadIsRefusedWithoutItsValues) {
  // Group read, others read, group read and write: one right beyond the owner's is enough for a
  // refusal.
  for (unsigned mode : {0640u, 0604u, 0660u}) {
    SCOPED_TRACE(mode);
    WriteKeyFile(Setting(Key().privatePem), kPassword, mode);
    std::string why;
    EXPECT_FALSE(ReadModelKey(&why));
    EXPECT_EQ(why, "others may read or change the model key file");
    EXPECT_EQ(Decipher(), kModelKeyRefused);
    EXPECT_FALSE(fs::exists(PlainCopy()));
    ASSERT_TRUE(prompts.Find("others may read"));
    EXPECT_EQ(prompts.Find("others may read")->text.find(kPassword), std::string::npos);
  }
  fs::remove(root.DriveC("Dist/CONFIG/DTM_QEX_KEY.ini"));
  EXPECT_EQ(Decipher(), kModelKeyRefused);
  // Mode 0600 passes the check of the rights, so the refusal here comes from the empty PASSWORD.
  WriteKeyFile(Setting(Key().privatePem), "", 0600);
  std::string why;
  EXPECT_FALSE(ReadModelKey(&why));
  EXPECT_EQ(why, "the model key file holds no KEY or PASSWORD");
}

TEST(ModelCipherNames, PathsOfAModelNameAndTheKeySetting) {
  EXPECT_EQ(ModelCipherPath("SGH-X100_A_V10"), ".\\Model\\SGH-X100_A_V10.mdl");
  EXPECT_EQ(PlainCopyPath("SGH-X100_A_V10"), "C:\\Program Files\\Win32\\SGH-X100_A_V10.edl");
  // A name with a separator or ".." gives an empty path instead of one that leads out of the model
  // folders.
  EXPECT_EQ(ModelCipherPath("..\\x"), "");
  EXPECT_EQ(PlainCopyPath("a/b"), "");
  EXPECT_EQ(PemFromSetting("-----BEGIN X-----|AAAA|-----END X-----"), "-----BEGIN X-----\nAAAA\n-----END X-----\n");
}

}  // namespace
}  // namespace station
