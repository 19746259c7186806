// The pipe protocol between the bus server's remote device (bus device class
// "CBusBrokerService") and a remote bus-server service: the pipe "busbroker"
// on the service's host (benchplat/pipe.h), one request and one reply at a
// time.
//
// Request:  length (4) | command (4) | parameters
// Reply:    length (4) | result (4) | payload (length - 4)
// Every integer is 32 bits, little-endian on the wire whatever the machine.
// The length counts the bytes after the length field. A parameter is an
// integer (4 bytes) or a block (a 4-byte count and that many bytes).
//
//   code  operation       parameters                          payload of the reply
//   2     Init            block: instrument id and its NUL    none
//   3     Setting         integer id, integer value           none
//   4     Send            block: the data                     none
//   5     Receive         integer: most bytes wanted          the bytes received
//   6     SendReceive     block: the data; integer: wanted    the bytes received
//   7     ReadStatusByte  none                                the status (4 bytes, the status byte first)
//   8     DevClear        none                                none
//   9     Trigger         none                                none
//
// The result is a bus-server result code (busbroker.h). A reply length of 0
// means "no reply".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace buspipe {

inline constexpr const char* kPipeName = "busbroker";
inline constexpr uint16_t kDefaultPort = 24680;

enum Command : uint32_t {
  kInit = 2,
  kSetting = 3,
  kSend = 4,
  kReceive = 5,
  kSendReceive = 6,
  kReadStatusByte = 7,
  kDevClear = 8,
  kTrigger = 9,
};

// The longest request a service takes (its length field), and the most bytes
// one Receive or SendReceive asks of it.
inline constexpr uint32_t kMaxRequest = 1u << 20;
inline constexpr int32_t kMaxWanted = 1 << 20;

inline void PutU32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
inline uint32_t GetU32(const void* in) {
  const unsigned char* b = static_cast<const unsigned char*>(in);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Builds one request: the length field is kept up to date as parameters are
// added.
class Request {
 public:
  explicit Request(uint32_t command) {
    PutU32(bytes_, 4);
    PutU32(bytes_, command);
  }
  Request& Int(int32_t value) {
    PutU32(bytes_, static_cast<uint32_t>(value));
    return Fix();
  }
  Request& Block(const void* data, size_t size) {
    PutU32(bytes_, static_cast<uint32_t>(size));
    bytes_.append(static_cast<const char*>(data), size);
    return Fix();
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  Request& Fix() {
    const uint32_t length = static_cast<uint32_t>(bytes_.size() - 4);
    for (int i = 0; i < 4; ++i) bytes_[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return *this;
  }
  std::string bytes_;
};

// Reads the parameters of a received request body (the bytes after the
// length field, command first). Every read checks that the bytes are there.
class Reader {
 public:
  explicit Reader(std::string_view body) : body_(body) {}
  bool Int(int32_t& value) {
    if (body_.size() - pos_ < 4) return false;
    value = static_cast<int32_t>(GetU32(body_.data() + pos_));
    pos_ += 4;
    return true;
  }
  bool Block(std::string_view& block) {
    int32_t count = 0;
    if (!Int(count) || count < 0 || static_cast<size_t>(count) > body_.size() - pos_) return false;
    block = body_.substr(pos_, static_cast<size_t>(count));
    pos_ += static_cast<size_t>(count);
    return true;
  }

 private:
  std::string_view body_;
  size_t pos_ = 0;
};

// One reply: the length, the result and the payload.
inline std::string Reply(int32_t result, std::string_view payload = {}) {
  std::string out;
  PutU32(out, static_cast<uint32_t>(4 + payload.size()));
  PutU32(out, static_cast<uint32_t>(result));
  out.append(payload);
  return out;
}

}  // namespace buspipe
