// Profile (INI) functions: the Windows private-profile semantics, the buffer
// rules, writes that keep the rest of the file, and the parse cache.
#include "benchplat/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "benchplat/paths.h"

namespace fs = std::filesystem;
using plat::GetPrivateProfileInt;
using plat::GetPrivateProfileSection;
using plat::GetPrivateProfileSectionNames;
using plat::GetPrivateProfileString;
using plat::WritePrivateProfileString;

namespace {

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/profile_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    plat::SetStationRoot(dir_ / "root");
  }
  void TearDown() override {
    std::error_code ec;
    // The form with an error code does not throw, so a failed clean-up cannot end the test run.
    fs::remove_all(dir_, ec);
    plat::SetStationRoot({});
  }

  fs::path Write(const std::string& name, const std::string& text) {
    fs::path p = dir_ / name;
    // The name may contain a folder, as in Model/Phone.edl.
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of the statement, so the text is in the file when
    // the path is returned. Binary mode keeps CR LF and NUL bytes as given.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // GetPrivateProfileString into a buffer of `size`, as text up to the NUL.
  static std::string Get(const char* section, const char* key, const char* def, const fs::path& file,
                         uint32_t size = 256, uint32_t* ret = nullptr) {
    // Filled with '#' and not zeros, so the text comes out right only if the function writes its
    // own NUL.
    std::vector<char> buf(size + 1, '#');
    uint32_t n = GetPrivateProfileString(section, key, def, buf.data(), size, file);
    if (ret) *ret = n;
    return std::string(buf.data());
  }
  // A list result as the raw bytes (up to `size`).
  static std::string List(const char* section, const char* key, const fs::path& file, uint32_t size,
                          uint32_t* ret, const char* def = "") {
    std::vector<char> buf(size, '#');
    *ret = GetPrivateProfileString(section, key, def, buf.data(), size, file);
    // Built with an explicit length because lists hold NULs between their entries, and left-over
    // '#' bytes should show as well.
    return std::string(buf.data(), size);
  }

  fs::path dir_;
};

// Holds the awkward cases on purpose: a key before any section, unpaired quotes, a line without
// '=', a key given twice in different case, and a second [robot] section that a lookup must not
// reach.
const char kStation[] =
    "; station settings\n"
    "orphan=before any section\n"
    "[ROBOT]\n"
    "ROBT_COM = COM3 \n"
    "ONE_ROBOT_MODE=1\n"
    "\n"
    "[Parameters]\n"
    "HW_VERSION=\"MP 1.000\"\n"
    "single='x y'\n"
    "mismatched=\"abc'\n"
    "lone=\"\n"
    "empty=\n"
    "comment_in_value=a ; not a comment\n"
    "; COMMENTED=1\n"
    "bare line without equals\n"
    "Dup=first\n"
    "DUP=second\n"
    "\n"
    "[robot]\n"
    "SECOND_SECTION_ONLY=1\n";

TEST_F(ProfileTest, ReadsValuesDefaultsAndFirstMatch) {
  fs::path f = Write("station.ini", kStation);
  EXPECT_EQ(Get("ROBOT", "ROBT_COM", "x", f), "COM3");
  EXPECT_EQ(Get("robot", "robt_com", "x", f), "COM3");            // without regard to case
  EXPECT_EQ(Get("  Robot ", " ROBT_COM\t", "x", f), "COM3");      // names asked for are trimmed
  EXPECT_EQ(Get("ROBOT", "MISSING", "dflt", f), "dflt");
  EXPECT_EQ(Get("NOSECTION", "ROBT_COM", "dflt", f), "dflt");
  EXPECT_EQ(Get("PARAMETERS", "dup", "", f), "first");             // first key wins
  EXPECT_EQ(Get("ROBOT", "SECOND_SECTION_ONLY", "no", f), "no");   // only the first [ROBOT] is read
  EXPECT_EQ(Get("PARAMETERS", "orphan", "none", f), "none");       // keys before a section are ignored
  EXPECT_EQ(Get("PARAMETERS", "empty", "dflt", f), "");            // an empty value is a value
  EXPECT_EQ(Get("PARAMETERS", "comment_in_value", "", f), "a ; not a comment");
  EXPECT_EQ(Get("PARAMETERS", "; COMMENTED", "no", f), "no");
  EXPECT_EQ(Get("PARAMETERS", "bare line without equals", "dflt", f), "dflt");
  EXPECT_EQ(Get("ROBOT", "ROBT_COM", "x", dir_ / "missing.ini"), "x");
}

