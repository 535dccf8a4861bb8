// tavelo-restaurant: the till (or, with --kds, the kitchen display) in its
// desktop window.
#include "restaurant_assets/asset_table.hpp"
#include "tavelo_restaurant_lib/entry.hpp"
#include "tavelo_restaurant_lib/identity.hpp"
#include "tavelo_restaurant_lib/pages.hpp"
#include "tavelo_restaurant_lib/window/window.hpp"

namespace trl = tavelo_restaurant_lib;

int main(int argc, char** argv) {
  // `open` fills this and `close` empties it, both by reference, so it has to outlive the `run`
  // call at the end of `main`.
  std::shared_ptr<trl::window::Window> window;
  trl::FrontEnd front;
  front.program_name = "bin/" + std::string(trl::kProgramName);
  front.prepare = [] { return trl::window::init(); };
  front.open = [&](trl::Shell& shell, trl::Running& running) -> std::expected<void, std::string> {
    trl::window::PageHost host;
    // The mode is copied into the callback, while `invoke` below keeps a reference to `shell`,
    // which must therefore outlive the calls the page makes.
    host.file = [mode = shell.mode](std::string_view path) { return trl::pages::page_file(path, mode); };
    host.policy = std::string(restaurant_assets::asset_table::content_security_policy());
    host.bridge_script = std::string(trl::pages::bridge_script());
    host.invoke = [&shell](std::string name, pos_core::json::Value args, trl::commands::Respond reply) {
      shell.dispatcher->invoke(name, std::move(args), std::move(reply));
    };
    host.storage = running.data_dir / "webview";
    auto opened = trl::window::Window::open(trl::window_spec(shell.mode), std::move(host));
    if (!opened) return std::unexpected(opened.error());
    window = *opened;
    // Added only after a successful open, so events start to reach the page from here on.
    shell.events->add(window);
    return {};
  };
  front.loop = [] {
    trl::window::run();
    return 0;
  };
  // Gives up this function's own reference; the window itself goes when its last owner lets go.
  front.close = [&] { window.reset(); };
  return trl::run(argc, argv, std::move(front));
}
