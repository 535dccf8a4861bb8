#include "tavelo_testing/print_sample.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#ifndef TAVELO_PRINT_FONT_DIR
#error "TAVELO_PRINT_FONT_DIR names the build's resources/fonts folder"
#endif

namespace tavelo_testing {

namespace {

using namespace pos_core;
using escpos::Align;
using escpos::EscPos;
using text_raster::TextStyle;

struct Item {
  const char* en;
  const char* ar;
  int qty;
  const char* price;
  const char* amount;
};

constexpr std::array<Item, 5> kItems = {{
    {"Chicken Shawarma", "شاورما دجاج", 2, "12.00", "24.00"},
    {"Falafel Plate", "صحن فلافل", 1, "12.50", "12.50"},
    {"Mint Lemonade", "ليمون بالنعناع", 3, "5.00", "15.00"},
    {"Café Crème", "قهوة بالحليب", 1, "9.00", "9.00"},
    {"Kunafa (Nabulsi)", "كنافة نابلسية", 2, "18.25", "36.50"},
}};

}  // namespace

std::filesystem::path print_font_dir() { return TAVELO_PRINT_FONT_DIR; }

const text_raster::TextRaster& print_raster() {
  static const text_raster::TextRaster raster = [] {
    std::vector<text_raster::Font> fonts;
    for (const char* name : {"NotoSansArabic-Regular.ttf", "NotoSans-Regular.ttf"}) {
      auto font = text_raster::Font::load(print_font_dir() / name);
      if (!font) {
        std::fprintf(stderr, "print fonts: %s\n", font.error().message.c_str());
        std::abort();
      }
      fonts.push_back(std::move(*font));
    }
    return *text_raster::TextRaster::make(std::move(fonts));
  }();
  return raster;
}

Result<void> print_drawn(EscPos& job, const text_raster::TextRaster& raster, std::string_view text,
                         const TextStyle& style) {
  escpos::Bitmap image = TRY(raster.render(text, style, job.profile().dots));
  return job.image(image);
}

Result<escpos::Bytes> sample_bill(const escpos::PrinterProfile& profile, const text_raster::TextRaster& raster) {
  EscPos job = TRY(EscPos::make(profile));
  const TextStyle title{.size = 40, .line_spacing = 1, .align = text_raster::kAlignCenter, .bold = true};
  const TextStyle heading{.size = 28, .line_spacing = 1, .align = text_raster::kAlignCenter, .bold = false};
  const TextStyle item{.size = 24, .line_spacing = 1, .align = text_raster::kAlignByDirection, .bold = false};

  TRY(print_drawn(job, raster, "مطعم الياسمين", title));
  job.align(Align::Center);
  job.size(2);
  TRY(job.line("YASMEEN"));
  job.normal();
  job.align(Align::Center);
  TRY(job.line("Olaya St. 12 – Riyadh"));  // the dash selects cp1252
  TRY(job.line("VAT No. 300012345600003"));
  TRY(print_drawn(job, raster, "فاتورة ضريبية مبسطة", heading));
  TRY(job.line("Simplified Tax Invoice"));
  job.align(Align::Left);
  TRY(job.columns("Bill 0042  Table 7", "2024-03-01 19:45"));
  TRY(job.rule());
  for (const Item& it : kItems) {
    TRY(job.columns(fmt::format("{} x {}", it.qty, it.en), it.amount));
    TRY(print_drawn(job, raster, fmt::format("{} {} × {} SAR", it.ar, it.qty, it.price), item));
  }
  TRY(job.rule());
  job.bold(true);
  TRY(job.columns("Total (incl. VAT)", "97.00"));
  job.bold(false);
  TRY(print_drawn(job, raster, "الإجمالي شامل الضريبة 97.00 ر.س", item));
  TRY(job.columns("VAT 15%", "12.65"));
  job.feed(1);
  TRY(job.qr("https://till.example/bill/0042?total=97.00", {Align::Center, escpos::QrLevel::M, 6}));
  job.align(Align::Center);
  TRY(job.line("Thank you"));
  TRY(print_drawn(job, raster, "شكراً لزيارتكم", heading));
  job.cut();
  return std::move(job).into_bytes();
}

Result<escpos::Bytes> sample_receipt(const escpos::PrinterProfile& profile, const text_raster::TextRaster& raster,
                                     std::size_t items) {
  EscPos job = TRY(EscPos::make(profile));
  const TextStyle item{.size = 24, .line_spacing = 1, .align = text_raster::kAlignByDirection, .bold = false};
  for (std::size_t i = 0; i < items; ++i) {
    const Item& it = kItems[i % kItems.size()];
    TRY(job.columns(fmt::format("{} x {}", it.qty, it.en), it.amount));
    TRY(print_drawn(job, raster, fmt::format("{} {} × {} SAR", it.ar, it.qty, it.price), item));
  }
  job.cut();
  return std::move(job).into_bytes();
}

}  // namespace tavelo_testing