TEST_F(ProfileTest, QuotesAndDefaults) {
  fs::path f = Write("q.ini", kStation);
  // Quotes are removed only as a matching pair. A value that is a single quote character is not
  // its own pair and stays as it is.
  EXPECT_EQ(Get("PARAMETERS", "HW_VERSION", "", f), "MP 1.000");
  EXPECT_EQ(Get("PARAMETERS", "single", "", f), "x y");
  EXPECT_EQ(Get("PARAMETERS", "mismatched", "", f), "\"abc'");
  EXPECT_EQ(Get("PARAMETERS", "lone", "", f), "\"");
  // Defaults lose trailing blanks only; a null default is empty.
  EXPECT_EQ(Get("X", "Y", "  -90.0  ", f), "  -90.0");
  // With no such section the default is what comes back, and null must not be read as a string.
  EXPECT_EQ(Get("X", "Y", nullptr, f), "");
  EXPECT_EQ(Get("X", "Y", "  d  ", dir_ / "none.ini"), "  d");
}

TEST_F(ProfileTest, CrLfBomAndNulBytes) {
  // The three bytes in front are the UTF-8 byte order mark; if they were taken as text, the first
  // line would not be a section header and the keys of [A] would be lost.
  std::string text = "\xEF\xBB\xBF[A]\r\nkey = value \r\nnext=2\r\n[B]\r\nx=\"q\"\r\n";
  fs::path f = Write("crlf.ini", text);
  EXPECT_EQ(Get("A", "key", "", f), "value");
  EXPECT_EQ(Get("A", "next", "", f), "2");
  EXPECT_EQ(Get("B", "x", "", f), "q");
  // The NUL is added as a character because a literal would be cut at it. The value ends there,
  // giving ab, but the rest of the line is skipped and z on the next line is still found.
  std::string withNul = std::string("[N]\nk=ab") + '\0' + "cd\nz=1\n";
  fs::path g = Write("nul.ini", withNul);
  EXPECT_EQ(Get("N", "k", "", g), "ab");
  EXPECT_EQ(Get("N", "z", "", g), "1");
}

TEST_F(ProfileTest, ValueBufferRules) {
  fs::path f = Write("b.ini", "[S]\nk=abcdef\n");
  uint32_t n = 99;
  // Six characters and the NUL just fit in 7. With size 6 only five fit, and the count returned is
  // the characters copied, without the NUL.
  EXPECT_EQ(Get("S", "k", "", f, 7, &n), "abcdef");
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(Get("S", "k", "", f, 6, &n), "abcde");  // cut: size-1 copied
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(Get("S", "k", "", f, 1, &n), "");
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(Get("S", "missing", "defaultvalue", f, 4, &n), "def");  // defaults are cut the same way
  EXPECT_EQ(n, 3u);
  char untouched[4] = {'#', '#', '#', '#'};
  // With size 0 there is no room even for the NUL, so nothing may be written and the count is 0.
  EXPECT_EQ(GetPrivateProfileString("S", "k", "", untouched, 0, f), 0u);
  EXPECT_EQ(untouched[0], '#');
  EXPECT_EQ(GetPrivateProfileString("S", "k", "", nullptr, 10, f), 0u);
}

