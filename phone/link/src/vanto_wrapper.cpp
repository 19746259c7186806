#include "vanto_wrapper.h"

#include <string>

#include "report.h"

namespace handsetlink {

namespace {

constexpr const char* kCaption = "Vanto wrapper class";
constexpr const char* kNames[] = {
#define VANTO_NAME(name) #name,
    VANTO_FUNCTIONS(VANTO_NAME)
#undef VANTO_NAME
};
constexpr uint32_t kMbSetForeground = 0x00010000;

void Tell(std::string text) {
  Deliver(reinterpret_cast<ErrorMessageCallback>(kErrorModeMessageBox), std::move(text), kCaption,
          ErrorBoxType() | kMbSetForeground);
}

}  // namespace

static_assert(sizeof kNames / sizeof kNames[0] == 52, "the Vanto library has 52 functions");

CVanto::~CVanto() {
  if (auto destructor = EntryOf<&Vanto_Destructor>(k_Vanto_Destructor)) destructor(m_handle);
  if (m_module) plat::FreeLibrary(m_module);
}

int CVanto::Initialize(const char* instrumentId, int value1, int value2) {
  if (m_module) {
    Tell("The Initialize method in the CVanto class is called twice, shall only be called once.");
    return -4;
  }
  m_module = plat::LoadLibrary(kLibrary);
  if (!m_module) {
    Tell("Could not load imVanto.dll.\nimVanto.dll or a DLL used by imVanto, was not found (or is too old).");
    return -3;
  }
  for (int entry = 0; entry < kEntries; ++entry) {
    m_entries[entry] = plat::GetProcAddress(m_module, kNames[entry]);
    if (!m_entries[entry])
      Tell(Format(kReportRoom, "Could not find the function \"%s\" in imVanto.\nYou might using an old imVanto.dll file.",
                  kNames[entry]));
  }
  auto initialize = EntryOf<&Vanto_Initialize>(k_Vanto_Initialize);
  if (!initialize) return -2;
  return initialize(&m_handle, instrumentId, value1, value2);
}

int CVanto::SerialInitialize(int channel, int baudRate, int dataBits, int parity, int stopBits) {
  auto function = EntryOf<&Vanto_SerialInitialize>(k_Vanto_SerialInitialize);
  return function ? function(m_handle, channel, baudRate, dataBits, parity, stopBits) : kMissing;
}

int CVanto::SerialSetting(int channel, int settingId, int value) {
  auto function = EntryOf<&Vanto_SerialSetting>(k_Vanto_SerialSetting);
  return function ? function(m_handle, channel, settingId, value) : kMissing;
}

int CVanto::SerialSend(int channel, const char* data, int length, int flags) {
  auto function = EntryOf<&Vanto_SerialSend>(k_Vanto_SerialSend);
  return function ? function(m_handle, channel, data, length, flags) : kMissing;
}

int CVanto::SerialReceive(int channel, char* buffer, int* length, int flags) {
  auto function = EntryOf<&Vanto_SerialReceive>(k_Vanto_SerialReceive);
  return function ? function(m_handle, channel, buffer, length, flags) : kMissing;
}

int CVanto::SerialClearBuffers(int channel) {
  auto function = EntryOf<&Vanto_SerialClearBuffers>(k_Vanto_SerialClearBuffers);
  return function ? function(m_handle, channel) : kMissing;
}

int CVanto::SerialModemStatus(int channel, int* status) {
  auto function = EntryOf<&Vanto_SerialModemStatus>(k_Vanto_SerialModemStatus);
  return function ? function(m_handle, channel, status) : kMissing;
}

}  // namespace handsetlink
