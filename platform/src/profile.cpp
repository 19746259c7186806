// Profile (INI) files with the Windows private-profile semantics, behind a
// parse cache keyed on the file's identity and modification time.
#include "benchplat/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "benchplat/paths.h"
#include "profile_internal.h"

namespace fs = std::filesystem;

namespace plat {
namespace detail {
namespace {

std::atomic<uint64_t> g_parseCount{0};

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

std::string_view StripBom(std::string_view s) {
  if (s.size() >= 3 && s[0] == '\xEF' && s[1] == '\xBB' && s[2] == '\xBF') s.remove_prefix(3);
  return s;
}

// Windows strips trailing blanks of a default (not leading ones).
std::string_view TrimDefault(const char* defaultValue) {
  std::string_view d = defaultValue ? std::string_view(defaultValue) : std::string_view{};
  while (!d.empty() && d.back() == ' ') d.remove_suffix(1);
  return d;
}

uint32_t CopyValue(std::string_view v, char* out, uint32_t size) {
  if (!out || size == 0) return 0;
  const size_t n = v.size() < size - 1 ? v.size() : size - 1;
  if (n) std::memcpy(out, v.data(), n);
  out[n] = '\0';
  return static_cast<uint32_t>(n);
}

// A list of NUL-ended items ended by a second NUL. A list that needs the whole
// buffer or more is cut: as much as fits in size-2 characters, then two NULs,
// and the result is size-2.
uint32_t CopyList(const std::string& list, char* out, uint32_t size) {
  if (!out || size == 0) return 0;
  if (list.size() + 1 < size) {
    std::memcpy(out, list.data(), list.size());
    out[list.size()] = '\0';
    if (list.empty() && size >= 2) out[1] = '\0';
    return static_cast<uint32_t>(list.size());
  }
  if (size == 1) {
    out[0] = '\0';
    return 0;
  }
  std::memcpy(out, list.data(), size - 2);
  out[size - 2] = '\0';
  out[size - 1] = '\0';
  return size - 2;
}

void AppendItem(std::string& list, std::string_view a, std::string_view b = {}, bool pair = false) {
  list.append(a);
  if (pair) {
    list.push_back('=');
    list.append(b);
  }
  list.push_back('\0');
}

std::string SectionNameList(const ProfileDoc* doc) {
  std::string list;
  if (doc)
    for (const ProfileSectionData& s : doc->Sections())
      if (!s.name.empty()) AppendItem(list, s.name);
  return list;
}

}  // namespace

ProfileLine ClassifyProfileLine(std::string_view line) {
  if (size_t nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
  std::string_view t = Trim(line);
  ProfileLine out;
  if (t.empty()) return out;
  if (t[0] == ';') {
    out.kind = ProfileLine::Comment;
    return out;
  }
  if (t[0] == '[') {
    size_t close = t.rfind(']');
    if (close != std::string_view::npos && close > 0) {
      out.kind = ProfileLine::Section;
      out.name = Trim(t.substr(1, close - 1));
      return out;
    }
  }
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) {
    out.kind = ProfileLine::Bare;
    out.name = t;
    return out;
  }
  out.kind = ProfileLine::Key;
  out.name = Trim(t.substr(0, eq));
  out.value = Trim(t.substr(eq + 1));
  return out;
}

ProfileDoc::ProfileDoc(std::string bytes) : text_(std::move(bytes)) {
  std::string_view rest = StripBom(text_);
  ProfileSectionData* current = nullptr;
  while (!rest.empty()) {
    size_t cut = rest.find('\n');
    std::string_view line = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
    ProfileLine l = ClassifyProfileLine(line);
    switch (l.kind) {
      case ProfileLine::Blank:
      case ProfileLine::Comment:
        break;
      case ProfileLine::Section:
        sections_.emplace_back();
        current = &sections_.back();
        current->name = l.name;
        break;
      case ProfileLine::Key:
        if (current) current->entries.push_back({l.name, l.value, true});  // keys before any section are ignored
        break;
      case ProfileLine::Bare:
        if (current) current->entries.push_back({l.name, {}, false});
        break;
    }
  }
  // The indexes are built once the vectors stop moving.
  firstSection_.Reserve(sections_.size());
  for (uint32_t i = 0; i < sections_.size(); ++i) {
    ProfileSectionData& s = sections_[i];
    firstSection_.Insert(s.name, i);
    s.firstKey.Reserve(s.entries.size());
    for (uint32_t k = 0; k < s.entries.size(); ++k)
      if (s.entries[k].isKey) s.firstKey.Insert(s.entries[k].name, k);
  }
}

const ProfileSectionData* ProfileDoc::FindSection(std::string_view name) const {
  const uint32_t i = firstSection_.Find(Trim(name));
  return i == NoCaseIndex::kNone ? nullptr : &sections_[i];
}

const ProfileEntry* ProfileDoc::FindKey(std::string_view section, std::string_view key) const {
  const ProfileSectionData* s = FindSection(section);
  if (!s) return nullptr;
  const uint32_t i = s->firstKey.Find(Trim(key));
  return i == NoCaseIndex::kNone ? nullptr : &s->entries[i];
}

std::shared_ptr<const ProfileDoc> ParseProfile(std::string bytes) {
  g_parseCount.fetch_add(1, std::memory_order_relaxed);
  return std::make_shared<const ProfileDoc>(std::move(bytes));
}

const ProfileEntry* FindKeyHinted(const ProfileDoc& doc, std::string_view section, std::string_view key,
                                  const ProfileSectionData** hint) {
  const ProfileSectionData* s = nullptr;
  if (hint && *hint && EqualsNoCase((*hint)->name, Trim(section))) {
    s = *hint;  // the first section of a name is the first of every spelling of it
  } else {
    s = doc.FindSection(section);
    if (hint && s) *hint = s;
  }
  if (!s) return nullptr;
  const uint32_t i = s->firstKey.Find(Trim(key));
  return i == NoCaseIndex::kNone ? nullptr : &s->entries[i];
}

uint32_t ProfileDocString(const ProfileDoc* doc, const char* section, const char* key, const char* defaultValue,
                          char* out, uint32_t size, const ProfileSectionData** hint) {
  if (!out || size == 0) return 0;
  const std::string_view def = TrimDefault(defaultValue);
  if (!section) return CopyList(SectionNameList(doc), out, size);
  if (!key) {
    std::string list;
    if (const ProfileSectionData* s = doc ? doc->FindSection(section) : nullptr)
      for (const ProfileEntry& e : s->entries)
        if (e.isKey && !e.name.empty()) AppendItem(list, e.name);
    if (list.empty()) {
      // No keys: the default, as a list of one.
      uint32_t n = CopyValue(def, out, size);
      if (n + 1 < size) out[n + 1] = '\0';
      return n;
    }
    return CopyList(list, out, size);
  }
  const ProfileEntry* e = doc ? FindKeyHinted(*doc, section, key, hint) : nullptr;
  return CopyValue(e ? StripQuotes(e->value) : def, out, size);
}

uint32_t ProfileDocSection(const ProfileDoc* doc, const char* section, char* out, uint32_t size) {
  if (!out || size == 0) return 0;
  std::string list;
  if (const ProfileSectionData* s = (doc && section) ? doc->FindSection(section) : nullptr)
    for (const ProfileEntry& e : s->entries) AppendItem(list, e.name, e.value, e.isKey);
  return CopyList(list, out, size);
}

int ParseProfileInt(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && IsBlank(t[i])) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  uint32_t v = 0;  // wraps modulo 2^32 like the Windows conversion
  if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    for (i += 2; i < t.size(); ++i) {
      const char c = t[i];
      uint32_t d;
      if (c >= '0' && c <= '9')
        d = static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        d = static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        d = static_cast<uint32_t>(c - 'A' + 10);
      else
        break;
      v = v * 16u + d;
    }
  } else {
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) v = v * 10u + static_cast<uint32_t>(t[i] - '0');
  }
  return static_cast<int>(negative ? 0u - v : v);
}

