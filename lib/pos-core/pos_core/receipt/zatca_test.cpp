/*
 * Checks the QR encoders and the timestamp functions on their own, without a till or a database.
 * `read_tlv` decodes a QR text with its own Base64 and record reader, so a mistake in the
 * library's encoder cannot be hidden by a matching one in its decoder. The tests compare the
 * decoded records with the values put in, and the time tests run tables of inputs against expected
 * texts.
 */
#include "pos_core/receipt/zatca.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pos_core::receipt {
namespace {

// Reads a QR text back on its own terms: standard Base64, then records of
// one tag byte, one length byte and that many value bytes.
std::vector<std::pair<int, std::string>> read_tlv(const std::string& b64) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned bits = 0;
  int nbits = 0;
  EXPECT_EQ(b64.size() % 4, 0u) << b64;
  for (char c : b64) {
    if (c == '=') break;
    const auto at = alphabet.find(c);
    EXPECT_NE(at, std::string::npos) << b64;
    // Each character adds six bits at the low end, and a byte is taken as soon as eight are
    // waiting. Four characters leave 6, 4, 2 and 0 bits over and so yield three bytes. Older bits
    // remain higher up, and the mask cuts them off.
    bits = (bits << 6) | static_cast<unsigned>(at);
    nbits += 6;
    if (nbits >= 8) {
      nbits -= 8;
      bytes.push_back(static_cast<char>((bits >> nbits) & 0xFF));
    }
  }
  std::vector<std::pair<int, std::string>> out;
  for (std::size_t i = 0; i < bytes.size();) {
    EXPECT_LE(i + 2, bytes.size());
    const int tag = static_cast<unsigned char>(bytes[i]);
    const std::size_t len = static_cast<unsigned char>(bytes[i + 1]);
    // The value must end within the text; a wrong length byte would show up here or as a shifted
    // tag.
    EXPECT_LE(i + 2 + len, bytes.size());
    out.emplace_back(tag, bytes.substr(i + 2, len));
    i += 2 + len;
  }
  return out;
}

TEST(ZatcaTlv, KnownInvoice) {
  auto qr = zatca_tlv("Tavelo Cafe", "300000000000003", "2025-03-01T14:05:09+03:00", "115.00", "15.00");
  ASSERT_TRUE(qr) << qr.error().message;
  EXPECT_EQ(*qr,
            "AQtUYXZlbG8gQ2FmZQIPMzAwMDAwMDAwMDAwMDAzAxkyMDI1LTAzLTAxVDE0OjA1OjA5KzAzOjAwBAYxMTUuMDAFBTE1LjAw");
  const std::vector<std::pair<int, std::string>> want = {
      {1, "Tavelo Cafe"}, {2, "300000000000003"}, {3, "2025-03-01T14:05:09+03:00"}, {4, "115.00"}, {5, "15.00"}};
  EXPECT_EQ(read_tlv(*qr), want);
  // Empty values are records of length 0.
  auto empty = zatca_tlv("", "", "", "", "");
  ASSERT_TRUE(empty);
  // Five records of two bytes each: an empty value keeps its tag and is not left out.
  EXPECT_EQ(read_tlv(*empty).size(), 5u);
}

TEST(ZatcaTlv, FieldLimits) {
  const std::string ok(255, 'a');
  // 255 bytes is the last size accepted, here in all five fields at once.
  EXPECT_TRUE(zatca_tlv(ok, ok, ok, ok, ok));
  // `field` is the zero-based position of the one value made 256 bytes long; the others are "x",
  // so the message must name exactly that field.
  struct Case {
    int field;
    const char* message;
  } cases[] = {
      {0, "ZATCA QR: the seller name is 256 bytes long; a QR field holds at most 255"},
      {1, "ZATCA QR: the VAT number is 256 bytes long; a QR field holds at most 255"},
      {4, "ZATCA QR: the VAT total is 256 bytes long; a QR field holds at most 255"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> v(5, "x");
    v[static_cast<std::size_t>(c.field)] = std::string(256, 'b');
    auto r = zatca_tlv(v[0], v[1], v[2], v[3], v[4]);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::Validation);
    EXPECT_EQ(r.error().message, c.message);
  }
}

TEST(ZatcaTlv, CutAtCharacterBoundary) {
  const std::string ascii(256, 'a');
  const std::string accented = std::string(254, 'a') + "\xC3\xA9";  // 256 bytes, the last character two bytes
  const std::string arabic = std::string(253, 'a') + "\xD9\x85";    // 255 bytes: kept whole
  const std::pair<std::string, std::size_t> cases[] = {{ascii, 255}, {accented, 254}, {arabic, 255}};
  for (const auto& [seller, kept] : cases) {
    // The fourth value shows that `tlv_cut` leaves a minus sign alone, and the empty second one
    // that it still gets a record.
    auto fields = read_tlv(tlv_cut(seller, "", "t", "-1.00", "0"));
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[0].second, seller.substr(0, kept));
    EXPECT_EQ(fields[3].second, "-1.00");
  }
}

TEST(ZatcaTime, PostingTimeInTheSiteZone) {
  const auto riyadh = clock::parse_zone("Asia/Riyadh");
  const auto berlin = clock::parse_zone("Europe/Berlin");
  ASSERT_TRUE(riyadh && berlin);
  // The inputs differ from a good one in one respect each: blanks around the parts, a fraction,
  // missing seconds, an impossible date, no zone. The Berlin rows cover the clock changes: on
  // 2025-10-26 the time 02:30 occurs at +02:00 and again at +01:00, and the first is expected.
  struct Case {
    const char* date;
    const char* time;
    std::optional<clock::Zone> zone;
    std::optional<std::string> want;
  } cases[] = {
      {"2025-03-01", "14:05:09", riyadh, "2025-03-01T14:05:09+03:00"},
      {" 2025-03-01 ", " 14:05:09 ", riyadh, "2025-03-01T14:05:09+03:00"},
      {"2025-03-01", "14:05:09.5", riyadh, std::nullopt},
      {"2025-03-01", "14:05", riyadh, std::nullopt},
      {"2025-02-30", "14:05:09", riyadh, std::nullopt},
      {"2025-03-01", "14:05:09", std::nullopt, std::nullopt},
      {"2025-03-30", "02:30:00", berlin, std::nullopt},               // skipped by summer time
      {"2025-10-26", "02:30:00", berlin, "2025-10-26T02:30:00+02:00"},  // twice: the earlier
      {"2025-01-15", "23:59:59", berlin, "2025-01-15T23:59:59+01:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(posting_with_offset(c.date, c.time, c.zone), c.want) << c.date << " " << c.time;
  }
  // The fraction is dropped, not rounded, and a text without one comes back unchanged.
  EXPECT_EQ(created_seconds("2025-03-01T11:05:09.123Z"), "2025-03-01T11:05:09Z");
  EXPECT_EQ(created_seconds("2025-03-01T11:05:09Z"), "2025-03-01T11:05:09Z");
}

}  // namespace
}  // namespace pos_core::receipt
