// The boot loader of a simulated Orvane phone: a part of the phone's firmware
// that takes a program download in frames before the phone's own program
// runs.
//
//   testkit::SimPhone phone;
//   testkit::SimOrvaneBootLoader loader(phone);
//   ... the phone link is open ...
//   loader.PowerUp();                      // the start acknowledgement 01 02 03
//   ... COrvane's EnterTransparentMode downloads a file ...
//   EXPECT_EQ(loader.Image(0x1000, size), file);
//   EXPECT_TRUE(loader.Started());          // the phone answers commands again, at 9600 baud
//
// Frames: DLE STX, the payload with each DLE doubled, its CRC-16/MCRF4XX (low
// byte first, a DLE doubled), DLE ETX. Commands: write block (04 01, address
// low, high, count, the bytes) into a 64 KiB memory image; change baud (80,
// rate code 1 to 6), acknowledged at the old rate and in force after it; go
// (07 01 00 10), acknowledged, after which the firmware's program runs at
// 9600 baud. Each command is answered by a frame of its command byte and a
// status: 0 done, 1 a frame whose stuffing or CRC is wrong, 2 a block beyond
// the memory, 3 an unknown command or rate, 4 refused (see RefuseBlock).
//
// Line rate: the loader takes bytes only while the port (its end of the
// pty) runs at the loader's own rate; bytes at another rate are garbage and
// lost (a frame in progress with them). With pacing on (the default) it
// takes and sends bytes no faster than the line rate allows (10 bits a
// byte), in real time.
//
// While the loader runs, the phone's other parts hear nothing; once started
// (or before PowerUp) it hears nothing itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testkit/sim_phone.h"

namespace testkit {

class SimOrvaneBootLoader {
 public:
  struct Block {
    unsigned address;
    size_t count;
  };

  explicit SimOrvaneBootLoader(SimPhone& phone);
  ~SimOrvaneBootLoader();
  SimOrvaneBootLoader(const SimOrvaneBootLoader&) = delete;
  SimOrvaneBootLoader& operator=(const SimOrvaneBootLoader&) = delete;

  // Enters the loader at 9600 baud and sends the start acknowledgement.
  void PowerUp(const std::string& start = std::string("\x01\x02\x03", 3));

  // Faults: the n-th acknowledgement (from 1, counted from PowerUp) carries
  // a wrong CRC; the n-th write block is refused; a change of the baud rate
  // is acknowledged but not done.
  void CorruptAck(int n);
  void RefuseBlock(int n);
  void IgnoreBaudChange(bool ignore);
  void SetPacing(bool on);

  bool Running() const;  // in the loader
  bool Started() const;  // the downloaded program runs
  int Rate() const;      // the loader's baud rate
  std::vector<uint8_t> Image(unsigned address, size_t count) const;
  std::vector<Block> Blocks() const;  // every write block since PowerUp, in order
  int BadFrames() const;

  struct Part;

 private:
  SimPhone& phone_;
  std::shared_ptr<Part> part_;
};

}  // namespace testkit
