// Random tokens and hashes on OpenSSL's libcrypto.
#include "backend/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace sdk::backend {
namespace {
std::vector<unsigned char> Bytes(size_t n) {
  std::vector<unsigned char> b(n);
  // RAND_bytes returns 1 on success only. Throwing keeps the zero-filled buffer from ever being
  // used as a token.
  if (RAND_bytes(b.data(), int(n)) != 1) throw std::runtime_error("no random bytes from the system");
  return b;
}
}  // namespace

// 32 random bytes are 256 bits: 42 characters take 6 bits each and a last one the remaining 4, so
// a token has 43 characters, all URL-safe, without padding.
std::string RandomToken() {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  auto b = Bytes(32);
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : b) {
    // Old bits fall off the top of `acc`; at most 5 are still pending when a byte comes in, so
    // none that matter are lost.
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(acc >> bits) & 63];
    }
  }
  if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 63];
  return out;
}

std::string RandomDigits(int count) {
  auto b = Bytes(size_t(count) * 2);
  std::string out;
  for (int i = 0; i < count; ++i) {
    // Two bytes per digit give 0 to 65535, which keeps the remainders nearly even. The first digit
    // is 1 to 9, so the text keeps its length when read as a number.
    unsigned v = (unsigned(b[2 * i]) << 8) | b[2 * i + 1];
    out += char('0' + (i == 0 ? 1 + v % 9 : v % 10));
  }
  return out;
}

std::string RandomHex(int count) {
  static const char* kHex = "0123456789ABCDEF";
  auto b = Bytes(size_t(count));
  std::string out;
  // Each byte gives one digit from its low 4 bits, so `count` is in digits, not bytes.
  for (int i = 0; i < count; ++i) out += kHex[b[i] & 15];
  return out;
}

std::string Sha256Hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("sha-256 failed");
  }
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

bool SameSecret(const std::string& a, const std::string& b) {
  // CRYPTO_memcmp takes one length for both sides, so the sizes must match first. Its running time
  // does not depend on where the contents differ.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string Base64Encode(const std::string& bytes) {
  // Four characters for every 3 bytes begun, plus the NUL that EVP_EncodeBlock writes: 5 bytes
  // need 8 + 1. The resize below drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(size_t(n));
  return out;
}

// Standard base64, also its URL-safe letters; padding optional. `*ok` false on anything else.
std::string Base64Decode(const std::string& text, bool* ok) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
  };
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  size_t i = 0;
  // Decoding stops at the first '=', and after it only more '=' may follow. "TQ" and "TQ==" both
  // give "M", with 4 bits left over.
  for (; i < text.size() && text[i] != '='; ++i) {
    int v = val(text[i]);
    if (v < 0) {
      *ok = false;
      return "";
    }
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((acc >> bits) & 0xFF));
    }
  }
  for (; i < text.size(); ++i)
    if (text[i] != '=') {
      *ok = false;
      return "";
    }
  *ok = bits < 6;  // 2 or 4 leftover bits are padding; 6 would be a lone character
  // After a lone last character the bytes decoded so far are still returned, so callers must go by
  // `*ok`, not by the text.
  return out;
}

}  // namespace sdk::backend
