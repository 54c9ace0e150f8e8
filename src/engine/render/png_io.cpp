// PNG writing and reading on libpng's simplified API.
#include "engine/render/png_io.h"

#include <cstring>

#include <png.h>

#include "engine/base/log.h"

namespace eng::png {

bool Write(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
  // Widening to size_t before multiplying keeps the byte count from overflowing int; a 2x2 picture
  // needs 16 bytes, and a longer buffer passes with its tail unused.
  if (width <= 0 || height <= 0 || rgba.size() < size_t(width) * size_t(height) * 4) {
    log::Error("png: nothing to write to ", path);
    return false;
  }
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = png_uint_32(width);
  img.height = png_uint_32(height);
  img.format = PNG_FORMAT_RGBA;
  // The positive row stride, width * 4, tells libpng that the first row in memory is the top one.
  if (!png_image_write_to_file(&img, path.c_str(), 0, rgba.data(), png_int_32(width) * 4, nullptr)) {
    log::Error("png: cannot write ", path, ": ", img.message);
    png_image_free(&img);
    return false;
  }
  return true;
}

bool Read(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) {
    log::Error("png: cannot read ", path, ": ", img.message);
    png_image_free(&img);
    return false;
  }
  // The header read filled in the file's own format; replacing it requests conversion to RGBA, and
  // must precede PNG_IMAGE_SIZE, which depends on it.
  img.format = PNG_FORMAT_RGBA;
  rgba.assign(PNG_IMAGE_SIZE(img), 0);
  if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) {
    log::Error("png: cannot decode ", path, ": ", img.message);
    png_image_free(&img);
    return false;
  }
  // Set only on success, so a failed decode leaves the caller's width and height unchanged
  // although rgba was already overwritten.
  width = int(img.width);
  height = int(img.height);
  return true;
}

}  // namespace eng::png