int ProfileDocInt(const ProfileDoc* doc, const char* section, const char* key, int defaultValue,
                  const ProfileSectionData** hint) {
  if (!doc || !section || !key) return defaultValue;
  const ProfileEntry* e = FindKeyHinted(*doc, section, key, hint);
  if (!e) return defaultValue;
  std::string_view v = StripQuotes(e->value);
  if (v.empty()) return defaultValue;
  return ParseProfileInt(v);
}

std::optional<std::string> EditProfileText(std::string_view text, const char* sectionIn, const char* keyIn,
                                           const char* valueIn, bool* changed) {
  constexpr size_t kNameLimit = 64u << 10;
  constexpr size_t kValueLimit = 1u << 20;
  if (changed) *changed = false;
  if (!sectionIn) return std::nullopt;
  const std::string_view section = Trim(sectionIn);
  if (section.empty() || section.size() > kNameLimit || HasLineBreak(section)) return std::nullopt;
  std::string_view key;
  if (keyIn) {
    key = Trim(keyIn);
    if (key.empty() || key.size() > kNameLimit || HasLineBreak(key) || key.find('=') != std::string_view::npos ||
        key[0] == ';' || key[0] == '[')
      return std::nullopt;
  }
  std::string_view value;
  if (keyIn && valueIn) {
    value = valueIn;
    if (value.size() > kValueLimit || HasLineBreak(value)) return std::nullopt;
  }

  // The lines, with their terminators.
  struct Line {
    size_t begin, end, next;  // content [begin, end), terminator [end, next)
    ProfileLine info;
  };
  const size_t bom = text.size() - StripBom(text).size();
  std::vector<Line> lines;
  for (size_t pos = bom; pos < text.size();) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
    if (nl != std::string_view::npos && end > pos && text[end - 1] == '\r') --end;
    lines.push_back({pos, end, next, ClassifyProfileLine(text.substr(pos, end - pos))});
    pos = next;
  }
  std::string_view eol = "\n";
  for (const Line& l : lines)
    if (l.next > l.end) {
      eol = text.substr(l.end, l.next - l.end);  // the file's own line ending
      break;
    }

  std::vector<bool> drop(lines.size(), false);
  long replaceAt = -1, insertAfter = -1;
  std::string replacement;
  bool appendSection = false;
  bool any = false;

  if (!keyIn) {
    // Delete every section of that name.
    bool inMatch = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].info.kind == ProfileLine::Section) inMatch = EqualsNoCase(lines[i].info.name, section);
      if (inMatch) drop[i] = any = true;
    }
  } else {
    long header = -1, lastContent = -1;
    std::vector<size_t> matches;
    for (size_t i = 0; i < lines.size(); ++i) {
      const ProfileLine& info = lines[i].info;
      if (info.kind == ProfileLine::Section) {
        if (header >= 0) break;  // the first section of that name only
        if (EqualsNoCase(info.name, section)) header = lastContent = static_cast<long>(i);
        continue;
      }
      if (header < 0) continue;
      if (info.kind == ProfileLine::Key || info.kind == ProfileLine::Bare) lastContent = static_cast<long>(i);
      if (info.kind == ProfileLine::Key && EqualsNoCase(info.name, key)) matches.push_back(i);
    }
    if (!valueIn) {
      for (size_t i : matches) drop[i] = any = true;
    } else if (!matches.empty()) {
      const ProfileLine& info = lines[matches[0]].info;
      if (info.value != value) {
        replaceAt = static_cast<long>(matches[0]);
        replacement = std::string(info.name) + "=" + std::string(value);
        any = true;
      }
    } else if (header >= 0) {
      insertAfter = lastContent;
      any = true;
    } else {
      appendSection = true;
      any = true;
    }
  }
  if (!any) return std::string(text);

  std::string out;
  out.reserve(text.size() + section.size() + key.size() + value.size() + 8);
  out.append(text.substr(0, bom));
  bool lastTerminated = true, lastBlank = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (drop[i]) continue;
    const Line& l = lines[i];
    if (static_cast<long>(i) == replaceAt)
      out.append(replacement);
    else
      out.append(text.substr(l.begin, l.end - l.begin));
    out.append(text.substr(l.end, l.next - l.end));
    lastTerminated = l.next > l.end;
    lastBlank = l.info.kind == ProfileLine::Blank;
    if (static_cast<long>(i) == insertAfter) {
      if (!lastTerminated) out.append(eol);
      out.append(key).append("=").append(value).append(eol);
      lastTerminated = true;
      lastBlank = false;
    }
  }
  if (appendSection) {
    if (!lastTerminated) out.append(eol);
    if (!lastBlank) out.append(eol);
    out.append("[").append(section).append("]").append(eol);
    out.append(key).append("=").append(value).append(eol);
  }
  if (out.size() > kProfileFileLimit) return std::nullopt;
  if (changed) *changed = true;
  return out;
}

