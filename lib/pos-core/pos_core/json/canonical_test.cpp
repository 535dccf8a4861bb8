#include "pos_core/json/canonical.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace pos_core::json::canonical {
namespace {

using json::Value;

TEST(Canonical, SortsKeysByBytes) {
  Value v = Value::object();
  v.push_member("z", 1);
  Value arr = Value::array();
  arr.push(true).push(nullptr);
  v.push_member("a", arr);
  v.push_member("A", "x");
  EXPECT_EQ(json::canonical::to_string(v), R"({"A":"x","a":[true,null],"z":1})");

  auto parsed = json::parse(R"({"aa":1,"B":2,"a":3,"é":4})", json::ParseMode::Raw);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(json::canonical::to_string(*parsed), "{\"B\":2,\"a\":3,\"aa\":1,\"\xC3\xA9\":4}");
}

TEST(Canonical, InsertionOrderDoesNotMatter) {
  auto one = json::parse(R"({"b":{"y":1,"x":[2,{"q":1,"p":2}]},"a":"t"})", json::ParseMode::Raw);
  auto two = json::parse(R"({"a":"t","b":{"x":[2,{"p":2,"q":1}],"y":1}})", json::ParseMode::Raw);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(json::canonical::to_string(*one), json::canonical::to_string(*two));
  EXPECT_EQ(sha256_hex(json::canonical::to_string(*one)), sha256_hex(json::canonical::to_string(*two)));
}

TEST(Canonical, EscapeTable) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"\t\"\\\x01", R"("\t\"\\\u0001")"},
      {"\b\f\n\r", R"("\b\f\n\r")"},
      {"\x1f", R"("\u001f")"},
      {"/", R"("/")"},
      {"\x7f", "\"\x7f\""},
      {"\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\"\xE2\x80\xA8\xE2\x80\xA9\""},
      {std::string("a\0b", 3), R"("a\u0000b")"},
  };
  for (const auto& c : cases) {
    std::string out;
    write_str(c.in, out);
    EXPECT_EQ(out, c.out);
    // The same text as a member's key and as its value in a document.
    Value doc = Value::object();
    doc.push_member("k", c.in);
    doc.push_member("l", 1);
    EXPECT_EQ(json::canonical::to_string(doc), "{\"k\":" + c.out + ",\"l\":1}");
    Value keyed = Value::object();
    keyed.push_member(c.in, Value::array().push(c.in));
    EXPECT_EQ(json::canonical::to_string(keyed), "{" + c.out + ":[" + c.out + "]}");
  }
}

TEST(Canonical, NumbersAndEmptyContainers) {
  auto v = json::parse(R"({"e":[],"o":{},"n":-5,"u":7,"f":5.0,"g":1e21,"h":0.1})");
  ASSERT_TRUE(v);
  EXPECT_EQ(json::canonical::to_string(*v), R"({"e":[],"f":5.0,"g":1e+21,"h":0.1,"n":-5,"o":{},"u":7})");
}

TEST(Canonical, LastOfRepeatedKeyWins) {
  auto v = json::parse(R"({"a":1,"a":2})", json::ParseMode::Raw);
  ASSERT_TRUE(v);
  EXPECT_EQ(json::canonical::to_string(*v), R"({"a":2})");
}

TEST(Canonical, Sha256Hex) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  for (const char* in : {"", "x", "{\"a\":1}"}) {
    auto h = sha256_hex(in);
    ASSERT_EQ(h.size(), 64u);
    EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

// Keys that agree in their first bytes, end inside or right after them,
// hold zero or high bytes, or repeat: the members come out in the byte order
// of the whole keys, the last of a repeated key kept, as a map of the keys
// (assigned in member order) gives them; in small objects and in ones too
// large to be sorted on the stack.
TEST(Canonical, KeysOrderedByAllTheirBytes) {
  const std::string sixteen = "abcdefghijklmnop";
  const std::vector<std::vector<std::string>> cases = {
      {"b", "a", "", "ab", "a"},
      {sixteen + "b", sixteen + "a", sixteen, sixteen + "a", sixteen.substr(0, 15), sixteen.substr(0, 8)},
      {std::string("a\0", 2), "a", std::string("a\0\0", 3), std::string("a\0b", 3), std::string("\0", 1), ""},
      {"\xC3\xA9", "\x7f", "z", "\xFF", "\xC3\xA9t\xC3\xA9", "Z"},
      {"abcdefgh1", "abcdefgh", "abcdefgh0", "abcdefgi", "abcdefg", "abcdefgh\xFF"},
      {"discount_percentage", "conversion_factor", "item_tax_template", "item_code", "item_name", "is_free_item",
       "against_row_name", "against_line_no", "amount", "qty", "rate", "uom", "price_list_rate", "line_no"},
  };
  std::vector<std::vector<std::string>> all = cases;
  std::vector<std::string> many;  // more members than are sorted on the stack
  for (const auto& c : cases)
    for (const auto& k : c) many.push_back(k);
  for (int i = 40; i > 0; --i) many.push_back(sixteen + std::to_string(i % 7));
  all.push_back(many);
  for (const auto& keys : all) {
    Value v = Value::object();
    std::map<std::string, int> model;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      v.push_member(keys[i], static_cast<int>(i));
      model[keys[i]] = static_cast<int>(i);
    }
    std::string want = "{";
    for (const auto& [k, n] : model) {
      if (want.size() > 1) want += ',';
      write_str(k, want);
      want += ':' + std::to_string(n);
    }
    want += '}';
    EXPECT_EQ(json::canonical::to_string(v), want) << keys.size() << " keys from " << keys[0];
  }
}

// Texts with one character to escape at each place, around the eight-byte
// steps the plain-text check takes, come out as write_str writes them.
TEST(Canonical, EscapesFoundAtEveryPlace) {
  for (char special : {'"', '\\', '\x1f', '\0', '\n'}) {
    for (std::size_t len = 1; len <= 19; ++len) {
      for (std::size_t at = 0; at < len; ++at) {
        std::string text(len, 'x');
        for (std::size_t i = 0; i < len; ++i) text[i] = i % 3 == 0 ? '\x80' : static_cast<char>('a' + i);
        text[at] = special;
        std::string want;
        write_str(text, want);
        ASSERT_NE(want, "\"" + text + "\"");
        EXPECT_EQ(json::canonical::to_string(Value(text)), want) << len << " " << at;
      }
    }
  }
  for (const std::string text : {"", "\x20\x21\x23\x5b\x5d\x7e\x7f\x80\xff", "plain text of more than eight"}) {
    EXPECT_EQ(json::canonical::to_string(Value(text)), "\"" + text + "\"");
  }
}

}  // namespace
}  // namespace pos_core::json::canonical
