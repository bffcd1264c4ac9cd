#include "tally/name_tally.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <random>

#include "simd/byte_vectors.h"
#include "tally/folded_product.h"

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

// The bytes of a name past its key, eight at a time, the last word
// overlapping; apart, so that the usual short name's hash is made inline.
[[gnu::noinline]] std::uint64_t mix_tail(std::uint64_t h, std::string_view name, std::size_t from) {
  const char* const p = name.data();
  const std::size_t n = name.size();
  std::size_t i = from;
  for (; i + 8 <= n; i += 8) h = mix(h, load64(p + i));
  if (i < n) h = mix(h, load64(p + n - 8));
  return h;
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

#if defined(QUILLORY_VECTORS)
// Whether the name holds a 0x00 byte. Sixteen bytes at a time; a name under
// 16 bytes is read as two words that overlap, or (under 8) as one word
// padded with zeros that are not its own.
bool holds_nul(std::string_view name) {
  const char* const p = name.data();
  const std::size_t n = name.size();
  __m128i nuls = _mm_setzero_si128();
  auto look = [&](__m128i v) { nuls = _mm_or_si128(nuls, _mm_cmpeq_epi8(v, _mm_setzero_si128())); };
  unsigned own = 0xFFFF;  // the bytes of the last look that are the name's
  if (n >= 16) {
    for (std::size_t i = 0; i + 16 < n; i += 16)
      look(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    look(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)));
  } else if (n >= 8) {
    look(_mm_set_epi64x(static_cast<long long>(load64(p + n - 8)),
                        static_cast<long long>(load64(p))));
  } else {
    look(_mm_cvtsi64_si128(static_cast<long long>(word_of(p, n))));
    own = (1u << n) - 1;
  }
  return (vectors::bits_of(nuls) & own) != 0;
}
#else
bool holds_nul(std::string_view name) { return name.find('\0') != std::string_view::npos; }
#endif

}  // namespace

NameTally::NameTally() : short_keys_(64), short_counts_(64), short_entries_(64), slots_(64) {
  std::random_device random;
  auto draw = [&] { return (std::uint64_t{random()} << 32) | random(); };
  seed_ = draw();
  seed_high_ = draw();
}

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
  // One 64 x 64 -> 128-bit multiply of the key's two words, each mixed with
  // its half of the seed, folded to 64 bits: a short chain before the
  // table's slot can be loaded.
  std::uint64_t back = key.back ^ key.size;
  if (name.size() > kKeyBytes) back = mix_tail(back, name, kKeyBytes);
  return folded_product(key.front ^ seed_, back ^ seed_high_);
}

void NameTally::insert(const Key& key, std::string_view name, std::uint64_t h) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = h & mask;
  while (slots_[i].entry != 0) i = (i + 1) & mask;
  entries_.push_back(Entry{Text(name), 0});
  slots_[i] = {key.front, key.back, key.size, static_cast<std::uint32_t>(entries_.size()), 1};
  if (++general_names_ * 4 > slots_.size() * 3) grow();
}

void NameTally::grow() const {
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

[[gnu::always_inline]] inline void NameTally::count(const Key& key, std::uint64_t h,
                                                    std::string_view name) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask; slots_[i].entry != 0; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.front == key.front && slot.back == key.back && slot.size == key.size &&
        (key.size <= kKeyBytes || entries_[slot.entry - 1].name == name)) {
      ++slot.records;
      return;
    }
  }
  insert(key, name, h);
}

void NameTally::count(std::string_view name) {
  drain();
  const Key key = key_of(name);
  if (is_short(name)) {
    // The caller saw no 0x00 in it.
    count_short(key.front, key.back, short_hash(key.front, key.back));
    return;
  }
  count(key, hash_of(key, name), name);
}

void NameTally::insert_short(std::size_t slot, std::uint64_t front, std::uint64_t back) const {
  // The key holds the name's bytes in order, the first eight in its first
  // word (the words are little-endian), and no 0x00 but above them.
  static_assert(std::endian::native == std::endian::little);
  char bytes[kKeyBytes];
  std::memcpy(bytes, &front, 8);
  std::memcpy(bytes + 8, &back, 8);
  const std::size_t size = std::find(bytes, bytes + kKeyBytes, '\0') - bytes;
  entries_.push_back(Entry{Text(bytes, size), 0});
  short_keys_[slot] = {front, back};
  short_counts_[slot] = 1;
  short_entries_[slot] = static_cast<std::uint32_t>(entries_.size() - 1);
  if (++short_names_ * 4 > short_keys_.size() * 3) grow_short();
}

void NameTally::grow_short() const {
  std::vector<ShortKey> old_keys = std::move(short_keys_);
  std::vector<std::uint64_t> old_counts = std::move(short_counts_);
  std::vector<std::uint32_t> old_entries = std::move(short_entries_);
  const std::size_t size = old_keys.size() * 2;
  short_keys_.assign(size, ShortKey{});
  short_counts_.assign(size, 0);
  short_entries_.assign(size, 0);
  const std::size_t mask = size - 1;
  for (std::size_t j = 0; j < old_keys.size(); ++j) {
    if (old_keys[j].front == 0) continue;
    std::size_t i = short_hash(old_keys[j].front, old_keys[j].back) & mask;
    while (short_keys_[i].front != 0) i = (i + 1) & mask;
    short_keys_[i] = old_keys[j];
    short_counts_[i] = old_counts[j];
    short_entries_[i] = old_entries[j];
  }
}

void NameTally::drain() const {
  for (std::size_t q = kQueued - queued_; q < kQueued; ++q) {
    const Queued& queued = queue_[(next_queued_ + q) % kQueued];
    count_short(queued.front, queued.back, queued.hash);
  }
  queued_ = 0;
}

void NameTally::add(std::string_view recorded_name) {
  // The reader drops a 0x00.
  const bool nul = holds_nul(recorded_name);
  if (!nul && is_short(recorded_name)) {
    const Key key = key_of(recorded_name);
    add_short(key.front, key.back, key.size);
    return;
  }
  ++records_;
  record_bytes_ += recorded_name.size() + 4;
  settled_ = false;
  if (nul) {
    add_without_nul(recorded_name);
  } else {
    count(recorded_name);
  }
}

void NameTally::add_without_nul(std::string_view recorded_name) {
  Text without_nul;
  without_nul.reserve(recorded_name.size());
  std::copy_if(recorded_name.begin(), recorded_name.end(), std::back_inserter(without_nul),
               [](char c) { return c != '\0'; });
  count(without_nul);
}

void NameTally::settle() const {
  if (settled_) return;
  drain();
  for (const Slot& slot : slots_) {
    if (slot.entry != 0) entries_[slot.entry - 1].records = slot.records;
  }
  for (std::size_t i = 0; i < short_keys_.size(); ++i) {
    if (short_keys_[i].front != 0) entries_[short_entries_[i]].records = short_counts_[i];
  }
  settled_ = true;
}

}  // namespace quillory
