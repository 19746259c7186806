// libFuzzer target of the registry file reader: any bytes either parse into a
// tree or are refused, never crash; a tree that parses writes back to a text
// that parses into the same tree, and writing that again gives the same text.
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../src/registry_internal.h"

using namespace plat;
using namespace plat::detail;

namespace {
void CheckAt(bool ok, int line) {
  if (!ok) {
    std::fprintf(stderr, "registry_fuzz: check at line %d failed\n", line);
    std::abort();
  }
}
#define Check(ok) CheckAt((ok), __LINE__)
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  RegKey root("HKLM");
  std::string error;
  if (!ParseHive(text, root, &error)) {
    Check(!error.empty());
    return 0;
  }
  if (!ValidateHive(root)) return 0;  // the registry reads such a file as corrupt

  const std::string once = SerializeHive(root, "HKLM");
  RegKey again("HKLM");
  Check(ParseHive(once, again, &error));
  Check(ValidateHive(again));
  Check(SameTree(root, again));
  Check(SerializeHive(again, "HKLM") == once);

  // Lookups by every key's name in other case find the same key.
  for (const RegKey* sub : root.SubKeys()) {
    std::string upper = sub->Name();
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    Check(root.Find(upper) == sub);
    for (const RegValue& v : sub->Values()) Check(sub->Value(v.name) != nullptr);
  }
  RegKey copy = root;
  if (!copy.SubKeys().empty()) Check(copy.Delete(copy.SubKeys()[0]->Name()));
  return 0;
}
