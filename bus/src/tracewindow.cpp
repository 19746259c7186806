#include "tracewindow.h"

#include <algorithm>
#include <climits>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "benchplat/clock.h"
#include "benchplat/dynlib.h"
#include "benchplat/prompts.h"
#include "benchplat/registry.h"
#include "benchplat/version.h"
#include "benchplat/window.h"
#include "config.h"
#include "diagnostics.h"
#include "process.h"
#include "regvalue.h"

BENCHDESK_LIBRARY_VERSION("busbroker", 1, 0, 0, 0)

namespace busbroker {

// --- the window values of CProfile --------------------------------------------

namespace {

std::optional<plat::RegValue> RootValue(std::string_view name) {
  std::optional<plat::RegKey> root = ReadKey(kRootPath);
  if (!root) return std::nullopt;
  const plat::RegValue* value = root->Value(name);
  if (!value) return std::nullopt;
  return *value;
}

void SetRootValue(plat::RegValue value) {
  plat::Registry hklm("HKEY_LOCAL_MACHINE");
  (void)hklm.SetValue(kRootPath, std::move(value));  // fails silently
}

}  // namespace

std::optional<std::string> CProfile::WindowPos() {
  std::optional<plat::RegValue> value = RootValue("WindowPos");
  if (!value || value->type != plat::RegType::String) return std::nullopt;
  return value->AsString();
}

void CProfile::SetWindowPos(const std::string& text) { SetRootValue(plat::RegValue::String("WindowPos", text)); }

std::optional<std::vector<uint8_t>> CProfile::ManualWindowPosition() {
  std::optional<plat::RegValue> value = RootValue("Manual Window Position");
  if (!value || value->type == plat::RegType::String) return std::nullopt;
  return value->data;
}

void CProfile::SetManualWindowPosition(const std::vector<uint8_t>& bytes) {
  SetRootValue(plat::RegValue::Binary("Manual Window Position", bytes));
}

std::optional<uint32_t> CProfile::DefaultManualDevice() {
  std::optional<plat::RegValue> value = RootValue("Default Manual Device");
  if (!value || value->type != plat::RegType::Dword || value->data.size() != 4) return std::nullopt;
  return value->AsDword();
}

void CProfile::SetDefaultManualDevice(uint32_t index) {
  SetRootValue(plat::RegValue::Dword("Default Manual Device", index));
}

// --- trace lines ---------------------------------------------------------------

namespace {

constexpr char kPilcrow = '\xB6';

void AppendPadded(std::string& line, std::string_view text, size_t width) {
  text = text.substr(0, std::min(text.size(), width));
  line.append(text);
  line.append(width - text.size(), ' ');
}

// The line up to the text: time, instrument, operation and ": ".
void AppendPrefix(std::string& line, uint64_t elapsedMs, std::string_view instrument, std::string_view operation) {
  char time[9];
  uint64_t ms = elapsedMs % 100000000ULL;  // the last 8 digits
  for (int i = 7; i >= 0; --i) {
    time[i] = (ms == 0 && i < 7) ? ' ' : static_cast<char>('0' + ms % 10);
    ms /= 10;
  }
  line.append(time, 5);
  line.push_back('.');
  line.append(time + 5, 3);
  line.push_back(' ');
  AppendPadded(line, instrument, 20);
  line.push_back(' ');
  AppendPadded(line, operation, 12);
  line.append(": ");
}

void AppendAsciiDump(std::string& line, const void* data, int length, int limit) {
  const char* bytes = static_cast<const char*>(data);
  const int shown = std::clamp(length, 0, std::max(limit, 0));
  const size_t at = line.size();
  line.append(bytes, static_cast<size_t>(shown));
  for (size_t i = at; i < line.size(); ++i)
    if (line[i] == '\0' || line[i] == '\n' || line[i] == '\r') line[i] = kPilcrow;
  if (length > shown) line.append("...");
}

void AppendHexDump(std::string& line, const void* data, int length, int limit) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  const int shown = std::clamp(length, 0, std::max(limit, 0));
  const size_t at = line.size();
  line.resize(at + static_cast<size_t>(shown) * 3, ' ');
  char* out = line.data() + at;
  for (int i = 0; i < shown; ++i) {
    out[i * 3] = kDigits[bytes[i] >> 4];
    out[i * 3 + 1] = kDigits[bytes[i] & 0xF];
  }
  if (length > shown) line.append("...");
}

// The writer thread's own buffer for its lines: no allocation per line once
// it has grown.
std::string& LineBuffer() {
  thread_local std::string line;
  line.clear();
  return line;
}

}  // namespace

