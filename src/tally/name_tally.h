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
  // Counts the name of `key` and hash `h`; `name` is read only for a name
  // longer than its key or a name new to the table.
  void count(const Key& key, std::uint64_t h, std::string_view name) const;
  // Puts a name that its key holds whole in the queue.
  void enqueue(const Key& key, std::uint64_t h);
  // Counts the queued names, in their order.
  void drain() const;
  [[gnu::cold, gnu::noinline]] void add_without_nul(std::string_view recorded_name);
  void insert(const Key& key, std::string_view name, std::uint64_t h) const;
  void grow() const;
  void settle() const;

  std::uint64_t records_ = 0;
  std::uint64_t record_bytes_ = 0;
  // The names in the order of their first record; their counts are kept in
  // the slots and copied here when the names are asked for.
  mutable std::vector<Entry> entries_;
  mutable bool settled_ = true;
  // An open-addressing table, its size a power of two of at least 4/3 of
  // the entries (so that 20,000 names take 1 MiB, not 2). A slot holds its
  // name's key and count, so that a lookup reads one slot (and the entry
  // only for a name longer than the key). Aligned, so that a slot lies in
  // one cache line (a large vector's memory starts 16 bytes past a page).
  struct alignas(32) Slot {
    std::uint64_t front = 0;
    std::uint64_t back = 0;
    std::uint32_t size = 0;
    std::uint32_t entry = 0;  // position in entries_ + 1; 0 for a free slot
    std::uint64_t records = 0;
  };
  mutable std::vector<Slot> slots_;
  // Most lookups of the long tail miss the caches: a short name waits here
  // while the next few are extracted, its slot fetched when it came in, and
  // is counted when it leaves (or when the names are asked for). A name
  // longer than its key, or one with 0x00 bytes, first empties the queue,
  // so that the names still enter the table in the order of their records.
  struct Queued {
    Key key;
    std::uint64_t hash;
  };
  void count_queued(const Queued& queued) const;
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

}  // namespace quillory
