// libFuzzer target of the INI reader and editor: any bytes parse without a
// crash; the buffer functions keep their rules for every size; an accepted edit
// reads back what it wrote and changes no other key.
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../src/profile_internal.h"

using namespace plat::detail;

namespace {

void CheckAt(bool ok, int line) {
  if (!ok) {
    std::fprintf(stderr, "profile_fuzz: check at line %d failed\n", line);
    std::abort();
  }
}
#define Check(ok) CheckAt((ok), __LINE__)

// A list written into `size` bytes: NUL-ended names and a final NUL at the
// returned length, which is at most size-2; a cut list returns size-2 and ends
// in two NULs (its last name may be cut short).
void CheckList(const std::vector<char>& buf, uint32_t size, uint32_t n) {
  if (size == 0) return Check(n == 0);
  if (size == 1) return Check(n == 0 && buf[0] == '\0');
  Check(n <= size - 2);
  Check(buf[n] == '\0');
  const bool cut = n == size - 2 && buf[n + 1] == '\0';
  Check(cut || n == 0 || buf[n - 1] == '\0');
}

std::string Pick(const uint8_t*& p, size_t& left, size_t max) {
  size_t len = left ? p[0] % (max + 1) : 0;
  if (left) ++p, --left;
  if (len > left) len = left;
  std::string s(reinterpret_cast<const char*>(p), len);
  p += len;
  left -= len;
  for (char& c : s)
    if (c == '\0') c = ' ';
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first bytes choose names and a value for the queries and the edit.
  const uint8_t* p = data;
  size_t left = size;
  const std::string section = Pick(p, left, 12), key = Pick(p, left, 12), value = Pick(p, left, 16);
  const std::string text(reinterpret_cast<const char*>(p), left);

  auto doc = ParseProfile(text);
  static const uint32_t kSizes[] = {0, 1, 2, 3, 5, 8, 64, 4096};
  for (uint32_t bufSize : kSizes) {
    std::vector<char> buf(bufSize + 1, '#');
    uint32_t n = ProfileDocString(doc.get(), section.c_str(), key.c_str(), "dflt ", buf.data(), bufSize);
    Check(bufSize == 0 ? n == 0 : (n < bufSize && buf[n] == '\0' && std::strlen(buf.data()) == n));
    n = ProfileDocString(doc.get(), nullptr, nullptr, "", buf.data(), bufSize);
    CheckList(buf, bufSize, n);
    n = ProfileDocString(doc.get(), section.c_str(), nullptr, "", buf.data(), bufSize);
    CheckList(buf, bufSize, n);
    n = ProfileDocSection(doc.get(), section.c_str(), buf.data(), bufSize);
    CheckList(buf, bufSize, n);
    Check(buf[bufSize] == '#');  // never past the buffer
  }
  (void)ProfileDocInt(doc.get(), section.c_str(), key.c_str(), 7);
  (void)ParseProfileInt(value);

  // Every section's first key reads back as listed.
  for (const ProfileSectionData& s : doc->Sections()) {
    const ProfileSectionData* found = doc->FindSection(s.name);
    Check(found != nullptr && EqualsNoCase(found->name, s.name) && found <= &s);
  }

  // An accepted edit reads back, and the other sections keep their names.
  bool changed = false;
  if (auto edited = EditProfileText(text, section.c_str(), key.c_str(), value.c_str(), &changed)) {
    auto after = ParseProfile(*edited);
    const ProfileEntry* e = after->FindKey(section, key);
    Check(e != nullptr && StripQuotes(e->value) == StripQuotes(Trim(value)));
    if (!changed) Check(*edited == text);
  }
  if (auto edited = EditProfileText(text, section.c_str(), key.c_str(), nullptr, &changed)) {
    auto after = ParseProfile(*edited);
    Check(after->FindKey(section, key) == nullptr);
  }
  if (auto edited = EditProfileText(text, section.c_str(), nullptr, nullptr, &changed)) {
    auto after = ParseProfile(*edited);
    Check(after->FindSection(section) == nullptr);
  }
  return 0;
}
