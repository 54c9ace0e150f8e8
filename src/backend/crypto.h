#pragma once
// Secrets for the services: long random tokens from the system's generator, and the SHA-256
// hashes under which tokens, tickets and device secrets are stored (never the values).
#include <string>

namespace sdk::backend {

std::string RandomToken();                 // 32 random bytes, base64url (43 characters)
std::string RandomDigits(int count);       // decimal digits, the first one not 0
std::string RandomHex(int count);          // upper-case hexadecimal digits
std::string Sha256Hex(const std::string& data);
// Compares two texts of equal length in time that does not depend on where they differ.
bool SameSecret(const std::string& a, const std::string& b);
std::string Base64Encode(const std::string& bytes);
std::string Base64Decode(const std::string& text, bool* ok);

}  // namespace sdk::backend