TEST_F(ProfileTest, SectionNameList) {
  // The empty name is left out of the list, but the second [abc] is listed again.
  fs::path f = Write("n.ini", "[abc]\n[]\n[defg]\nk=1\n[abc]\n");
  uint32_t n = 0;
  // Complete: each name NUL-ended, then a second NUL; the count leaves out the last NUL.
  std::string all = List(nullptr, nullptr, f, 20, &n);
  // abc, defg and abc with a NUL each take 4 + 5 + 4 = 13 bytes; the closing NUL is byte 14 and is
  // not counted.
  EXPECT_EQ(n, 13u);
  EXPECT_EQ(all.substr(0, 14), std::string("abc\0defg\0abc\0\0", 14));
  // Cut inside a name: size-2 characters, then two NULs.
  std::string cut = List(nullptr, nullptr, f, 8, &n);
  // Of 8 bytes two are kept for the NULs, which leaves 6: abc, its NUL and de.
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(cut, std::string("abc\0de\0\0", 8));
  // A list that needs exactly the whole buffer counts as cut.
  cut = List(nullptr, nullptr, f, 14, &n);
  // The bytes are the same as in the complete list. Only the count shows the cut: size - 2 = 12
  // where the complete list gave 13.
  EXPECT_EQ(n, 12u);
  EXPECT_EQ(cut, std::string("abc\0defg\0abc\0\0", 14));
  cut = List(nullptr, nullptr, f, 2, &n);
  // Both bytes go to the closing NULs, so no name fits.
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(cut, std::string("\0\0", 2));
  // GetPrivateProfileSectionNames answers the same.
  std::vector<char> buf(8, '#');
  EXPECT_EQ(GetPrivateProfileSectionNames(buf.data(), 8, f), 6u);
  EXPECT_EQ(std::string(buf.data(), 8), std::string("abc\0de\0\0", 8));
  EXPECT_EQ(plat::ProfileSectionNames(f), (std::vector<std::string>{"abc", "defg", "abc"}));
  // No file: an empty list.
  EXPECT_EQ(GetPrivateProfileSectionNames(buf.data(), 8, dir_ / "none.ini"), 0u);
  // An empty list still gets both NULs, so a caller that walks it stops at once.
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[1], '\0');
}

TEST_F(ProfileTest, KeyList) {
  fs::path f = Write("k.ini", "[S]\none=1\n; c=3\nbare\ntwo=2\nONE=again\n=novalue\n[E]\n; only a comment\n");
  uint32_t n = 0;
  std::string all = List("S", nullptr, f, 32, &n);
  // The count is one, two and ONE with a NUL each: 4 + 4 + 4 = 12.
  EXPECT_EQ(n, 12u);  // duplicates listed as they stand; comments, bare lines and "" left out
  EXPECT_EQ(all.substr(0, 13), std::string("one\0two\0ONE\0\0", 13));
  std::string cut = List("S", nullptr, f, 7, &n);
  EXPECT_EQ(n, 5u);
  // Five of the 7 bytes are left for text: one, its NUL and t.
  EXPECT_EQ(cut, std::string("one\0t\0\0", 7));
  // A section without keys, or none at all: the default.
  EXPECT_EQ(List("E", nullptr, f, 10, &n, "dflt").substr(0, 6), std::string("dflt\0\0", 6));
  // Here the count is the length of the default alone, 4, whereas a complete list also counts the
  // NUL after each name.
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(List("NONE", nullptr, f, 10, &n, "dflt").substr(0, 5), std::string("dflt\0", 5));
  EXPECT_EQ(n, 4u);
  // Unlike the raw list, this one gives each key once, in its first spelling, so ONE is dropped.
  EXPECT_EQ(plat::ProfileKeys(f, "s"), (std::vector<std::string>{"one", "two"}));
}

TEST_F(ProfileTest, SectionLines) {
  fs::path f = Write("s.ini", "[S]\n a = 1 \n; comment\nbare\nq=\"x\"\n\nb=2\n[T]\nc=3\n");
  std::vector<char> buf(64, '#');
  uint32_t n = GetPrivateProfileSection("s", buf.data(), 64, f);
  const std::string expect("a=1\0bare\0q=\"x\"\0b=2\0\0", 20);
  // Comments and blank lines are dropped and the blanks around '=' removed, but bare lines and
  // quotes stay. The entries with their NULs take 4 + 5 + 6 + 4 = 19 bytes, again without the
  // closing NUL.
  EXPECT_EQ(n, 19u);
  EXPECT_EQ(std::string(buf.data(), 20), expect);
  // Refilled so that bytes left from the first call cannot make the shorter result look right.
  std::fill(buf.begin(), buf.end(), '#');
  n = GetPrivateProfileSection("S", buf.data(), 10, f);
  // Size 10 leaves 8 bytes for text, which a=1, its NUL and bare fill exactly.
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(std::string(buf.data(), 10), std::string("a=1\0bare\0\0", 10));
  EXPECT_EQ(GetPrivateProfileSection("missing", buf.data(), 10, f), 0u);
  EXPECT_EQ(buf[0], '\0');
  // The pairs follow the rules for values: bare has no '=' and is left out, and the quotes around
  // x are removed.
  EXPECT_EQ(plat::ProfileSection(f, "S"),
            (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"q", "x"}, {"b", "2"}}));
}

