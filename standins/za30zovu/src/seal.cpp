// Sealing a plain model into a model cipher, and making key pairs.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <memory>
#include <vector>

#include "cipher_format.h"
#include "za30seal.h"

namespace za30 {

namespace {

// Seals a plain model so that only the holder of the matching private key can open it, and makes
// such key pairs. SealModel draws a fresh AES key and nonce, wraps the key with RSA, builds the
// header from them and runs AES-GCM over header and text. NewKeyPair writes both keys as PEM text
// through memory BIOs. The deleters free the OpenSSL objects on every return, and a failed step
// gives nullopt.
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

// The pointer leads into the BIO's own memory, so the text is copied while the BIO still exists.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

}  // namespace

std::optional<std::string> SealModel(std::string_view publicPem, std::string_view plain) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(publicPem.data(), static_cast<int>(publicPem.size())));
  if (!bio) return std::nullopt;
  std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  // A PEM text may hold another kind of key, such as an elliptic curve one, which cannot do the
  // OAEP wrapping below.
  if (!key || EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA) return std::nullopt;

  unsigned char aesKey[kKeyBytes];
  unsigned char nonce[kNonceBytes];
  // A GCM nonce must not repeat under one key; drawing both anew for each model keeps to that.
  if (RAND_bytes(aesKey, sizeof aesKey) != 1 || RAND_bytes(nonce, sizeof nonce) != 1) return std::nullopt;

  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> wrap(EVP_PKEY_CTX_new(key.get(), nullptr));
  size_t wrappedSize = 0;
  // The padding is set before the digests, which apply to OAEP only. The call with a null output
  // encrypts nothing and just asks for the size needed.
  if (!wrap || EVP_PKEY_encrypt_init(wrap.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(wrap.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(wrap.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(wrap.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_encrypt(wrap.get(), nullptr, &wrappedSize, aesKey, sizeof aesKey) != 1)
    return std::nullopt;
  std::vector<unsigned char> wrapped(wrappedSize);
  if (EVP_PKEY_encrypt(wrap.get(), wrapped.data(), &wrappedSize, aesKey, sizeof aesKey) != 1) return std::nullopt;
  // The second call stores the length really written; for a 2048-bit key it is 256.
  wrapped.resize(wrappedSize);
  if (wrappedSize > 0xFFFF) return std::nullopt;

  std::string sealed(kMark, sizeof kMark - 1);
  // High byte first: 256 is written as 0x01 0x00.
  sealed.push_back(static_cast<char>(wrappedSize >> 8));
  sealed.push_back(static_cast<char>(wrappedSize & 0xFF));
  sealed.append(reinterpret_cast<const char*>(wrapped.data()), wrapped.size());
  sealed.append(reinterpret_cast<const char*>(nonce), sizeof nonce);
  const size_t headerSize = sealed.size();

  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  int n = 0;
  // The order is fixed: cipher, nonce length, then key and nonce. The update with a null output
  // feeds the header as authenticated data, which must come before any text.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, aesKey, nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(sealed.data()),
                        static_cast<int>(headerSize)) != 1)
    return std::nullopt;
  std::vector<unsigned char> out(plain.size() + kTagBytes);
  int written = 0;
  // An empty model skips this step; the result is then just header and tag.
  if (!plain.empty() &&
      EVP_EncryptUpdate(ctx.get(), out.data(), &written, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1)
    return std::nullopt;
  int last = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &last) != 1) return std::nullopt;
  written += last;
  unsigned char tag[kTagBytes];
  // The tag exists only after the final step, since it covers header and cipher text.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag) != 1) return std::nullopt;
  OPENSSL_cleanse(aesKey, sizeof aesKey);
  sealed.append(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(written));
  sealed.append(reinterpret_cast<const char*>(tag), sizeof tag);
  return sealed;
}

std::optional<KeyPair> NewKeyPair(std::string_view password, int bits) {
  std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_RSA_gen(static_cast<unsigned>(bits)));
  if (!key) return std::nullopt;
  std::unique_ptr<BIO, BioFree> priv(BIO_new(BIO_s_mem()));
  std::unique_ptr<BIO, BioFree> pub(BIO_new(BIO_s_mem()));
  std::string pass(password);
  // The public half is written in the form that PEM_read_bio_PUBKEY in SealModel expects.
  if (!priv || !pub ||
      PEM_write_bio_PKCS8PrivateKey(priv.get(), key.get(), EVP_aes_256_cbc(), pass.data(),
                                    static_cast<int>(pass.size()), nullptr, nullptr) != 1 ||
      PEM_write_bio_PUBKEY(pub.get(), key.get()) != 1)
    return std::nullopt;
  OPENSSL_cleanse(pass.data(), pass.size());
  return KeyPair{BioText(priv.get()), BioText(pub.get())};
}

}  // namespace za30
