/*
 * Parses JSON text into a `Value` tree, edits and sorts that tree, and writes it back as compact
 * text. The parser moves one cursor through the text by recursive descent; the first failure is
 * recorded in `error_` and `false` is passed up to `run`. Integers that fit 64 bits stay integers
 * and other numbers become doubles, a distinction the writer keeps by giving each finite double a
 * point or an exponent. Repeated keys follow one rule: lookup searches from the back and sorting
 * keeps the last, so both settle on the same member.
 */
#include "pos_core/json/value.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace pos_core::json {

// ---- Value -------------------------------------------------------------------

Value::Value(long long i) {
  // Non-negative numbers go into the unsigned form, so 5 is stored the same way whether it came
  // from a signed integer or from text. Equality relies on this, as it compares the stored form
  // too.
  if (i >= 0)
    v_ = static_cast<std::uint64_t>(i);
  else
    v_ = static_cast<std::int64_t>(i);
}

// Integers beyond 2^53 may be rounded. A value that is not a number gives 0.0, so check the kind
// first where that must differ from a real zero.
double Value::number_as_double() const {
  switch (kind()) {
    case Kind::U64: return static_cast<double>(as_u64());
    case Kind::I64: return static_cast<double>(as_i64());
    case Kind::Double: return as_double();
    default: return 0.0;
  }
}

const Value* Value::find(std::string_view key) const {
  const Object* o = if_object();
  if (!o) return nullptr;
  // Searching from the back makes the last of repeated keys win: {"a":1,"a":2} gives 2, as it
  // would after `sort_keys`.
  for (auto it = o->rbegin(); it != o->rend(); ++it)
    if (it->key == key) return &it->value;
  return nullptr;
}

Value* Value::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Value*>(this)->find(key));
}

// Appends without looking for the key, which keeps building an object cheap. A repeated key is
// stored twice, and `find` then sees the newer one.
Value& Value::push_member(std::string key, Value value) {
  as_object().push_back(Member{std::move(key), std::move(value)});
  return *this;
}

// Replaces the value where it stands, so member order is kept. Of repeated keys only the last is
// changed; earlier ones stay in the object.
Value& Value::set(std::string_view key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
  } else {
    as_object().push_back(Member{std::string(key), std::move(value)});
  }
  return *this;
}

Value& Value::push(Value value) {
  as_array().push_back(std::move(value));
  return *this;
}

// Member order counts, so sort both sides first when it should not. The number's form counts too:
// 1 and 1.0 are different.
bool Value::operator==(const Value& other) const { return v_ == other.v_; }

// ---- sorting -----------------------------------------------------------------

namespace {

void sort_object(Object& obj) {
  bool sorted = true;
  // Keys must be strictly ascending to pass, so two equal neighbours count as unsorted and reach
  // the step that removes repeats. An object already in order is left without allocating.
  for (std::size_t i = 1; i < obj.size(); ++i) {
    if (!(obj[i - 1].key < obj[i].key)) {
      sorted = false;
      break;
    }
  }
  if (sorted) return;
  std::stable_sort(obj.begin(), obj.end(),
                   [](const Member& a, const Member& b) { return a.key < b.key; });
  // Of equal keys keep the last one (stable sort kept source order).
  Object out;
  out.reserve(obj.size());
  for (std::size_t i = 0; i < obj.size(); ++i) {
    // Of a:1, a:2, b:3 the first `a` is skipped because its neighbour has the same key. Looking
    // ahead matters: the next member has not been moved from yet, while the previous one may have
    // been.
    if (i + 1 < obj.size() && obj[i + 1].key == obj[i].key) continue;
    out.push_back(std::move(obj[i]));
  }
  obj = std::move(out);
}

}  // namespace

// Works in place and leaves array elements in their order; only the members of objects move.
void sort_keys(Value& value) {
  if (value.is_array()) {
    for (Value& e : value.as_array()) sort_keys(e);
  } else if (value.is_object()) {
    Object& obj = value.as_object();
    for (Member& m : obj) sort_keys(m.value);
    sort_object(obj);
  }
}

// ---- parsing -----------------------------------------------------------------

namespace {

// Good for one run, as the cursor is not reset. It keeps pointers into the text and a reference to
// the limits, so both must outlive it. The text need not end in a zero byte, so a read has to be
// checked against `end_` first.
class Parser {
 public:
  Parser(std::string_view text, ParseMode mode, const ParseLimits& limits,
         std::vector<ValueSpan>* spans = nullptr)
      : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()), mode_(mode),
        limits_(limits), spans_(spans) {}

