// The boot download of the Orvane phones: start, baud-rate change, blocks
// written from 0x1000 on, go; each command confirmed by an acknowledgement
// frame.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "benchplat/paths.h"
#include "phone_objects.h"
#include "serial_router.h"

namespace {

constexpr unsigned char kDle = 0x10;
constexpr unsigned char kStx = 0x02;
constexpr unsigned char kEtx = 0x03;
constexpr unsigned char kWriteBlock = 0x04;
constexpr unsigned char kChangeBaud = 0x80;
constexpr unsigned char kGo = 0x07;
constexpr int kAckRoom = 9;  // a read of up to eight bytes, NUL included
constexpr int kStartReads = 100;

int RateCode(int rate) {
  switch (rate) {
    case 2400: return 1;
    case 4800: return 2;
    case 9600: return 3;
    case 19200: return 4;
    case 38400: return 5;
    case 115200: return 6;
    default: return 0;
  }
}

}  // namespace

uint16_t COrvane::Crc(const unsigned char* data, size_t length) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < length; ++i) {
    unsigned byte = data[i];
    for (int bit = 0; bit < 8; ++bit, byte >>= 1) {
      if ((crc ^ byte) & 1)
        crc = static_cast<uint16_t>((crc >> 1) ^ 0x8408);
      else
        crc = static_cast<uint16_t>(crc >> 1);
    }
  }
  return crc;
}

int COrvane::BuildBootFrame(const unsigned char* payload, unsigned char* frame, int length) {
  int n = 0;
  auto stuffed = [&](unsigned char byte) {
    frame[n++] = byte;
    if (byte == kDle) frame[n++] = byte;
  };
  frame[n++] = kDle;
  frame[n++] = kStx;
  for (int i = 0; i < length; ++i) stuffed(payload[i]);
  const uint16_t crc = Crc(payload, static_cast<size_t>(length > 0 ? length : 0));
  stuffed(static_cast<unsigned char>(crc & 0xFF));
  stuffed(static_cast<unsigned char>(crc >> 8));
  frame[n++] = kDle;
  frame[n++] = kEtx;
  return n;
}

int COrvane::ExtractAckPayload(unsigned char* payload, const unsigned char* ack) {
  payload[0] = ack[2];
  payload[1] = ack[3];
  return 0;
}

int COrvane::CheckChecksum(const unsigned char* payload, unsigned char* crc, const unsigned char* ack) {
  const uint16_t computed = Crc(payload, 2);
  crc[0] = static_cast<unsigned char>(computed & 0xFF);
  crc[1] = static_cast<unsigned char>(computed >> 8);
  if (crc[0] != ack[4] || crc[1] != ack[5]) {
    Report("CheckChecksum: Checksum is not correct");
    return -1;
  }
  return 0;
}

int COrvane::CompareBytes(int count, const unsigned char* first, const unsigned char* second) {
  for (int i = 0; i < count; ++i)
    if (first[i] != second[i]) return -1;
  return 0;
}

void COrvane::BootDefaults() {
  LinkSetting(SETTING_PARITY, 0);
  LinkSetting(SETTING_BAUDRATE, 9600);
  LinkSetting(SETTING_STOP_BITS, 0);
  LinkSetting(SETTING_BYTE_SIZE, 8);
  LinkSetting(SETTING_TIMEOUT, 200);
}

int COrvane::SetSlowBootLine() {
  Guard guard(m_lock);
  int result;
  if ((result = LinkSetting(SETTING_BAUDRATE, 4800)) != 0) return result;
  if ((result = LinkSetting(SETTING_PARITY, 0)) != 0) return result;
  if ((result = LinkSetting(SETTING_BYTE_SIZE, 8)) != 0) return result;
  return LinkSetting(SETTING_STOP_BITS, 2);
}

int COrvane::DrainInput() {
  if (!m_link) return -1;
  while (true) {
    char byte[2];
    int got = 2;
    const int result = m_link->Receive(byte, &got);
    if (result != 0 && result != BUS_ERR_TIMEOUT) return -1;
    if (result != 0 || got <= 0) return 0;
  }
}

