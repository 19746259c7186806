// The service side of the simulated phone (testkit/sim_phone_service.h).
#include "testkit/sim_phone_service.h"

#include "testkit/sim_phone_firmware.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

#include "benchplat/clock.h"

namespace testkit {

namespace {

// The fields of a command's arguments, split at the commas outside quotes.
std::vector<std::string> Fields(const std::string& arguments) {
  // Starts with one empty field, so the result is never empty and callers may read fields[0] even
  // without arguments.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (char c : arguments) {
    // Quotes stay in the field: 0,"a,b" gives the two fields 0 and "a,b". After an unclosed quote
    // the rest is one field.
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      fields.emplace_back();
      continue;
    }
    fields.back() += c;
  }
  return fields;
}

// A field's part number: 0 or 1, else -1.
int PartOf(const std::string& field) {
  // The text must match exactly, so 01 gives -1. The result indexes the arrays of serials,
  // products and revisions.
  if (field == "0") return 0;
  if (field == "1") return 1;
  return -1;
}

}  // namespace

// The part the firmware calls, shared with SimPhoneService through a shared pointer. The stage
// names the one input expected next: Starting takes i and a carriage return, AwaitQuery a question
// mark, AwaitConnect a D, and AwaitTimeoutCommand a T with a zero byte. In Idle only service lines
// are served.
struct SimPhoneService::State : SimPhonePart {
  enum class Stage { Idle, Starting, AwaitQuery, AwaitConnect, AwaitTimeoutCommand };

  explicit State(SimPhone& phone) : phone(phone) {}

  bool OnInput(SimPhoneFirmware& /*firmware*/, const std::string& pending) override { return OnInput(pending); }
  // Ends a handshake under way; the identity data stays.
  void OnPowerLoss(SimPhoneFirmware& /*firmware*/) override {
    std::lock_guard<std::mutex> guard(mutex);
    stage = Stage::Idle;
    data.poweredOff = true;
  }

  bool OnInput(const std::string& pending);
  bool OnServiceLine(const std::string& line);
  std::string Answer(const std::string& mnemonic, const std::string& payload) const {
    return phone.PayloadAnswer(mnemonic, payload);
  }
  std::string Refusal(const std::string& mnemonic) const { return phone.ErrorAnswer(mnemonic, "ERR"); }
  // Written data goes to the phone's flash as well.
  void Keep(const std::string& key, const std::string& value) { phone.Firmware().Flash().Set(key, value); }

  SimPhone& phone;
  // Guards the fields below. It is not recursive and is released before anything is sent.
  mutable std::mutex mutex;
  SimPhoneData data;
  SimPhoneBoot boot;
  std::set<std::string> passedOn;
  Stage stage = Stage::Idle;
  // How many more 0xF8 answers are due before TP,OK.
  int triggersLeft = 0;
  // Counts the start inputs accepted in Starting; it is never reset.
  int startAnswers = 0;
};

// The flash is read only here, so a name given to the phone later does not refresh these fields.
SimPhoneService::SimPhoneService(SimPhone& phone) : state_(std::make_shared<State>(phone)) {
  // What an earlier phone of this name wrote.
  SimPhoneFlash& flash = phone.Firmware().Flash();
  for (int part = 0; part < 2; ++part) {
    const std::string n = std::to_string(part);
    state_->data.serial[part] = flash.GetOr("serial" + n, "");
    state_->data.product[part] = flash.GetOr("product" + n, "");
    state_->data.revision[part] = flash.GetOr("revision" + n, "");
  }
  // Stored in decimal, although PPRE answers it in hexadecimal.
  state_->data.approvedFlag = static_cast<unsigned>(std::strtoul(flash.GetOr("approved", "0").c_str(), nullptr, 10));
  // Added last, so that no input reaches the part before its data is loaded.
  phone.Firmware().Add(state_);
}

SimPhoneService::~SimPhoneService() { state_->phone.Firmware().Remove(state_.get()); }

// The change runs with the mutex held, so it must not call back into this service. It alters
// memory only, not the flash.
void SimPhoneService::Update(const std::function<void(SimPhoneData&)>& change) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  change(state_->data);
}

void SimPhoneService::SetBoot(const SimPhoneBoot& boot) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->boot = boot;
}

SimPhoneData SimPhoneService::Snapshot() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->data;
}

void SimPhoneService::PassOn(const std::string& mnemonic) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->passedOn.insert(mnemonic);
}

int SimPhoneService::StartAnswers() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->startAnswers;
}

void SimPhoneService::StartItp(int triggers, std::string noise) {
  {
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->data.poweredOff = false;
    // The 0xF8 sent below counts as the first trigger. With triggers = 3, two are left: the next
    // two start inputs get 0xF8 and the third gets TP,OK. With 0 or less, TP,OK goes out at once.
    state_->triggersLeft = triggers > 0 ? triggers - 1 : 0;
    state_->stage = triggers > 0 ? State::Stage::Starting : State::Stage::Idle;
  }
  // Sent after the stage is set, so that a quick reply already finds the phone waiting for it.
  state_->phone.SendNow(noise + (triggers > 0 ? "0xF8\r\n" : "TP,OK\r\n"));
}