std::string FormatTraceLine(uint64_t elapsedMs, std::string_view instrument, std::string_view operation,
                            std::string_view text) {
  std::string line;
  line.reserve(46 + text.size());
  AppendPrefix(line, elapsedMs, instrument, operation);
  line.append(text);
  line.push_back('\n');
  return line;
}

std::string AsciiDump(const void* data, int length, int limit) {
  std::string dump;
  AppendAsciiDump(dump, data, length, limit);
  return dump;
}

std::string HexDump(const void* data, int length, int limit) {
  std::string dump;
  AppendHexDump(dump, data, length, limit);
  return dump;
}

// --- manual calls and the end of devices ------------------------------------------

namespace {

struct ManualPins {
  std::mutex lock;
  std::condition_variable released;
  std::map<CBaseDevice*, int> pins;
  std::set<CBaseDevice*> retired;
};

ManualPins& Pins() {
  static ManualPins* pins = new ManualPins;  // lives as long as the process
  return *pins;
}

// Under the global lock, with the device found in its record.
bool PinDevice(CBaseDevice* device) {
  ManualPins& pins = Pins();
  std::lock_guard<std::mutex> guard(pins.lock);
  if (pins.retired.count(device)) return false;
  ++pins.pins[device];
  return true;
}

void UnpinDevice(CBaseDevice* device) {
  ManualPins& pins = Pins();
  std::lock_guard<std::mutex> guard(pins.lock);
  auto found = pins.pins.find(device);
  if (found != pins.pins.end() && --found->second == 0) pins.pins.erase(found);
  pins.released.notify_all();
}

std::atomic<LogAppend> g_logAppend{nullptr};

bool AppendToFile(const std::string& path, const std::string& lines) {
  std::FILE* file = std::fopen(path.c_str(), "a");
  if (!file) return false;
  const bool written = std::fwrite(lines.data(), 1, lines.size(), file) == lines.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

void EndManualCalls(CBaseDevice* device) {
  if (!device) return;
  ManualPins& pins = Pins();
  std::unique_lock<std::mutex> lock(pins.lock);
  pins.retired.insert(device);
  pins.released.wait(lock, [&] { return pins.pins.count(device) == 0; });
}

void ManualDeviceGone(CBaseDevice* device) {
  ManualPins& pins = Pins();
  std::lock_guard<std::mutex> guard(pins.lock);
  pins.retired.erase(device);
}

LogAppend SetLogAppendForTests(LogAppend append) { return g_logAppend.exchange(append); }

// --- the model -------------------------------------------------------------------

namespace {

constexpr const char* kReady = "Ready";
constexpr uint32_t kLogGatherMs = 20;
constexpr const char* kManualError = "Manual - Error";
constexpr int kManualRoom = 4096;  // receive buffers of the Manual dialog, NUL included
constexpr uint32_t kManualErrorBox = plat::kMbOk | plat::kMbIconError | plat::kMbTopmost;
constexpr uint32_t kLogFailedBox = plat::kMbOk | plat::kMbIconWarning | plat::kMbTaskModal | plat::kMbTopmost;

struct Notice {
  std::string text, caption;
  uint32_t type = plat::kMbOk;
  bool critical = false;  // CriticalErrorBox
};

void ShowNotice(const Notice& notice) {
  if (notice.critical)
    CriticalErrorBox("%s", notice.text.c_str());
  else
    plat::MessageBox(notice.text, notice.caption, notice.type);
}

std::vector<uint8_t> RectBytes(const bustrace::Rect& rect) {
  const int32_t values[4] = {rect.left, rect.top, rect.right, rect.bottom};
  std::vector<uint8_t> bytes(16);
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 4; ++b)
      bytes[static_cast<size_t>(i * 4 + b)] = static_cast<uint8_t>(static_cast<uint32_t>(values[i]) >> (8 * b));
  return bytes;
}

bustrace::Rect BytesRect(const std::vector<uint8_t>& bytes) {
  int32_t values[4];
  for (int i = 0; i < 4; ++i) {
    uint32_t v = 0;
    for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(bytes[static_cast<size_t>(i * 4 + b)]) << (8 * b);
    values[i] = static_cast<int32_t>(v);
  }
  return {values[0], values[1], values[2], values[3]};
}

}  // namespace

class TraceModel final : public bustrace::Model {
 public:
  TraceModel()
      : text_(CVeryFastText::kTraceRingSize, true),
        origin_(plat::CurrentClock().NowMs()),
        logThread_([this] { LogWriter(); }),
        worker_([this] { Worker(); }) {}

