// Deciphering a model: the enciphered ".\Model\<name>.mdl" becomes the plain
// INI copy "C:\Program Files\Win32\<name>.edl" through the cipher kit
// za30ZOVU (TN_DecipherFile).
//
// The key and its password are settings, never code: [MODEL] "KEY" (the
// encrypted PKCS#8 private key in PEM form on one line, "|" in place of its
// line breaks) and "PASSWORD" of the key file "C:\Dist\CONFIG\DTM_QEX_KEY.ini".
// That file is read only when it is a plain file of the station's user that
// nobody else may read or write; otherwise the operator is told so and nothing
// is deciphered. Neither value is ever logged, shown or put on a command line.
//
// The plain copy's folder is made owner-only before the copy is written; the
// kit writes the copy owner-only under a temporary name and renames it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace station {

inline constexpr const char* kModelKeyPath = "C:\\Dist\\CONFIG\\DTM_QEX_KEY.ini";

// DecipherModelFile's result when the key file is refused (missing, not the
// station user's own, open to others, or without KEY or PASSWORD).
inline constexpr int kModelKeyRefused = -100;

struct ModelKey {
  std::string pem;  // with its line breaks
  std::string password;
  ~ModelKey();  // wipes both
};

// Reads the key and its password from the key file (a Windows-style path).
// nullopt when the file is refused; `why` then says why (never a value).
std::optional<ModelKey> ReadModelKey(std::string* why = nullptr, std::string_view keyFile = kModelKeyPath);

// The PEM text of a key as the setting keeps it ("|" for each line break).
std::string PemFromSetting(std::string_view setting);

// Deciphers `mdlPath` into `edlPath` (Windows-style paths): 1 when the plain
// copy was written; otherwise the operator sees "Fail! Decipher file.\n" (or
// why the key file was refused) and the kit's negative result (or
// kModelKeyRefused) is returned, with no plain copy left behind.
int DecipherModelFile(std::string_view mdlPath, std::string_view edlPath, std::string_view keyFile = kModelKeyPath);

// The two paths of a model name (kModelPathFormat and kPlainModelPathFormat of
// model_file.h); empty when the name is no model name.
std::string ModelCipherPath(std::string_view modelName);
std::string PlainCopyPath(std::string_view modelName);

// Deletes a plain copy (a Windows-style path); nothing for an empty path.
void RemovePlainCopy(std::string_view edlPath);

}  // namespace station