  std::expected<Value, ParseError> run() {
    Value v;
    skip_ws();
    if (!parse_value(v, 0)) return std::unexpected(error_);
    skip_ws();
    // Exactly one value is allowed, with whitespace around it; "1 2" fails here.
    if (p_ != end_) {
      fail("trailing characters");
      return std::unexpected(error_);
    }
    return v;
  }

 private:
  const char* p_;
  const char* begin_;
  const char* end_;
  ParseMode mode_;
  const ParseLimits& limits_;
  std::vector<ValueSpan>* spans_;
  ParseError error_;

  bool fail(const char* what) { return fail_at(what, p_); }

  // Finds the line and column by walking the text again from the start, so successful parsing pays
  // nothing for positions. Columns count bytes, not characters.
  bool fail_at(const char* what, const char* at) {
    std::size_t line = 1, column = 0;
    for (const char* q = begin_; q < at && q < end_; ++q) {
      if (*q == '\n') {
        ++line;
        column = 0;
      } else {
        ++column;
      }
    }
    // On a byte, the column becomes 1-based; at the end of the text it stays on the last byte.
    // Both "[x" and "[1" therefore report column 2.
    if (at < end_) ++column;
    error_.line = line;
    error_.column = column;
    error_.message = std::string(what) + " at line " + std::to_string(line) + " column " +
                     std::to_string(column);
    return false;
  }