TEST_F(ProfileTest, IntegerRule) {
  fs::path f = Write("i.ini",
                     "[I]\n"
                     "dec=42\n"
                     "neg= -17\n"
                     "plus=+5\n"
                     "junk=12abc\n"
                     "hex=0x1F\n"
                     "HEX=0XfF\n"
                     "neghex=-0x10\n"
                     "word=abc\n"
                     "empty=\n"
                     "quoted=\"7\"\n"
                     "wrap=4294967295\n"
                     "big=4294967296\n"
                     "real=-90.5\n");
  EXPECT_EQ(GetPrivateProfileInt("I", "dec", -1, f), 42);
  EXPECT_EQ(GetPrivateProfileInt("I", "neg", -1, f), -17);
  EXPECT_EQ(GetPrivateProfileInt("I", "plus", -1, f), 5);
  // Reading stops at the first character that is not a digit, and what came before it counts.
  EXPECT_EQ(GetPrivateProfileInt("I", "junk", -1, f), 12);
  // The keys hex and HEX are the same name, so the first line answers: 0x1F = 16 + 15 = 31, not
  // the 255 of the second.
  EXPECT_EQ(GetPrivateProfileInt("I", "hex", -1, f), 31);
  EXPECT_EQ(GetPrivateProfileInt("i", "hex", -1, f), 31);
  EXPECT_EQ(GetPrivateProfileInt("I", "neghex", -1, f), -16);
  EXPECT_EQ(GetPrivateProfileInt("I", "word", -1, f), 0);    // not a number: 0, as on Windows
  EXPECT_EQ(GetPrivateProfileInt("I", "empty", -1, f), -1);  // empty: the default
  EXPECT_EQ(GetPrivateProfileInt("I", "missing", 99, f), 99);
  // The quotes are removed before the number is read.
  EXPECT_EQ(GetPrivateProfileInt("I", "quoted", -1, f), 7);
  // Numbers wrap at 32 bits: 4294967295 is 2^32 - 1 and becomes -1, and 4294967296 becomes 0.
  // Neither falls back to the default.
  EXPECT_EQ(GetPrivateProfileInt("I", "wrap", 0, f), -1);
  EXPECT_EQ(GetPrivateProfileInt("I", "big", 5, f), 0);
  // The fraction is cut off at the point, not rounded.
  EXPECT_EQ(GetPrivateProfileInt("I", "real", 0, f), -90);
  EXPECT_EQ(GetPrivateProfileInt("I", "dec", 3, dir_ / "none.ini"), 3);
}

TEST_F(ProfileTest, WriteCreatesFileAndSection) {
  fs::path f = dir_ / "new.ini";
  ASSERT_TRUE(WritePrivateProfileString("PARAMETERS", "HW_VERSION", "MP 2.000", f));
  EXPECT_EQ(Slurp(f), "[PARAMETERS]\nHW_VERSION=MP 2.000\n");
  ASSERT_TRUE(WritePrivateProfileString("COMMON", "CELL_MODE", "1", f));
  // A new section goes to the end of the file with a blank line before it; the first section at
  // the top of a new file has none.
  EXPECT_EQ(Slurp(f), "[PARAMETERS]\nHW_VERSION=MP 2.000\n\n[COMMON]\nCELL_MODE=1\n");
  EXPECT_EQ(Get("COMMON", "CELL_MODE", "", f), "1");
  EXPECT_EQ(GetPrivateProfileInt("common", "cell_mode", 0, f), 1);
}