  void AddRef() { refs_.fetch_add(1); }

  // The window goes: nothing is written or called any more; the threads end.
  void Close() {
    active_.store(false);
    {
      std::lock_guard<std::mutex> guard(stateLock_);
      closed_ = true;
      if (CDataForAllDevice* table = Table())
        for (int i = 0; i < table->GetCount(); ++i) table->SetTraceOn(i, false);
    }
    {
      std::lock_guard<std::mutex> guard(workLock_);
      workStop_ = true;
    }
    workWake_.notify_all();
    worker_.join();
    {
      std::lock_guard<std::mutex> guard(logLock_);
      logStop_ = true;
    }
    logWake_.notify_all();
    logThread_.join();
  }

  void AttachView(bool attached) { viewAttached_.store(attached); }

  // --- writers ---
  bool Active() const { return active_.load(std::memory_order_relaxed); }
  void SetActive(bool active) { active_.store(active); }
  uint64_t Elapsed() const { return plat::CurrentClock().NowMs() - origin_; }

  void Write(const std::string& line) {
    text_.StoreText(line);
    if (logToFile_.load(std::memory_order_relaxed)) QueueLog(line);
  }

  CVeryFastText& Text() { return text_; }

  // --- bustrace::Model ---
  std::vector<bustrace::Menu> Menus() override;
  uint64_t MenuVersion() override { return menuVersion_.load(); }
  bustrace::CommandResult Command(int id) override;
  std::string StatusText() override {
    std::lock_guard<std::mutex> guard(stateLock_);
    return logPath_.empty() ? kReady : logPath_;
  }
  bool HasNewText() override { return text_.HasNewText(); }
  bool Collect() override { return text_.Collect(); }
  void Resize(int columns, int rows) override { text_.Resize(columns, rows); }
  void ScrollView(bustrace::Scroll how, int position) override;
  bustrace::TextView Visible() override;
  std::string CopyText() override { return text_.Text(); }
  void ChooseLogFile(const std::string& path) override;
  bustrace::Options OptionsOf(int index) override;
  void CloseOptions(int index, const bustrace::Options* accepted) override;
  bustrace::ManualSetup OpenManual() override;
  void Manual(bustrace::ManualButton button, const std::string& device, const std::string& text, bool addCr,
              bustrace::ManualDone done, void* context) override;
  void CloseManual(const bustrace::Rect& position, int selected) override;
  std::string AboutText() override;
  void CloseAbout() override {
    std::lock_guard<std::mutex> guard(stateLock_);
    aboutOpen_ = false;
  }
  bool WindowPos(bustrace::Rect* frame) override;
  void SaveWindowPos(const bustrace::Rect& frame) override {
    CProfile::SetWindowPos(Format(64, "%d,%d,%d,%d", frame.left, frame.top, frame.right, frame.bottom));
  }
  void ShowNotices() override {
    std::vector<Notice> notices;
    {
      std::lock_guard<std::mutex> guard(stateLock_);
      notices.swap(notices_);
    }
    for (const Notice& notice : notices) ShowNotice(notice);
  }
  void Release() override {
    if (refs_.fetch_sub(1) == 1) delete this;
  }

 private:
  ~TraceModel() override = default;

  void Changed() { menuVersion_.fetch_add(1); }
  // A box for the operator: queued for the view's GUI thread, or shown here.
  // Never called with a lock of the model held.
  void Notify(Notice notice) {
    if (viewAttached_.load()) {
      std::lock_guard<std::mutex> guard(stateLock_);
      notices_.push_back(std::move(notice));
      return;
    }
    ShowNotice(notice);
  }

