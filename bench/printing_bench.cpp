// Restaurant printing: rendering and delivery.
//
// Rendering: a 60-line bilingual receipt document (header, 25 items with
// Arabic names, tax rows, totals, a QR code) through render_all at 576 dots
// (target under 20 ms), beside the 40-line job of the receipt builder
// measured in the same run, and the work split into its parts: Layout
// (shaping and placing the drawn lines), Raster (drawing them) and Encode
// (the same document as code-page text and QR only).
//
// Delivery: OneJobAtATime::send of that job to the fake printer on loopback
// against a bare connect-write-close of the same bytes (p50 within 1.5x, p99
// under 2 ms: counters p50_us and p99_us), and an installed-printer job that
// leaves the queue at once through a private cupsd (four tool runs; target
// under 100 ms: counters min_ms, median_ms, max_ms).
//
// Preview: a 35 KB stream that stores one QR code and prints it 4,000 times
// (the symbol is encoded once, not at every print).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <vector>

#include "escpos_tools/preview.hpp"
#include "pos_core/text_raster/layout.hpp"
#include "restaurant_core/printing/connector.hpp"
#include "restaurant_core/printing/cups_tools.hpp"
#include "restaurant_core/printing/doc.hpp"
#include "restaurant_testing/private_cupsd.hpp"
#include "tavelo_testing/fake_printer.hpp"
#include "tavelo_testing/print_sample.hpp"