  void skip_ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(const char* word, std::size_t n) {
    // The length is compared first so that `memcmp` stays within the text. "nul" ends too early
    // and is reported as EOF, while "nux" is reported at the `x`.
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) {
      // Point at the first byte that differs.
      const char* q = p_;
      for (std::size_t i = 0; i < n && q < end_ && *q == word[i]; ++i) ++q;
      if (q >= end_) {
        p_ = end_;
        return fail("EOF while parsing a value");
      }
      return fail_at("expected ident", q);
    }
    p_ += n;
    return true;
  }

  bool parse_value(Value& out, std::size_t depth) {
    if (!spans_) return parse_any(out, depth);
    // The slot is taken before the children are parsed, so spans stand in the order in which
    // values begin. It is an index, not a reference, because nested values append to the same
    // vector and may reallocate it. `last` is inclusive: "[1]" gives 0 to 2, then 1 to 1. Object
    // keys get no span.
    const std::size_t slot = spans_->size();
    spans_->push_back(ValueSpan{static_cast<std::size_t>(p_ - begin_), 0});
    if (!parse_any(out, depth)) return false;
    (*spans_)[slot].last = static_cast<std::size_t>(p_ - begin_) - 1;
    return true;
  }

  bool parse_any(Value& out, std::size_t depth) {
    if (p_ >= end_) return fail("EOF while parsing a value");
    switch (*p_) {
      case 'n':
        if (!literal("null", 4)) return false;
        out = Value();
        return true;
      case 't':
        if (!literal("true", 4)) return false;
        out = Value(true);
        return true;
      case 'f':
        if (!literal("false", 5)) return false;
        out = Value(false);
        return true;
      case '"': {
        std::string s;
        if (!parse_string(s)) return false;
        out = Value(std::move(s));
        return true;
      }
      // Only arrays and objects add depth. With a limit of 2, "[[1]]" passes and "[[[1]]]" is
      // refused, which bounds the recursion.
      case '[': return parse_array(out, depth + 1);
      case '{': return parse_object(out, depth + 1);
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return parse_number(out);
        return fail("expected value");
    }
  }

  bool parse_array(Value& out, std::size_t depth) {
    if (depth > limits_.max_depth) return fail("recursion limit exceeded");
    ++p_;  // '['
    Array arr;
    skip_ws();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      out = Value(std::move(arr));
      return true;
    }
    for (;;) {
      skip_ws();
      // The element is parsed in its final place. The reference stays valid because nested arrays
      // fill their own local `arr`.
      arr.emplace_back();
      if (!parse_value(arr.back(), depth)) return false;
      skip_ws();
      if (p_ >= end_) return fail("EOF while parsing a list");
      if (*p_ == ',') {
        ++p_;
        skip_ws();
        // Looked for here so that "[1,]" gets its own message; otherwise the next round would
        // report "expected value".
        if (p_ < end_ && *p_ == ']') return fail("trailing comma");
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        break;
      }
      return fail("expected `,` or `]`");
    }
    out = Value(std::move(arr));
    return true;
  }

  bool parse_object(Value& out, std::size_t depth) {
    if (depth > limits_.max_depth) return fail("recursion limit exceeded");
    ++p_;  // '{'
    Object obj;
    skip_ws();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      out = Value(std::move(obj));
      return true;
    }
    for (;;) {
      skip_ws();
      if (p_ >= end_) return fail("EOF while parsing an object");
      if (*p_ != '"') return fail("key must be a string");
      Member m;
      if (!parse_string(m.key)) return false;
      skip_ws();
      if (p_ >= end_) return fail("EOF while parsing an object");
      if (*p_ != ':') return fail("expected `:`");
      ++p_;
      skip_ws();
      if (!parse_value(m.value, depth)) return false;
      obj.push_back(std::move(m));
      skip_ws();
      if (p_ >= end_) return fail("EOF while parsing an object");
      if (*p_ == ',') {
        ++p_;
        skip_ws();
        if (p_ < end_ && *p_ == '}') return fail("trailing comma");
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        break;
      }
      return fail("expected `,` or `}`");
    }
    // Each object is sorted as it closes, when those inside it are already done, so the whole tree
    // ends up sorted without another pass. Raw mode keeps source order and repeated keys.
    if (mode_ == ParseMode::Value) sort_object(obj);
    out = Value(std::move(obj));
    return true;
  }

  // Encodes one code point in one to four bytes; 0x20AC becomes E2 82 AC. Surrogates must be
  // joined or refused before the call, as they are not checked here.
  static void append_utf8(std::string& s, std::uint32_t cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool hex4(std::uint32_t& out) {
    if (end_ - p_ < 4) {
      p_ = end_;
      return fail("EOF while parsing a string");
    }
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = p_[i];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        return fail_at("invalid escape", p_ + i);
    }
    p_ += 4;
    out = v;
    return true;
  }

  // Checks one UTF-8 sequence starting at p_ (a byte >= 0x80); advances past it.
  bool utf8_sequence() {
    const auto* u = reinterpret_cast<const unsigned char*>(p_);
    const auto* e = reinterpret_cast<const unsigned char*>(end_);
    unsigned char c = u[0];
    std::size_t len;
    std::uint32_t cp;
    // C0 and C1 could only begin overlong forms, and F5 upwards would lie beyond U+10FFFF, so
    // these are refused by the first byte alone, as are stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return fail("invalid unicode code point");
    }
    if (static_cast<std::size_t>(e - u) < len) return fail("invalid unicode code point");
    for (std::size_t i = 1; i < len; ++i) {
      if ((u[i] & 0xC0) != 0x80) return fail("invalid unicode code point");
      cp = (cp << 6) | (u[i] & 0x3F);
    }
    // Refuses code points written longer than needed, such as E0 80 80 for zero, and encoded
    // surrogates, such as ED A0 80 for 0xD800. Two-byte forms need no such test, since a lead byte
    // from C2 up gives at least 0x80.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return fail("invalid unicode code point");
    p_ += len;
    return true;
  }

  bool parse_string(std::string& s) {
    // The caller has already seen the quote at the cursor.
    ++p_;  // opening quote
    for (;;) {
      // Copy a run of plain ASCII bytes at once.
      const char* run = p_;
      while (p_ < end_) {
        auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++p_;
      }
      s.append(run, static_cast<std::size_t>(p_ - run));
      if (p_ >= end_) return fail("EOF while parsing a string");
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c >= 0x80) {
        const char* start = p_;
        if (!utf8_sequence()) return false;
        s.append(start, static_cast<std::size_t>(p_ - start));
        continue;
      }
      // Escape.
      ++p_;
      if (p_ >= end_) return fail("EOF while parsing a string");
      // The cursor now stands after the escape letter, which is why an unknown one is reported at
      // `p_ - 1`.
      char e = *p_++;
      switch (e) {
        case '"': s += '"'; break;
        case '\\': s += '\\'; break;
        case '/': s += '/'; break;
        case 'b': s += '\b'; break;
        case 'f': s += '\f'; break;
        case 'n': s += '\n'; break;
        case 'r': s += '\r'; break;
        case 't': s += '\t'; break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
              return fail("unexpected end of hex escape");
            p_ += 2;
            std::uint32_t lo = 0;
            if (!hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone leading surrogate in hex escape");
            // Joins the pair into one code point: for D83D and DE00 this is 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          append_utf8(s, cp);
          break;
        }
        default: return fail_at("invalid escape", p_ - 1);
      }
    }
  }

  // Whether the magnitude of the well-formed number text [begin, end) is
  // below 1: its first significant digit stands right of the decimal point
  // once the exponent is applied. Exponents of any length are read
  // saturating.
  static bool below_one(const char* begin, const char* end) {
    // For "0.05" `place` ends at -1 (0.5 times ten to the -1), for "12" at 2. Adding the exponent,
    // "1e-400" gives -399 and is below one, while "0.001e400" gives 398 and is not.
    const char* q = begin;
    if (q < end && *q == '-') ++q;
    std::int64_t place = 0;  // the mantissa is 0.d... times ten to this power
    bool seen = false, fraction = false;
    for (; q < end && *q != 'e' && *q != 'E'; ++q) {
      if (*q == '.') {
        fraction = true;
      } else if (!seen && *q == '0') {
        if (fraction) --place;
      } else if (!seen) {
        seen = true;
        if (!fraction) place = 1;
      } else if (!fraction) {
        ++place;
      }
    }
    if (!seen) return true;  // zero
    // The cap keeps `exponent * 10` far from overflowing, however many digits the exponent has.
    constexpr std::int64_t kCap = std::int64_t{1} << 40;
    std::int64_t exponent = 0;
    bool minus = false;
    if (q < end) {
      ++q;
      if (*q == '+' || *q == '-') minus = *q++ == '-';
      for (; q < end; ++q) exponent = std::min(kCap, exponent * 10 + (*q - '0'));
    }
    return place + (minus ? -exponent : exponent) <= 0;
  }

  // The grammar is checked by hand before any conversion, because `from_chars` also takes forms
  // that JSON forbids, such as "1." or "01".
  bool parse_number(Value& out) {
    const char* start = p_;
    bool negative = false;
    if (*p_ == '-') {
      negative = true;
      ++p_;
    }
    if (p_ >= end_) return fail("EOF while parsing a value");
    if (*p_ == '0') {
      ++p_;
      if (p_ < end_ && *p_ >= '0' && *p_ <= '9') return fail("invalid number");
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      return fail("invalid number");
    }
    bool is_float = false;
    if (p_ < end_ && *p_ == '.') {
      is_float = true;
      ++p_;
      if (p_ >= end_ || !(*p_ >= '0' && *p_ <= '9')) return fail("invalid number");
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      is_float = true;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ >= end_ || !(*p_ >= '0' && *p_ <= '9')) return fail("invalid number");
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (!is_float) {
      // The sign is skipped because an unsigned `from_chars` does not accept a minus.
      const char* digits = negative ? start + 1 : start;
      std::uint64_t u = 0;
      auto [ptr, ec] = std::from_chars(digits, p_, u);
      if (ec == std::errc() && ptr == p_) {
        if (!negative) {
          out = Value(static_cast<unsigned long long>(u));
          return true;
        }
        // An integer cannot hold negative zero, so "-0" becomes a double and is written back as
        // "-0.0".
        if (u == 0) {
          out = Value(-0.0);
          return true;
        }
        // A negative number may reach a magnitude of 2^63, one more than a positive `int64_t`.
        // Subtracting in unsigned arithmetic gives the right bit pattern even there, where
        // negating a signed value would overflow.
        if (u <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
          out = Value(static_cast<long long>(0 - u));
          return true;
        }
      }
      // Too large for a 64-bit integer: fall through to a double.
    }
    double d = 0;
    auto [ptr, ec] = std::from_chars(start, p_, d);
    if (ec == std::errc::result_out_of_range) {
      // Underflow to zero is fine; overflow is refused. Which one it is
      // follows from the value, not from how it is written.
      if (!below_one(start, p_)) return fail_at("number out of range", start);
      d = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != p_) {
      return fail_at("invalid number", start);
    }
    if (!std::isfinite(d)) return fail_at("number out of range", start);
    out = Value(d);
    return true;
  }
};

}  // namespace