int COrvane::SendFrame(const unsigned char* payload, int length) {
  std::vector<unsigned char> frame(static_cast<size_t>(2 * length + 8));
  const int n = BuildBootFrame(payload, frame.data(), length);
  return Send(reinterpret_cast<const char*>(frame.data()), n);
}

int COrvane::ReadAck(std::vector<unsigned char>& ack, int& reads, bool repeat) {
  // The bytes as they come; a frame is looked for in them after each read.
  std::vector<unsigned char> raw;
  while (true) {
    if (reads <= 0) return 1;
    --reads;
    char buffer[kAckRoom];
    int got = kAckRoom;
    const int result = Receive(buffer, &got);
    if (result != 0 && !(result == BUS_ERR_TIMEOUT && got <= 0)) return result;
    if (result != 0 || got <= 0) {
      if (repeat) continue;
      return 2;
    }
    raw.insert(raw.end(), buffer, buffer + got);
    // De-stuff from the first DLE STX on; done at its DLE ETX.
    ack.clear();
    bool started = false;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (!started) {
        if (raw[i] == kDle && i + 1 < raw.size() && raw[i + 1] == kStx) {
          started = true;
          ack = {kDle, kStx};
          ++i;
        }
        continue;
      }
      if (raw[i] != kDle) {
        ack.push_back(raw[i]);
        continue;
      }
      if (i + 1 >= raw.size()) break;  // its partner has not come yet
      if (raw[i + 1] == kDle) {
        ack.push_back(kDle);
        ++i;
      } else if (raw[i + 1] == kEtx) {
        ack.push_back(kDle);
        ack.push_back(kEtx);
        return 0;
      } else {
        ack.clear();  // a broken frame: look for the next start
        started = false;
      }
    }
  }
}

int COrvane::CheckAck(unsigned char command, const std::vector<unsigned char>& ack, const char* failure) {
  // DLE STX, two payload bytes, two CRC bytes, DLE ETX.
  unsigned char frame[8] = {};
  if (ack.size() == 8) std::copy(ack.begin(), ack.end(), frame);
  unsigned char payload[2];
  unsigned char crc[2];
  ExtractAckPayload(payload, frame);
  if (ack.size() != 8 || CheckChecksum(payload, crc, frame) != 0) {
    if (ack.size() != 8) Report("CheckChecksum: Checksum is not correct");
    if (failure) Report("%s", failure);
    return -1;
  }
  const unsigned char expected[2] = {command, 0x00};
  return CompareBytes(2, payload, expected);
}

int COrvane::CheckStart() {
  Guard guard(m_lock);
  unsigned char got[kStartReads + 3] = {};
  int stored = 0;
  for (int read = 0; read < kStartReads; ++read) {
    char byte[2];
    int length = 2;
    const int result = Receive(byte, &length);
    if (result != 0 && !(result == BUS_ERR_TIMEOUT && length <= 0)) return result;
    if (result != 0 || length <= 0) break;
    if (byte[0] != 0) got[stored++] = static_cast<unsigned char>(byte[0]);
    if (got[2] == kEtx) break;
  }
  for (int at = 0; at < 3; ++at)
    if (got[at] == 0x01 && got[at + 1] == 0x02 && got[at + 2] == 0x03) return 0;
  Report("CheckStart received ack: %02X %02X %02X %02X %02X %02X", got[0], got[1], got[2], got[3], got[4], got[5]);
  return -1;
}

int COrvane::ChangeBaudrate(int currentRate, int newRate) {
  Guard guard(m_lock);
  if (LinkSetting(SETTING_BAUDRATE, currentRate) != 0) return -1;
  BootDefaults();
  DrainInput();
  static constexpr unsigned char kProbe[] = {kWriteBlock, 0x01, 0x00, 0x10, 0x01, 0xFF};
  int result = SendFrame(kProbe, sizeof kProbe);
  if (result != 0) return result;
  std::vector<unsigned char> ack;
  int reads = kReadsPerBlock;
  result = ReadAck(ack, reads, false);  // not examined
  if (result != 0 && result != 1 && result != 2) return result;
  const unsigned char change[] = {kChangeBaud, static_cast<unsigned char>(RateCode(newRate))};
  if ((result = SendFrame(change, sizeof change)) != 0) return result;
  reads = kReadsPerBlock;
  result = ReadAck(ack, reads, false);
  if (result != 0 && result != 1 && result != 2) return result;
  return CheckAck(kChangeBaud, ack, nullptr);
}

