#include "stationcore/model_cipher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "benchplat/paths.h"
#include "benchplat/profile.h"
#include "benchplat/prompts.h"
#include "stationcore/model_file.h"
#include "za30ZOVU.h"

namespace station {

namespace {

void Wipe(std::string& text) {
  volatile char* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

std::string Formatted(const char* format, std::string_view name) {
  if (!IsModelName(name)) return {};
  std::string text(format);
  text.replace(text.find("%s"), 2, name);
  return text;
}

}  // namespace

ModelKey::~ModelKey() {
  Wipe(pem);
  Wipe(password);
}

std::string PemFromSetting(std::string_view setting) {
  std::string pem(setting);
  for (char& c : pem)
    if (c == '|') c = '\n';
  if (!pem.empty() && pem.back() != '\n') pem.push_back('\n');
  return pem;
}

std::optional<ModelKey> ReadModelKey(std::string* why, std::string_view keyFile) {
  auto refuse = [why](const char* reason) -> std::optional<ModelKey> {
    if (why) *why = reason;
    return std::nullopt;
  };
  const std::filesystem::path file = plat::MapPath(keyFile);
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return refuse("the model key file does not exist");
  if (!S_ISREG(st.st_mode)) return refuse("the model key file is not a plain file");
  if (st.st_uid != ::geteuid()) return refuse("the model key file does not belong to the station's user");
  if ((st.st_mode & 077) != 0) return refuse("others may read or change the model key file");
  ModelKey key;
  std::string setting = plat::ProfileString(file, "MODEL", "KEY");
  key.pem = PemFromSetting(setting);
  Wipe(setting);
  key.password = plat::ProfileString(file, "MODEL", "PASSWORD");
  if (key.pem.size() <= 1 || key.password.empty()) return refuse("the model key file holds no KEY or PASSWORD");
  return key;
}

int DecipherModelFile(std::string_view mdlPath, std::string_view edlPath, std::string_view keyFile) {
  std::string why;
  std::optional<ModelKey> key = ReadModelKey(&why, keyFile);
  if (!key) {
    plat::MessageBox("Fail! Decipher file.\n" + why + ".", "Check", plat::kMbOk | plat::kMbIconError);
    return kModelKeyRefused;
  }
  const std::filesystem::path input = plat::MapPath(mdlPath);
  const std::filesystem::path output = plat::MapPath(edlPath);
  std::error_code ec;
  const std::filesystem::path folder = output.parent_path();
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
  }
  int result = TN_DecipherFile(key->pem.c_str(), key->password.c_str(), input.c_str(), output.c_str());
  if (result >= 0) return 1;
  plat::MessageBox("Fail! Decipher file.\n", "Check", plat::kMbOk | plat::kMbIconError);
  return result;
}

std::string ModelCipherPath(std::string_view modelName) { return Formatted(kModelPathFormat, modelName); }

std::string PlainCopyPath(std::string_view modelName) { return Formatted(kPlainModelPathFormat, modelName); }

void RemovePlainCopy(std::string_view edlPath) {
  if (edlPath.empty()) return;
  std::error_code ec;
  std::filesystem::remove(plat::MapPath(edlPath), ec);
}

}  // namespace station