  // A writer wakes the log writer only when it sleeps; between two writes
  // of the file it lets the lines gather.
  void QueueLog(const std::string& line) {
    bool wake = false;
    {
      std::lock_guard<std::mutex> guard(logLock_);
      if (logQueue_.size() + line.size() > kLogQueueBytes) {
        ++logDropped_;
        return;
      }
      logQueue_.append(line);
      wake = logWaiting_;
      logWaiting_ = false;
    }
    if (wake) logWake_.notify_one();
  }

  void LogWriter();
  void Worker();
  void RunManual(bustrace::ManualButton button, const std::string& device, const std::string& text, bool addCr);

  std::atomic<int> refs_{1};
  std::atomic<bool> active_{false};
  CVeryFastText text_;
  const uint64_t origin_;
  std::atomic<bool> viewAttached_{false};
  std::atomic<uint64_t> menuVersion_{1};
  std::atomic<bool> logToFile_{false};

  std::mutex stateLock_;  // everything below up to the log writer's state
  bool closed_ = false;
  std::string logPath_;
  int optionsOpen_ = -1;
  bool manualOpen_ = false;
  bool aboutOpen_ = false;
  std::vector<Notice> notices_;

  std::mutex logLock_;
  std::condition_variable logWake_;
  std::string logQueue_;  // whole lines
  bool logWaiting_ = false;
  uint64_t logDropped_ = 0;
  bool logStop_ = false;

  std::mutex workLock_;
  std::condition_variable workWake_;
  std::deque<std::function<void()>> work_;
  bool workStop_ = false;