int COrvane::DownloadData(const char* path) {
  Guard guard(m_lock);
  if (LinkSetting(SETTING_BAUDRATE, 38400) != 0) return -1;
  const std::filesystem::path file = plat::MapPath(path ? path : "");
  std::error_code error;
  std::FILE* input = nullptr;
  if (path && std::filesystem::is_regular_file(file, error)) input = std::fopen(file.c_str(), "rb");
  if (!input) {
    Report("DownloadData: Could not open file!");
    return -1;
  }
  unsigned address = kFirstAddress;
  int code = 0;
  while (true) {
    unsigned char payload[5 + kBlockBytes];
    const size_t count = std::fread(payload + 5, 1, kBlockBytes, input);
    payload[0] = kWriteBlock;
    payload[1] = 0x01;
    payload[2] = static_cast<unsigned char>(address & 0xFF);
    payload[3] = static_cast<unsigned char>((address >> 8) & 0xFF);
    payload[4] = static_cast<unsigned char>(count);
    if ((code = SendFrame(payload, static_cast<int>(5 + count))) != 0) break;
    address += static_cast<unsigned>(count);
    std::vector<unsigned char> ack;
    int reads = kReadsPerBlock;
    const int read = ReadAck(ack, reads, true);
    if (read == 1) {
      code = 1;
      break;
    }
    if (read != 0) {
      code = read;
      break;
    }
    if ((code = CheckAck(kWriteBlock, ack, "DownloadData")) != 0) break;
    // A short block is the last; a full one is the last when the file ends
    // with it.
    if (count < static_cast<size_t>(kBlockBytes) || std::feof(input)) break;
    const int next = std::fgetc(input);
    if (next == EOF) break;
    std::ungetc(next, input);
  }
  if (std::fclose(input) != 0 && code == 0) Report("Could not close derp file");
  return code;
}

int COrvane::SendGO() {
  Guard guard(m_lock);
  static constexpr unsigned char kPayload[] = {kGo, 0x01, 0x00, 0x10};
  int result = SendFrame(kPayload, sizeof kPayload);
  if (result != 0) return result;
  std::vector<unsigned char> ack;
  int reads = kReadsPerBlock;
  result = ReadAck(ack, reads, false);
  if (result != 0 && result != 1 && result != 2) return result;
  unsigned char first = ack.size() > 2 ? ack[2] : 0;
  char failure[64];
  std::snprintf(failure, sizeof failure, "SendGO, ABuf=%X", first);
  return CheckAck(kGo, ack, failure);
}

int COrvane::EnterTransparentMode(const char* path) {
  Guard guard(m_lock);
  if (SetEosMode(0) != 0) {
    Report("EnterTransparentMode: Start failed!");
    return ZIROVODUR_ERROR;
  }
  if (CheckStart() != 0) {
    Report("EnterTransparentMode: Start failed!");
    return ZIROVODUR_ERROR;
  }
  if (ChangeBaudrate(9600, 38400) != 0) {
    Report("EnterTransparentMode: Change baudrate failed!");
    return ZIROVODUR_ERROR;
  }
  if (DownloadData(path) != 0) {
    Report("EnterTransparentMode: Download data failed!");
    return ZIROVODUR_ERROR;
  }
  if (SendGO() != 0) {
    Report("EnterTransparentMode: Start downloaded software failed!");
    return ZIROVODUR_ERROR;
  }
  if (LinkSetting(SETTING_BAUDRATE, 9600) != 0) {
    Report("EnterTransparentMode: Change baudrate to 9600 failed");
    return ZIROVODUR_ERROR;
  }
  return 0;
}
