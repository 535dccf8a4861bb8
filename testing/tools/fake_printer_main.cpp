// A fake ESC/POS network printer for manual runs: listens on a loopback port,
// prints the port, and writes the bytes of each connection to
// OUT_DIR/job-N.bin once the connection closes.
//   fake_printer OUT_DIR [--status BYTE] [--ipv6] [--bind IPV4 --port N]
//                [--stop-reading | --reset-after BYTES | --pace BYTES MS]
// (--bind only inside a network namespace made for the run; the last three
// make a printer that takes the connection but not the job, one that resets
// mid-job, and a slow one).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tavelo_testing/fake_printer.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fake_printer OUT_DIR [--status BYTE] [--ipv6]\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  tavelo_testing::FakePrinterOptions options;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--ipv6") options.ipv6 = true;
    else if (a == "--bind" && i + 1 < argc) options.bind_v4 = argv[++i];
    else if (a == "--port" && i + 1 < argc) options.port = static_cast<std::uint16_t>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--status" && i + 1 < argc) options.status_byte = static_cast<std::uint8_t>(std::strtoul(argv[++i], nullptr, 0));
    else if (a == "--stop-reading") options.stop_reading = true;
    else if (a == "--reset-after" && i + 1 < argc) options.reset_after = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--pace" && i + 2 < argc) {
      const std::size_t bytes = std::strtoull(argv[++i], nullptr, 10);
      options.pace = tavelo_testing::ReadPace{bytes, std::chrono::milliseconds(std::strtoul(argv[++i], nullptr, 10))};
    }
  }
  auto printer = tavelo_testing::FakePrinter::start(options);
  std::printf("%s %u\n", printer->host().c_str(), printer->port());
  std::fflush(stdout);
  std::size_t written = 0;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto conns = printer->connections();
    while (written < conns.size() && conns[written].closed) {
      // Written aside and renamed: a job file that is there is whole.
      const std::string name = "job-" + std::to_string(written + 1) + ".bin";
      {
        std::ofstream f(out / ("." + name + ".part"), std::ios::binary);
        f.write(reinterpret_cast<const char*>(conns[written].bytes.data()),
                static_cast<std::streamsize>(conns[written].bytes.size()));
      }
      std::filesystem::rename(out / ("." + name + ".part"), out / name);
      ++written;
    }
  }
}
