/*
 * Looks up keys and values in the registry tree and turns a stored value into a number or a text.
 * ReadKey fetches a key, FindChild steps to a subkey, and the other readers work on a key already
 * in hand. Nothing is logged here: the caller sees nullopt or a null pointer and picks its own
 * default.
 */
#include "regvalue.h"


namespace busbroker {

namespace {

std::string UpToNul(const plat::RegValue& value) {
  std::string text = value.AsString();
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// The loop lets constants such as kInstrumentPath, which end in a backslash, be passed as they
// are.
std::optional<plat::RegKey> ReadKey(std::string_view path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  plat::Registry hklm("HKEY_LOCAL_MACHINE");
  return hklm.Read(path);
}

const plat::RegKey* FindChild(const plat::RegKey& key, std::string_view name) {
  for (const plat::RegKey* sub : key.SubKeys())
    if (EqualNoCase(sub->Name(), name)) return sub;
  return nullptr;
}

std::optional<uint32_t> DwordOnly(const plat::RegKey& key, std::string_view name) {
  const plat::RegValue* value = key.Value(name);
  if (!value || value->type != plat::RegType::Dword || value->data.size() != 4) return std::nullopt;
  return value->AsDword();
}

std::optional<uint32_t> DwordAny(const plat::RegKey& key, std::string_view name) {
  const plat::RegValue* value = key.Value(name);
  if (!value || value->type == plat::RegType::String || value->data.size() != 4) return std::nullopt;
  return value->AsDword();
}

std::optional<std::string> StringAny(const plat::RegKey& key, std::string_view name) {
  const plat::RegValue* value = key.Value(name);
  if (!value) return std::nullopt;
  return UpToNul(*value);
}

std::optional<std::string> StringOnly(const plat::RegKey& key, std::string_view name) {
  const plat::RegValue* value = key.Value(name);
  if (!value || value->type != plat::RegType::String) return std::nullopt;
  return UpToNul(*value);
}

// The length is measured after the cut at the first NUL. With maxChars 255, a text of 255
// characters passes and one of 256 gives nullopt, never a shortened text.
std::optional<std::string> StringAnyMax(const plat::RegKey& key, std::string_view name, size_t maxChars) {
  std::optional<std::string> text = StringAny(key, name);
  if (text && text->size() > maxChars) return std::nullopt;
  return text;
}

}  // namespace busbroker