std::expected<Value, ParseError> parse(std::string_view text, ParseMode mode,
                                       const ParseLimits& limits) {
  // The size is tested before anything is read. Line and column are 0 in this error, as it belongs
  // to no place in the text.
  if (text.size() > limits.max_bytes) {
    return std::unexpected(ParseError{"input too large (" + std::to_string(text.size()) +
                                          " bytes, limit " + std::to_string(limits.max_bytes) + ")",
                                      0, 0});
  }
  return Parser(text, mode, limits).run();
}

std::expected<Value, ParseError> parse_with_spans(std::string_view text, const ParseLimits& limits,
                                                  std::vector<ValueSpan>& spans) {
  // Spans of an earlier call are dropped even if this one fails; after a failure the list may be
  // partly filled.
  spans.clear();
  if (text.size() > limits.max_bytes) return parse(text, ParseMode::Raw, limits);
  // Raw mode is needed here: sorting members or dropping repeats would break the match between the
  // order of the spans and the order of the tree.
  return Parser(text, ParseMode::Raw, limits, &spans).run();
}

std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return {line, column};
}

// ---- writing -----------------------------------------------------------------

void write_string(std::string_view text, std::string& out) {
  static constexpr char hex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  // `run` marks the first byte not yet copied, so stretches without escapes are appended in one
  // go.
  const char* run = text.data();
  const char* end = text.data() + text.size();
  for (const char* p = run; p < end; ++p) {
    auto c = static_cast<unsigned char>(*p);
    // Bytes from 0x80 up pass unchanged, so UTF-8 is written as it is and not validated here. The
    // unsigned cast above keeps them from looking like control characters.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(run, static_cast<std::size_t>(p - run));
    run = p + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  out.append(run, static_cast<std::size_t>(end - run));
  out += '"';
}

void write_double(double d, std::string& out) {
  // JSON has no text for infinity or NaN, so these become null and do not read back as numbers.
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  if (d == 0) {
    out += std::signbit(d) ? "-0.0" : "0.0";
    return;
  }
  // Shortest round-trip digits in scientific form: [-]d[.ddd]e(+|-)XX
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  (void)ec;
  std::string_view sci(buf, static_cast<std::size_t>(ptr - buf));
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  auto epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos))
    if (c != '.') digits += c;
  int exp = 0;
  // `from_chars` accepts a minus but no plus, so a plus is stepped over.
  std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exp);
  if (negative) out += '-';
  const int k = static_cast<int>(digits.size());
  // With digits "15" and exponent 3 the first branch gives 1500.0; "125" and 1 give 12.5 in the
  // second; "5" and -2 give 0.05 in the third. Outside this range the exponent form is used, as in
  // 1e+21 or 1.5e-7.
  if (exp >= -6 && exp < 21) {
    if (exp >= k - 1) {
      out += digits;
      out.append(static_cast<std::size_t>(exp - (k - 1)), '0');
      // The ".0" makes a whole double read back as a double and not as an integer.
      out += ".0";
    } else if (exp >= 0) {
      out.append(digits, 0, static_cast<std::size_t>(exp + 1));
      out += '.';
      out.append(digits, static_cast<std::size_t>(exp + 1));
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out += digits;
    }
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    out += std::to_string(exp < 0 ? -exp : exp);
  }
}