TEST_F(ProfileTest, WriteKeepsTheRestOfTheFile) {
  // Mixes comments, odd spacing, CR LF and a last line without a break, so that a writer which
  // rebuilt the file from its parsed values would be caught.
  const std::string before =
      "; header comment\r\n"
      "[A]\r\n"
      "  Key = old  ; trailing\r\n"
      "other=1\r\n"
      "\r\n"
      "; about B\r\n"
      "[B]\r\n"
      "x=1";  // no final line break
  fs::path f = Write("keep.ini", before);
  // Replace: the key keeps its spelling, the line becomes key=value, CR LF kept.
  ASSERT_TRUE(WritePrivateProfileString("a", "KEY", "new", f));
  // The text after the semicolon was part of the old value, since comments are whole lines only,
  // so it goes with it.
  EXPECT_EQ(Slurp(f),
            "; header comment\r\n[A]\r\nKey=new\r\nother=1\r\n\r\n; about B\r\n[B]\r\nx=1");
  // Add to a section: after its last key, before its blank line and the next comment.
  ASSERT_TRUE(WritePrivateProfileString("A", "added", "2", f));
  EXPECT_EQ(Slurp(f),
            "; header comment\r\n[A]\r\nKey=new\r\nother=1\r\nadded=2\r\n\r\n; about B\r\n[B]\r\nx=1");
  // Add to the last section whose last line has no line break.
  ASSERT_TRUE(WritePrivateProfileString("B", "y", "2", f));
  // The unfinished last line first gets its CR LF, or the new key would be glued to it as x=1y=2.
  EXPECT_EQ(Slurp(f),
            "; header comment\r\n[A]\r\nKey=new\r\nother=1\r\nadded=2\r\n\r\n; about B\r\n[B]\r\nx=1\r\ny=2\r\n");
  // Delete a key, then a section.
  ASSERT_TRUE(WritePrivateProfileString("A", "other", nullptr, f));
  EXPECT_EQ(Get("A", "other", "gone", f), "gone");
  ASSERT_TRUE(WritePrivateProfileString("B", nullptr, nullptr, f));
  // The comment above [B] stays, because a section starts at its header line and what stands
  // before it belongs to [A].
  EXPECT_EQ(Slurp(f), "; header comment\r\n[A]\r\nKey=new\r\nadded=2\r\n\r\n; about B\r\n");
  EXPECT_EQ(Get("B", "x", "gone", f), "gone");
}

TEST_F(ProfileTest, WriteDeletesEveryDuplicate) {
  fs::path f = Write("dup.ini", "[S]\nk=1\nK=2\nj=3\n[T]\nk=4\n[s]\nk=5\n");
  ASSERT_TRUE(WritePrivateProfileString("S", "k", nullptr, f));
  // Both spellings of the key go, but only in the first [S]. The k=5 in the later [s] stays, and
  // reads do not find it because they look in the first section alone.
  EXPECT_EQ(Slurp(f), "[S]\nj=3\n[T]\nk=4\n[s]\nk=5\n");
  EXPECT_EQ(Get("S", "k", "gone", f), "gone");
  // Deleting a section does take every section of that name, here [S] and [s]. With a null key the
  // value is not used.
  ASSERT_TRUE(WritePrivateProfileString("s", nullptr, "ignored", f));
  EXPECT_EQ(Slurp(f), "[T]\nk=4\n");
}

TEST_F(ProfileTest, UnchangedValueIsNotRewritten) {
  fs::path f = Write("same.ini", "[S]\nk = v \n");
  struct stat before, after;
  ASSERT_EQ(stat(f.c_str(), &before), 0);
  // The value is compared as it is read, without the blanks around it, so this counts as no
  // change.
  ASSERT_TRUE(WritePrivateProfileString("S", "K", "v", f));
  ASSERT_EQ(stat(f.c_str(), &after), 0);
  // The same inode means that no new file took the place of the old one. The text check shows that
  // the spacing was not tidied to k=v either.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(Slurp(f), "[S]\nk = v \n");
  // Deleting what is not there writes nothing either, and creates no file.
  ASSERT_TRUE(WritePrivateProfileString("S", "none", nullptr, f));
  // Deleting from a file that does not exist counts as success, because the key is already absent.
  ASSERT_TRUE(WritePrivateProfileString("S", "none", nullptr, dir_ / "absent.ini"));
  EXPECT_FALSE(fs::exists(dir_ / "absent.ini"));
}

