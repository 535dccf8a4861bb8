// demo_printers: the printers of the sample outlet for scripts/run --demo.
// Fake ESC/POS network printers on loopback ports the kernel chooses: the
// counter's receipt printer and one for each kitchen station of the sample
// outlet, named as the stations name them. Before the till first starts,
// they are set up as the printer list of the till whose data folder is
// given (its database is made and migrated when missing; the till keeps the
// list through its set-up). Every job a printer receives is saved under OUT
// as it arrives, three ways: NNN-<printer>.bin (the bytes), .txt (one line
// per ESC/POS command, as escpos-dump writes it) and .png (the paper, as
// escpos-preview draws it).
//
//   demo_printers --out DIR --till-data DIR
//
// Prints one line "NAME HOST:PORT" per printer, then "ready", and runs until
// SIGINT or SIGTERM. Nothing leaves the machine: the printers listen on
// 127.0.0.1 only.
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "escpos_tools/dump.hpp"
#include "escpos_tools/png.hpp"
#include "escpos_tools/preview.hpp"
#include "pos_core/base/clock.hpp"
#include "pos_core/escpos/profile.hpp"
#include "pos_core/text_raster/font.hpp"
#include "restaurant_core/printing/printers.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/demo_outlet.hpp"
#include "tavelo_testing/fake_printer.hpp"

#ifndef TAVELO_PREVIEW_FONT
#define TAVELO_PREVIEW_FONT "DejaVuSansMono.ttf"
#endif

namespace fs = std::filesystem;
namespace tt = tavelo_testing;
namespace printing = restaurant_core::printing;

namespace {

std::atomic<bool> stopping{false};

void on_stop(int) { stopping = true; }

int usage() {
  std::cerr << "usage: demo_printers --out DIR --till-data DIR" << std::endl;
  return 2;
}

struct DemoPrinter {
  std::string name;
  bool receipt = false;
  std::unique_ptr<tt::FakePrinter> printer;
  std::size_t saved = 0;
};

// The printer's name as a file name: letters and digits kept, the rest "-".
std::string file_part(const std::string& name) {
  std::string out;
  for (char c : name) out += (std::isalnum(static_cast<unsigned char>(c)) != 0) ? static_cast<char>(std::tolower(c)) : '-';
  return out;
}

bool write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out.flush());
}

// The till's printer list: the receipt printer, then one per station.
std::vector<printing::PrinterConfig> printer_list(const std::vector<DemoPrinter>& printers) {
  std::vector<printing::PrinterConfig> out;
  for (const DemoPrinter& p : printers) {
    printing::PrinterConfig c;
    c.name = p.name;
    c.connection = printing::PrinterConnection::Network;
    c.host = p.printer->host();
    c.port = p.printer->port();
    c.profile = pos_core::escpos::preset_80();
    c.receipt = p.receipt;
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path out_dir;
  fs::path till_data;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--out") out_dir = argv[i + 1];
    else if (a == "--till-data") till_data = argv[i + 1];
    else return usage();
  }
  if (out_dir.empty() || till_data.empty() || argc % 2 == 0) return usage();

  std::signal(SIGINT, on_stop);
  std::signal(SIGTERM, on_stop);
  std::error_code ec;
  fs::create_directories(out_dir, ec);
  fs::create_directories(till_data, ec);
  ::chmod(till_data.c_str(), 0700);

  auto font = pos_core::text_raster::Font::load(TAVELO_PREVIEW_FONT);
  if (!font) {
    std::cerr << "demo_printers: font " << TAVELO_PREVIEW_FONT << ": " << font.error().message << std::endl;
    return 1;
  }
  auto preview = escpos_tools::Preview::make(std::move(*font));
  if (!preview) {
    std::cerr << "demo_printers: " << preview.error() << std::endl;
    return 1;
  }

  std::vector<DemoPrinter> printers;
  printers.push_back(DemoPrinter{.name = "Counter printer", .receipt = true, .printer = tt::FakePrinter::start()});
  for (const std::string& station : tt::demo_stations())
    printers.push_back(DemoPrinter{.name = tt::station_printer(station), .printer = tt::FakePrinter::start()});

  try {
    pos_core::clock::SystemClock clock;
    auto conn = restaurant_testing::open_restaurant(till_data, clock);
    if (auto saved = printing::save_printers(conn, printer_list(printers)); !saved) {
      std::cerr << "demo_printers: the till's printers not set up: " << saved.error().message << std::endl;
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "demo_printers: " << e.what() << std::endl;
    return 1;
  }

  for (const DemoPrinter& p : printers)
    std::cout << p.name << " " << p.printer->host() << ":" << p.printer->port() << "\n";
  std::cout << "ready" << std::endl;

  std::size_t jobs = 0;
  while (!stopping) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (DemoPrinter& p : printers) {
      const auto conns = p.printer->connections();
      while (p.saved < conns.size() && conns[p.saved].closed) {
        const auto& bytes = conns[p.saved].bytes;
        ++p.saved;
        // A connection that sent nothing, or only asked for the paper's state, is no job.
        if (bytes.size() <= 3 && (bytes.empty() || bytes[0] == 0x10)) continue;
        const fs::path base = out_dir / fmt::format("{:03}-{}", ++jobs, file_part(p.name));
        std::string text;
        for (const std::string& line : escpos_tools::dump_lines(bytes)) text += line + "\n";
        const bool ok = write_file(fs::path(base).replace_extension(".bin"), std::string(bytes.begin(), bytes.end())) &&
                        write_file(fs::path(base).replace_extension(".txt"), text) &&
                        write_file(fs::path(base).replace_extension(".png"),
                                   escpos_tools::encode_png(preview->render(bytes, 576)));
        std::cout << (ok ? "printed " : "not saved ") << base.filename().string() << " on " << p.name << std::endl;
      }
    }
  }
  return 0;
}