  std::thread logThread_;
  std::thread worker_;
};

std::vector<bustrace::Menu> TraceModel::Menus() {
  using bustrace::Menu;
  using bustrace::MenuItem;
  std::lock_guard<std::mutex> guard(stateLock_);
  if (closed_) return {};
  CDataForAllDevice* table = Table();
  const int count = table ? table->GetCount() : 0;
  const MenuItem separator{0, "", true};

  std::vector<Menu> menus;
  menus.push_back({"&File", 0, true, {{bustrace::kCmdOpenLogFile, "&Open Logfile..."}, separator,
                                      {bustrace::kCmdClose, "&Close"}}});
  menus.push_back({"&Edit", 0, true, {{bustrace::kCmdCopy, "&Copy"}, separator,
                                      {bustrace::kCmdClearScreen, "Cl&ear screen"}}});
  Menu log{"&Log", 0, true, {{bustrace::kCmdLogAll, "Log all instruments"},
                             {bustrace::kCmdLogNone, "Log no instruments"}, separator}};
  Menu options{"&Option", 0, true, {}};
  for (int i = 0; i < count; ++i) {
    log.items.push_back({bustrace::kCmdLogFirst + i, table->GetName(i), false, true, table->IsTraceOn(i)});
    options.items.push_back({bustrace::kCmdOptionsFirst + i, std::string(table->GetName(i)) + "..."});
  }
  log.items.push_back(separator);
  log.items.push_back({bustrace::kCmdLogToFile, "Log to file", false, true, logToFile_.load()});
  menus.push_back(std::move(log));
  menus.push_back(std::move(options));
  menus.push_back({"&Manual...", bustrace::kCmdManual, Process().profile.manual, {}});
  menus.push_back({"&Help", 0, true, {{bustrace::kCmdAbout, "&About..."}}});
  return menus;
}

bustrace::CommandResult TraceModel::Command(int id) {
  using bustrace::Action;
  std::lock_guard<std::mutex> guard(stateLock_);
  if (closed_) return {};
  CDataForAllDevice* table = Table();
  const int count = table ? table->GetCount() : 0;
  auto all = [&](bool on) {
    for (int i = 0; i < count; ++i) table->SetTraceOn(i, on);
    Changed();
  };
  switch (id) {
    case bustrace::kCmdOpenLogFile: return {Action::ChooseLogFile};
    case bustrace::kCmdLogAll:
      all(true);
      text_ << "Switched on log of all devices.\n";
      return {};
    case bustrace::kCmdLogNone:
      all(false);
      text_ << "Switched off log of all devices.\n";
      return {};
    case bustrace::kCmdClose:
      all(false);
      active_.store(false);
      return {Action::Hide};
    case bustrace::kCmdLogToFile:
      if (logToFile_.load()) {
        logToFile_.store(false);
      } else if (logPath_.empty()) {
        return {Action::ChooseLogFile};  // on once a file is chosen
      } else {
        logToFile_.store(true);
      }
      Changed();
      return {};
    case bustrace::kCmdClearScreen: text_.ClearBuffer(); return {};
    case bustrace::kCmdManual:
      if (!Process().profile.manual || manualOpen_) return {};
      manualOpen_ = true;
      return {Action::OpenManual};
    case bustrace::kCmdCopy: return {Action::Copy};
    case bustrace::kCmdAbout:
      if (aboutOpen_) return {};
      aboutOpen_ = true;
      return {Action::OpenAbout};
    default: break;
  }
  if (id >= bustrace::kCmdLogFirst && id < bustrace::kCmdLogFirst + count) {
    const int index = id - bustrace::kCmdLogFirst;
    const bool on = !table->IsTraceOn(index);
    table->SetTraceOn(index, on);
    Changed();
    text_ << (on ? "Switched on log of " : "Switched off log of ") << table->GetName(index) << ".\n";
    return {};
  }
  if (id >= bustrace::kCmdOptionsFirst && id < bustrace::kCmdOptionsFirst + count) {
    if (optionsOpen_ >= 0) return {};
    optionsOpen_ = id - bustrace::kCmdOptionsFirst;
    return {Action::OpenOptions, optionsOpen_};
  }
  return {};
}

void TraceModel::ScrollView(bustrace::Scroll how, int position) {
  using S = CVeryFastText::ScrollBy;
  static constexpr S kBy[] = {S::LineUp, S::LineDown, S::PageUp, S::PageDown, S::To};
  text_.Scroll(kBy[static_cast<int>(how)], position);
}

bustrace::TextView TraceModel::Visible() {
  CVeryFastText::View shown = text_.Visible();
  bustrace::TextView view;
  view.rows = std::move(shown.rows);
  view.lineCount = shown.lineCount;
  view.scrollPos = shown.scrollPos;
  view.rowsShown = shown.rowsShown;
  view.columns = shown.columns;
  view.atEnd = shown.atEnd;
  return view;
}

void TraceModel::ChooseLogFile(const std::string& path) {
  if (path.empty()) return;  // the dialog was cancelled
  bool opened = false;
  if (path.size() < kLogPathRoom && path.find('\0') == std::string::npos) {
    // Created empty.
    if (std::FILE* file = std::fopen(path.c_str(), "w")) opened = std::fclose(file) == 0;
  }
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    if (closed_) return;
    logPath_ = opened ? path : std::string();
    logToFile_.store(opened);
    Changed();
  }
  if (!opened) Notify({"Open logfile failed in function OpenLogFile.", "", 0, true});
}

void TraceModel::LogWriter() {
  std::string out;
  for (;;) {
    uint64_t dropped = 0;
    out.clear();
    {
      std::unique_lock<std::mutex> lock(logLock_);
      auto ready = [&] { return logStop_ || !logQueue_.empty() || logDropped_ != 0; };
      while (!ready()) {
        logWaiting_ = true;
        logWake_.wait(lock);
      }
      logWaiting_ = false;
      if (logQueue_.empty() && logDropped_ == 0 && logStop_) return;
      // Lines that come within a moment go into the same write.
      plat::WaitFor(logWake_, lock, kLogGatherMs, [&] { return logStop_; });
      out.swap(logQueue_);
      dropped = logDropped_;
      logDropped_ = 0;
    }
    std::string path;
    {
      // Lines queued while logging was on are written even when it was
      // switched off since.
      std::lock_guard<std::mutex> guard(stateLock_);
      if (logPath_.empty()) {
        logToFile_.store(false);
        Changed();
        continue;
      }
      path = logPath_;
    }
    if (dropped)
      out += Format(128, "%llu trace lines were not logged: the log file did not keep up.\n",
                    static_cast<unsigned long long>(dropped));
    LogAppend append = g_logAppend.load();
    if (!(append ? append : &AppendToFile)(path, out)) {
      {
        std::lock_guard<std::mutex> guard(stateLock_);
        logToFile_.store(false);
        Changed();
      }
      Notify({"Failed writing to logfile", "busbroker", kLogFailedBox});
    }
  }
}

