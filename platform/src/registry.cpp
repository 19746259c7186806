// A file-backed registry: one text file per hive under <root>/registry.
#include "benchplat/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "benchplat/paths.h"
#include "paths_internal.h"
#include "registry_internal.h"

namespace fs = std::filesystem;

namespace plat {

using detail::CompareNoCase;
using detail::EqualsNoCase;

// ---- RegValue ----------------------------------------------------------------

RegValue RegValue::String(std::string name, std::string_view text) {
  RegValue v;
  v.name = std::move(name);
  v.type = RegType::String;
  v.data.assign(text.begin(), text.end());
  return v;
}

RegValue RegValue::Dword(std::string name, uint32_t value) {
  RegValue v;
  v.name = std::move(name);
  v.type = RegType::Dword;
  v.data = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
  return v;
}

RegValue RegValue::Binary(std::string name, std::vector<uint8_t> bytes) {
  RegValue v;
  v.name = std::move(name);
  v.type = RegType::Binary;
  v.data = std::move(bytes);
  return v;
}

std::string RegValue::AsString() const { return std::string(data.begin(), data.end()); }

uint32_t RegValue::AsDword() const {
  if (data.size() < 4) return 0;
  return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 | static_cast<uint32_t>(data[2]) << 16 |
         static_cast<uint32_t>(data[3]) << 24;
}

// ---- RegKey ------------------------------------------------------------------

namespace {

// Splits a key path at '\\' and '/', skipping empty components.
template <typename F>
bool ForEachComponent(std::string_view path, F&& f) {
  while (!path.empty()) {
    size_t cut = path.find_first_of("\\/");
    std::string_view part = path.substr(0, cut);
    path = cut == std::string_view::npos ? std::string_view{} : path.substr(cut + 1);
    if (!part.empty() && !f(part)) return false;
  }
  return true;
}

}  // namespace

RegKey::RegKey(std::string name) : name_(std::move(name)) {}

RegKey::RegKey(const RegKey& other) : name_(other.name_), values_(other.values_) {
  subkeys_.reserve(other.subkeys_.size());
  for (const auto& sub : other.subkeys_) subkeys_.push_back(std::make_unique<RegKey>(*sub));
}

RegKey& RegKey::operator=(const RegKey& other) {
  if (this != &other) {
    RegKey copy(other);
    *this = std::move(copy);
  }
  return *this;
}

RegKey::RegKey(RegKey&&) noexcept = default;
RegKey& RegKey::operator=(RegKey&&) noexcept = default;
RegKey::~RegKey() = default;

const RegKey* RegKey::Find(std::string_view path) const { return const_cast<RegKey*>(this)->Find(path); }

RegKey* RegKey::Find(std::string_view path) {
  RegKey* key = this;
  bool found = ForEachComponent(path, [&](std::string_view part) {
    auto it = std::lower_bound(key->subkeys_.begin(), key->subkeys_.end(), part,
                               [](const std::unique_ptr<RegKey>& k, std::string_view n) {
                                 return CompareNoCase(k->name_, n) < 0;
                               });
    if (it == key->subkeys_.end() || !EqualsNoCase((*it)->name_, part)) return false;
    key = it->get();
    return true;
  });
  return found ? key : nullptr;
}

RegKey& RegKey::Create(std::string_view path) {
  RegKey* key = this;
  ForEachComponent(path, [&](std::string_view part) {
    auto it = std::lower_bound(key->subkeys_.begin(), key->subkeys_.end(), part,
                               [](const std::unique_ptr<RegKey>& k, std::string_view n) {
                                 return CompareNoCase(k->name_, n) < 0;
                               });
    if (it == key->subkeys_.end() || !EqualsNoCase((*it)->name_, part))
      it = key->subkeys_.insert(it, std::make_unique<RegKey>(std::string(part)));
    key = it->get();
    return true;
  });
  return *key;
}

bool RegKey::Delete(std::string_view path) {
  std::vector<std::string_view> parts;
  ForEachComponent(path, [&](std::string_view part) {
    parts.push_back(part);
    return true;
  });
  if (parts.empty()) return false;
  RegKey* parent = this;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    parent = parent->Find(parts[i]);
    if (!parent) return false;
  }
  auto& subs = parent->subkeys_;
  for (auto it = subs.begin(); it != subs.end(); ++it)
    if (EqualsNoCase((*it)->name_, parts.back())) {
      subs.erase(it);
      return true;
    }
  return false;
}

