#include "mdns_discovery.hpp"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <tuple>

#include "pos_core/logging/log.hpp"

namespace pos_core::hub {

namespace {

constexpr logging::Target kLog{"pos_core::hub::discovery"};

// Alternative names tried for one registration before giving up.
constexpr int kRenames = 16;

std::unexpected<CoreError> mdns_failure(int avahi_error) {
  return error::fail(error::internal(std::string("mDNS: ") + avahi_strerror(avahi_error)));
}

// "_tavelo-pos._tcp.local." is the type "_tavelo-pos._tcp" in the domain
// "local"; a type without a domain is browsed in the daemon's default one.
struct TypeAndDomain {
  std::string type;
  std::string domain;
  const char* domain_or_null() const { return domain.empty() ? nullptr : domain.c_str(); }
};

TypeAndDomain split_service_type(std::string_view service_type) {
  while (!service_type.empty() && service_type.back() == '.') service_type.remove_suffix(1);
  constexpr std::string_view kLocal = ".local";
  if (service_type.ends_with(kLocal))
    return {std::string(service_type.substr(0, service_type.size() - kLocal.size())), "local"};
  return {std::string(service_type), {}};
}

struct AvahiText {
  char* text = nullptr;
  explicit AvahiText(char* t) : text(t) {}
  ~AvahiText() { avahi_free(text); }
  AvahiText(const AvahiText&) = delete;
  AvahiText& operator=(const AvahiText&) = delete;
};

// One registered service and the daemon connection that carries it. The
// client is made before the event thread starts, so the first registration
// runs on the caller's thread; later ones (after a collision or the daemon's
// own re-registration) run on the event thread.
class MdnsAdvertisement final : public Advertisement {
 public:
  MdnsAdvertisement(TypeAndDomain type, std::string name, std::uint16_t port, AvahiStringList* txt)
      : type_(std::move(type)), name_(std::move(name)), port_(port), txt_(txt) {}

  ~MdnsAdvertisement() override {
    if (running_) avahi_threaded_poll_stop(poll_);
    // Freeing the client frees its entry group, which withdraws the service.
    if (client_) avahi_client_free(client_);
    if (poll_) avahi_threaded_poll_free(poll_);
    avahi_string_list_free(txt_);
  }

  Result<void> start() {
    poll_ = avahi_threaded_poll_new();
    if (!poll_) return mdns_failure(AVAHI_ERR_NO_MEMORY);
    int err = 0;
    client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0), &on_client, this, &err);
    if (!client_) return mdns_failure(err);
    if (first_error_) return mdns_failure(first_error_);
    started_ = true;
    if (avahi_threaded_poll_start(poll_) < 0) return mdns_failure(AVAHI_ERR_FAILURE);
    running_ = true;
    return {};
  }

 private:
  static void on_client(AvahiClient* c, AvahiClientState state, void* self) {
    static_cast<MdnsAdvertisement*>(self)->client_changed(c, state);
  }

  static void on_group(AvahiEntryGroup* g, AvahiEntryGroupState state, void* self) {
    static_cast<MdnsAdvertisement*>(self)->group_changed(g, state);
  }

