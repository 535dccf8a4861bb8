// Real small pictures for the tests of menu item pictures, made by libpng
// and libjpeg, and header edits that claim other dimensions.
//
// `png_picture(w, h)` / `jpeg_picture(w, h)`: a grey picture of that size.
// `with_size(picture, w, h)`: the same bytes with the header claiming w x h
// (a PNG's IHDR gets its CRC again; a JPEG's first SOF marker is changed).
// Failures of the libraries throw std::runtime_error.
#pragma once

#include <cstdint>
#include <string>

namespace restaurant_testing {

std::string png_picture(std::uint32_t width, std::uint32_t height);
std::string jpeg_picture(std::uint32_t width, std::uint32_t height);
std::string with_size(std::string picture, std::uint32_t width, std::uint32_t height);

}  // namespace restaurant_testing