std::vector<const RegKey*> RegKey::SubKeys() const {
  std::vector<const RegKey*> out;
  out.reserve(subkeys_.size());
  for (const auto& sub : subkeys_) out.push_back(sub.get());
  return out;
}

const RegValue* RegKey::Value(std::string_view name) const {
  for (const RegValue& v : values_)
    if (EqualsNoCase(v.name, name)) return &v;
  return nullptr;
}

void RegKey::SetValue(RegValue value) {
  for (RegValue& v : values_)
    if (EqualsNoCase(v.name, value.name)) {
      v.type = value.type;  // the name keeps the case it was created with
      v.data = std::move(value.data);
      return;
    }
  values_.push_back(std::move(value));
}

bool RegKey::DeleteValue(std::string_view name) {
  for (auto it = values_.begin(); it != values_.end(); ++it)
    if (EqualsNoCase(it->name, name)) {
      values_.erase(it);
      return true;
    }
  return false;
}

// ---- The text form -------------------------------------------------------------

namespace detail {
namespace {

bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

bool ValidKeyName(std::string_view name) {
  if (name.empty() || name.size() > kRegKeyNameLimit) return false;
  for (char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || c == '\\' || c == '/') return false;
  }
  return true;
}

bool ValidateKey(const RegKey& key, size_t depth, std::string* error) {
  if (depth > kRegDepthLimit) return Fail(error, "keys nested deeper than " + std::to_string(kRegDepthLimit));
  if (depth > 0 && !ValidKeyName(key.Name()))
    return Fail(error, "invalid key name \"" + key.Name().substr(0, 64) + "\"");
  for (const RegValue& v : key.Values()) {
    if (v.name.size() > kRegValueNameLimit || v.name.find('\0') != std::string::npos)
      return Fail(error, "invalid value name below \"" + key.Name().substr(0, 64) + "\"");
    if (v.data.size() > kRegDataLimit) return Fail(error, "value \"" + v.name.substr(0, 64) + "\" is too long");
    switch (v.type) {
      case RegType::String:
        if (std::find(v.data.begin(), v.data.end(), uint8_t{0}) != v.data.end())
          return Fail(error, "string value \"" + v.name.substr(0, 64) + "\" holds a NUL");
        break;
      case RegType::Dword:
        if (v.data.size() != 4) return Fail(error, "dword value \"" + v.name.substr(0, 64) + "\" is not 4 bytes");
        break;
      case RegType::Binary:
        break;
      default:
        return Fail(error, "value \"" + v.name.substr(0, 64) + "\" has an unknown type");
    }
  }
  for (const RegKey* sub : key.SubKeys())
    if (!ValidateKey(*sub, depth + 1, error)) return false;
  return true;
}

void AppendQuoted(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  out.push_back('"');
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

void AppendValues(std::string& out, const RegKey& key) {
  static const char kHex[] = "0123456789abcdef";
  for (const RegValue& v : key.Values()) {
    AppendQuoted(out, v.name);
    out.push_back('=');
    switch (v.type) {
      case RegType::String:
        out += "sz:";
        AppendQuoted(out, std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size()));
        break;
      case RegType::Dword:
        out += "dword:" + std::to_string(v.AsDword());
        break;
      default:
        out += "hex:";
        for (size_t i = 0; i < v.data.size(); ++i) {
          if (i) out.push_back(',');
          out.push_back(kHex[v.data[i] >> 4]);
          out.push_back(kHex[v.data[i] & 15]);
        }
        break;
    }
    out.push_back('\n');
  }
}

void AppendKey(std::string& out, const RegKey& key, const std::string& path) {
  out += "\n[" + path + "]\n";
  AppendValues(out, key);
  for (const RegKey* sub : key.SubKeys()) AppendKey(out, *sub, path + "\\" + sub->Name());
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text at the start of `s`; advances `s` past it.
bool ReadQuoted(std::string_view& s, std::string& out, size_t limit) {
  out.clear();
  if (s.empty() || s[0] != '"') return false;
  size_t i = 1;
  for (;;) {
    if (i >= s.size()) return false;  // unterminated
    const char c = s[i];
    if (c == '"') break;
    if (c == '\\') {
      if (i + 1 >= s.size()) return false;
      const char e = s[i + 1];
      i += 2;
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'x': {
          if (i + 1 >= s.size()) return false;
          const int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
          if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;  // no NUL
          out.push_back(static_cast<char>(hi * 16 + lo));
          i += 2;
          break;
        }
        default:
          return false;
      }
    } else {
      const unsigned char u = static_cast<unsigned char>(c);
      if ((u < 0x20 && c != '\t') || u == 0x7F) return false;  // raw control bytes are not written
      out.push_back(c);
      ++i;
    }
    if (out.size() > limit) return false;
  }
  s.remove_prefix(i + 1);
  return true;
}

bool ParseValueLine(std::string_view s, RegValue& v, std::string* error) {
  if (!ReadQuoted(s, v.name, kRegValueNameLimit)) return Fail(error, "bad value name");
  s = Trim(s);
  if (s.empty() || s[0] != '=') return Fail(error, "'=' expected after the value name");
  s = Trim(s.substr(1));
  if (s.substr(0, 3) == "sz:") {
    s.remove_prefix(3);
    std::string text;
    if (!ReadQuoted(s, text, kRegDataLimit)) return Fail(error, "bad string data");
    if (!Trim(s).empty()) return Fail(error, "text after the string data");
    v.type = RegType::String;
    v.data.assign(text.begin(), text.end());
    return true;
  }
  if (s.substr(0, 6) == "dword:") {
    s = Trim(s.substr(6));
    uint64_t n = 0;
    size_t i = 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      for (i = 2; i < s.size() && HexDigit(s[i]) >= 0; ++i) {
        n = n * 16 + static_cast<uint64_t>(HexDigit(s[i]));
        if (n > 0xFFFFFFFFull) return Fail(error, "dword out of range");
      }
      if (i == 2) return Fail(error, "bad dword");
    } else {
      for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        n = n * 10 + static_cast<uint64_t>(s[i] - '0');
        if (n > 0xFFFFFFFFull) return Fail(error, "dword out of range");
      }
      if (i == 0) return Fail(error, "bad dword");
    }
    if (i != s.size()) return Fail(error, "text after the dword");
    v = RegValue::Dword(std::move(v.name), static_cast<uint32_t>(n));
    return true;
  }
  if (s.substr(0, 4) == "hex:") {
    s = Trim(s.substr(4));
    std::vector<uint8_t> bytes;
    while (!s.empty()) {
      if (!bytes.empty()) {
        if (s[0] != ',') return Fail(error, "',' expected between bytes");
        s = Trim(s.substr(1));
      }
      if (s.size() < 2 || HexDigit(s[0]) < 0 || HexDigit(s[1]) < 0) return Fail(error, "bad byte");
      bytes.push_back(static_cast<uint8_t>(HexDigit(s[0]) * 16 + HexDigit(s[1])));
      if (bytes.size() > kRegDataLimit) return Fail(error, "binary data too long");
      s = Trim(s.substr(2));
    }
    v.type = RegType::Binary;
    v.data = std::move(bytes);
    return true;
  }
  return Fail(error, "unknown value type");
}

}  // namespace

