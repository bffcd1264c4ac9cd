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

// The bytes at p, n of them (at most 8), as a little-endian word, zero
// above them; never a byte beyond them is read.
std::uint64_t word_of(const char* p, std::size_t n) {
  if (n == 8) return load64(p);
  if (n >= 4) {
    const std::uint64_t high = std::uint64_t{load32(p + n - 4)} >> (8 * (8 - n));
    return load32(p) | (high << 32);
  }
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < n; ++i)
    word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  return word;
}

constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7Full;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// The high bit of every byte of `word` that is 0x00, and of no other.
std::uint64_t zero_bytes(std::uint64_t word) {
  return ~(((word & kLowBits) + kLowBits) | word) & kHighBits;
}

std::uint64_t every_byte(char c) { return 0x0101010101010101ull * static_cast<unsigned char>(c); }

// What the tally must know of a name's bytes, found eight bytes at a time.
struct NameBytes {
  bool spoils = false;  // a double quote or an end-of-data mark
  bool has_nul = false;
};

NameBytes look_at(std::string_view name) {
  const char* const p = name.data();
  const std::size_t n = name.size();
  std::uint64_t spoilers = 0, nuls = 0;
  auto look = [&](std::uint64_t word, std::uint64_t bytes) {
    spoilers |=
        (zero_bytes(word ^ every_byte('"')) | zero_bytes(word ^ every_byte('\x1A'))) & bytes;
    nuls |= zero_bytes(word) & bytes;
  };
  if (n < 8) {
    // word_of pads with zeros, which are not the name's.
    look(word_of(p, n), kHighBits & ((std::uint64_t{1} << (8 * n)) - 1));
  } else {
    // Whole words, the last one overlapping the one before.
    for (std::size_t i = 0; i + 8 < n; i += 8) look(load64(p + i), kHighBits);
    look(load64(p + n - 8), kHighBits);
  }
  return {spoilers != 0, nuls != 0};
}

}  // namespace

NameTally::NameTally() : slots_(64), seed_(std::random_device{}()) {}

NameTally::Key NameTally::key_of(std::string_view name) {
  const char* const p = name.data();
  const std::size_t n = name.size();
  Key key;
  key.size = static_cast<std::uint32_t>(n);
  if (n >= kKeyBytes) {
    key.front = load64(p);
    key.back = load64(p + 8);
  } else if (n > 8) {
    key.front = load64(p);
    key.back = load64(p + n - 8) >> (8 * (kKeyBytes - n));
  } else {
    key.front = word_of(p, n);
  }
  return key;
}

std::uint64_t NameTally::hash_of(const Key& key, std::string_view name) const {
  std::uint64_t h = mix(mix(seed_ ^ (key.size * 0x9E3779B97F4A7C15ull), key.front), key.back);
  // The bytes past the key, eight at a time, the last word overlapping.
  if (name.size() > kKeyBytes) {
    const char* const p = name.data();
    const std::size_t n = name.size();
    std::size_t i = kKeyBytes;
    for (; i + 8 <= n; i += 8) h = mix(h, load64(p + i));
    if (i < n) h = mix(h, load64(p + n - 8));
  }
  h *= 0x94D049BB133111EBull;
  return h ^ (h >> 29);
}

void NameTally::insert(const Key& key, std::string_view name, std::uint64_t h) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = h & mask;
  while (slots_[i].entry != 0) i = (i + 1) & mask;
  entries_.push_back(Entry{Text(name), 0});
  slots_[i] = {key.front, key.back, key.size, static_cast<std::uint32_t>(entries_.size()), 1};
  if (entries_.size() * 2 > slots_.size()) grow();
}

void NameTally::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.size() * 2, Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.entry == 0) continue;
    const Key key{slot.front, slot.back, slot.size};
    std::size_t i = hash_of(key, entries_[slot.entry - 1].name) & mask;
    while (slots_[i].entry != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

void NameTally::add(std::string_view recorded_name) {
  ++records_;
  record_bytes_ += recorded_name.size() + 4;
  if (!exact_) return;
  // A quote (or an end-of-data mark) ends the gathering, a 0x00 is dropped
  // by the reader.
  const NameBytes bytes = look_at(recorded_name);
  if (bytes.spoils) {
    exact_ = false;
    entries_ = {};
    slots_ = {};
    return;
  }

  Text without_nul;
  std::string_view name = recorded_name;
  if (bytes.has_nul) {
    without_nul.reserve(name.size());
    std::copy_if(name.begin(), name.end(), std::back_inserter(without_nul),
                 [](char c) { return c != '\0'; });
    name = without_nul;
  }
  settled_ = false;
  const Key key = key_of(name);
  const std::uint64_t h = hash_of(key, name);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask; slots_[i].entry != 0; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.front == key.front && slot.back == key.back && slot.size == key.size &&
        (name.size() <= kKeyBytes || entries_[slot.entry - 1].name == name)) {
      ++slot.records;
      return;
    }
  }
  insert(key, name, h);
}

void NameTally::settle() const {
  if (settled_) return;
  for (const Slot& slot : slots_) {
    if (slot.entry != 0) entries_[slot.entry - 1].records = slot.records;
  }
  settled_ = true;
}

}  // namespace quillory
