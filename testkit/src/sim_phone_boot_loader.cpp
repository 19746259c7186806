// The boot loader of a simulated Orvane phone (testkit/sim_phone_boot_loader.h).
#include "testkit/sim_phone_boot_loader.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "testkit/sim_phone_firmware.h"

namespace testkit {

namespace {

constexpr uint8_t kDle = 0x10;
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;

uint16_t Crc(const std::vector<uint8_t>& data) {
  uint16_t crc = 0xFFFF;
  for (uint8_t byte : data) {
    for (int bit = 0; bit < 8; ++bit) {
      const bool low = ((crc ^ (byte >> bit)) & 1) != 0;
      crc = static_cast<uint16_t>(crc >> 1);
      if (low) crc ^= 0x8408;
    }
  }
  return crc;
}

int RateOf(int code) {
  static constexpr int kRates[] = {0, 2400, 4800, 9600, 19200, 38400, 115200};
  return code >= 1 && code <= 6 ? kRates[code] : 0;
}

}  // namespace

struct SimOrvaneBootLoader::Part : SimPhonePart {
  enum class Stage { Off, Loader, Started };
  // Where the frame parser stands.
  enum class Scan { Idle, Dle, Body, BodyDle };

  explicit Part(SimPhone& phone) : phone(phone), image(0x10000, 0) {}

  bool OnByte(SimPhoneFirmware& firmware, char byte) override;
  bool OnInput(SimPhoneFirmware& /*firmware*/, const std::string& /*pending*/) override {
    std::lock_guard<std::mutex> guard(mutex);
    return stage == Stage::Loader;  // the loader's bytes are no lines
  }
  void OnPowerLoss(SimPhoneFirmware& /*firmware*/) override {
    std::lock_guard<std::mutex> guard(mutex);
    stage = Stage::Off;
  }

  // Occupies the line for `bytes` bytes at the port's rate.
  void Pace(size_t bytes, int rate);
  void Frame(SimPhoneFirmware& firmware, const std::vector<uint8_t>& body);
  void Acknowledge(SimPhoneFirmware& firmware, uint8_t command, uint8_t status, int rate);

  SimPhone& phone;
  mutable std::mutex mutex;
  Stage stage = Stage::Off;
  Scan scan = Scan::Idle;
  std::vector<uint8_t> body;
  std::vector<uint8_t> image;
  std::vector<Block> blocks;
  int rate = 9600;
  bool pacing = true;
  int corruptAck = 0;
  int acks = 0;
  int refuseBlock = 0;
  bool ignoreBaud = false;
  int badFrames = 0;
  double owedUs = 0.0;
};

void SimOrvaneBootLoader::Part::Pace(size_t bytes, int lineRate) {
  if (!pacing || lineRate <= 0) return;
  owedUs += bytes * 10.0 * 1e6 / lineRate;
  if (owedUs < 2000.0) return;
  std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(owedUs)));
  owedUs = 0.0;
}

bool SimOrvaneBootLoader::Part::OnByte(SimPhoneFirmware& firmware, char raw) {
  std::vector<uint8_t> frame;
  {
    std::lock_guard<std::mutex> guard(mutex);
    if (stage != Stage::Loader) return false;
    const int portRate = static_cast<int>(phone.Pty().Termios().ospeed);
    Pace(1, portRate);
    if (portRate != rate) {  // garbage at this rate
      scan = Scan::Idle;
      body.clear();
      return true;
    }
    const uint8_t byte = static_cast<uint8_t>(raw);
    switch (scan) {
      case Scan::Idle:
        if (byte == kDle) scan = Scan::Dle;
        break;
      case Scan::Dle:
        scan = byte == kStx ? Scan::Body : (byte == kDle ? Scan::Dle : Scan::Idle);
        body.clear();
        break;
      case Scan::Body:
        if (byte == kDle)
          scan = Scan::BodyDle;
        else
          body.push_back(byte);
        break;
      case Scan::BodyDle:
        if (byte == kDle) {
          body.push_back(kDle);
          scan = Scan::Body;
        } else if (byte == kEtx) {
          frame.swap(body);
          frame.push_back(0);  // a marker: the frame is whole
          scan = Scan::Idle;
        } else {
          // Wrong stuffing: a bad frame.
          ++badFrames;
          frame = body;
          frame.push_back(1);
          scan = byte == kStx ? Scan::Body : Scan::Idle;
          body.clear();
        }
        break;
    }
  }
  if (!frame.empty()) Frame(firmware, frame);
  return true;
}