bool ValidateHive(const RegKey& root, std::string* error) { return ValidateKey(root, 0, error); }

std::string SerializeHive(const RegKey& root, std::string_view hive) {
  std::string out = "; benchdesk registry hive ";
  out.append(hive);
  out += " (text format 1)\n";
  out += "; [key\\path] starts a key; values: \"name\"=sz:\"text\", \"name\"=dword:decimal, \"name\"=hex:01,02\n";
  if (!root.Values().empty()) {
    out += "\n[]\n";
    AppendValues(out, root);
  }
  for (const RegKey* sub : root.SubKeys()) AppendKey(out, *sub, sub->Name());
  return out;
}

bool ParseHive(std::string_view text, RegKey& root, std::string* error) {
  if (text.size() > kRegFileLimit) return Fail(error, "file too large");
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  RegKey* current = nullptr;
  size_t lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    size_t cut = text.find('\n');
    std::string_view line = text.substr(0, cut);
    text = cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 1);
    std::string_view t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    std::string why;
    if (t[0] == '[') {
      if (t.back() != ']') return Fail(error, "line " + std::to_string(lineNo) + ": ']' expected");
      std::string_view path = t.substr(1, t.size() - 2);
      // Components separated by '\\'; every one must be a valid key name.
      std::vector<std::string_view> parts;
      bool ok = true;
      while (!path.empty() && ok) {
        size_t sep = path.find('\\');
        std::string_view part = path.substr(0, sep);
        path = sep == std::string_view::npos ? std::string_view{} : path.substr(sep + 1);
        if (!ValidKeyName(part) || (sep != std::string_view::npos && path.empty())) ok = false;
        parts.push_back(part);
        if (parts.size() > kRegDepthLimit) ok = false;
      }
      if (!ok) return Fail(error, "line " + std::to_string(lineNo) + ": bad key path");
      current = &root;
      for (std::string_view part : parts) current = &current->Create(part);
      continue;
    }
    if (t[0] == '"') {
      if (!current) return Fail(error, "line " + std::to_string(lineNo) + ": value before any key");
      RegValue v;
      if (!ParseValueLine(t, v, &why)) return Fail(error, "line " + std::to_string(lineNo) + ": " + why);
      current->SetValue(std::move(v));
      continue;
    }
    return Fail(error, "line " + std::to_string(lineNo) + ": not a key, value or comment");
  }
  return true;
}