void TraceModel::Worker() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(workLock_);
      workWake_.wait(lock, [&] { return workStop_ || !work_.empty(); });
      if (work_.empty()) return;
      job = std::move(work_.front());
      work_.pop_front();
    }
    job();
  }
}

bustrace::Options TraceModel::OptionsOf(int index) {
  bustrace::Options options;
  std::lock_guard<std::mutex> guard(stateLock_);
  CDataForAllDevice* table = Table();
  if (closed_ || !table || index < 0 || index >= table->GetCount()) return options;
  const InstrumentRecord& record = table->Record(index);
  options.title = std::string("Options for ") + record.name;
  options.viewFormat = record.viewFormat.load();
  for (int i = 0; i < bustrace::kSwitchCount; ++i) options.switches[i] = record.switches[i].load() != 0;
  options.sleepMs = record.sleepMs.load();
  return options;
}

void TraceModel::CloseOptions(int index, const bustrace::Options* accepted) {
  std::lock_guard<std::mutex> guard(stateLock_);
  optionsOpen_ = -1;
  CDataForAllDevice* table = Table();
  if (closed_ || !accepted || !table || index < 0 || index >= table->GetCount()) return;
  InstrumentRecord& record = table->Record(index);
  record.viewFormat.store(accepted->viewFormat == 0 ? 0 : 1);
  for (int i = 0; i < bustrace::kSwitchCount; ++i) record.switches[i].store(accepted->switches[i] ? 1 : 0);
}

bustrace::ManualSetup TraceModel::OpenManual() {
  bustrace::ManualSetup setup;
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    CDataForAllDevice* table = Table();
    if (closed_ || !table) return setup;
    for (int i = 0; i < table->GetCount(); ++i)
      if (table->GetDevice(i)) setup.devices.push_back(table->GetName(i));
  }
  const std::optional<uint32_t> selected = CProfile::DefaultManualDevice();
  if (selected && *selected > 0 && *selected < setup.devices.size()) setup.selected = static_cast<int>(*selected);
  const std::optional<std::vector<uint8_t>> position = CProfile::ManualWindowPosition();
  if (position && position->size() == 16) {
    setup.hasPosition = true;
    setup.position = BytesRect(*position);
  }
  return setup;
}

void TraceModel::CloseManual(const bustrace::Rect& position, int selected) {
  CProfile::SetManualWindowPosition(RectBytes(position));
  CProfile::SetDefaultManualDevice(static_cast<uint32_t>(std::max(selected, 0)));
  std::lock_guard<std::mutex> guard(stateLock_);
  manualOpen_ = false;
}

void TraceModel::Manual(bustrace::ManualButton button, const std::string& device, const std::string& text,
                        bool addCr, bustrace::ManualDone done, void* context) {
  {
    std::lock_guard<std::mutex> guard(workLock_);
    if (!workStop_) {
      work_.push_back([this, button, device, text, addCr, done, context] {
        RunManual(button, device, text, addCr);
        if (done) done(context);
      });
      workWake_.notify_one();
      return;
    }
  }
  if (done) done(context);  // the window is closing: nothing is called
}

