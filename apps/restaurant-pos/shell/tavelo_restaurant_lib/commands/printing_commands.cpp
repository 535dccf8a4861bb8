/*
 * Registers the printing and kitchen commands on the dispatcher. The handlers follow one path:
 * read the arguments, call the restaurant service of the running core, and let answer() turn its
 * result into JSON text or a refusal. They keep no state of their own; what they read or change
 * belongs to the service. Each registration also carries a schema of its arguments and answer,
 * which has to be kept in step with what the handler reads and returns.
 */
#include "tavelo_restaurant_lib/commands/printing_commands.hpp"

#include "pos_core/json/record.hpp"
#include "pos_core/json/schema.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace tavelo_restaurant_lib::commands {

namespace json = pos_core::json;
namespace printing = restaurant_core::printing;
using restaurant_core::RestResult;

namespace {

// T is deduced from the service's result, so a new command needs no more than a Codec for its
// record. The result is taken by value so that its error can be moved into the refusal.
template <class T>
Outcome answer(RestResult<T> r) {
  if (!r) return refuse(std::move(r).error());
  return json::to_string(json::Codec<T>::write(*r));
}

// Each answer is the record the service gives, as its Codec writes it.
template <class T>
pos_core::json::schema::Call call_of(pos_core::json::schema::Schema args) {
  // T cannot be deduced here and is named at each call. Handlers return an Outcome whatever record
  // they wrote, so the compiler does not notice when T differs from the type passed to answer();
  // change both together.
  return {.args = std::move(args), .answer = pos_core::json::schema::of<T>()};
}

}  // namespace

