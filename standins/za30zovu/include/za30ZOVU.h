// The file-decipher operation of the cipher kit za30ZOVU, as the station
// calls it to turn an enciphered model file (".mdl") into its plain copy. The
// station links the library (za30ZOVU.so).
//
// On this machine the kit is our stand-in, on OpenSSL's libcrypto. A model
// cipher is made with the public key (the stand-in's tool za30seal); it holds
//   "ZA30MDL1"                  8 bytes, the format mark
//   wrapped key length          2 bytes, big-endian
//   wrapped key                 RSA-OAEP (SHA-256) of a fresh AES-256 key
//   nonce                       12 bytes
//   cipher text                 AES-256-GCM of the plain model
//   tag                         16 bytes, over everything before the cipher
//                               text as well (so the header cannot be swapped)
// TN_DecipherFile checks the tag before it writes one byte of plain text; the
// plain copy is written under a temporary name beside the output, readable by
// its owner only, and renamed into place. Nothing of the key, the password or
// the plain text is logged.
#pragma once

#include "benchplat/api.h"

#ifdef __cplusplus
extern "C" {
#endif

// Results of TN_DecipherFile: 0 or more when the plain copy was written.
enum {
  ZA30_OK = 0,
  ZA30_ERR_ARGUMENT = -1,    /* a null argument */
  ZA30_ERR_KEY = -2,         /* the key or its password is refused */
  ZA30_ERR_INPUT = -3,       /* the input cannot be read */
  ZA30_ERR_NOT_A_MODEL = -4, /* the input is no model cipher for this key, or it was altered or cut */
  ZA30_ERR_OUTPUT = -5       /* the output cannot be written */
};

// key: the private key as an encrypted PKCS#8 PEM text; password: its
// password; input: the enciphered model; output: the plain copy (replaced
// when it exists). Paths are file-system paths.
BENCHDESK_EXPORT int TN_DecipherFile(const char* key, const char* password, const char* input, const char* output);

#ifdef __cplusplus
}
#endif