TEST_F(ProfileTest, WriteRefusesBadArgumentsAndMissingFolders) {
  const std::string text = "[S]\nk=1\n";
  fs::path f = Write("refuse.ini", text);
  // Each name or value refused here would not read back as written: a=b would be split at the '=',
  // ;k would become a comment, [k could pass for a header, and a line break would start a new line
  // in the file.
  EXPECT_FALSE(WritePrivateProfileString(nullptr, "k", "v", f));
  EXPECT_FALSE(WritePrivateProfileString("  ", "k", "v", f));
  EXPECT_FALSE(WritePrivateProfileString("S", " ", "v", f));
  EXPECT_FALSE(WritePrivateProfileString("S", "a=b", "v", f));
  EXPECT_FALSE(WritePrivateProfileString("S", ";k", "v", f));
  EXPECT_FALSE(WritePrivateProfileString("S", "[k", "v", f));
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "line\nbreak", f));
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "cr\rhere", f));
  EXPECT_FALSE(WritePrivateProfileString("S\n[T]", "k", "v", f));
  // The value is 1,048,577 characters long, one more than 1 MiB.
  EXPECT_FALSE(WritePrivateProfileString("S", "k", std::string((1u << 20) + 1, 'x').c_str(), f));
  EXPECT_EQ(Slurp(f), text);
  // The file is created when it is missing, but its folders are not.
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", dir_ / "no" / "such" / "folder.ini"));
  EXPECT_FALSE(fs::exists(dir_ / "no"));
  // No temporary files are left behind.
  for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_NE(entry.path().filename().string()[0], '.');
}

TEST_F(ProfileTest, WriteKeepsPermissions) {
  fs::path f = Write("mode.ini", "[S]\nk=1\n");
  // Mode 0600 is stricter than what a new file usually gets, so a write that puts a new file in
  // place has to carry the mode over to pass.
  ASSERT_EQ(chmod(f.c_str(), 0600), 0);
  ASSERT_TRUE(WritePrivateProfileString("S", "k", "2", f));
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ProfileTest, WindowsPathsAndCase) {
  fs::create_directories(dir_ / "root" / "drive_c" / "Dist" / "CONFIG");
  std::ofstream(dir_ / "root" / "drive_c" / "Dist" / "CONFIG" / "DTM_QEX_CAL.ini") << "[ROBOT]\nROBT_COM=COM1\n";
  EXPECT_EQ(Get("ROBOT", "ROBT_COM", "", "C:\\Dist\\CONFIG\\DTM_QEX_CAL.ini"), "COM1");
  EXPECT_EQ(Get("ROBOT", "ROBT_COM", "", "c:\\dist\\config\\dtm_qex_cal.INI"), "COM1");
  // The write has to find the existing file despite the different case; otherwise a second file
  // would appear beside it and the check of the first would fail.
  ASSERT_TRUE(WritePrivateProfileString("PARAMETERS", "HW_VERSION", "LINE 1", "C:\\DIST\\Config\\dtm_qex_cal.ini"));
  EXPECT_EQ(Slurp(dir_ / "root" / "drive_c" / "Dist" / "CONFIG" / "DTM_QEX_CAL.ini"),
            "[ROBOT]\nROBT_COM=COM1\n\n[PARAMETERS]\nHW_VERSION=LINE 1\n");
  EXPECT_EQ(Get("PARAMETERS", "HW_VERSION", "", "C:\\Dist\\CONFIG\\DTM_QEX_CAL.ini"), "LINE 1");
  // A POSIX path whose case differs from the file's.
  Write("Model/Phone.edl", "[COMMON]\nNumberOfItem=3\n");
  EXPECT_EQ(GetPrivateProfileInt("COMMON", "NumberOfItem", 0, dir_ / "model" / "PHONE.EDL"), 3);
}

