// An in-process fake of the virtual COM port driver (busdevice.h,
// CTapwireDriver) that plays the port's client request by request.
//
//   testkit::FakeTapwire driver;                        // installed until it goes
//   ... CBusBroker::Initialize on an instrument with "VirtualCOM" 5 ...
//   EXPECT_EQ(driver.PortRequests(), std::vector<int>{5});
//   EXPECT_EQ(driver.Write("*IDN?\n"), 0);              // Send's result comes back
//   auto read = driver.Read(64);                        // Receive of 65
//   EXPECT_EQ(read->data, "HEWLETT-PACKARD,...\n");
//   EXPECT_EQ(driver.Setting(testkit::FakeTapwire::BaudRate(19200)), 0);
//
// The client: Write, Read and Setting each complete the request of their
// kind that the port keeps issued (waiting for it, bounded, in real time),
// and then wait for the next request of that kind: what it carried back (the
// result of the operation, and for a read the bytes). A setting block is the
// serial request code and its data, of any size (cut at the request's room
// of 104 bytes). Complete does the first half only, for a request whose
// answer takes long; WaitNext the second.
//
// Injected failures: instances held by other clients (InUse), an open that
// fails with an OS error (FailOpen), a driver that cannot make the COM port
// (FailPort: the PORT request transfers nothing), and a kind whose requests
// cannot be issued (Refuse).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

class FakeTapwire {
 public:
  enum class Kind { Write, Read, Setting };
  struct ReadBack {
    int32_t result = 0;
    std::string data;
  };

  FakeTapwire();   // installs itself with SetTapwireDriver
  ~FakeTapwire();  // puts the previous driver back
  FakeTapwire(const FakeTapwire&) = delete;
  FakeTapwire& operator=(const FakeTapwire&) = delete;

  // --- failures ---
  void InUse(int count);  // instances 1 to count are taken
  void FailOpen(uint32_t osError);
  void FailPort(bool fail = true);
  void Refuse(Kind kind, bool refuse = true);

  // --- what the port did ---
  int OpenedInstance() const;          // the instance open now, -1 when none
  std::vector<int> PortRequests() const;  // COM numbers asked, 0 for a removal
  int Issued(Kind kind) const;         // requests of that kind so far

  // --- the client ---
  std::optional<int32_t> Write(std::string_view bytes, uint32_t timeoutMs = 5000);
  std::optional<ReadBack> Read(int32_t wanted, uint32_t timeoutMs = 5000);
  std::optional<int32_t> Setting(std::string_view block, uint32_t timeoutMs = 5000);
  bool Complete(Kind kind, std::string_view output, uint32_t timeoutMs = 5000);
  // The input of the next request of that kind after the last completion.
  std::optional<std::string> WaitNext(Kind kind, uint32_t timeoutMs = 5000);
  // Waits until a request of that kind is issued and not completed.
  bool WaitPending(Kind kind, uint32_t timeoutMs = 5000);

  // Setting blocks.
  static std::string Code(uint32_t code);
  static std::string BaudRate(uint32_t rate);
  static std::string Timeouts(uint32_t readInterval, uint32_t readMultiplier, uint32_t readConstant,
                              uint32_t writeMultiplier, uint32_t writeConstant);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace testkit