void TraceModel::RunManual(bustrace::ManualButton button, const std::string& device, const std::string& text,
                           bool addCr) {
  using bustrace::ManualButton;
  std::string id;
  CBaseDevice* target = nullptr;
  const char* error = nullptr;
  {
    ProcessState& process = Process();
    std::lock_guard<plat::CriticalSection> guard(process.globalLock);
    CDataForAllDevice* table = Table();
    const char* name = table ? table->FindInstrument(device.c_str()) : nullptr;
    if (!name) {
      error = "Illegal device name.";
    } else {
      id = name;
      target = table->GetDevice(table->FindIndex(name));
      if (!target || !PinDevice(target)) {
        target = nullptr;
        error = "There is no object for the device.";
      }
    }
  }
  const bool sends = button == ManualButton::Send || button == ManualButton::SendReceive;
  if (!error && sends && text.empty()) error = "Can not send an empty string.";
  if (error) {
    if (target) UnpinDevice(target);
    Notify({error, kManualError, kManualErrorBox});
    return;
  }

  const std::string data = addCr ? text + "\r" : text;
  const int length = static_cast<int>(std::min<size_t>(data.size(), INT_MAX));
  std::vector<char> buffer(kManualRoom);
  std::string out;
  switch (button) {
    case ManualButton::Send:
      target->Send(data.data(), length);
      out = "Manual sent to " + id + ": " + data + "\n";
      break;
    case ManualButton::SendReceive: {
      int count = kManualRoom - 1;
      if (target->SendReceive(data.data(), length, buffer.data(), &count) != BUS_OK) count = 0;
      count = std::clamp(count, 0, kManualRoom - 1);
      out = "Manual sent to " + id + ": " + data + "\n" + "and received " + std::to_string(count) +
            " bytes: " + std::string(buffer.data(), static_cast<size_t>(count)) + "\n";
      break;
    }
    case ManualButton::Receive: {
      int count = kManualRoom - 1;
      const int result = target->Receive(buffer.data(), &count, false);
      count = std::clamp(count, 0, kManualRoom - 1);
      if (result == BUS_OK)
        out = "Manual received " + std::to_string(count) + " bytes: " +
              std::string(buffer.data(), static_cast<size_t>(count)) + "\n";
      else
        out = "Manual receive failed (" + std::to_string(result) + ").\n";
      break;
    }
    case ManualButton::ReadUntilLf: {
      std::string received;
      for (;;) {
        char byte = 0;
        int count = 1;
        if (target->Receive(&byte, &count, false) != BUS_OK) break;  // no line
        if (count <= 0) {
          out = "Manual received (with timeout): " + received + "\n";
          break;
        }
        if (byte == '\r') continue;
        if (byte == '\n') {
          out = "Manual received (with LF): " + received + "\n";
          break;
        }
        received.push_back(byte);
        if (received.size() >= static_cast<size_t>(kManualRoom)) {
          out = "Manual received (too many characters, buffer full): " + received + "\n";
          break;
        }
      }
      break;
    }
    case ManualButton::StatusByte: {
      int status = 0;
      const int result = target->ReadStatusByte(&status);
      out = result == BUS_OK ? Format(64, "Manual ReadStatusByte, status byte: 0x%02X.\n", status & 0xFF)
                             : "Manual ReadStatusByte failed (" + std::to_string(result) + ").\n";
      break;
    }
    case ManualButton::Trigger: {
      const int result = target->Trigger();
      out = result == BUS_OK ? std::string("Manual Trigger.\n")
                             : "Manual Trigger failed (" + std::to_string(result) + ").\n";
      break;
    }
    case ManualButton::DevClear: {
      const int result = target->DevClear();
      out = result == BUS_OK ? std::string("Manual DevClear.\n")
                             : "Manual DevClear failed (" + std::to_string(result) + ").\n";
      break;
    }
  }
  UnpinDevice(target);
  text_.StoreText(out);
}

std::string TraceModel::AboutText() {
  const plat::VersionInfo& version = LibraryVersion();
  return std::string(version.name) + " version " + version.Text() + ", built " + __DATE__ + " " + __TIME__ +
         "\n\nThe instrument bus server of benchdesk, the calibration and test station for mobile phones: "
         "GPIB, serial, offline and remote instruments behind one interface, with this trace of their "
         "traffic.";
}

bool TraceModel::WindowPos(bustrace::Rect* frame) {
  const std::optional<std::string> text = CProfile::WindowPos();
  if (!text) return false;
  int values[4];
  int used = 0;
  if (std::sscanf(text->c_str(), "%d,%d,%d,%d%n", &values[0], &values[1], &values[2], &values[3], &used) != 4 ||
      static_cast<size_t>(used) != text->size())
    return false;
  const bustrace::Rect rect{values[0], values[1], values[2], values[3]};
  // Subtraction in 64 bits: the numbers come from outside.
  const int64_t width = static_cast<int64_t>(rect.right) - rect.left;
  const int64_t height = static_cast<int64_t>(rect.bottom) - rect.top;
  if (width <= 248 || height <= 108 || width > INT_MAX || height > INT_MAX) return false;
  if (frame) *frame = rect;
  return true;
}

