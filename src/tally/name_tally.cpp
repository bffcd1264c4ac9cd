#include "tally/name_tally.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>

namespace quillory {

namespace {

std::uint64_t hash_name(std::string_view s, std::uint64_t seed) {
  // Eight bytes at a time.
  std::uint64_t h = seed ^ (s.size() * 0x9E3779B97F4A7C15ull);
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  if (i < s.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, s.data() + i, s.size() - i);
    h = (h ^ word) * 0x94D049BB133111EBull;
    h ^= h >> 29;
  }
  return h;
}

}  // namespace

NameTally::NameTally() : slots_(64), seed_(std::random_device{}()) {}

void NameTally::grow() {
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

NameTally::Entry& NameTally::entry_for(std::string_view name) {
  const std::uint64_t h = hash_name(name, seed_);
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
  ++entry_for(name).records;
}

}  // namespace quillory
