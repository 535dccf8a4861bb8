// tavelo-command-schema: writes the JSON Schema of the till's commands and of
// the hub methods the pages call (commands.schema.json, from which the web
// front end's types are generated).
//
//   tavelo-command-schema OUT.json
//
// The file is written whole (through a temporary file beside it) and only
// when its text changes, so that what is generated from it is remade only
// then. Spots without a description are listed on standard error; the file
// is written all the same (the descriptions test fails on them).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "pos_core/json/value.hpp"
#include "tavelo_restaurant_lib/commands/every_command.hpp"

namespace {

std::string pretty(const pos_core::json::Value& v, int depth = 0) {
  namespace json = pos_core::json;
  const std::string pad(static_cast<std::size_t>(depth + 1) * 2, ' ');
  const std::string end(static_cast<std::size_t>(depth) * 2, ' ');
  if (const json::Object* o = v.if_object()) {
    if (o->empty()) return "{}";
    std::string out = "{\n";
    for (std::size_t i = 0; i < o->size(); ++i) {
      out += pad;
      json::write_string((*o)[i].key, out);
      out += ": " + pretty((*o)[i].value, depth + 1);
      out += i + 1 < o->size() ? ",\n" : "\n";
    }
    return out + end + "}";
  }
  if (const json::Array* a = v.if_array()) {
    if (a->empty()) return "[]";
    std::string out = "[\n";
    for (std::size_t i = 0; i < a->size(); ++i) out += pad + pretty((*a)[i], depth + 1) + (i + 1 < a->size() ? ",\n" : "\n");
    return out + end + "]";
  }
  return json::to_string(v);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tavelo-command-schema OUT.json\n";
    return 2;
  }
  const std::filesystem::path out = argv[1];
  const auto contract = tavelo_restaurant_lib::commands::whole_contract();
  for (const std::string& gap : contract.gaps) std::cerr << "tavelo-command-schema: not described: " << gap << "\n";
  const std::string text = pretty(contract.document) + "\n";
  {
    std::ifstream old(out, std::ios::binary);
    std::ostringstream seen;
    seen << old.rdbuf();
    if (old && seen.str() == text) return 0;
  }
  std::error_code ec;
  std::filesystem::create_directories(out.parent_path(), ec);
  const std::filesystem::path tmp = out.string() + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f.flush()) {
      std::cerr << "tavelo-command-schema: cannot write " << tmp << "\n";
      return 1;
    }
  }
  std::filesystem::rename(tmp, out, ec);
  if (ec) {
    std::cerr << "tavelo-command-schema: cannot write " << out << ": " << ec.message() << "\n";
    return 1;
  }
  return 0;
}
