// Expense speed on a started restaurant service (real database and photo
// folder in a temporary directory).
//
// BM_ExpenseAddWithPhoto: `Restaurant::expense_add` of a cash expense with a
// 1 MiB bill photo: the photo decoded and digested, the staged file written
// and flushed, the transaction with its paid-out, event and audit row, the
// file put in place (target: p50 under 40 ms).
// BM_ExpenseListTwoHundred: `Restaurant::expense_list` of 200 expenses over
// 50 categories and 50 suppliers (target: under 30 ms).
// BM_PhotoRunTenPhotos: one upload run of ten 1 MiB photos
// (`photo_round` through `send_expense_photo`) to a loopback HTTPS site,
// against ten bare `AdminHttp::post`s of the same bodies to the same site in
// the same run (target: the run within 1.5 times the bare posts).
// Counters: p50 / p99 in ms; run_vs_bare_p50 is the ratio of the medians.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "pos_core/base/base64.hpp"
#include "pos_core/device/credentials.hpp"
#include "pos_core/erp/pinning.hpp"
#include "pos_core/expenses/check.hpp"
#include "pos_core/json/canonical.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/fake_photo_site.hpp"
#include "timing.hpp"

namespace {

namespace json = pos_core::json;
namespace ex = pos_core::expenses;
using bench::percentile;
using bench::timed_ms;
using restaurant_core::service::Restaurant;

// The fake site is set up for this method and the bare posts call it, so both must use the same
// name.
constexpr std::string_view kAttach = "tavelo_restaurant.api.expenses.attach_photo";
// Equal to max_bytes in Till's settings (1048576), so the photos are exactly as large as the
// setting allows and the two values change together. This is the raw size; in base64 a photo is
// 1398104 characters.
constexpr std::size_t kPhotoBytes = 1024 * 1024;

json::Value record(const std::string& text) {
  auto v = json::parse(text);
  if (!v) std::abort();
  return std::move(*v);
}

// Makes repeatable noise from a xorshift generator: one seed gives the same bytes in every run,
// and different seeds give different photos and so different digests. The state must not be 0,
// which xorshift never leaves; the small seeds used here keep it away from that. The size must be
// at least 3 for the marker below.
std::string jpeg(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(seed);
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  // The three bytes a JPEG file starts with. What follows is not a picture, so the result suits
  // code that stores, digests and sends the bytes, not code that draws them.
  bytes[0] = '\xFF';
  bytes[1] = '\xD8';
  bytes[2] = '\xFF';
  return bytes;
}

struct Till {
  // needs_pin_to_add is off because the benchmarks add their expenses without giving a PIN.
  restaurant_testing::Service s{
      R"({"enabled":1,"expenses":{"enabled":true,"needs_pin_to_add":false,"photo":{"max_bytes":1048576}}})"};

  // Categories are named C0, C1, ... and suppliers S0, S1, ... up to the counts given. Calls of
  // input must pass the same counts, or smaller ones, or they name masters that do not exist.
  explicit Till(int categories = 2, int suppliers = 1) {
    auto added = r().app().with_db([&](pos_core::db::Connection& c) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(c, {"sara", "Sara", "2468", {"Cashier"}});
      const auto now = s.clock().now();
      for (int i = 0; i < categories; ++i) {
        auto w = restaurant_core::store::upsert_master(
            c, "expense_category",
            record(fmt::format(R"({{"id":"C{0}","name":"C{0}","title":"Category {0}","name_ar":"فئة {0}"}})", i)),
            now);
        // The store has an error type of its own, which is converted to the core's for with_db.
        // The first failure ends the seeding, and the check after it aborts the program.
        if (!w) return std::unexpected(restaurant_core::error::to_core(w.error()));
      }
      for (int i = 0; i < suppliers; ++i) {
        auto w = restaurant_core::store::upsert_master(
            c, "expense_supplier", record(fmt::format(R"({{"id":"S{0}","name":"S{0}","title":"Supplier {0}"}})", i)),
            now);
        if (!w) return std::unexpected(restaurant_core::error::to_core(w.error()));
      }
      return {};
    });
    if (!added) std::abort();
    r().app().refresh_session();
    if (!r().app().unlock("sara", "2468")) std::abort();
    s.drain();
  }
  Restaurant& r() { return s.restaurant(); }

  // Builds the n-th expense, wrapping n round the masters. With 2 categories, n = 3 gives lines in
  // C1 and C0, 12.50 + 7.25 = 19.75 in all. n must not be negative, as the remainder would then be
  // negative too.
  ex::ExpenseInput input(int n, std::optional<std::string> photo = std::nullopt, int categories = 2,
                         int suppliers = 1) const {
    ex::ExpenseInput in;
    in.supplier = fmt::format("S{}", n % suppliers);
    in.mode_of_payment = "Mode 0";
    in.bill_no = fmt::format("B-{}", n);
    in.lines.push_back({fmt::format("C{}", n % categories), std::string("ice"), "12.50"});
    in.lines.push_back({fmt::format("C{}", (n + 1) % categories), std::nullopt, "7.25"});
    in.photo = std::move(photo);
    return in;
  }
};

