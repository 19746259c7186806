// Random simulation files and random traffic through CBusBroker on an offline
// instrument: whatever the file holds and whatever is sent, every operation
// returns 0, a receive stays inside its buffer and ends with a NUL, and no
// answer is longer than the device's 1023-character room.
//
// The simulation file is "<instrument id>.ini" beside the loaded busbroker.so,
// under an id of this process; it is removed when the fuzzer ends. Half of the
// inputs build the file from the names the device looks for (sections, keys,
// escapes, copy directives), the others are raw bytes.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "benchplat/dynlib.h"
#include "benchplat/eventlog.h"
#include "benchplat/paths.h"
#include "benchplat/registry.h"
#include "busbroker.h"
#include "busdevice.h"

namespace fs = std::filesystem;

namespace {

// One FuzzedDataProvider turns each input into a simulation file, an optional callback
// registration and up to 12 operations on a new CBusBroker. A broken expectation calls abort(),
// which the fuzzer records as a crash. The registry tree and the instrument id are made once per
// process and shared by all inputs, while the file is replaced or removed before the broker is
// initialized.
constexpr int kAnswerChars = 1023;

class QuietEvents : public plat::EventSink {
 public:
  void OnEvent(const plat::EventRecord&) override {}
};

struct Setup {
  fs::path root, file, temporary;
  std::string id;
};

void Cleanup();

// Made once and never destroyed: Cleanup runs at exit and needs it.
const Setup& Fixture() {
  static const Setup* setup = [] {
    Setup* made = new Setup;
    Setup& s = *made;
    std::string pattern = (fs::temp_directory_path() / "offline-fuzz-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so the root is taken from pattern only afterwards.
    if (!mkdtemp(pattern.data())) abort();
    s.root = pattern;
    plat::SetStationRoot(s.root);
    // Static because the sink is handed over by address and has to outlive this lambda.
    static QuietEvents events;
    plat::SetEventSink(&events);
    // Process 4321 gets the id FZ4321 and the file FZ4321.ini, so fuzzers running side by side do
    // not share a file.
    s.id = "FZ" + std::to_string(getpid());
    plat::Registry hklm("HKEY_LOCAL_MACHINE");
    const plat::RegStatus status = hklm.Edit([&](plat::RegKey& hive) {
      plat::RegKey& tree = hive.Create("SOFTWARE\\Valmorin\\busbroker");
      tree.Create("BusDevice").Create("Sim").SetValue(plat::RegValue::String("Type", "COffLine"));
      tree.Create("Instrument").Create(s.id).SetValue(plat::RegValue::String("BusDevice", "Sim"));
      return true;
    });
    // The library reads the registry tree when it is loaded, so it must reattach to see the
    // instrument just written.
    if (status != plat::RegStatus::Ok || !BusReattachForTests()) abort();
    // The address of a function inside the library leads to the library's own file, and so to its
    // folder.
    const fs::path folder = plat::ModuleFileOf(reinterpret_cast<const void*>(&BusReattachForTests)).parent_path();
    s.file = folder / (s.id + ".ini");
    // In the same folder as the final file, so that the rename stays within one file system and
    // replaces the old file in one step.
    s.temporary = folder / (s.id + ".ini.new");
    atexit(&Cleanup);
    return made;
  }();
  return *setup;
}

// The error_code overloads keep a file that is already gone from throwing during exit.
void Cleanup() {
  const Setup& s = Fixture();
  std::error_code ec;
  fs::remove(s.file, ec);
  fs::remove(s.temporary, ec);
  fs::remove_all(s.root, ec);
}

// Sent draws from this table too, so a sent text can match a section of the generated file.
const char* const kSections[] = {"CMD", "MEAS:VOLT 12", "SingleReceive", "ReadStatusByte", "BinaryData",
                                 "General", "*IDN?", ""};
const char* const kKeys[] = {"Answer1", "Answer2", "Answer3", "Default", "Status1", "Status2", "DefaultStatus",
                             "DefaultResponse", "BusType", "DevideResponseIfStartwithCRLF"};
const char* const kPieces[] = {"\\r\\n", "\\r", "\\n", "\\", "no response", "[COPY X ", "[COPY ", "]", " ", "0", "5",
                               "12", "-1", "99999999999", "\"", ";", "=", "[", "\r\n", "\n", "\x00"};

// N is deduced from the array, so the range follows when a table grows.
template <size_t N>
const char* Pick(FuzzedDataProvider& in, const char* const (&names)[N]) {
  return names[in.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

// Up to eight parts, each a table piece or random text; a single part of up to 1500 bytes can
// already exceed the 1023-character answer room.
std::string Value(FuzzedDataProvider& in) {
  std::string value;
  const int parts = in.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < parts; ++i) {
    if (in.ConsumeBool()) {
      const char* piece = Pick(in, kPieces);
      // The piece that starts with a NUL reads as an empty C string, so its byte is appended
      // explicitly.
      value += *piece ? std::string(piece) : std::string(1, '\0');
    } else {
      value += in.ConsumeRandomLengthString(in.ConsumeBool() ? 16 : 1500);
    }
  }
  return value;
}

std::string BuildFile(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return in.ConsumeRandomLengthString(4096);
  std::string text;
  const int lines = in.ConsumeIntegralInRange(0, 24);
  for (int i = 0; i < lines; ++i) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0: text += std::string("[") + Pick(in, kSections) + "]\n"; break;
      case 1: text += std::string("[") + in.ConsumeRandomLengthString(600) + "]\n"; break;
      // Takes draws 2 and 3, so about half of the lines are key lines.
      default: text += std::string(Pick(in, kKeys)) + "=" + Value(in) + "\n"; break;
    }
  }
  return text;
}

// May return an empty text, for which the callers expect BUS_ERR_EMPTY_STRING.
std::string Sent(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: return std::string(Pick(in, kSections)) + (in.ConsumeBool() ? "\r\n" : "");
    case 1: return in.ConsumeRandomLengthString(64);
    default: return in.ConsumeRandomLengthString(2048);
  }
}