  void client_changed(AvahiClient* c, AvahiClientState state) {
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING:
        if (!group_ || avahi_entry_group_is_empty(group_)) report(add_service(c));
        break;
      case AVAHI_CLIENT_S_COLLISION:
      case AVAHI_CLIENT_S_REGISTERING:
        // The daemon is (re)naming the computer; the service goes up again
        // once it runs.
        if (group_) avahi_entry_group_reset(group_);
        break;
      case AVAHI_CLIENT_FAILURE:
        report(avahi_client_errno(c));
        break;
      case AVAHI_CLIENT_CONNECTING:
        break;
    }
  }

  void group_changed(AvahiEntryGroup* g, AvahiEntryGroupState state) {
    if (state == AVAHI_ENTRY_GROUP_COLLISION) {
      rename();
      kLog.info("mDNS name taken on the LAN; announcing under another", {logging::text("name", name_)});
      avahi_entry_group_reset(g);
      report(add_service(avahi_entry_group_get_client(g)));
    } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
      report(avahi_client_errno(avahi_entry_group_get_client(g)));
    }
  }

  void rename() {
    AvahiText next(avahi_alternative_service_name(name_.c_str()));
    if (next.text) name_ = next.text;
  }

  // Registers the service, taking the daemon's alternative name while the
  // name is taken by another registration on this computer.
  int add_service(AvahiClient* c) {
    if (!group_) group_ = avahi_entry_group_new(c, &on_group, this);
    if (!group_) return avahi_client_errno(c);
    for (int attempt = 0;; ++attempt) {
      const int added = avahi_entry_group_add_service_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                             AvahiPublishFlags(0), name_.c_str(), type_.type.c_str(),
                                                             type_.domain_or_null(), nullptr, port_, txt_);
      if (added == AVAHI_ERR_COLLISION && attempt < kRenames) {
        rename();
        continue;
      }
      if (added < 0) return added;
      return avahi_entry_group_commit(group_);
    }
  }

  // A failure before `start` returns is the caller's; later ones are logged.
  void report(int avahi_error) {
    if (avahi_error >= 0) return;
    if (!started_) {
      if (!first_error_) first_error_ = avahi_error;
      return;
    }
    kLog.warn(std::string("branch master announcement stopped: mDNS: ") + avahi_strerror(avahi_error));
  }

  TypeAndDomain type_;
  std::string name_;
  std::uint16_t port_;
  AvahiStringList* txt_;
  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  AvahiEntryGroup* group_ = nullptr;
  int first_error_ = 0;
  bool started_ = false;  // set before the event thread runs
  bool running_ = false;
};

AvahiStringList* txt_list(const Announcement& announcement) {
  AvahiStringList* list = nullptr;
  for (const auto& [key, value] : txt_entries(announcement))
    list = avahi_string_list_add_pair_arbitrary(list, key.c_str(), reinterpret_cast<const std::uint8_t*>(value.data()),
                                                value.size());
  return avahi_string_list_reverse(list);
}

// One browse. A service instance is seen once per interface and protocol
// the daemon found it on; each sighting has its resolver and, once
// resolved, its address, port and TXT. A sighting the daemon reports removed
// (the hub said goodbye or its records expired) is forgotten.
struct Browse {
  AvahiClient* client = nullptr;
  int failure = 0;
  using Key = std::tuple<AvahiIfIndex, AvahiProtocol, std::string, std::string, std::string>;
  struct Sighting {
    AvahiServiceResolver* resolver = nullptr;  // freed with the client
    bool resolved = false;
    std::uint64_t order = 0;  // of its latest resolution
    IpAddress address;
    std::uint16_t port = 0;
    std::vector<std::pair<std::string, std::optional<std::string>>> txt;
  };
  std::map<Key, Sighting> sightings;
  std::uint64_t resolutions = 0;
  // Resolvers still open go with the client.

  // The hubs of the sightings still standing: one service per instance,
  // with the addresses of all its sightings and the port and TXT of the
  // latest, filed in the order they were resolved.
  std::vector<types::HubInfo> hubs() const {
    using Instance = std::tuple<std::string, std::string, std::string>;
    std::map<Instance, std::pair<std::uint64_t, ResolvedService>> instances;
    for (const auto& [key, s] : sightings) {
      if (!s.resolved) continue;
      const auto& [iface, proto, name, type, domain] = key;
      auto& [order, service] = instances[{name, type, domain}];
      if (std::find(service.addresses.begin(), service.addresses.end(), s.address) == service.addresses.end())
        service.addresses.push_back(s.address);
      if (s.order < order) continue;
      order = s.order;
      service.full_name = name + "." + type + "." + domain;
      service.port = s.port;
      service.txt = s.txt;
    }
    std::vector<const std::pair<std::uint64_t, ResolvedService>*> in_order;
    for (const auto& [instance, resolved] : instances) in_order.push_back(&resolved);
    std::sort(in_order.begin(), in_order.end(), [](auto* a, auto* b) { return a->first < b->first; });
    HubListing listing;
    for (const auto* resolved : in_order) listing.add(resolved->second);
    return listing.hubs();
  }
};

std::vector<std::pair<std::string, std::optional<std::string>>> txt_pairs(AvahiStringList* txt) {
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  for (AvahiStringList* l = txt; l; l = avahi_string_list_get_next(l)) {
    const std::string_view entry(reinterpret_cast<const char*>(avahi_string_list_get_text(l)),
                                 avahi_string_list_get_size(l));
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos) out.emplace_back(std::string(entry), std::nullopt);
    else out.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return out;
}

