#include "pos_core/hub/admission.hpp"

namespace pos_core::hub::admission {

namespace {

void bump(std::map<std::string, int>& counts, const std::string& key, int by) {
  if ((counts[key] += by) <= 0) counts.erase(key);
}

// No standing left: it showed a good credential, so it is no stranger.
Verdict no_standing(const Place& place, std::string why, bool limit = false) {
  Verdict v;
  v.place = place;
  v.place.standing = Standing::Unproven;
  v.place.device.clear();
  v.place.identified = true;
  v.end = std::move(why);
  v.limit = limit;
  return v;
}

// The oldest idle connection without a standing (outside the kept slots
// only, when `shared_only`).
std::optional<std::size_t> oldest_unproven(std::span<const Held> slots, bool shared_only) {
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const Held& h = slots[i];
    if (h.idle && h.place->standing == Standing::Unproven && !(shared_only && h.place->reserve)) return i;
  }
  return std::nullopt;
}

}  // namespace

int Admission::count_in(const std::map<std::string, int>& counts, const std::string& key) {
  auto it = counts.find(key);
  return it == counts.end() ? 0 : it->second;
}

bool Admission::others_full() const {
  return unproven_ + screens_ >= limits_.max_connections - limits_.reserved_for_tills;
}

void Admission::count(const Place& place, int by) {
  if (place.probation) probation_ += by;
  else live_ += by;
  if (place.standing == Standing::Unproven && !place.reserve && !place.probation) unproven_ += by;
  if (place.standing == Standing::Screen) {
    screens_ += by;
    bump(screens_from_, place.peer, by);
  }
  if (place.standing == Standing::Unproven && !place.identified) bump(strangers_from_, place.peer, by);
  if (!place.device.empty()) bump(device_holds_, place.device, by);
}

Entry Admission::enter(const std::string& peer, std::span<const Held> slots, std::span<const Held> waiting) const {
  if (strangers_from(peer) >= limits_.max_per_peer) return {};
  if (!full()) return {Entry::Kind::Slot, others_full(), std::nullopt};
  // A newcomer may have what an idle stranger does not: the stranger makes
  // way. Nobody who proved something does.
  if (auto stranger = oldest_unproven(slots, false)) return {Entry::Kind::Slot, false, stranger};
  if (probation_ < limits_.max_probation) return {Entry::Kind::Probation, false, std::nullopt};
  for (std::size_t i = 0; i < waiting.size(); ++i)
    if (waiting[i].idle) return {Entry::Kind::Probation, false, i};
  return {};
}

Verdict Admission::judge(const Place& place, const Proof& proof) const {
  using K = Proof::Kind;
  if (proof.kind == K::Refused || proof.kind == K::Withdrawn) {
    const bool had = place.standing != Standing::Unproven || place.identified || proof.kind == K::Withdrawn;
    Verdict v;
    v.place = place;
    v.place.standing = Standing::Unproven;
    v.place.identified = false;
    v.place.device.clear();
    // One that had shown a credential ends with this answer; one still in
    // its time to show one keeps that time.
    if (had) v.end = "its credential was refused";
    return v;
  }
  if (proof.kind == K::None) return Verdict{place, false, std::nullopt, false};
  const Standing wanted = proof.kind == K::Till     ? Standing::Till
                          : proof.kind == K::Screen ? Standing::Screen
                                                    : Standing::Unproven;
  if (place.device == proof.device && place.standing == wanted)
    return Verdict{place, wanted != Standing::Unproven, std::nullopt, false};
  // What the device holds without this connection.
  const int held = holds(proof.device) - (place.device == proof.device ? 1 : 0);
  if (held >= limits_.max_per_device)
    return no_standing(place, "the device holds " + std::to_string(held) + " connections already", true);
  if (proof.kind == K::Unconfirmed) {
    if (place.reserve) return no_standing(place, "no till in the slots kept for tills");
    Verdict v;
    v.place = place;
    v.place.standing = Standing::Unproven;
    v.place.identified = true;
    v.place.device = proof.device;
    return v;
  }
  if (proof.kind == K::Screen) {
    const int from_peer = screens_from(place.peer) - (place.standing == Standing::Screen ? 1 : 0);
    if (from_peer >= limits_.max_screens_per_peer)
      return no_standing(place, "its address holds " + std::to_string(from_peer) + " screens' connections already",
                         true);
    if (place.reserve && others_full()) return no_standing(place, "no till in the slots kept for tills");
  }
  Verdict v;
  v.place = place;
  v.place.standing = wanted;
  v.place.identified = true;
  v.place.device = proof.device;
  v.place.reserve = false;
  v.proved = true;
  return v;
}

std::optional<std::optional<std::size_t>> Admission::slot_for(Standing standing, std::span<const Held> slots) const {
  const bool free = !full();
  if (standing == Standing::Screen) {
    // A screen stands in the share of everyone but tills.
    if (free && !others_full()) return std::optional<std::size_t>();
    if (auto stranger = oldest_unproven(slots, true)) return stranger;
    return std::nullopt;
  }
  if (free) return std::optional<std::size_t>();
  if (auto stranger = oldest_unproven(slots, false)) return stranger;
  if (standing != Standing::Till) return std::nullopt;
  // A till that proved itself: the connection idle longest of a device
  // that holds others (it connects anew when it needs one more).
  std::optional<std::size_t> spare;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const Held& h = slots[i];
    if (!h.idle || h.place->standing == Standing::Unproven || h.place->device.empty() || holds(h.place->device) < 2)
      continue;
    if (!spare || h.idle_since < slots[*spare].idle_since) spare = i;
  }
  if (spare) return spare;
  return std::nullopt;
}

Promotion Admission::promote(const Place& place, const Proof& proof, std::span<const Held> slots) const {
  Place in_slot = place;
  in_slot.probation = false;
  in_slot.reserve = false;
  // What the proof would make of it in a slot of its own, before anyone
  // makes way for it.
  Promotion p;
  p.verdict = judge(in_slot, proof);
  if (p.verdict.end) return p;
  const auto slot = slot_for(p.verdict.place.standing, slots);
  if (!slot) {
    p.verdict.end = "every slot is taken";
    p.verdict.limit = true;
    return p;
  }
  if (*slot) {
    p.served = true;
    p.make_way = **slot;
    return p;
  }
  // A free slot: what it stands for there.
  in_slot.reserve = p.verdict.place.standing == Standing::Unproven && others_full();
  p.verdict = judge(in_slot, proof);
  p.served = true;
  return p;
}

}  // namespace pos_core::hub::admission
