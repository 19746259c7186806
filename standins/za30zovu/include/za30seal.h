// The enciphering side of the model cipher of za30ZOVU.h, for the tool
// za30seal, the tests and the demo: seal a plain model with the public key,
// and make a key pair (the private key as the station keeps it: an encrypted
// PKCS#8 PEM with its password).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace za30 {

// The model cipher of `plain` for the RSA public key `publicPem` (PEM);
// nullopt when the key is no RSA public key or enciphering fails.
std::optional<std::string> SealModel(std::string_view publicPem, std::string_view plain);

struct KeyPair {
  std::string privatePem;  // encrypted PKCS#8 (AES-256-CBC, PBKDF2)
  std::string publicPem;
};
// A new RSA key pair of `bits` bits whose private key is enciphered with
// `password`; nullopt on failure.
std::optional<KeyPair> NewKeyPair(std::string_view password, int bits = 2048);

}  // namespace za30