namespace {

// ---- The parse cache --------------------------------------------------------

// Every read checks the file (stat) except that a read starting within a short
// window after the file's last check began reuses that check, when the file had
// not changed for kSettledNs before it. The window is what the check took plus
// what a writer needs after it, at the least, before a reader can know of its
// change: an open (a path lookup like the check's stat), a write and a close
// (see TrustWindow; at most 10 us). So a change that the reader's own thread
// made between two reads, or that another writer made more than 10 us before a
// read started, is always seen. It keeps a tight loop of reads from paying a
// system call each.
// A file changed less than kRacyNs before it was read is compared byte for
// byte at its next check (a change within one tick of the file-system clock
// can keep size and times).
constexpr int64_t kTrustMaxNs = 10'000;         // 10 us
constexpr int64_t kSettledNs = 1'000'000'000;   // 1 s
constexpr int64_t kRacyNs = 100'000'000;        // 100 ms
constexpr size_t kCacheLimit = 64;

// The cost of the cheapest system call on this machine (the least of a few).
int64_t SyscallFloorNs() {
  static const int64_t floor = [] {
    int64_t best = INT64_MAX;
    for (int i = 0; i < 16; ++i) {
      struct timespec a, b;
      clock_gettime(CLOCK_MONOTONIC, &a);
      (void)syscall(SYS_getppid);
      clock_gettime(CLOCK_MONOTONIC, &b);
      const int64_t ns = (b.tv_sec - a.tv_sec) * 1'000'000'000 + (b.tv_nsec - a.tv_nsec);
      if (ns < best) best = ns;
    }
    return best < 0 ? 0 : best;
  }();
  return floor;
}

// The window of a check that took `checkNs`: the check itself, then the open
// (a path lookup at least as dear as the check's stat), the write and the close
// that a writer needs before a reader can know of its change.
int64_t TrustWindow(int64_t checkNs) {
  const int64_t w = 2 * checkNs + 2 * SyscallFloorNs();
  return w > kTrustMaxNs ? kTrustMaxNs : w;
}

int64_t NowNs(clockid_t clock) {
  struct timespec ts;
  clock_gettime(clock, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct FileKey {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtime = 0, ctime = 0;
  bool operator==(const FileKey&) const = default;
};

FileKey KeyOf(const struct stat& st) {
  FileKey k;
  k.dev = st.st_dev;
  k.ino = st.st_ino;
  k.size = st.st_size;
  k.mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  k.ctime = static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  return k;
}

struct Snapshot {
  FileKey key;
  std::shared_ptr<const ProfileDoc> doc;
  bool racy = false;  // captured within kRacyNs of its last change
};

struct CacheEntry {
  // Guarded by the cache's mutex (shared to read, exclusive to change).
  std::string resolved;  // the file that is checked (after the case lookup)
  std::shared_ptr<const Snapshot> snap;
  int64_t lastUse = 0;
  // Readable without the mutex. `version` counts the snapshots installed;
  // `trustedUntil` (monotonic ns) is the end of the current check's window and
  // is only stored with the mutex held, for the snapshot of `version`.
  std::atomic<uint64_t> version{0};
  std::atomic<int64_t> trustedUntil{0};
};

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// What a read uses: the entry and the snapshot of one version of it.
struct View {
  std::shared_ptr<CacheEntry> entry;
  std::shared_ptr<const Snapshot> snap;
  uint64_t version = 0;
};

// Each thread remembers the last few files it read, so that a read inside a
// check's window takes no lock and shares no cache line that it writes.
struct Memo {
  std::string key;
  View view;
  const ProfileSectionData* section = nullptr;  // the section this thread read last in view's parse
};
constexpr size_t kMemoSlots = 4;
thread_local Memo t_memo[kMemoSlots];
thread_local size_t t_memoNext = 0;

class ProfileCache {
 public:
  // Runs `use` on the file's current parse (null: no readable file).
  template <typename F>
  auto With(const fs::path& file, F&& use) {
    const std::string& raw = file.native();
    std::string mapped;
    std::string_view key = raw;
    if (HasWindowsSyntax(raw)) {
      mapped = MapSyntax(raw);
      key = mapped;
    }
    const int64_t now = NowNs(CLOCK_MONOTONIC);
    Memo* memo = nullptr;
    for (Memo& m : t_memo)
      if (m.view.entry && m.key == key) {
        memo = &m;
        // The window first: a window stored for a newer version is only seen
        // together with that version.
        const int64_t until = m.view.entry->trustedUntil.load(std::memory_order_acquire);
        if (now < until && m.view.entry->version.load(std::memory_order_acquire) == m.view.version)
          return use(m.view.snap->doc.get(), &m.section);
        break;
      }
    View view = Check(std::string(key));
    if (!view.entry) {
      if (memo) *memo = Memo{};
      return use(static_cast<const ProfileDoc*>(nullptr), static_cast<const ProfileSectionData**>(nullptr));
    }
    if (!memo) {
      memo = &t_memo[t_memoNext];
      t_memoNext = (t_memoNext + 1) % kMemoSlots;
      *memo = Memo{};
      memo->key = std::string(key);
    }
    if (!memo->view.snap || memo->view.snap->doc != view.snap->doc) memo->section = nullptr;
    memo->view = view;
    return use(view.snap->doc.get(), &memo->section);
  }

  void Install(const std::string& key, const std::string& resolved, const struct stat& st, std::string bytes) {
    auto snap = std::make_shared<Snapshot>();
    snap->key = KeyOf(st);
    snap->doc = ParseProfile(std::move(bytes));
    snap->racy = true;  // just written
    std::unique_lock<std::shared_mutex> lock(mutex_);
    CacheEntry& e = *EntryLocked(key);
    e.trustedUntil.store(0, std::memory_order_release);
    e.resolved = resolved;
    e.snap = std::move(snap);
    e.version.fetch_add(1, std::memory_order_acq_rel);
  }

  void Forget(std::string_view key) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    auto it = map_.find(key);
    if (it == map_.end()) return;
    Invalidate(*it->second);
    map_.erase(it);
  }

 private:
  static void Invalidate(CacheEntry& e) {
    e.trustedUntil.store(0, std::memory_order_release);
    e.version.fetch_add(1, std::memory_order_acq_rel);  // threads' memos of it stop matching
  }

  std::shared_ptr<CacheEntry> EntryLocked(const std::string& key) {
    auto it = map_.find(key);
    if (it != map_.end()) return it->second;
    if (map_.size() >= kCacheLimit) {
      auto oldest = map_.begin();
      for (auto i = map_.begin(); i != map_.end(); ++i)
        if (i->second->lastUse < oldest->second->lastUse) oldest = i;
      Invalidate(*oldest->second);
      map_.erase(oldest);
    }
    return map_.emplace(key, std::make_shared<CacheEntry>()).first->second;
  }

  // Checks the file against the cached parse; reloads it when it changed.
  View Check(const std::string& key) {
    std::string resolved;
    {
      std::shared_lock<std::shared_mutex> lock(mutex_);
      auto it = map_.find(key);
      resolved = it != map_.end() ? it->second->resolved : key;
    }
    int64_t mono = NowNs(CLOCK_MONOTONIC), real = NowNs(CLOCK_REALTIME);
    struct stat st;
    int rc = stat(resolved.c_str(), &st);
    if (rc != 0) {
      std::string other = ResolveCase(key);
      if (other != resolved) {
        resolved = std::move(other);
        mono = NowNs(CLOCK_MONOTONIC);
        real = NowNs(CLOCK_REALTIME);
        rc = stat(resolved.c_str(), &st);
      }
    }
    const int64_t window = TrustWindow(NowNs(CLOCK_MONOTONIC) - mono);
    if (rc != 0 || !S_ISREG(st.st_mode)) {
      Forget(key);
      return {};
    }
    const FileKey fileKey = KeyOf(st);
    if (View v = TryReuse(key, resolved, fileKey, mono, real, window); v.entry) return v;

    // Changed, new, or racy: read it (one loader at a time, so concurrent
    // readers of a new file parse it once).
    std::lock_guard<std::mutex> loading(loadMutex_);
    if (View v = TryReuse(key, resolved, fileKey, mono, real, window); v.entry) return v;
    mono = NowNs(CLOCK_MONOTONIC);
    real = NowNs(CLOCK_REALTIME);
    std::string bytes;
    struct stat readStat;
    if (ReadWholeFile(resolved, bytes, kProfileFileLimit, &readStat) != ReadStatus::Ok) {
      Forget(key);
      return {};
    }
    const FileKey readKey = KeyOf(readStat);
    std::shared_ptr<const Snapshot> old;
    {
      std::shared_lock<std::shared_mutex> lock(mutex_);
      auto it = map_.find(key);
      if (it != map_.end()) old = it->second->snap;
    }
    auto snap = std::make_shared<Snapshot>();
    snap->key = readKey;
    snap->racy = real - readKey.ctime < kRacyNs;
    if (old && old->doc->Text() == bytes)
      snap->doc = old->doc;  // same bytes: no new parse
    else
      snap->doc = ParseProfile(std::move(bytes));
    const bool settled = !snap->racy && real - readKey.ctime >= kSettledNs;
    std::unique_lock<std::shared_mutex> lock(mutex_);
    std::shared_ptr<CacheEntry> e = EntryLocked(key);
    e->trustedUntil.store(0, std::memory_order_release);
    e->resolved = resolved;
    e->snap = snap;
    e->lastUse = mono;
    View v{e, snap, e->version.fetch_add(1, std::memory_order_acq_rel) + 1};
    if (settled) e->trustedUntil.store(mono + window, std::memory_order_release);
    return v;
  }

  // The cached parse when the file's key still matches and the parse is not
  // racy; opens a new window when the file has settled.
  View TryReuse(const std::string& key, const std::string& resolved, const FileKey& fileKey, int64_t mono,
                int64_t real, int64_t window) {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    auto it = map_.find(key);
    if (it == map_.end()) return {};
    CacheEntry& e = *it->second;
    if (e.resolved != resolved || !e.snap || e.snap->racy || !(e.snap->key == fileKey)) return {};
    const bool settled = real - fileKey.ctime >= kSettledNs;
    // Several readers may store here at once (shared lock); any of their
    // windows is right for this version, since the version cannot change
    // while the lock is shared.
    if (settled) e.trustedUntil.store(mono + window, std::memory_order_release);
    return View{it->second, e.snap, e.version.load(std::memory_order_acquire)};
  }

  std::shared_mutex mutex_;
  std::mutex loadMutex_;
  std::unordered_map<std::string, std::shared_ptr<CacheEntry>, StringHash, std::equal_to<>> map_;
};

ProfileCache& Cache() {
  static ProfileCache* cache = new ProfileCache;  // never destroyed: readers may run during exit
  return *cache;
}

std::string CacheKey(const fs::path& file) {
  const std::string& raw = file.native();
  return HasWindowsSyntax(raw) ? MapSyntax(raw) : raw;
}

}  // namespace
}  // namespace detail

