#include "tally/name_tally.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>

namespace quillory {

namespace {

std::uint64_t load64(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

std::uint32_t load32(const char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t word) {
  h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 31);
}

std::uint64_t hash_name(std::string_view s, std::uint64_t seed) {
  // Eight bytes at a time; the last, partial word is read as overlapping
  // whole loads, never a byte beyond the name.
  const char* p = s.data();
  const std::size_t n = s.size();
  std::uint64_t h = seed ^ (n * 0x9E3779B97F4A7C15ull);
  if (n >= 8) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) h = mix(h, load64(p + i));
    if (i < n) h = mix(h, load64(p + n - 8));
  } else if (n >= 4) {
    h = mix(h, (std::uint64_t{load32(p)} << 32) | load32(p + n - 4));
  } else if (n > 0) {
    h = mix(h, (std::uint64_t{static_cast<unsigned char>(p[0])} << 16) |
                   (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
                   static_cast<unsigned char>(p[n - 1]));
  }
  h *= 0x94D049BB133111EBull;
  return h ^ (h >> 29);
}

}  // namespace

NameTally::NameTally() : slots_(64), seed_(std::random_device{}()) {}

void NameTally::grow() const {
  std::vector<Slot> slots(slots_.size() * 2);
  const std::size_t mask = slots.size() - 1;
  for (std::uint32_t e = 0; e < entries_.size(); ++e) {
    const std::uint64_t h = hash_name(entries_[e].name, seed_);
    std::size_t i = h & mask;
    while (slots[i].entry != 0) i = (i + 1) & mask;
    slots[i] = {e + 1, static_cast<std::uint32_t>(h >> 32)};
  }
  slots_ = std::move(slots);
}

NameTally::Entry& NameTally::entry_for(std::string_view name, std::uint64_t h) const {
  const auto tag = static_cast<std::uint32_t>(h >> 32);
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = h & mask;
  for (; slots_[i].entry != 0; i = (i + 1) & mask) {
    if (slots_[i].tag != tag) continue;
    Entry& entry = entries_[slots_[i].entry - 1];
    if (entry.name == name) return entry;
  }
  entries_.push_back(Entry{Text(name), 0});
  slots_[i] = {static_cast<std::uint32_t>(entries_.size()), tag};
  if (entries_.size() * 2 > slots_.size()) grow();
  return entries_.back();
}

void NameTally::add(std::string_view recorded_name) {
  ++records_;
  record_bytes_ += recorded_name.size() + 4;
  if (!exact_) return;
  // One look at every byte: a quote (or an end-of-data mark) ends the
  // gathering, a 0x00 is dropped by the reader.
  bool has_nul = false;
  for (const char c : recorded_name) {
    if (c == '"' || c == '\x1A') {
      exact_ = false;
      entries_ = {};
      slots_ = {};
      waiting_count_ = 0;
      return;
    }
    has_nul |= c == '\0';
  }

  Text without_nul;
  std::string_view name = recorded_name;
  if (has_nul) {
    without_nul.reserve(name.size());
    std::copy_if(name.begin(), name.end(), std::back_inserter(without_nul),
                 [](char c) { return c != '\0'; });
    name = without_nul;
  }
  const std::uint64_t h = hash_name(name, seed_);
  if (waiting_count_ == kWaiting) settle_oldest();
  Waiting& next = waiting_[(waiting_first_ + waiting_count_++) % kWaiting];
  next.name.assign(name);
  next.hash = h;
  const std::size_t mask = slots_.size() - 1;
  __builtin_prefetch(&slots_[h & mask]);
  // The name added two calls ago has its slot in the cache by now: fetch
  // the entry it points to.
  if (waiting_count_ > 2) {
    const Waiting& earlier = waiting_[(waiting_first_ + waiting_count_ - 3) % kWaiting];
    const Slot& slot = slots_[earlier.hash & mask];
    if (slot.entry != 0) __builtin_prefetch(&entries_[slot.entry - 1]);
  }
}

void NameTally::settle_oldest() const {
  Waiting& oldest = waiting_[waiting_first_];
  ++entry_for(oldest.name, oldest.hash).records;
  waiting_first_ = (waiting_first_ + 1) % kWaiting;
  --waiting_count_;
}

void NameTally::settle_all() const {
  while (waiting_count_ > 0) settle_oldest();
}

}  // namespace quillory
