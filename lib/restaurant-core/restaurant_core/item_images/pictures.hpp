// What a menu item picture is, judged by its content.
//
// - `mime_of(bytes)`: "image/jpeg" when the bytes begin FF D8 FF, else
//   "image/png" when they begin with the PNG signature, else none.
// - `readable(bytes)`: the type of `mime_of`, but only when the decoder of
//   that type (libjpeg for JPEG, libpng for PNG) reads the picture's header
//   and its dimensions are 1 to `kMaxSide` pixels a side and at most
//   `kMaxPixels` in all; none otherwise. Nothing but the header is decoded.
//
// Pure functions (the decoders keep no state between calls); safe from any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace restaurant_core::item_images {

inline constexpr std::string_view kJpeg = "image/jpeg";
inline constexpr std::string_view kPng = "image/png";
inline constexpr std::uint32_t kMaxSide = 8192;
inline constexpr std::uint64_t kMaxPixels = 40'000'000;

std::optional<std::string_view> mime_of(std::string_view bytes);
std::optional<std::string_view> readable(std::string_view bytes);

}  // namespace restaurant_core::item_images