using namespace detail;

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* out,
                                 uint32_t size, const fs::path& file) {
  if (!out || size == 0) return 0;
  return Cache().With(file, [&](const ProfileDoc* doc, const ProfileSectionData** hint) {
    return ProfileDocString(doc, section, key, defaultValue, out, size, hint);
  });
}

int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const fs::path& file) {
  return Cache().With(file, [&](const ProfileDoc* doc, const ProfileSectionData** hint) {
    return ProfileDocInt(doc, section, key, defaultValue, hint);
  });
}

uint32_t GetPrivateProfileSection(const char* section, char* out, uint32_t size, const fs::path& file) {
  if (!out || size == 0) return 0;
  return Cache().With(file, [&](const ProfileDoc* doc, const ProfileSectionData**) {
    return ProfileDocSection(doc, section, out, size);
  });
}

uint32_t GetPrivateProfileSectionNames(char* out, uint32_t size, const fs::path& file) {
  if (!out || size == 0) return 0;
  return Cache().With(file, [&](const ProfileDoc* doc, const ProfileSectionData**) {
    return CopyList(SectionNameList(doc), out, size);
  });
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value, const fs::path& file) {
  const std::string cacheKey = CacheKey(file);
  if (!section) {
    if (key || value) return false;
    Cache().Forget(cacheKey);  // all three null: flush the cache, as on Windows
    return true;
  }
  if (cacheKey.empty()) return false;
  // Validate before touching the file system.
  bool changed = false;
  if (!EditProfileText({}, section, key, value, &changed)) return false;

  const std::string path = ResolveCase(cacheKey);
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  // Writers of one folder take turns (a lock on the folder itself, so no lock
  // file is left beside the INI files); readers need no lock, since the file
  // is replaced by a rename.
  int dirfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) return false;  // a missing folder is not created, as on Windows
  while (flock(dirfd, LOCK_EX) != 0)
    if (errno != EINTR) {
      close(dirfd);
      return false;
    }
  bool ok = false;
  std::string bytes;
  struct stat st;
  const ReadStatus rs = ReadWholeFile(path, bytes, kProfileFileLimit, &st);
  if (rs == ReadStatus::Ok || rs == ReadStatus::Missing) {
    if (rs == ReadStatus::Missing && (!key || !value)) {
      ok = true;  // nothing to delete
    } else if (std::optional<std::string> edited = EditProfileText(bytes, section, key, value, &changed)) {
      if (!changed) {
        ok = true;
      } else {
        const mode_t mode = rs == ReadStatus::Ok ? (st.st_mode & 07777) : 0644;
        struct stat written;
        if (WriteFileAtomically(path, *edited, mode, &written) == 0) {
          Cache().Install(cacheKey, path, written, std::move(*edited));
          ok = true;
        }
      }
    }
  }
  flock(dirfd, LOCK_UN);
  close(dirfd);
  return ok;
}