TEST_F(ProfileTest, OverLongLinesAndHugeFiles) {
  std::string big(300000, 'v');
  // The line of 100000 opening brackets never closes one, so it is no header and next still
  // belongs to [S].
  fs::path f = Write("long.ini", "[S]\nk=" + big + "\n" + std::string(100000, '[') + "\nnext=1\n");
  uint32_t n = 0;
  EXPECT_EQ(Get("S", "k", "", f, 1024, &n), big.substr(0, 1023));
  EXPECT_EQ(n, 1023u);
  // This form has no caller's buffer, so nothing is cut and all 300000 characters come back.
  EXPECT_EQ(plat::ProfileString(f, "S", "k"), big);
  EXPECT_EQ(Get("S", "next", "", f), "1");
  // A file over the 64 MiB limit reads as missing (a sparse file, so the test stays small).
  fs::path huge = dir_ / "huge.ini";
  {
    std::ofstream(huge) << "[S]\nk=1\n";
  }
  // 64 MiB is 67,108,864 bytes; the file is made one byte longer.
  fs::resize_file(huge, (64u << 20) + 1);
  EXPECT_EQ(Get("S", "k", "dflt", huge), "dflt");
  // The write must fail too. If it treated the file as missing, as a read does, it would replace
  // the contents with a single key.
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "2", huge));
}

TEST_F(ProfileTest, NotARegularFileReadsAsMissing) {
  fs::create_directories(dir_ / "folder.ini");
  EXPECT_EQ(Get("S", "k", "dflt", dir_ / "folder.ini"), "dflt");
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", dir_ / "folder.ini"));
  // A plain open of a FIFO for reading blocks until somebody opens it for writing, and nobody does
  // here.
  ASSERT_EQ(mkfifo((dir_ / "fifo.ini").c_str(), 0644), 0);
  EXPECT_EQ(Get("S", "k", "dflt", dir_ / "fifo.ini"), "dflt");  // and does not hang
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", dir_ / "fifo.ini"));
}

// ---- The cache ------------------------------------------------------------------

TEST_F(ProfileTest, UnchangedFileIsParsedOnce) {
  fs::path f = Write("cache.ini", kStation);
  EXPECT_EQ(Get("ROBOT", "ROBT_COM", "", f), "COM3");
  // The count is taken after the first read, which has to parse. The 2000 reads below, text and
  // integer alike, must then all come from that one parse.
  const uint64_t parses = plat::ProfileParseCount();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(Get("ROBOT", "ROBT_COM", "", f), "COM3");
    ASSERT_EQ(GetPrivateProfileInt("ROBOT", "ONE_ROBOT_MODE", 0, f), 1);
  }
  EXPECT_EQ(plat::ProfileParseCount(), parses);
}

TEST_F(ProfileTest, ChangesByOtherWritersAreSeenAtOnce) {
  fs::path f = Write("other.ini", "[S]\nk=0\n");
  for (int i = 0; i < 50; ++i) {
    // The modulo keeps the value at one digit, so the file size never changes. Size and time stamp
    // alone could therefore miss a rewrite, and each round must see the digit written by the one
    // before it.
    ASSERT_EQ(Get("S", "k", "", f), std::to_string(i % 10)) << i;
    // Same size, in place, within the same file-system clock tick as the read.
    std::ofstream(f, std::ios::binary) << "[S]\nk=" << ((i + 1) % 10) << "\n";
  }
  // A new file renamed over the old one.
  fs::path tmp = dir_ / "other.tmp";
  std::ofstream(tmp) << "[S]\nk=renamed\n";
  // The rename puts a different file under the same path, so a cache that went on using the old
  // file would still answer with a digit.
  fs::rename(tmp, f);
  EXPECT_EQ(Get("S", "k", "", f), "renamed");
  // A cached parse must not outlive its file: after the removal the default comes back.
  fs::remove(f);
  EXPECT_EQ(Get("S", "k", "gone", f), "gone");
}

