// What the counting stage needs to know of file1.dat without reading it
// back: the distinct download names with how often each was recorded, in
// the order of their first record, gathered while the name extraction
// writes them.
//
// The names are kept as the item reader will give them back from
// file1.dat: a record is a quoted item, and the reader drops its 0x00
// bytes, so "A<NUL>B" and "AB" are one name. That is all the reader does to
// a recorded name: it holds no double quote (recorded_name.h changes each
// to an apostrophe, so the item ends at its own closing quote) and no
// end-of-data mark 0x1A (the log's data end at its first 0x1A, so no log
// item, and no byte the extraction gathers from one, holds it; and
// recorded_name.h would change it too). So the tally always stands for
// file1.dat. Memory grows with the number of distinct names only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "records/text.h"
#include "tally/folded_product.h"

namespace quillory {

class NameTally {
 public:
  NameTally();

  struct Entry {
    Text name;                  // as file1.dat reads it back
    std::uint64_t records = 0;  // how many records of file1.dat hold it
  };

  // The name exactly as its record was written to file1.dat; it holds no
  // double quote and no 0x1A (see above).
  void add(std::string_view recorded_name);
  // The same for a name of 1 to 16 bytes without 0x00, given as its key:
  // its bytes in order as two little-endian words, zeros above them
  // (plain_short_name() of recorded_name.h).
  void add_short(std::uint64_t front, std::uint64_t back, std::uint32_t size);

  // The distinct names in the order of their first record.
  const std::vector<Entry>& names() const {
    settle();
    return entries_;
  }
  // How many records were added, and how many bytes of file1.dat they take
  // (a quote, the name, a quote, CR LF each).
  std::uint64_t records() const { return records_; }
  std::uint64_t record_bytes() const { return record_bytes_; }

 private:
  // A name's first 16 bytes, zero-padded, and its length: for the names of
  // nearly every log, the whole name, compared in two words.
  struct Key {
    std::uint64_t front = 0;
    std::uint64_t back = 0;
    std::uint32_t size = 0;
  };
  static constexpr std::size_t kKeyBytes = 16;
  static Key key_of(std::string_view name);
  inline std::uint64_t hash_of(const Key& key, std::string_view name) const;
  // Counts a name as file1.dat reads it back.
  void count(std::string_view name);
  // Counts the name of `key` and hash `h` in the general table; `name` is
  // read only for a name longer than its key or a name new to the table.
  void count(const Key& key, std::uint64_t h, std::string_view name) const;
  void insert(const Key& key, std::string_view name, std::uint64_t h) const;
  void grow() const;
  [[gnu::cold, gnu::noinline]] void add_without_nul(std::string_view recorded_name);
  void settle() const;

  std::uint64_t records_ = 0;
  std::uint64_t record_bytes_ = 0;
  // The names in the order of their first record; their counts are kept in
  // the tables and copied here when the names are asked for.
  mutable std::vector<Entry> entries_;
  mutable bool settled_ = true;

  // Names of 1 to 16 bytes without 0x00, nearly every name, have a table
  // of their own, whose slot is the key alone: the name's bytes, zeros
  // above them, which give its length (the name holds no 0x00) and are
  // never all zero. So a lookup compares two words and finds a free slot
  // by a zero first word, and the keys of 20,000 names take 512 KiB, the
  // counts beside them 256 KiB.
  struct ShortKey {
    std::uint64_t front = 0;  // 0: a free slot
    std::uint64_t back = 0;
  };
  // Whether a name without 0x00 goes to that table.
  static bool is_short(std::string_view name) { return !name.empty() && name.size() <= kKeyBytes; }
  inline std::uint64_t short_hash(std::uint64_t front, std::uint64_t back) const;
  void count_short(std::uint64_t front, std::uint64_t back, std::uint64_t h) const;
  [[gnu::noinline]] void insert_short(std::size_t slot, std::uint64_t front,
                                      std::uint64_t back) const;
  void grow_short() const;
  mutable std::vector<ShortKey> short_keys_;
  mutable std::vector<std::uint64_t> short_counts_;
  mutable std::vector<std::uint32_t> short_entries_;  // the slot's place in entries_
  mutable std::size_t short_names_ = 0;

  // The general table, for every other name: open addressing, its size a
  // power of two of at least 4/3 of its names. A slot holds its name's key
  // and count, so that a lookup reads one slot (and the entry only for a
  // name longer than the key). Aligned, so that a slot lies in one cache
  // line (a large vector's memory starts 16 bytes past a page).
  struct alignas(32) Slot {
    std::uint64_t front = 0;
    std::uint64_t back = 0;
    std::uint32_t size = 0;
    std::uint32_t entry = 0;  // position in entries_ + 1; 0 for a free slot
    std::uint64_t records = 0;
  };
  mutable std::vector<Slot> slots_;
  mutable std::size_t general_names_ = 0;

  // Most lookups of the long tail miss the caches: a short name waits here
  // while the next few are extracted, its slot fetched when it came in, and
  // is counted when it leaves (or when the names are asked for). Any other
  // name first empties the queue, so that the names still enter entries_ in
  // the order of their records.
  struct Queued {
    std::uint64_t front;
    std::uint64_t back;
    std::uint64_t hash;
  };
  void enqueue(std::uint64_t front, std::uint64_t back);
  void drain() const;
  static constexpr std::size_t kQueued = 8;
  mutable std::array<Queued, kQueued> queue_{};
  // A ring: queued_ names wait, the newest just before queue_[next_queued_].
  mutable std::size_t queued_ = 0;
  std::size_t next_queued_ = 0;
  // Mixed into every hash, drawn once per run, so that names chosen by
  // callers cannot be made to collide on purpose.
  std::uint64_t seed_;       // with the key's first word
  std::uint64_t seed_high_;  // with its second
};

// The short names' steps, here so that they are compiled inline into the
// scan, which counts nearly every name through them.

inline std::uint64_t NameTally::short_hash(std::uint64_t front, std::uint64_t back) const {
  // The key gives the name's length: the hash needs no more.
  return folded_product(front ^ seed_, back ^ seed_high_);
}

[[gnu::always_inline]] inline void NameTally::count_short(std::uint64_t front, std::uint64_t back,
                                                          std::uint64_t h) const {
  const std::size_t mask = short_keys_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const ShortKey& key = short_keys_[i];
    if (key.front == front && key.back == back) {
      ++short_counts_[i];
      return;
    }
    if (key.front == 0) {
      insert_short(i, front, back);
      return;
    }
  }
}

[[gnu::always_inline]] inline void NameTally::enqueue(std::uint64_t front, std::uint64_t back) {
  const std::uint64_t h = short_hash(front, back);
  const std::size_t slot = h & (short_keys_.size() - 1);
  __builtin_prefetch(&short_keys_[slot]);
  __builtin_prefetch(&short_counts_[slot]);
  Queued& place = queue_[next_queued_];
  if (queued_ == kQueued) {
    count_short(place.front, place.back, place.hash);  // the oldest leaves
  } else {
    ++queued_;
  }
  place = {front, back, h};
  next_queued_ = (next_queued_ + 1) % kQueued;
}

[[gnu::always_inline]] inline void NameTally::add_short(std::uint64_t front, std::uint64_t back,
                                                        std::uint32_t size) {
  ++records_;
  record_bytes_ += size + 4;
  settled_ = false;
  enqueue(front, back);
}

}  // namespace quillory