bool SameTree(const RegKey& a, const RegKey& b) {
  if (a.Name() != b.Name() || a.Values().size() != b.Values().size()) return false;
  for (size_t i = 0; i < a.Values().size(); ++i) {
    const RegValue &x = a.Values()[i], &y = b.Values()[i];
    if (x.name != y.name || x.type != y.type || x.data != y.data) return false;
  }
  auto sa = a.SubKeys(), sb = b.SubKeys();
  if (sa.size() != sb.size()) return false;
  for (size_t i = 0; i < sa.size(); ++i)
    if (!SameTree(*sa[i], *sb[i])) return false;
  return true;
}

}  // namespace detail

// ---- Registry -------------------------------------------------------------------

namespace {

// The file stem of a hive name, or empty for a name that is not a hive.
std::string HiveStem(std::string_view hive) {
  struct Name {
    const char* full;
    const char* shortName;
  };
  static const Name kHives[] = {{"HKEY_LOCAL_MACHINE", "HKLM"},
                                {"HKEY_CURRENT_USER", "HKCU"},
                                {"HKEY_CLASSES_ROOT", "HKCR"},
                                {"HKEY_USERS", "HKU"},
                                {"HKEY_CURRENT_CONFIG", "HKCC"}};
  for (const Name& n : kHives)
    if (EqualsNoCase(hive, n.full) || EqualsNoCase(hive, n.shortName)) return n.shortName;
  return {};
}

// A flock on the hive's lock file, released on destruction.
class HiveLock {
 public:
  ~HiveLock() {
    if (fd_ >= 0) {
      flock(fd_, LOCK_UN);
      close(fd_);
    }
  }
  // Exclusive: creates the folder and the lock file; false when that fails.
  // Shared: best effort (a hive that nobody can write needs no lock).
  bool Take(const std::string& file, bool exclusive) {
    const std::string path = file + ".lock";
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0 && !exclusive) fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return !exclusive;
    while (flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0)
      if (errno != EINTR) return !exclusive;
    return true;
  }