namespace {

using namespace restaurant_core::printing;
using Clock = std::chrono::steady_clock;

// Measures a receipt's way from document to paper: rendering it, sending the finished bytes to a
// printer, and drawing a stream back as a preview. `receipt` supplies the one document behind the
// document rendering and delivery benchmarks, so their figures describe the same content. The
// layout and raster parts work on the Arabic texts that `drawn_texts` picks out of it, while the
// delivery benchmarks send the bytes of `receipt_job`, made before their loops. Delivery keeps its
// own samples, because the benchmark's average would hide slow sends.
doc::Doc receipt(bool bilingual) {
  using namespace doc;
  pos_core::types::CompanyView c;
  c.company_name = "YASMEEN";
  c.company_name_ar = "مطعم الياسمين";
  c.address_lines = {"Olaya St. 12, Riyadh"};
  c.tax_id = "300012345600003";
  c.invoice_title = "Simplified Tax Invoice";
  c.invoice_title_ar = "فاتورة ضريبية مبسطة";
  const Wording w = wording(c);
  Doc d{header(c, w), bilingual};
  d.blocks.push_back(Title{w.receipt, false, true});
  d.blocks.push_back(row(bi("Receipt", "إيصال"), "R-000123"));
  d.blocks.push_back(Rule{});
  const char* names[] = {"شاورما دجاج", "صحن فلافل", "ليمون بالنعناع", "قهوة بالحليب", "كنافة نابلسية"};
  for (int i = 0; i < 25; ++i)
    d.blocks.push_back(Item{fmt::format("Item number {}", i), fmt::format("{} x 7.50", i % 3 + 1),
                            fmt::format("{}.50", 7 * (i % 3 + 1)), {}, std::string(names[i % 5]), false});
  d.blocks.push_back(Rule{});
  d.blocks.push_back(row(bi("Taxable", "المبلغ الخاضع"), "300.00"));
  d.blocks.push_back(row(bi("VAT 15%", "ضريبة القيمة المضافة"), "45.00"));
  d.blocks.push_back(row(bi("Total", "الإجمالي"), "345.00", true));
  d.blocks.push_back(Text{prices_note(w.tax, true)});
  d.blocks.push_back(Qr{"AQ1ZQVNNRUVOAg8zMDAwMTIzNDU2MDAwMDMDFDIwMjYtMTItMjdUMTA6MDU6MDBaBAYzNDUuMDAFBTQ1LjAw"});
  return d;
}

// The texts the bilingual receipt draws as bitmaps, with their sizes.
std::vector<std::pair<std::string, float>> drawn_texts() {
  // Walks the blocks and keeps those with an Arabic text; `get_if` gives null for other block
  // kinds, which are passed over. The sizes are literals for each kind (26.4 for items, 23.76 for
  // rows and texts, 42.24 for titles), so a change of size in the renderer does not reach the
  // layout and raster benchmarks by itself.
  std::vector<std::pair<std::string, float>> out;
  for (const auto& block : receipt(true).blocks) {
    if (const auto* i = std::get_if<doc::Item>(&block); i && i->name_ar) out.emplace_back(*i->name_ar, 26.4f);
    if (const auto* r = std::get_if<doc::Row>(&block); r && r->label.ar) out.emplace_back(*r->label.ar, 23.76f);
    if (const auto* t = std::get_if<doc::Title>(&block); t && t->text.ar) out.emplace_back(*t->text.ar, 42.24f);
    if (const auto* t = std::get_if<doc::Text>(&block); t && t->text.ar) out.emplace_back(*t->text.ar, 23.76f);
  }
  return out;
}

void BM_Part1Receipt40Lines(benchmark::State& state) {
  // Fetched before the loop, so that any cost of the first call stays out of the timing. The other
  // rendering benchmarks do the same.
  const auto& raster = tavelo_testing::print_raster();
  for (auto _ : state) {
    auto job = tavelo_testing::sample_receipt(pos_core::escpos::preset_80(), raster, 20);
    benchmark::DoNotOptimize(job->data());
  }
}

void BM_RenderAll60Lines(benchmark::State& state) {
  const auto& raster = tavelo_testing::print_raster();
  // The document is built once; the loop times only turning it into printer bytes.
  const std::vector<doc::Doc> docs = {receipt(true)};
  for (auto _ : state) {
    auto job = doc::render_all(pos_core::escpos::preset_80(), docs, &raster);
    if (!job) state.SkipWithError(job.error().message.c_str());
    benchmark::DoNotOptimize(job->data());
  }
}

void BM_RenderAll60_Layout(benchmark::State& state) {
  const auto& raster = tavelo_testing::print_raster();
  const auto texts = drawn_texts();
  for (auto _ : state) {
    // Asked for in every iteration, so getting the faces counts as part of the layout work.
    // `BM_RenderAll60_Raster` does likewise with `fresh`.
    const auto faces = raster.faces();
    for (const auto& [t, size] : texts) {
      auto layout = pos_core::text_raster::lay_out(faces, t, {size, 1.0f, 2, false}, 576);
      benchmark::DoNotOptimize(layout);
    }
  }
}

void BM_RenderAll60_Raster(benchmark::State& state) {
  const auto& raster = tavelo_testing::print_raster();
  const auto faces = raster.faces();
  std::vector<pos_core::text_raster::Layout> layouts;
  // Layouts are prepared ahead so the loop holds drawing alone. They use the same options and the
  // same 576 dot width as the layout benchmark, which lets the two figures be read as parts of one
  // render. The result is dereferenced unchecked, so every text must lay out successfully.
  for (const auto& [t, size] : drawn_texts()) layouts.push_back(*pos_core::text_raster::lay_out(faces, t, {size, 1.0f, 2, false}, 576));
  for (auto _ : state) {
    const auto fresh = raster.faces();
    for (const auto& layout : layouts) {
      auto bitmap = pos_core::text_raster::draw(fresh, layout);
      benchmark::DoNotOptimize(bitmap);
    }
  }
}

void BM_RenderAll60_Encode(benchmark::State& state) {
  // A document that is not bilingual goes together with the null raster below: there is nothing to
  // draw Arabic with. The difference from `BM_RenderAll60Lines` is therefore roughly the cost of
  // the drawn lines.
  const std::vector<doc::Doc> docs = {receipt(false)};
  for (auto _ : state) {
    auto job = doc::render_all(pos_core::escpos::preset_80(), docs, nullptr);
    benchmark::DoNotOptimize(job->data());
  }
}

// The whole bilingual receipt as bytes. It relies on the render succeeding, which
// `BM_RenderAll60Lines` checks for the same input.
pos_core::escpos::Bytes receipt_job() {
  return *doc::render_all(pos_core::escpos::preset_80(), {receipt(true)}, &tavelo_testing::print_raster());
}

// Takes the samples by value because it sorts them. With 2,000 samples the median is index 1000
// and the 99th percentile index 1980; with one sample both are index 0. An empty set adds no
// counters.
void percentiles(benchmark::State& state, std::vector<double> us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_Baseline_ConnectWriteClose(benchmark::State& state) {
  auto fake = tavelo_testing::FakePrinter::start();
  const auto job = receipt_job();
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // A new socket for each job, so connection set-up is part of the baseline just as it is part
    // of delivering one job.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(fake->port());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) state.SkipWithError("connect");
    // Turns off Nagle's algorithm, so a short last segment leaves at once instead of waiting for
    // earlier data to be acknowledged.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // `send` may accept only part of the buffer, so the loop carries on from `sent` until all
    // bytes are handed over. MSG_NOSIGNAL makes a closed peer show up as an error return; without
    // it SIGPIPE could end the whole run.
    for (std::size_t sent = 0; sent < job.size();) {
      const ssize_t n = ::send(fd, job.data() + sent, job.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
    // Read after shutdown and close, so the sample covers the full exchange on this side, but not
    // the time the printer takes to read the bytes.
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  percentiles(state, std::move(us));
  state.counters["job_bytes"] = static_cast<double>(job.size());
}

void BM_OneJobAtATimeSend(benchmark::State& state) {
  auto fake = tavelo_testing::FakePrinter::start();
  const auto job = receipt_job();
  // One sender and one connector serve all iterations; making them is not part of a sample.
  OneJobAtATime one(std::make_shared<TcpConnector>());
  PrinterConfig p;
  p.name = "Bar";
  p.host = "127.0.0.1";
  // The port comes from the fake printer that was just started, so it must be running before the
  // configuration is filled in.
  p.port = fake->port();
  p.profile = pos_core::escpos::preset_80();
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (!one.send(p, job)) state.SkipWithError("send failed");
    // The same clock and unit as the baseline, so p50_us and p99_us of the two benchmarks compare
    // directly.
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  percentiles(state, std::move(us));
}

void BM_InstalledPrinterJob(benchmark::State& state) {
  restaurant_testing::PrivateCupsd cupsd;
  // The queue is created only if the daemon is up, as || stops at the first failure. Output goes
  // to a capture file in the daemon's own directory, so no real printer is involved.
  if (!cupsd.up() || !cupsd.queue("Bench", "capture:" + (cupsd.dir() / "capture.bin").string())) {
    state.SkipWithError("private cupsd did not start");
    return;
  }
  SystemConnector system(std::make_shared<CupsTools>());
  PrinterConfig p;
  p.name = "Bench";
  p.connection = PrinterConnection::Installed;
  // Has to be the name given to `cupsd.queue` above; `name` is a separate field that merely has
  // the same text here.
  p.queue = "Bench";
  p.profile = pos_core::escpos::preset_80();
  const auto job = receipt_job();
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto r = system.send(p, job);
    if (!r) state.SkipWithError(r.error().message.c_str());
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  // `front`, `back` and the index below need at least one sample.
  if (ms.empty()) return;
  state.counters["min_ms"] = ms.front();
  // With 20 samples this is index 10, the upper of the two middle values.
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["max_ms"] = ms.back();
}

void BM_PreviewRepeatedQrPrints(benchmark::State& state) {
  auto font = pos_core::text_raster::Font::load(TAVELO_PREVIEW_FONT);
  // Font and preview are set up once, so only `render` is timed. Both results are dereferenced
  // unchecked, so the font at TAVELO_PREVIEW_FONT has to load.
  const auto preview = *escpos_tools::Preview::make(std::move(*font));
  pos_core::escpos::EscPos b = *pos_core::escpos::EscPos::make(pos_core::escpos::preset_80());
  (void)b.qr(std::string(120, 'q'), {pos_core::escpos::Align::Center, pos_core::escpos::QrLevel::M, 3});
  // Moves the bytes out of the builder, which must not be used afterwards; the repeats are
  // appended to the raw stream instead.
  auto stream = std::move(b).into_bytes();
  // Each turn adds the same eight bytes, which print the stored code again without sending its
  // data. The 4,000 repeats make up 32,000 bytes of the stream.
  for (int i = 0; i < 4000; ++i) stream.insert(stream.end(), {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30});
  for (auto _ : state) {
    // Every iteration renders the entire stream, so the time is for all the prints together.
    // Encoding the symbol anew at each print would show up here as a large jump.
    auto paper = preview.render(stream, 576);
    benchmark::DoNotOptimize(paper.pixels.data());
  }
  state.counters["stream_bytes"] = static_cast<double>(stream.size());
}

}  // namespace

BENCHMARK(BM_Part1Receipt40Lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderAll60Lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderAll60_Layout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderAll60_Raster)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderAll60_Encode)->Unit(benchmark::kMillisecond);
// The baseline and `BM_OneJobAtATimeSend` have the same fixed count, so their percentiles come
// from equally many samples.
BENCHMARK(BM_Baseline_ConnectWriteClose)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_OneJobAtATimeSend)->Unit(benchmark::kMicrosecond)->Iterations(2000);
// Kept to 20 because each job passes through the print system's tools and costs far more than a
// loopback send.
BENCHMARK(BM_InstalledPrinterJob)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PreviewRepeatedQrPrints)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
