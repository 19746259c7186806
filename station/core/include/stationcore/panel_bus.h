// One instrument of the station's manual send-and-receive panel: a
// CBusBroker object behind a small interface, so that the window's model
// needs no bus server until the panel is used.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace station {

class PanelBus {
 public:
  virtual ~PanelBus() = default;
  // Opens the id; fills the bus type ("GPIB", "Serial", ...).
  virtual int Initialize(const std::string& id, std::string& busType) = 0;
  virtual int Setting(int id, int value) = 0;
  virtual int DevClear() = 0;
  virtual int Send(const std::string& text) = 0;
  // At most 1024 bytes.
  virtual int Receive(std::string& answer) = 0;
  virtual int SendReceive(const std::string& text, std::string& answer) = 0;
};
// A new panel object (null: the bus server cannot be loaded).
using PanelBusFactory = std::function<std::unique_ptr<PanelBus>()>;

}  // namespace station
