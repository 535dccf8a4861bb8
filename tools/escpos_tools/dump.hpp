// One readable line per ESC/POS command, so a reviewer can read what a
// printer receives: the offset, the command's name and parameters and what
// they mean. Text runs are decoded with the code page last selected by
// ESC t (cp437 after ESC @, as Epson printers start), bytes the page lacks
// shown as \xNN; raster bands give their size in dots; QR data is quoted.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "escpos_tools/stream.hpp"

namespace escpos_tools {

std::vector<std::string> dump_lines(std::span<const std::uint8_t> stream);

}  // namespace escpos_tools