// The handlers capture nothing and ask m.state() when a command runs, so no service is touched
// while wiring.
void wire_printing_commands(Dispatcher& d) {
  using namespace pos_core::json::schema;
  using pos_core::json::schema::text;
  namespace kitchen_print = restaurant_core::service::kitchen_print;
  namespace kot_queue = restaurant_core::kot_queue;
  using Printers = std::vector<printing::PrinterConfig>;
  using Jobs = std::vector<kot_queue::KotPrintJob>;
  const Schema none = object({});
  // Shared by printer_paper_status and test_print. They take a whole configuration instead of a
  // stored printer's name, so a printer can be tried before it is saved.
  const Schema printer = object({field("printer", of<printing::PrinterConfig>())});
  d.wire("printer_settings", call_of<Printers>(none),
         [](const Managed& m, const Args&) -> Outcome { return answer(m.state()->restaurant->printer_settings()); });
  d.wire("save_printer_settings", call_of<Printers>(object({field("printers", of<Printers>())})), [](const Managed& m, const Args& a) -> Outcome {
    // A failed read already holds a finished refusal, so it is passed on as it is and the service
    // is not called. The other handlers with arguments do the same.
    auto printers = a.required<std::vector<printing::PrinterConfig>>("printers");
    if (!printers) return std::unexpected(std::move(printers).error());
    return answer(m.state()->restaurant->save_printer_settings(*printers));
  });
  d.wire("print_options", call_of<printing::PrintOptions>(none),
         [](const Managed& m, const Args&) -> Outcome { return answer(m.state()->restaurant->print_options()); });
  d.wire("save_print_options", call_of<printing::PrintOptions>(object({field("options", of<printing::PrintOptions>())})), [](const Managed& m, const Args& a) -> Outcome {
    auto options = a.required<printing::PrintOptions>("options");
    if (!options) return std::unexpected(std::move(options).error());
    return answer(m.state()->restaurant->save_print_options(*options));
  });
  // A printer that cannot be reached is a normal answer with reachable false, not a refusal;
  // test_print likewise reports it as ok false with the problem text.
  d.wire("printer_paper_status", call_of<printing::PaperStatusView>(printer), [](const Managed& m, const Args& a) -> Outcome {
    auto printer = a.required<printing::PrinterConfig>("printer");
    if (!printer) return std::unexpected(std::move(printer).error());
    return answer(m.state()->restaurant->printer_paper_status(*printer));
  });
  d.wire("installed_printers", call_of<std::vector<std::string>>(none),
         [](const Managed& m, const Args&) -> Outcome { return answer(m.state()->restaurant->installed_printers()); });
  d.wire("test_print", call_of<printing::PrintOutcome>(printer), [](const Managed& m, const Args& a) -> Outcome {
    auto printer = a.required<printing::PrinterConfig>("printer");
    if (!printer) return std::unexpected(std::move(printer).error());
    return answer(m.state()->restaurant->test_print(*printer));
  });
  d.wire("kitchen_printers", call_of<kitchen_print::KitchenPrintersView>(none),
         [](const Managed& m, const Args&) -> Outcome { return answer(m.state()->restaurant->kitchen_printers()); });
  d.wire("print_order_kots", call_of<kitchen_print::PrintedOrder>(object({field("localId", text())})), [](const Managed& m, const Args& a) -> Outcome {
    auto id = a.required<std::string>("localId");
    if (!id) return std::unexpected(std::move(id).error());
    return answer(m.state()->restaurant->print_order_kots(*id));
  });
  d.wire("printers_status", call_of<std::vector<restaurant_core::service::PrinterStatus>>(none),
         [](const Managed& m, const Args&) -> Outcome { return answer(m.state()->restaurant->printers_status()); });
  d.wire("copy_hub_printers", call_of<Printers>(none),
         [](const Managed& m, const Args&) -> Outcome { return answer(m.state()->restaurant->copy_hub_printers()); });
  d.wire("retry_kot_prints", call_of<Jobs>(none),
         [](const Managed& m, const Args&) -> Outcome { return answer(m.state()->restaurant->retry_kot_prints()); });
  // The arguments are read one after another and the first bad one is answered. Required means
  // present, not filled: an empty printerKey is valid and matches jobs stored with an empty key.
  d.wire("reprint_kot_slip", call_of<Jobs>(object({field("kot", text()), field("kind", text()), field("printerKey", text()), optional("to", text())})), [](const Managed& m, const Args& a) -> Outcome {
    auto kot = a.required<std::string>("kot");
    if (!kot) return std::unexpected(std::move(kot).error());
    auto kind = a.required<std::string>("kind");
    if (!kind) return std::unexpected(std::move(kind).error());
    auto key = a.required<std::string>("printerKey");
    if (!key) return std::unexpected(std::move(key).error());
    // Two layers: the outer result fails on a malformed value, the inner optional is empty when no
    // printer is given. The inner one goes to the service, where null and an empty string differ:
    // null passes, while "" counts as naming a printer.
    auto to = a.optional<std::string>("to");
    if (!to) return std::unexpected(std::move(to).error());
    return answer(m.state()->restaurant->reprint_slip(*kot, *kind, *key, *to));
  });
  // Answers the queue view, jobs together with the hub state, where retry_kot_prints and
  // reprint_kot_slip answer the bare job list.
  d.wire("reprint_all_kot_slips", call_of<kitchen_print::KitchenQueueView>(none), [](const Managed& m, const Args&) -> Outcome {
    return answer(m.state()->restaurant->reprint_all_kot_slips());
  });
  d.wire("kitchen_queue", call_of<kitchen_print::KitchenQueueView>(none),
         [](const Managed& m, const Args&) -> Outcome { return answer(m.state()->restaurant->kitchen_queue()); });
  d.wire("kot_print_queue", call_of<Jobs>(none),
         [](const Managed& m, const Args&) -> Outcome { return answer(m.state()->restaurant->kot_print_queue()); });
  // The one handler that does not use the service. The two presets are wrapped in a successful
  // RestResult only so that answer() can write them; 80 mm comes first, and the test relies on
  // that order.
  d.wire("printer_presets", call_of<std::vector<pos_core::escpos::PrinterProfile>>(none), [](const Managed&, const Args&) -> Outcome {
    return answer(RestResult<std::vector<pos_core::escpos::PrinterProfile>>(
        std::vector{pos_core::escpos::preset_80(), pos_core::escpos::preset_58()}));
  });
}

}  // namespace tavelo_restaurant_lib::commands
