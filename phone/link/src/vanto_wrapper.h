// CVanto: the wrapper of the Vanto adapter library (imVanto.h), loaded by the
// file name "imVanto.dll" at Initialize, with its 52 functions bound by name.
// Load problems are told to the operator in boxes captioned "Vanto wrapper
// class"; the serial operations give -1 when the library or the function is
// missing, else the library's result.
#pragma once

#include "benchplat/dynlib.h"
#include "imVanto.h"

namespace handsetlink {

class CVanto {
 public:
  static constexpr const char* kLibrary = "imVanto.dll";
  static constexpr int kMissing = -1;

  CVanto() = default;
  // Vanto_Destructor when that entry exists, then the library is unloaded.
  ~CVanto();
  CVanto(const CVanto&) = delete;
  CVanto& operator=(const CVanto&) = delete;

  // -4 when called twice, -3 when the library does not load, -2 without
  // Vanto_Initialize, else its result.
  int Initialize(const char* instrumentId, int value1, int value2);

  int SerialInitialize(int channel, int baudRate, int dataBits, int parity, int stopBits);
  int SerialSetting(int channel, int settingId, int value);
  int SerialSend(int channel, const char* data, int length, int flags);
  int SerialReceive(int channel, char* buffer, int* length, int flags);
  int SerialClearBuffers(int channel);
  int SerialModemStatus(int channel, int* status);

 private:
  enum Entry : int {
#define VANTO_ENTRY(name) k_##name,
    VANTO_FUNCTIONS(VANTO_ENTRY)
#undef VANTO_ENTRY
        kEntries
  };
  template <auto Function>
  auto EntryOf(Entry entry) const {
    return reinterpret_cast<decltype(Function)>(m_entries[entry]);
  }

  VANTO_HANDLE m_handle = 0;
  plat::LibraryHandle m_module = nullptr;
  void* m_entries[kEntries] = {};
};

}  // namespace handsetlink