std::string double_text(double d) {
  std::string s;
  write_double(d, s);
  return s;
}

// Appends to `out` without clearing it and adds no whitespace. Members are written in stored
// order, repeated keys included.
void write(const Value& value, std::string& out) {
  switch (value.kind()) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: out += value.as_bool() ? "true" : "false"; return;
    case Kind::U64: {
      // The longest 64-bit integers take 20 characters, so the conversion cannot run out of room
      // and its error code is ignored.
      char buf[24];
      auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value.as_u64());
      (void)ec;
      out.append(buf, p);
      return;
    }
    case Kind::I64: {
      char buf[24];
      auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value.as_i64());
      (void)ec;
      out.append(buf, p);
      return;
    }
    case Kind::Double: write_double(value.as_double(), out); return;
    case Kind::String: write_string(value.as_string(), out); return;
    case Kind::Array: {
      out += '[';
      bool first = true;
      for (const Value& e : value.as_array()) {
        if (!first) out += ',';
        first = false;
        write(e, out);
      }
      out += ']';
      return;
    }
    case Kind::Object: {
      out += '{';
      bool first = true;
      for (const Member& m : value.as_object()) {
        if (!first) out += ',';
        first = false;
        write_string(m.key, out);
        out += ':';
        write(m.value, out);
      }
      out += '}';
      return;
    }
  }
}

std::string to_string(const Value& value) {
  std::string s;
  write(value, s);
  return s;
}

}  // namespace pos_core::json