 private:
  int fd_ = -1;
};

RegStatus LoadHive(const std::string& file, RegKey& root, std::string* original = nullptr) {
  std::string bytes;
  switch (detail::ReadWholeFile(file, bytes, detail::kRegFileLimit)) {
    case detail::ReadStatus::Ok:
      break;
    case detail::ReadStatus::Missing:
      return RegStatus::Ok;  // an empty hive
    case detail::ReadStatus::TooBig:
      return RegStatus::Corrupt;
    case detail::ReadStatus::Error:
      return RegStatus::IoError;
  }
  RegKey parsed(root.Name());
  if (!detail::ParseHive(bytes, parsed) || !detail::ValidateHive(parsed)) return RegStatus::Corrupt;
  root = std::move(parsed);
  if (original) *original = std::move(bytes);
  return RegStatus::Ok;
}

}  // namespace

Registry::Registry(std::string_view hive) {
  hive_ = HiveStem(hive);
  if (!hive_.empty()) file_ = (StationRoot() / "registry" / (hive_ + ".reg")).string();
}

std::optional<RegKey> Registry::Read(std::string_view path, RegStatus* status) const {
  RegStatus s = RegStatus::Invalid;
  std::optional<RegKey> result;
  if (!file_.empty()) {
    RegKey root(hive_);
    {
      HiveLock lock;
      lock.Take(file_, false);
      s = LoadHive(file_, root);
    }
    if (s == RegStatus::Ok || s == RegStatus::Corrupt) {
      if (const RegKey* key = root.Find(path))
        result = *key;
      else if (s == RegStatus::Ok)
        s = RegStatus::NotFound;
    }
  }
  if (status) *status = s;
  return result;
}

std::optional<RegValue> Registry::GetValue(std::string_view path, std::string_view name) const {
  if (file_.empty()) return std::nullopt;
  RegKey root(hive_);
  {
    HiveLock lock;
    lock.Take(file_, false);
    if (LoadHive(file_, root) != RegStatus::Ok) return std::nullopt;
  }
  const RegKey* key = root.Find(path);
  const RegValue* value = key ? key->Value(name) : nullptr;
  if (!value) return std::nullopt;
  return *value;
}

RegStatus Registry::Edit(const std::function<bool(RegKey& root)>& edit) {
  if (file_.empty()) return RegStatus::Invalid;
  std::error_code ec;
  fs::create_directories(fs::path(file_).parent_path(), ec);
  if (ec) return RegStatus::IoError;
  HiveLock lock;
  if (!lock.Take(file_, true)) return RegStatus::IoError;
  RegKey root(hive_);
  std::string original;
  const RegStatus loaded = LoadHive(file_, root, &original);
  if (loaded != RegStatus::Ok) return loaded;  // a corrupt file is left as it is
  if (!edit(root)) return RegStatus::Ok;
  if (!detail::ValidateHive(root)) return RegStatus::Invalid;
  std::string text = detail::SerializeHive(root, hive_);
  if (text.size() > detail::kRegFileLimit) return RegStatus::Invalid;
  if (text == original) return RegStatus::Ok;  // nothing changed
  return detail::WriteFileAtomically(file_, text, 0644) == 0 ? RegStatus::Ok : RegStatus::IoError;
}

RegStatus Registry::SetValue(std::string_view path, RegValue value) {
  return Edit([&](RegKey& root) {
    root.Create(path).SetValue(std::move(value));
    return true;
  });
}

RegStatus Registry::DeleteTree(std::string_view path) {
  bool found = false, rooted = true;
  ForEachComponent(path, [&](std::string_view) {
    rooted = false;
    return false;
  });
  if (rooted) return RegStatus::Invalid;  // the hive itself is never deleted
  RegStatus s = Edit([&](RegKey& root) {
    found = root.Delete(path);
    return found;
  });
  if (s == RegStatus::Ok && !found) return RegStatus::NotFound;
  return s;
}

}  // namespace plat