std::string ProfileString(const fs::path& file, std::string_view section, std::string_view key,
                          std::string_view defaultValue) {
  return Cache().With(file, [&](const ProfileDoc* doc, const ProfileSectionData** hint) -> std::string {
    const ProfileEntry* e = doc ? FindKeyHinted(*doc, section, key, hint) : nullptr;
    if (e) return std::string(StripQuotes(e->value));
    std::string_view d = defaultValue;
    while (!d.empty() && d.back() == ' ') d.remove_suffix(1);
    return std::string(d);
  });
}

std::vector<std::string> ProfileSectionNames(const fs::path& file) {
  return Cache().With(file, [&](const ProfileDoc* doc, const ProfileSectionData**) {
    std::vector<std::string> names;
    if (doc)
      for (const ProfileSectionData& s : doc->Sections())
        if (!s.name.empty()) names.emplace_back(s.name);
    return names;
  });
}

std::vector<std::string> ProfileKeys(const fs::path& file, std::string_view section) {
  return Cache().With(file, [&](const ProfileDoc* doc, const ProfileSectionData**) {
    std::vector<std::string> keys;
    const ProfileSectionData* s = doc ? doc->FindSection(section) : nullptr;
    if (s)
      for (uint32_t i = 0; i < s->entries.size(); ++i) {
        const ProfileEntry& e = s->entries[i];
        if (!e.isKey || e.name.empty()) continue;
        if (s->firstKey.Find(e.name) == i) keys.emplace_back(e.name);
      }
    return keys;
  });
}

std::vector<std::pair<std::string, std::string>> ProfileSection(const fs::path& file, std::string_view section) {
  return Cache().With(file, [&](const ProfileDoc* doc, const ProfileSectionData**) {
    std::vector<std::pair<std::string, std::string>> pairs;
    const ProfileSectionData* s = doc ? doc->FindSection(section) : nullptr;
    if (s)
      for (uint32_t i = 0; i < s->entries.size(); ++i) {
        const ProfileEntry& e = s->entries[i];
        if (!e.isKey || e.name.empty()) continue;
        if (s->firstKey.Find(e.name) == i) pairs.emplace_back(std::string(e.name), std::string(StripQuotes(e.value)));
      }
    return pairs;
  });
}

uint64_t ProfileParseCount() { return g_parseCount.load(std::memory_order_relaxed); }

}  // namespace plat