void BM_ExpenseAddWithPhoto(benchmark::State& state) {
  Till t;
  std::vector<std::string> photos;
  // Eight photos are encoded before the loop and used in turn, so generating and encoding them is
  // never timed and consecutive expenses carry different bytes.
  for (int i = 0; i < 8; ++i) photos.push_back(pos_core::base64::encode(jpeg(kPhotoBytes, i)));
  std::vector<double> times;
  int n = 0;
  for (auto _ : state) {
    // The input, with its copy of the encoded photo, is made before timed_ms. The percentiles
    // leave that copy out, while the library's own time per iteration includes it.
    const auto in = t.input(n, photos[static_cast<std::size_t>(n) % photos.size()]);
    ++n;
    std::string failure;
    times.push_back(timed_ms([&] {
      if (auto v = t.r().expense_add(in, std::nullopt); !v) failure = v.error().message;
    }));
    if (!failure.empty()) return state.SkipWithError(("expense_add: " + failure).c_str());
  }
  state.counters["p50_ms"] = percentile(times, 0.5);
  state.counters["p99_ms"] = percentile(times, 0.99);
}

void BM_ExpenseListTwoHundred(benchmark::State& state) {
  // Fifty of each and the same counts passed to input: the 200 expenses give every supplier 4
  // expenses and every category 8 lines.
  Till t(50, 50);
  for (int i = 0; i < 200; ++i)
    if (!t.r().expense_add(t.input(i, std::nullopt, 50, 50), std::nullopt)) return state.SkipWithError("seed failed");
  std::vector<double> times;
  for (auto _ : state) {
    std::size_t listed = 0;
    times.push_back(timed_ms([&] {
      if (auto v = t.r().expense_list()) listed = v->size();
    }));
    // A failed call leaves listed at 0, so this catches an error as well as a list that is too
    // short or too long.
    if (listed != 200) return state.SkipWithError("expense_list did not list 200");
  }
  state.counters["p50_ms"] = percentile(times, 0.5);
  state.counters["p99_ms"] = percentile(times, 0.99);
}

void BM_PhotoRunTenPhotos(benchmark::State& state) {
  Till t;
  tavelo_testing::FakeErpServer server;
  tavelo_testing::FakePhotoSite site(server, std::string(kAttach));
  // Trusts the loopback server by its certificate's fingerprint. The service is given this client
  // and the bare posts use it too, so the comparison does not come from two different HTTP setups.
  const restaurant_core::admin::AdminHttp http{
      server.url(), true,
      pos_core::erp::pinning::client_config(pos_core::erp::pinning::PinnedVerifier::pinned(server.fingerprint()))};
  t.r().shared().admin().set_http(http);
  // The credentials are stored under the address in the device profile, not under server.url().
  // The bare posts write the same key and secret into their token by hand, so the two places
  // change together.
  const std::string site_url = t.s.text("SELECT server_url FROM device_profile");
  if (!t.s.secrets().set(site_url, pos_core::device::credentials::encode_credentials({"k3y", "s3cr3t"})))
    return state.SkipWithError("credentials");
  std::vector<json::Value> bodies;
  // The expense has to be added first, because the body needs the local_id it was given. The
  // digest is taken over the raw bytes, while the photo member holds their base64 text.
  for (int i = 0; i < 10; ++i) {
    const std::string bytes = jpeg(kPhotoBytes, 100 + i);
    auto v = t.r().expense_add(t.input(i, pos_core::base64::encode(bytes)), std::nullopt);
    if (!v) return state.SkipWithError("seed failed");
    json::Value body = json::Value::object();
    body.push_member("device_id", "bench");
    body.push_member("local_id", v->local_id);
    body.push_member("photo", pos_core::base64::encode(bytes));
    body.push_member("sha256", pos_core::json::canonical::sha256_hex(bytes));
    bodies.push_back(std::move(body));
  }
  t.s.exec("UPDATE rest_expense SET erp_name = 'EXP-SRV-' || local_id");
  std::vector<double> run, bare;
  for (auto _ : state) {
    state.PauseTiming();
    // Puts the ten photos back to unsent for each iteration. Without it, the second run would
    // start with ten rows already 'sent', which the count after the run could not tell from ten
    // fresh sends.
    t.s.exec("UPDATE rest_expense SET photo_state = 'pending', photo_sent_at = NULL");
    state.ResumeTiming();
    bool ok = true;
    run.push_back(timed_ms([&] {
      ok = t.r().photo_round([&](const json::Value& q) { return t.r().send_expense_photo(q); }).has_value();
    }));
    // A run that returns a value is not proof enough that each photo went out, so the rows are
    // counted as well.
    if (!ok || t.s.count("SELECT COUNT(*) FROM rest_expense WHERE photo_state = 'sent'") != 10)
      return state.SkipWithError("the run did not send ten photos");
    // Timed straight after the run in the same iteration, so both sides meet similar conditions on
    // the machine. The bodies are ready made, which leaves the posts alone in this time. A failed
    // post does not stop the loop; it is reported afterwards.
    bare.push_back(timed_ms([&] {
      for (const auto& body : bodies)
        if (!http.post(server.url(), "token k3y:s3cr3t", kAttach, body)) ok = false;
    }));
    if (!ok) return state.SkipWithError("a bare post failed");
  }
  state.counters["run_p50_ms"] = percentile(run, 0.5);
  state.counters["run_p99_ms"] = percentile(run, 0.99);
  state.counters["bare_p50_ms"] = percentile(bare, 0.5);
  // A run of 150 ms against bare posts of 100 ms gives 1.5. The lower bound of 1e-9 keeps the
  // division defined if the bare median were 0.
  state.counters["run_vs_bare_p50"] = percentile(run, 0.5) / std::max(percentile(bare, 0.5), 1e-9);
}

BENCHMARK(BM_ExpenseAddWithPhoto)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_ExpenseListTwoHundred)->Unit(benchmark::kMillisecond)->Iterations(30);
// The library's own time for this one covers the run and the bare posts together; the counters
// tell them apart, from ten samples each.
BENCHMARK(BM_PhotoRunTenPhotos)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
