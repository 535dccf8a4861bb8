#include "pos_core/escpos/qr.hpp"

#include <qrcodegen.hpp>

#include <string>

namespace pos_core::escpos {

namespace {

qrcodegen::QrCode::Ecc ecc_of(QrLevel level) {
  switch (level) {
    case QrLevel::L: return qrcodegen::QrCode::Ecc::LOW;
    case QrLevel::M: return qrcodegen::QrCode::Ecc::MEDIUM;
    case QrLevel::Q: return qrcodegen::QrCode::Ecc::QUARTILE;
    case QrLevel::H: return qrcodegen::QrCode::Ecc::HIGH;
  }
  return qrcodegen::QrCode::Ecc::MEDIUM;
}

bool is_digit(std::uint8_t b) { return b >= '0' && b <= '9'; }
bool is_alphanumeric(std::uint8_t b) {
  static constexpr std::string_view kExtra = " $%*+-./:";
  return is_digit(b) || (b >= 'A' && b <= 'Z') || kExtra.find(static_cast<char>(b)) != std::string_view::npos;
}

// One segment of the data in the densest mode every byte allows.
qrcodegen::QrSegment segment_of(std::span<const std::uint8_t> data) {
  bool digits = true, alnum = true;
  for (std::uint8_t b : data) {
    digits = digits && is_digit(b);
    alnum = alnum && is_alphanumeric(b);
  }
  // Neither mode holds a NUL byte, so the text form below is whole.
  const std::string text(data.begin(), data.end());
  if (digits) return qrcodegen::QrSegment::makeNumeric(text.c_str());
  if (alnum) return qrcodegen::QrSegment::makeAlphanumeric(text.c_str());
  return qrcodegen::QrSegment::makeBytes(std::vector<std::uint8_t>(data.begin(), data.end()));
}

}  // namespace

Result<QrSymbol> encode_qr(std::span<const std::uint8_t> data, QrLevel level) {
  try {
    const std::vector<qrcodegen::QrSegment> segments{segment_of(data)};
    const qrcodegen::QrCode code = qrcodegen::QrCode::encodeSegments(
        segments, ecc_of(level), qrcodegen::QrCode::MIN_VERSION, qrcodegen::QrCode::MAX_VERSION,
        /*mask=*/-1, /*boostEcl=*/false);
    QrSymbol symbol;
    symbol.size = code.getSize();
    symbol.dark.resize(static_cast<std::size_t>(symbol.size) * symbol.size);
    for (int y = 0; y < symbol.size; ++y)
      for (int x = 0; x < symbol.size; ++x)
        symbol.dark[static_cast<std::size_t>(y) * symbol.size + x] = code.getModule(x, y) ? 1 : 0;
    return symbol;
  } catch (const qrcodegen::data_too_long&) {
    // The encoder's own message gives bit counts; the till's text is fixed.
    return error::fail(error::validation("data too long"));
  }
}

}  // namespace pos_core::escpos