void SimOrvaneBootLoader::Part::Acknowledge(SimPhoneFirmware& firmware, uint8_t command, uint8_t status,
                                            int lineRate) {
  std::vector<uint8_t> payload{command, status};
  uint16_t crc = Crc(payload);
  bool paced;
  {
    std::lock_guard<std::mutex> guard(mutex);
    if (++acks == corruptAck) crc ^= 0x5A5A;
    paced = pacing;
  }
  std::string frame{static_cast<char>(kDle), static_cast<char>(kStx)};
  auto stuffed = [&](uint8_t byte) {
    frame += static_cast<char>(byte);
    if (byte == kDle) frame += static_cast<char>(byte);
  };
  for (uint8_t byte : payload) stuffed(byte);
  stuffed(static_cast<uint8_t>(crc & 0xFF));
  stuffed(static_cast<uint8_t>(crc >> 8));
  frame += static_cast<char>(kDle);
  frame += static_cast<char>(kEtx);
  if (paced && lineRate > 0)
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(frame.size() * 10.0 * 1e6 / lineRate)));
  firmware.SendRaw(frame);
}

void SimOrvaneBootLoader::Part::Frame(SimPhoneFirmware& firmware, const std::vector<uint8_t>& marked) {
  const bool broken = marked.back() != 0;
  std::vector<uint8_t> frame(marked.begin(), marked.end() - 1);
  uint8_t command = frame.empty() ? 0 : frame[0];
  int ackRate;
  uint8_t status = 0;
  {
    std::lock_guard<std::mutex> guard(mutex);
    ackRate = rate;
    if (broken || frame.size() < 3) {
      status = 1;
    } else {
      const std::vector<uint8_t> payload(frame.begin(), frame.end() - 2);
      const uint16_t got = static_cast<uint16_t>(frame[frame.size() - 2] | (frame.back() << 8));
      if (Crc(payload) != got) {
        status = 1;
        ++badFrames;
      } else if (command == 0x04 && payload.size() >= 5) {
        const unsigned address = payload[2] | (payload[3] << 8);
        const size_t count = payload[4];
        if (payload.size() != 5 + count) {
          status = 1;
        } else if (address + count > image.size()) {
          status = 2;
        } else {
          blocks.push_back({address, count});
          if (refuseBlock > 0 && static_cast<int>(blocks.size()) == refuseBlock) {
            status = 4;
          } else {
            std::copy(payload.begin() + 5, payload.end(), image.begin() + address);
          }
        }
      } else if (command == 0x80 && payload.size() == 2 && RateOf(payload[1])) {
        if (!ignoreBaud) rate = RateOf(payload[1]);  // in force after the acknowledgement
      } else if (command == 0x07 && payload.size() == 4) {
        stage = Stage::Started;
        rate = 9600;
      } else {
        status = 3;
      }
    }
  }
  Acknowledge(firmware, command, status, ackRate);
}

SimOrvaneBootLoader::SimOrvaneBootLoader(SimPhone& phone) : phone_(phone), part_(std::make_shared<Part>(phone)) {
  phone.Firmware().Add(part_);
}

SimOrvaneBootLoader::~SimOrvaneBootLoader() { phone_.Firmware().Remove(part_.get()); }

void SimOrvaneBootLoader::PowerUp(const std::string& start) {
  {
    std::lock_guard<std::mutex> guard(part_->mutex);
    part_->stage = Part::Stage::Loader;
    part_->scan = Part::Scan::Idle;
    part_->rate = 9600;
    part_->blocks.clear();
    part_->badFrames = 0;
    part_->acks = 0;
  }
  phone_.SendNow(start);
}

void SimOrvaneBootLoader::CorruptAck(int n) {
  std::lock_guard<std::mutex> guard(part_->mutex);
  part_->corruptAck = n;
}

void SimOrvaneBootLoader::RefuseBlock(int n) {
  std::lock_guard<std::mutex> guard(part_->mutex);
  part_->refuseBlock = n;
}

void SimOrvaneBootLoader::IgnoreBaudChange(bool ignore) {
  std::lock_guard<std::mutex> guard(part_->mutex);
  part_->ignoreBaud = ignore;
}

void SimOrvaneBootLoader::SetPacing(bool on) {
  std::lock_guard<std::mutex> guard(part_->mutex);
  part_->pacing = on;
}

bool SimOrvaneBootLoader::Running() const {
  std::lock_guard<std::mutex> guard(part_->mutex);
  return part_->stage == Part::Stage::Loader;
}

bool SimOrvaneBootLoader::Started() const {
  std::lock_guard<std::mutex> guard(part_->mutex);
  return part_->stage == Part::Stage::Started;
}

int SimOrvaneBootLoader::Rate() const {
  std::lock_guard<std::mutex> guard(part_->mutex);
  return part_->rate;
}

std::vector<uint8_t> SimOrvaneBootLoader::Image(unsigned address, size_t count) const {
  std::lock_guard<std::mutex> guard(part_->mutex);
  if (address >= part_->image.size()) return {};
  count = std::min(count, part_->image.size() - address);
  return std::vector<uint8_t>(part_->image.begin() + address, part_->image.begin() + address + count);
}

std::vector<SimOrvaneBootLoader::Block> SimOrvaneBootLoader::Blocks() const {
  std::lock_guard<std::mutex> guard(part_->mutex);
  return part_->blocks;
}

int SimOrvaneBootLoader::BadFrames() const {
  std::lock_guard<std::mutex> guard(part_->mutex);
  return part_->badFrames;
}

}  // namespace testkit
