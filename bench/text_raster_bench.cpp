// A 40-line bilingual receipt at 576 dots into ESC/POS bytes: 20 items, each
// an English line in the printer's code pages and an Arabic line shaped and
// drawn as an image (the target is under 20 ms for the whole job), and the
// same work split into its parts:
//   Shape   laying out the 20 Arabic lines (parsing the faces, bidi order,
//           measuring for the line breaks, shaping, placing the glyphs);
//   Raster  drawing those layouts into bitmaps (outlines, coverage, threshold);
//   Encode  writing the English lines and the 20 bitmaps as ESC/POS bytes.
// The baseline copies as many bytes as the finished job holds.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pos_core/escpos/builder.hpp"
#include "pos_core/text_raster/text_raster.hpp"
#include "tavelo_testing/print_sample.hpp"

namespace {

using namespace pos_core;
using escpos::EscPos;
using text_raster::TextStyle;

constexpr std::size_t kItems = 20;  // 40 printed lines
const TextStyle kItemStyle{.size = 24, .line_spacing = 1, .align = text_raster::kAlignByDirection, .bold = false};

std::vector<std::string> arabic_lines() {
  const char* names[] = {"شاورما دجاج", "صحن فلافل", "ليمون بالنعناع", "قهوة بالحليب", "كنافة نابلسية"};
  std::vector<std::string> out;
  for (std::size_t i = 0; i < kItems; ++i) out.push_back(fmt::format("{} {} × {}.50 SAR", names[i % 5], i % 4 + 1, 7 + i));
  return out;
}

void BM_Baseline_CopyJobBytes(benchmark::State& state) {
  const auto job = tavelo_testing::sample_receipt(escpos::preset_80(), tavelo_testing::print_raster(), kItems);
  std::vector<std::uint8_t> copy(job->size());
  for (auto _ : state) {
    std::memcpy(copy.data(), job->data(), job->size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.counters["job_bytes"] = static_cast<double>(job->size());
}

void BM_Receipt40Lines576(benchmark::State& state) {
  const auto& raster = tavelo_testing::print_raster();
  for (auto _ : state) {
    auto job = tavelo_testing::sample_receipt(escpos::preset_80(), raster, kItems);
    if (!job) state.SkipWithError(job.error().message.c_str());
    benchmark::DoNotOptimize(job->data());
  }
}

void BM_Shape(benchmark::State& state) {
  const auto& raster = tavelo_testing::print_raster();
  const auto lines = arabic_lines();
  for (auto _ : state) {
    for (const std::string& line : lines) {
      const text_raster::Faces faces = raster.faces();
      auto layout = text_raster::lay_out(faces, line, kItemStyle, 576);
      benchmark::DoNotOptimize(layout);
    }
  }
}

void BM_Raster(benchmark::State& state) {
  const auto& raster = tavelo_testing::print_raster();
  const auto lines = arabic_lines();
  const text_raster::Faces faces = raster.faces();
  std::vector<text_raster::Layout> layouts;
  for (const std::string& line : lines) layouts.push_back(*text_raster::lay_out(faces, line, kItemStyle, 576));
  for (auto _ : state) {
    // Fresh faces as every render has them, so outlines are read again too.
    const text_raster::Faces fresh = raster.faces();
    for (const auto& layout : layouts) {
      auto bitmap = text_raster::draw(fresh, layout);
      benchmark::DoNotOptimize(bitmap);
    }
  }
}

void BM_Encode(benchmark::State& state) {
  const auto& raster = tavelo_testing::print_raster();
  std::vector<escpos::Bitmap> images;
  for (const std::string& line : arabic_lines()) images.push_back(*raster.render(line, kItemStyle, 576));
  for (auto _ : state) {
    EscPos job = *EscPos::make(escpos::preset_80());
    for (std::size_t i = 0; i < kItems; ++i) {
      (void)job.columns(fmt::format("{} x Item number {}", i % 4 + 1, i), fmt::format("{}.50", 7 + i));
      (void)job.image(images[i]);
    }
    job.cut();
    auto bytes = std::move(job).into_bytes();
    benchmark::DoNotOptimize(bytes.data());
  }
}

}  // namespace

BENCHMARK(BM_Baseline_CopyJobBytes);
BENCHMARK(BM_Receipt40Lines576)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shape)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raster)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