// --- the window -------------------------------------------------------------------

namespace {

struct ViewLibrary {
  decltype(&TraceViewCreate) create = nullptr;
  decltype(&TraceViewShow) show = nullptr;
  decltype(&TraceViewDestroy) destroy = nullptr;
};

// Loaded once and kept for the life of the process (the GUI toolkit is not
// made to be unloaded).
const ViewLibrary* LoadViewLibrary() {
  static std::once_flag once;
  static ViewLibrary library;
  static bool loaded = false;
  std::call_once(once, [] {
    plat::LibraryHandle module = plat::LoadLibrary("bustraceview");
    if (!module) {
      EventLogWarning("The trace window runs without its view: bustraceview could not be loaded (%s).",
                      plat::LastLoadError().c_str());
      return;
    }
    library.create = reinterpret_cast<decltype(&TraceViewCreate)>(plat::GetProcAddress(module, "TraceViewCreate"));
    library.show = reinterpret_cast<decltype(&TraceViewShow)>(plat::GetProcAddress(module, "TraceViewShow"));
    library.destroy =
        reinterpret_cast<decltype(&TraceViewDestroy)>(plat::GetProcAddress(module, "TraceViewDestroy"));
    loaded = library.create && library.show && library.destroy;
    if (!loaded) EventLogWarning("The trace window runs without its view: bustraceview lacks an entry point.");
  });
  return loaded ? &library : nullptr;
}

}  // namespace

CTraceWindow::CTraceWindow(bool loadView) : model_(new TraceModel), wantView_(loadView) {}

void CTraceWindow::MakeView() {
  if (!wantView_) return;
  wantView_ = false;  // one try
  if (!plat::DisplayExists()) return;
  const ViewLibrary* library = LoadViewLibrary();
  if (!library) return;
  model_->AddRef();  // the view's reference
  model_->AttachView(true);
  view_ = library->create(model_);
  if (!view_) {
    model_->AttachView(false);
    model_->Release();
  }
}

CTraceWindow::~CTraceWindow() {
  model_->Close();
  if (view_) LoadViewLibrary()->destroy(view_);  // the view releases its reference when its window is gone
  model_->Release();
}

void CTraceWindow::Show(int mode) {
  if (mode < BUS_WINDOW_HIDE || mode > BUS_WINDOW_MINIMIZE) return;
  if (mode != BUS_WINDOW_HIDE) MakeView();
  model_->SetActive(mode != BUS_WINDOW_HIDE);
  if (view_) LoadViewLibrary()->show(view_, mode);
}

bool CTraceWindow::Active() const { return model_->Active(); }

bustrace::Model& CTraceWindow::Model() { return *model_; }

CVeryFastText& CTraceWindow::Text() { return model_->Text(); }

void CTraceWindow::TraceText(const char* instrument, const char* operation, const char* text) {
  if (!model_->Active()) return;
  std::string_view body(text ? text : "");
  body = body.substr(0, std::min(body.size(), kTraceTextMax));
  std::string& line = LineBuffer();
  AppendPrefix(line, model_->Elapsed(), instrument ? instrument : "", operation ? operation : "");
  line.append(body);
  line.push_back('\n');
  model_->Write(line);
}

void CTraceWindow::TraceData(const char* instrument, const char* operation, const void* data, int length,
                             int viewFormat) {
  if (!model_->Active() || (viewFormat != 0 && viewFormat != 1)) return;
  if (!data) length = 0;
  const CProfile& profile = Process().profile;
  std::string& line = LineBuffer();
  AppendPrefix(line, model_->Elapsed(), instrument ? instrument : "", operation ? operation : "");
  if (viewFormat == 0)
    AppendAsciiDump(line, data, length, profile.AsciiLimit());
  else
    AppendHexDump(line, data, length, profile.HexLimit());
  line.push_back('\n');
  model_->Write(line);
}

BusTraceWindow* CreateTraceWindow() { return new CTraceWindow(true); }

namespace {

// The default factory is in place once the library is loaded.
struct DefaultFactory {
  DefaultFactory() { SetBusTraceWindowFactory(&CreateTraceWindow); }
} g_defaultFactory;

}  // namespace

}  // namespace busbroker
