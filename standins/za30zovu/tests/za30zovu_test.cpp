// The decipher operation of the cipher kit stand-in: a model sealed with a
// key made here comes back byte for byte and owner-only; a wrong password,
// another key, an altered or cut file and a file that is no model cipher each
// give their negative result and leave no output behind.
#include "za30ZOVU.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "testkit/temp_root.h"
#include "za30seal.h"

namespace {

namespace fs = std::filesystem;

// Made on first use and shared by the tests, because generating an RSA key is slow.
const za30::KeyPair& Key() {
  static const za30::KeyPair key = *za30::NewKeyPair("Qx7-k3y.pw1");
  return key;
}
// Has the same password as Key(), so its PEM opens and the mismatch shows only when the AES key is
// unwrapped, not as ZA30_ERR_KEY.
const za30::KeyPair& OtherKey() {
  static const za30::KeyPair key = *za30::NewKeyPair("Qx7-k3y.pw1");
  return key;
}

const std::string kPlain =
    "[COMMON]\r\nNumberOfItem=1\r\nRF_CAL=1\r\n[TEST_ITEM_1]\r\nItemName=Battery\r\nNumberOfEntry=0\r\n";

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Za30 : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<std::string> sealed = za30::SealModel(Key().publicPem, kPlain);
    ASSERT_TRUE(sealed);
    cipher = *sealed;
  }
  // Replaces the input file with the given bytes and goes through the exported C function; the
  // defaults are the matching password and key.
  int Decipher(const std::string& bytes, const std::string& password = "Qx7-k3y.pw1",
               const std::string& privatePem = Key().privatePem) {
    Write(input, bytes);
    return TN_DecipherFile(privatePem.c_str(), password.c_str(), input.c_str(), output.c_str());
  }

  // Must stay declared before input and output, whose initialisers use it.
  testkit::TempStationRoot root;
  fs::path input = root.Path() / "SGH-X100.mdl";
  fs::path output = root.Path() / "SGH-X100.edl";
  std::string cipher;
};

TEST_F(Za30, ASealedModelComesBackOwnerOnly) {
  ASSERT_EQ(Decipher(cipher), ZA30_OK);
  EXPECT_EQ(Read(output), kPlain);
  struct stat st {};
  ASSERT_EQ(::stat(output.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // An existing copy is replaced; no temporary file stays behind.
  ASSERT_EQ(Decipher(cipher), ZA30_OK);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(root.Path())) files += entry.is_regular_file() ? 1 : 0;
  // The two are the input and the output; a leftover temporary file would make three, as the
  // iterator lists dot files too.
  EXPECT_EQ(files, 2u);
  EXPECT_NE(cipher.find("ZA30MDL1"), std::string::npos);
  EXPECT_EQ(cipher.find("NumberOfItem"), std::string::npos);
}

TEST_F(Za30, RefusedInputsGiveTheirResultAndNoOutput) {
  std::string flippedText = cipher;
  // A GCM tag has at most 16 bytes, so the 20th byte from the end lies before it, in the
  // enciphered text.
  flippedText[flippedText.size() - 20] ^= 0x01;
  std::string flippedHeader = cipher;
  // The mark takes bytes 0 to 7 and the length 8 and 9, so the wrapped key starts at 10 and this
  // is its third byte.
  flippedHeader[12] ^= 0x80;  // inside the wrapped key
  std::string flippedTag = cipher;
  flippedTag.back() ^= 0x01;
  // The cases stop at different steps. The bare mark has 8 bytes where at least 10 are needed, the
  // plain model is long enough but lacks the mark, and the cut file gets as far as the tag check,
  // where its last bytes are taken for the tag.
  struct Case {
    const char* what;
    std::string bytes, password, key;
    int expected;
  } cases[] = {
      {"a wrong password", cipher, "Qx7-k3y.pw2", Key().privatePem, ZA30_ERR_KEY},
      {"no key at all", cipher, "Qx7-k3y.pw1", "not a key", ZA30_ERR_KEY},
      {"sealed for another key", cipher, "Qx7-k3y.pw1", OtherKey().privatePem, ZA30_ERR_NOT_A_MODEL},
      {"a flipped byte of the text", flippedText, "Qx7-k3y.pw1", Key().privatePem, ZA30_ERR_NOT_A_MODEL},
      {"a flipped byte of the header", flippedHeader, "Qx7-k3y.pw1", Key().privatePem, ZA30_ERR_NOT_A_MODEL},
      {"a flipped byte of the tag", flippedTag, "Qx7-k3y.pw1", Key().privatePem, ZA30_ERR_NOT_A_MODEL},
      {"a cut file", cipher.substr(0, cipher.size() - 5), "Qx7-k3y.pw1", Key().privatePem, ZA30_ERR_NOT_A_MODEL},
      {"only the mark", "ZA30MDL1", "Qx7-k3y.pw1", Key().privatePem, ZA30_ERR_NOT_A_MODEL},
      {"a plain model", kPlain, "Qx7-k3y.pw1", Key().privatePem, ZA30_ERR_NOT_A_MODEL},
      {"an empty file", "", "Qx7-k3y.pw1", Key().privatePem, ZA30_ERR_NOT_A_MODEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears any earlier output, so the check below speaks for this case alone.
    fs::remove(output);
    EXPECT_EQ(Decipher(c.bytes, c.password, c.key), c.expected);
    EXPECT_FALSE(fs::exists(output));
  }
  // The key and password are good here because they are checked before the input is opened.
  EXPECT_EQ(TN_DecipherFile(Key().privatePem.c_str(), "Qx7-k3y.pw1", (root.Path() / "none.mdl").c_str(),
                            output.c_str()),
            ZA30_ERR_INPUT);
  EXPECT_EQ(TN_DecipherFile(nullptr, "x", input.c_str(), output.c_str()), ZA30_ERR_ARGUMENT);
  // The loop's last case left an empty input. Without the real cipher the next call would end in
  // ZA30_ERR_NOT_A_MODEL before it tried the output.
  Write(input, cipher);
  EXPECT_EQ(TN_DecipherFile(Key().privatePem.c_str(), "Qx7-k3y.pw1", input.c_str(),
                            (root.Path() / "no-folder" / "x.edl").c_str()),
            ZA30_ERR_OUTPUT);
}

TEST(Za30Seal, OnlyAnRsaPublicKeySeals) {
  EXPECT_FALSE(za30::SealModel("not a key", kPlain));
  EXPECT_FALSE(za30::SealModel(Key().privatePem, kPlain)) << "the private key is not for sealing";
  // An empty model is valid and can be sealed.
  EXPECT_TRUE(za30::SealModel(Key().publicPem, ""));
}

}  // namespace
