// za30seal: enciphers a plain model into a model cipher for the station.
//   za30seal <public key PEM file> <plain model> <model cipher>
// Only the public key is needed; nothing secret goes on the command line.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "za30seal.h"

namespace {

std::optional<std::string> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: za30seal <public key PEM file> <plain model> <model cipher>\n");
    return 2;
  }
  std::optional<std::string> key = ReadFile(argv[1]);
  std::optional<std::string> plain = ReadFile(argv[2]);
  if (!key || !plain) {
    std::fprintf(stderr, "za30seal: cannot read %s\n", !key ? argv[1] : argv[2]);
    return 1;
  }
  std::optional<std::string> sealed = za30::SealModel(*key, *plain);
  if (!sealed) {
    std::fprintf(stderr, "za30seal: %s is no RSA public key, or enciphering failed\n", argv[1]);
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out.write(sealed->data(), static_cast<std::streamsize>(sealed->size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "za30seal: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