void SimPhoneService::PowerUpInBoot(unsigned char symbol) {
  std::string send(1, static_cast<char>(symbol));
  {
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->data.poweredOff = false;
    switch (symbol) {
      case 0x5A:
      case 0x7A:
        state_->stage = State::Stage::AwaitQuery;
        break;
      case 0x81:
        state_->stage = State::Stage::AwaitConnect;
        break;
      case 0xAA:
        state_->stage = State::Stage::Idle;
        // Header and packet follow the symbol in the same send, and no reply is awaited.
        send += state_->boot.velbootHeader + state_->boot.velbootPacket;
        break;
      default:
        state_->stage = State::Stage::Idle;
        break;
    }
  }
  state_->phone.SendNow(send);
}

// Each stage compares the whole pending input. Anything else leaves the stage as it is and goes on
// as a service line, so VERS is still answered in the middle of a handshake.
bool SimPhoneService::State::OnInput(const std::string& pending) {
  std::string reply;
  bool taken = false;
  {
    std::lock_guard<std::mutex> guard(mutex);
    switch (stage) {
      case Stage::Starting:
        if (pending == "i\r") {
          taken = true;
          ++startAnswers;
          if (triggersLeft > 0) {
            --triggersLeft;
            reply = "0xF8\r\n";
          } else {
            stage = Stage::Idle;
            reply = "TP,OK\r\n";
          }
        }
        break;
      case Stage::AwaitQuery:
        if (pending == "?") {
          taken = true;
          stage = Stage::Idle;
          reply = boot.version;
        }
        break;
      case Stage::AwaitConnect:
        if (pending == "D") {
          taken = true;
          stage = Stage::AwaitTimeoutCommand;
          reply = boot.confirmation;
        }
        break;
      case Stage::AwaitTimeoutCommand:
        // The length is given because the text would otherwise end at the zero byte and match a
        // lone T.
        if (pending == std::string("T\0", 2)) {
          taken = true;
          stage = Stage::Idle;
          reply = boot.acknowledgement;
        }
        break;
      case Stage::Idle:
        break;
    }
  }
  if (taken) {
    if (!reply.empty()) phone.SendNow(reply);  // an empty answer: the phone keeps silent
    return true;
  }
  if (pending.empty() || pending.back() != '\r') return false;
  return OnServiceLine(pending.substr(0, pending.size() - 1));
}

// True means the line is dealt with, even if nothing was sent; false leaves it to others. Only
// PPRE and PPWR refuse a wrong form here, while the other mnemonics let it pass on.
bool SimPhoneService::State::OnServiceLine(const std::string& line) {
  const std::string mnemonic = line.substr(0, 4);
  std::string reply;
  {
    std::lock_guard<std::mutex> guard(mutex);
    if (passedOn.count(mnemonic)) return false;
    const std::string arguments = line.size() > 5 && line[4] == '=' ? line.substr(5) : std::string();
    const std::vector<std::string> fields = Fields(arguments);
    if (mnemonic == "VERS" && line.size() == 4) {
      if (plat::CurrentClock().NowMs() < data.versionFromMs) return true;  // no link yet: no answer
      reply = Answer(mnemonic, data.version);
    } else if (mnemonic == "POFF" && line.size() == 4) {
      data.poweredOff = true;
      return true;  // the phone switches off without an answer
    } else if (mnemonic == "DEFP" && fields.size() == 1 && !fields[0].empty()) {
      data.defaultPort = std::atoi(fields[0].c_str());
      reply = Answer(mnemonic, "");
    } else if (mnemonic == "PPRE" || mnemonic == "PPWR") {
      const bool write = mnemonic == "PPWR";
      const std::string& item = fields[0];
      const int part = fields.size() > 1 ? PartOf(fields[1]) : -1;
      // The refusal stands unless one of the forms below replaces it.
      reply = Refusal(mnemonic);
      if (item == "0" && part >= 0 && fields.size() == (write ? 3u : 2u)) {
        if (write) {
          // PPWR=0,1,ABC sets serial[1], keeps ABC under serial1 and answers with an empty
          // payload; PPRE=0,1 then answers ABC.
          data.serial[part] = fields[2];
          Keep("serial" + fields[1], fields[2]);
        }
        reply = Answer(mnemonic, write ? "" : data.serial[part]);
      } else if (item == "1" && part >= 0 && fields.size() == (write ? 4u : 2u)) {
        if (write) {
          data.product[part] = fields[2];
          data.revision[part] = fields[3];
          Keep("product" + fields[1], fields[2]);
          Keep("revision" + fields[1], fields[3]);
        }
        reply = Answer(mnemonic, write ? "" : data.product[part] + "," + data.revision[part]);
      } else if (item == "3" && !write && fields.size() == 1) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", data.approvedFlag);
        reply = Answer(mnemonic, hex);
      } else if (item == "3" && write && fields.size() == 2 && !fields[1].empty()) {
        // Written in decimal and read in hexadecimal: after PPWR=3,26 the answer to PPRE=3 is 1A.
        data.approvedFlag = static_cast<unsigned>(std::strtoul(fields[1].c_str(), nullptr, 10));
        Keep("approved", std::to_string(data.approvedFlag));
        reply = Answer(mnemonic, "");
      }
    } else {
      return false;  // for the phone's own rules
    }
  }
  phone.SendNow(reply);
  return true;
}

}  // namespace testkit