void on_resolved(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiResolverEvent event,
                 const char* name, const char* type, const char* domain, const char*, const AvahiAddress* address,
                 std::uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* userdata) {
  if (event != AVAHI_RESOLVER_FOUND || !address || address->proto != AVAHI_PROTO_INET || !name || !type || !domain)
    return;
  auto& browse = *static_cast<Browse*>(userdata);
  const auto found = browse.sightings.find({interface, protocol, name, type, domain});
  if (found == browse.sightings.end()) return;
  Browse::Sighting& s = found->second;
  s.resolved = true;
  s.order = ++browse.resolutions;
  std::memcpy(s.address.bytes, &address->data.ipv4.address, 4);
  s.port = port;
  s.txt = txt_pairs(txt);
}

void on_browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* userdata) {
  auto& browse = *static_cast<Browse*>(userdata);
  if (event == AVAHI_BROWSER_FAILURE) {
    browse.failure = avahi_client_errno(browse.client);
    return;
  }
  // The other events (all for now, cache exhausted) name no service.
  if ((event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE) || !name || !type || !domain) return;
  const Browse::Key key{interface, protocol, name, type, domain};
  if (event == AVAHI_BROWSER_REMOVE) {
    if (const auto gone = browse.sightings.find(key); gone != browse.sightings.end()) {
      if (gone->second.resolver) avahi_service_resolver_free(gone->second.resolver);
      browse.sightings.erase(gone);
    }
    return;
  }
  if (browse.sightings.contains(key)) return;
  Browse::Sighting& s = browse.sightings[key];
  s.resolver = avahi_service_resolver_new(browse.client, interface, protocol, name, type, domain, AVAHI_PROTO_INET,
                                          AvahiLookupFlags(0), &on_resolved, &browse);
  if (!s.resolver)
    kLog.debug(std::string("mDNS service not resolved: ") + avahi_strerror(avahi_client_errno(browse.client)));
}

void on_browse_client(AvahiClient* c, AvahiClientState state, void* userdata) {
  if (state == AVAHI_CLIENT_FAILURE) static_cast<Browse*>(userdata)->failure = avahi_client_errno(c);
}

}  // namespace

Result<std::unique_ptr<Advertisement>> advertise_as(std::string_view service_type, std::string_view display_name,
                                                     std::uint16_t port, std::string_view fingerprint) {
  const Announcement announcement{std::string(service_type), std::string(display_name), port, std::string(fingerprint)};
  auto advert = std::make_unique<MdnsAdvertisement>(split_service_type(service_type),
                                                    instance_name(display_name, fingerprint), port,
                                                    txt_list(announcement));
  TRY(advert->start());
  return std::unique_ptr<Advertisement>(std::move(advert));
}

Result<std::unique_ptr<Advertisement>> MdnsDiscovery::advertise(const Announcement& a) const {
  return advertise_as(a.service_type, a.name, a.port, a.fingerprint);
}

Result<std::vector<types::HubInfo>> MdnsDiscovery::browse(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const TypeAndDomain type = split_service_type(service_type_);
  std::unique_ptr<AvahiSimplePoll, decltype(&avahi_simple_poll_free)> poll(avahi_simple_poll_new(),
                                                                         &avahi_simple_poll_free);
  if (!poll) return mdns_failure(AVAHI_ERR_NO_MEMORY);
  Browse browse;
  int err = 0;
  std::unique_ptr<AvahiClient, decltype(&avahi_client_free)> client(
      avahi_client_new(avahi_simple_poll_get(poll.get()), AvahiClientFlags(0), &on_browse_client, &browse, &err),
      &avahi_client_free);
  if (!client) return mdns_failure(err);
  browse.client = client.get();
  if (!avahi_service_browser_new(client.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.type.c_str(),
                                 type.domain_or_null(), AvahiLookupFlags(0), &on_browsed, &browse))
    return mdns_failure(avahi_client_errno(client.get()));
  for (;;) {
    if (browse.failure) return mdns_failure(browse.failure);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // A positive answer is an interrupted wait (nothing here asks the loop to quit).
    const int waited = avahi_simple_poll_iterate(poll.get(), static_cast<int>(std::min<std::int64_t>(left.count(), 1000)));
    if (waited < 0) return error::fail(error::internal(std::string("mDNS: ") + std::strerror(errno)));
  }
  return browse.hubs();
}

std::shared_ptr<const HubDiscovery> default_discovery(std::string service_type) {
  return std::make_shared<const MdnsDiscovery>(std::move(service_type));
}

}  // namespace pos_core::hub
