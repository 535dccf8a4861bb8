// Golden documents of the outbox, for the tests of the documents the till
// queues (header-only: it reports through GoogleTest).
//
// `expect_queued_golden(conn, event_id, file)` reads the event's stored
// payload and digest back from `sync_outbox`, checks the digest against the
// SHA-256 of the stored bytes and the bytes against the committed file (the
// canonical text and one line feed). With TAVELO_UPDATE_GOLDEN=1 in the
// environment the file is written instead. `queued_payload` gives the
// stored text alone.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "pos_core/db/connection.hpp"
#include "pos_core/json/canonical.hpp"

namespace tavelo_testing {

inline std::string queued_payload(pos_core::db::Connection& conn, std::string_view event_id) {
  auto text = conn.query_text("SELECT payload_json FROM sync_outbox WHERE event_id = ?1", event_id);
  EXPECT_TRUE(text && *text) << "no outbox row " << event_id;
  return text && *text ? **text : std::string();
}

inline void expect_queued_golden(pos_core::db::Connection& conn, std::string_view event_id,
                                 const std::filesystem::path& file) {
  const std::string payload = queued_payload(conn, event_id);
  auto digest = conn.query_text("SELECT payload_hash FROM sync_outbox WHERE event_id = ?1", event_id);
  ASSERT_TRUE(digest && *digest);
  EXPECT_EQ(**digest, pos_core::json::canonical::sha256_hex(payload));
  if (std::getenv("TAVELO_UPDATE_GOLDEN")) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << payload << '\n';
    return;
  }
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << "missing golden file " << file << " (TAVELO_UPDATE_GOLDEN=1 writes it)";
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(payload + "\n", golden.str()) << "golden file " << file;
}

}  // namespace tavelo_testing
