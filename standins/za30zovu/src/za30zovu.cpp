// The file-decipher operation of the cipher kit stand-in.
#include "za30ZOVU.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cipher_format.h"

namespace {

using za30::kKeyBytes;
using za30::kNonceBytes;
using za30::kTagBytes;

// These deleters let unique_ptr release the OpenSSL objects on every early return of Decipher.
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Plain text that is wiped when it goes.
struct Secret {
  std::vector<unsigned char> bytes;
  // OPENSSL_cleanse is used because a plain memset right before the memory is freed may be
  // optimised away. Only size() bytes are wiped, so a shrinking resize must never drop secret
  // bytes.
  ~Secret() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

// The password callback of PEM reading: the password given, nothing else
// (never a prompt on a terminal).
int GivePassword(char* buffer, int size, int /*rwflag*/, void* user) {
  const char* password = static_cast<const char*>(user);
  size_t length = std::strlen(password);
  // A password too long for OpenSSL's buffer is refused, not cut: -1 makes the PEM read fail, and
  // Decipher returns ZA30_ERR_KEY.
  if (length > static_cast<size_t>(size)) return -1;
  std::memcpy(buffer, password, length);
  return static_cast<int>(length);
}

bool ReadWhole(const char* path, std::string& data) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  // The size is checked before memory is taken for the file. Decipher later casts sizes to int, so
  // kMaxCipherBytes must stay within int range.
  if (ec || size > za30::kMaxCipherBytes) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data.resize(static_cast<size_t>(size));
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<size_t>(in.gcount()) == data.size();
}

// Writes the plain copy under a temporary name beside `output`, owner-only,
// and renames it into place.
bool WritePrivately(const std::string& output, const Secret& plain) {
  std::filesystem::path target(output);
  // The temporary file has to share the target's folder, since rename cannot cross file systems. A
  // bare "x.edl" has no parent path and gives "./.x.edl.XXXXXX".
  std::filesystem::path folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  // mkostemp replaces the X's in place, so from here on pattern holds the real name that rename
  // and unlink need.
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return false;
  const unsigned char* p = plain.bytes.data();
  size_t left = plain.bytes.size();
  bool ok = ::fchmod(fd, 0600) == 0;
  // write may take fewer bytes than asked: 4096 of 10000 leaves 5904 for the next round. An empty
  // plain text skips the loop and still yields a file.
  while (ok && left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Both calls stand left of && so that they run even after a failed write; otherwise the
  // descriptor would leak. Syncing before the rename keeps the final name from pointing at data
  // not yet on disk.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(pattern.c_str(), output.c_str()) == 0) return true;
  ::unlink(pattern.c_str());
  return false;
}

// Reads the key first, so a bad key gives ZA30_ERR_KEY even when the input is missing. It then
// splits the file, unwraps the AES key with RSA, deciphers with that key and writes only once the
// tag has matched.
int Decipher(const char* keyPem, const char* password, const char* input, const char* output) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(keyPem, -1));
  if (!bio) return ZA30_ERR_KEY;
  std::unique_ptr<EVP_PKEY, KeyFree> key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, &GivePassword, const_cast<char*>(password)));
  if (!key || EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA) return ZA30_ERR_KEY;

  std::string data;
  if (!ReadWhole(input, data)) return ZA30_ERR_INPUT;
  const size_t markSize = sizeof za30::kMark - 1;
  if (data.size() < markSize + 2 || data.compare(0, markSize, za30::kMark) != 0) return ZA30_ERR_NOT_A_MODEL;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  // The wrapped key's length is stored high byte first: 0x01, 0x00 gives 256.
  const size_t wrappedSize = (static_cast<size_t>(bytes[markSize]) << 8) | bytes[markSize + 1];
  const size_t headerSize = markSize + 2 + wrappedSize + kNonceBytes;
  // This check must precede the pointers and the subtraction below, which would otherwise run past
  // the data or wrap around. Equality is allowed and means an empty model.
  if (data.size() < headerSize + kTagBytes) return ZA30_ERR_NOT_A_MODEL;
  const unsigned char* wrapped = bytes + markSize + 2;
  const unsigned char* nonce = wrapped + wrappedSize;
  const unsigned char* cipher = bytes + headerSize;
  const size_t cipherSize = data.size() - headerSize - kTagBytes;
  const unsigned char* tag = cipher + cipherSize;

  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> unwrap(EVP_PKEY_CTX_new(key.get(), nullptr));
  Secret aesKey;
  aesKey.bytes.resize(static_cast<size_t>(EVP_PKEY_get_size(key.get())));
  // Goes in as the buffer's room and comes back as the unwrapped length, which must be exactly
  // kKeyBytes.
  size_t aesKeySize = aesKey.bytes.size();
  if (!unwrap || EVP_PKEY_decrypt_init(unwrap.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(unwrap.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(unwrap.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(unwrap.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_decrypt(unwrap.get(), aesKey.bytes.data(), &aesKeySize, wrapped, wrappedSize) != 1 ||
      aesKeySize != static_cast<size_t>(kKeyBytes))
    return ZA30_ERR_NOT_A_MODEL;  // sealed for another key, or the wrapped key was altered

  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  Secret plain;
  // The spare byte keeps data() a valid pointer when cipherSize is 0.
  plain.bytes.resize(cipherSize + 1);
  int n = 0, written = 0;
  // The nonce length must be set before the nonce itself is given. The last call has no output
  // buffer, so the header is only authenticated: a change in the mark, length, wrapped key or
  // nonce fails the tag.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, aesKey.bytes.data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &n, bytes, static_cast<int>(headerSize)) != 1)
    return ZA30_ERR_NOT_A_MODEL;
  if (cipherSize > 0 &&
      EVP_DecryptUpdate(ctx.get(), plain.bytes.data(), &written, cipher, static_cast<int>(cipherSize)) != 1)
    return ZA30_ERR_NOT_A_MODEL;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, const_cast<unsigned char*>(tag)) != 1)
    return ZA30_ERR_NOT_A_MODEL;
  int last = 0;
  // The tag is checked here, before anything is written.
  if (EVP_DecryptFinal_ex(ctx.get(), plain.bytes.data() + written, &last) != 1) return ZA30_ERR_NOT_A_MODEL;
  plain.bytes.resize(static_cast<size_t>(written + last));
  return WritePrivately(output, plain) ? ZA30_OK : ZA30_ERR_OUTPUT;
}

}  // namespace

extern "C" int TN_DecipherFile(const char* key, const char* password, const char* input, const char* output) {
  if (!key || !password || !input || !output) return ZA30_ERR_ARGUMENT;
  // Strings, vectors and paths can throw, and no exception may reach a C caller.
  try {
    return Decipher(key, password, input, output);
  } catch (...) {
    return ZA30_ERR_OUTPUT;  // out of memory for the plain text
  }
}
