#pragma once
// PNG files of 8-bit RGBA pictures (rows top to bottom), on libpng: the window's screenshots
// and the tests that read them back.
#include <cstdint>
#include <string>
#include <vector>

namespace eng::png {

// Writes `rgba` (width * height * 4 bytes) as an RGBA PNG. Logs and returns false on failure.
bool Write(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);

// Reads any PNG as 8-bit RGBA. Logs and returns false when the file is missing or not a PNG.
bool Read(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba);

}  // namespace eng::png