void Noticed(int event, int status, uintptr_t userWord) {
  (void)status;
  if (event != BUS_NOTIFY_OFFLINE_ANSWER || userWord != 42) abort();
}

// size is the room offered, NUL included: room 1 allows only length 0, and from room 1024 up the
// 1023 limit decides. The range tests come first so that the index is valid.
void CheckAnswer(const std::vector<char>& buffer, int size, int length) {
  if (length < 0 || length > size - 1 || length > kAnswerChars || buffer[static_cast<size_t>(length)] != '\0')
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Setup& setup = Fixture();
  FuzzedDataProvider in(data, size);
  // A draw of 0, one value in eight, runs the instrument without a file.
  const bool withFile = in.ConsumeIntegralInRange(0, 7) != 0;
  std::error_code ec;
  if (withFile) {
    const std::string text = BuildFile(in);
    // The unnamed stream is closed at the end of this statement, so the text is complete before
    // the rename.
    std::ofstream(setup.temporary, std::ios::binary | std::ios::trunc) << text;
    fs::rename(setup.temporary, setup.file, ec);
  } else {
    fs::remove(setup.file, ec);
  }

  // A null error mode keeps failures silent; a message box would wait for an operator. The
  // destructor frees the id at return, without which the next input would get
  // BUS_ERR_ALREADY_CREATED.
  CBusBroker broker(nullptr);
  char type[BUS_ID_ROOM], bus[BUS_ID_ROOM];
  if (broker.Initialize(setup.id.c_str(), type, bus) != BUS_OK) abort();
  if (std::strlen(bus) > 19) abort();
  if (in.ConsumeBool() && broker.SetNotifyCallback(&Noticed, 42) != BUS_OK) abort();

  const int operations = in.ConsumeIntegralInRange(1, 12);
  // Stops once the input is used up, since the provider would then only repeat fixed values.
  for (int i = 0; i < operations && in.remaining_bytes() > 0; ++i) {
    const int room = in.ConsumeIntegralInRange(1, 1200);
    // One byte more than the broker is told of: with room 10 the guard is buffer[10], checked
    // after the operation.
    std::vector<char> buffer(static_cast<size_t>(room) + 1, '\x7f');
    int length = room;
    switch (in.ConsumeIntegralInRange(0, 4)) {
      case 0: {
        const std::string sent = Sent(in);
        const int result = broker.Send(sent.data(), static_cast<int>(sent.size()));
        if (result != (sent.empty() ? BUS_ERR_EMPTY_STRING : BUS_OK)) abort();
        break;
      }
      case 1:
        if (broker.Receive(buffer.data(), &length) != BUS_OK) abort();
        CheckAnswer(buffer, room, length);
        break;
      case 2: {
        const std::string sent = Sent(in);
        const int result = broker.SendReceive(sent.data(), static_cast<int>(sent.size()), buffer.data(), &length);
        if (result != (sent.empty() ? BUS_ERR_EMPTY_STRING : BUS_OK)) abort();
        // An empty text leaves buffer and length untouched, so there is no answer to check.
        if (!sent.empty()) CheckAnswer(buffer, room, length);
        break;
      }
      case 3: {
        int status = 0;
        if (broker.ReadStatusByte(&status) != BUS_OK) abort();
        break;
      }
      default:
        // The enum has int as its underlying type, so any int is a valid value to cast; the
        // offline device accepts every id.
        if (broker.Setting(static_cast<SETTING_ID_T>(in.ConsumeIntegral<int>()), in.ConsumeIntegral<int>()) != BUS_OK)
          abort();
        break;
    }
    if (buffer[static_cast<size_t>(room)] != '\x7f') abort();  // nothing written past the buffer given
  }
  return 0;
}