TEST_F(ProfileTest, SettledFileStillSeesAChange) {
  fs::path f = Write("settled.ini", "[S]\nk=old\n");
  // The test above covers a file that has just changed; this one covers the state after that, when
  // the cache may rely on the file being settled.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // past the "changed lately" second
  for (int i = 0; i < 200; ++i) ASSERT_EQ(Get("S", "k", "", f), "old");
  {
    // The block closes the stream, so the new bytes have reached the file before the read that
    // follows.
    std::ofstream out(f, std::ios::binary);
    out << "[S]\nk=new\n";
  }
  EXPECT_EQ(Get("S", "k", "", f), "new");
  // In place, same size, without truncating the file.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  for (int i = 0; i < 200; ++i) ASSERT_EQ(Get("S", "k", "", f), "new");
  {
    // Opening for both reading and writing does not truncate, so the size stays as it was.
    std::fstream out(f, std::ios::binary | std::ios::in | std::ios::out);
    // The header line with its break takes 4 bytes and k= another 2, so offset 6 is the n of new.
    out.seekp(6);
    out << "N";
  }
  EXPECT_EQ(Get("S", "k", "", f), "New");
}

TEST_F(ProfileTest, OwnWritesUpdateTheCache) {
  fs::path f = Write("own.ini", "[S]\nk=1\n");
  EXPECT_EQ(Get("S", "k", "", f), "1");
  ASSERT_TRUE(WritePrivateProfileString("S", "k", "2", f));
  // Taken after the write, so a parse made by the write itself is already included and any further
  // one would come from the reads.
  const uint64_t parses = plat::ProfileParseCount();
  EXPECT_EQ(Get("S", "k", "", f), "2");
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Get("S", "k", "", f), "2");
  EXPECT_EQ(plat::ProfileParseCount(), parses);  // the write's own parse serves the reads
  // All three null: the file is dropped from the cache and parsed again.
  ASSERT_TRUE(WritePrivateProfileString(nullptr, nullptr, nullptr, f));
  EXPECT_EQ(Get("S", "k", "", f), "2");
  // Exactly one more parse: the flush dropped the cached one, and the read after it had to build
  // another.
  EXPECT_EQ(plat::ProfileParseCount(), parses + 1);
  // Only all three null together mean a flush; a null section with a key is an error.
  EXPECT_FALSE(WritePrivateProfileString(nullptr, "k", nullptr, f));
}

TEST_F(ProfileTest, EightReadersAndAWriter) {
  fs::path f = Write("threads.ini", "[COMMON]\nA=0\nB=fixed\n");
  std::atomic<bool> stop{false};
  // The threads count faults here and the main thread checks the total once they have been joined.
  std::atomic<int> bad{0};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t)
    readers.emplace_back([&] {
      char buf[64];
      while (!stop.load()) {
        GetPrivateProfileString("COMMON", "A", "missing", buf, sizeof buf, f);
        const int a = std::atoi(buf);
        // The text must survive the trip to a number and back. If the file were caught
        // half-written and the default came back, missing would convert to 0, and "0" is not
        // "missing", so it counts as bad.
        if (std::string(buf) != std::to_string(a) || a < 0 || a > 200) ++bad;
        // B is never written, so any other answer means that a write disturbed a neighbouring key
        // or a reader saw an incomplete file.
        if (plat::ProfileString(f, "common", "b") != "fixed") ++bad;
        ++reads;
      }
    });
  for (int i = 1; i <= 200; ++i) ASSERT_TRUE(WritePrivateProfileString("COMMON", "A", std::to_string(i).c_str(), f));
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
  // Without this, readers that never got to run would pass the test with no faults.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(GetPrivateProfileInt("COMMON", "A", 0, f), 200);
}

TEST_F(ProfileTest, ConcurrentWritersLoseNothing) {
  // The file does not exist yet, so the writers also compete to create it.
  fs::path f = dir_ / "writers.ini";
  std::vector<std::thread> writers;
  // Each thread fills its own section, but all share one file, and a write has to keep what the
  // others added. Two writers starting from the same old contents would lose a key. The thread
  // number is captured by value because the loop goes on changing it.
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i)
        WritePrivateProfileString(("T" + std::to_string(t)).c_str(), ("k" + std::to_string(i)).c_str(), "v", f);
    });
  for (auto& t : writers) t.join();
  // Every section must hold all 25 keys, 100 in the file; a single lost update leaves one section
  // short.
  for (int t = 0; t < 4; ++t) EXPECT_EQ(plat::ProfileKeys(f, "T" + std::to_string(t)).size(), 25u) << t;
}

}  // namespace
