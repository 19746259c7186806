/*
 * Puts a CBusBroker behind the station's PanelBus interface, turning strings into C buffers and
 * passing each result code back unchanged.
 */
#include "buspanel.h"

#include <vector>

#include "busbroker.h"

namespace {

class BrokerPanel final : public station::PanelBus {
 public:
  int Initialize(const std::string& id, std::string& busType) override {
    char type[BUS_ID_ROOM] = {};
    char bus[BUS_ID_ROOM] = {};
    const int result = bus_.Initialize(id.c_str(), type, bus);
    // Only the second buffer is handed on; type is dropped.
    busType = bus;
    return result;
  }
  int Setting(int id, int value) override { return bus_.Setting(static_cast<SETTING_ID_T>(id), value); }
  int DevClear() override { return bus_.DevClear(); }
  int Send(const std::string& text) override { return bus_.Send(text.c_str(), 0); }
  int Receive(std::string& answer) override {
    std::vector<char> buffer(kRoom + 1, '\0');
    // Goes in as the room, 1025 bytes, and is read back as the answer's length; zero or less gives
    // an empty answer.
    int length = static_cast<int>(buffer.size());
    const int result = bus_.Receive(buffer.data(), &length);
    answer.assign(buffer.data(), static_cast<size_t>(length > 0 ? length : 0));
    return result;
  }
  int SendReceive(const std::string& text, std::string& answer) override {
    std::vector<char> buffer(kRoom + 1, '\0');
    int length = static_cast<int>(buffer.size());
    const int result = bus_.SendReceive(text.c_str(), buffer.data(), &length);
    answer.assign(buffer.data(), static_cast<size_t>(length > 0 ? length : 0));
    return result;
  }

 private:
  static constexpr int kRoom = 1024;
  CBusBroker bus_{BusErrorMode(BUS_ERROR_MODE_MESSAGE_BOX)};
};

}  // namespace

// Default visibility keeps this symbol exported even when the library is built with hidden
// symbols.
extern "C" __attribute__((visibility("default"))) station::PanelBus* BusPanelCreate() { return new BrokerPanel; }
