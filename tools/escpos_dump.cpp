// escpos-dump FILE: prints one readable line per ESC/POS command of the
// stream in FILE ("-" reads standard input).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "escpos_tools/dump.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: escpos-dump FILE\n";
    return 2;
  }
  const std::string path = argv[1];
  std::vector<std::uint8_t> bytes;
  if (path == "-") {
    bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::cerr << "escpos-dump: cannot open " << path << "\n";
      return 1;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (const std::string& line : escpos_tools::dump_lines(bytes)) std::cout << line << '\n';
  return std::cout ? 0 : 1;
}
