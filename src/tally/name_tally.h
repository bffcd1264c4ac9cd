// What the counting stage needs to know of file1.dat without reading it
// back: the distinct download names with how often each was recorded, in
// the order of their first record, gathered while the name extraction
// writes them.
//
// The names are kept as the item reader will give them back from
// file1.dat: a record is a quoted item, and the reader drops its 0x00
// bytes, so "A<NUL>B" and "AB" are one name. A name that holds a double
// quote does not read back as one item (it splits, and shifts the items
// after it), and one that holds the end-of-data mark 0x1A ends the file's
// data; once such a name is recorded the tally stops gathering, frees what
// it holds and exact() turns false: the counting stage then reads file1.dat
// itself. Memory grows with the number of distinct names only.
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

  // The name exactly as its record was written to file1.dat.
  void add(std::string_view recorded_name);

  // True while the gathered names are exactly what file1.dat reads back as.
  bool exact() const { return exact_; }
  // The distinct names in the order of their first record; empty once the
  // tally is not exact.
  const std::vector<Entry>& names() const {
    settle_all();
    return entries_;
  }
  // How many records were added, and how many bytes of file1.dat they take
  // (a quote, the name, a quote, CR LF each), exact or not.
  std::uint64_t records() const { return records_; }
  std::uint64_t record_bytes() const { return record_bytes_; }

 private:
  // Finds `name` (free of quotes and 0x00, its hash `h`) or adds it.
  Entry& entry_for(std::string_view name, std::uint64_t h) const;
  void grow() const;
  void settle_oldest() const;
  void settle_all() const;

  // The lookups of the last few names wait a little: the table is larger
  // than the processor's nearest caches, and a name's slot and entry are
  // fetched ahead while the next names are being extracted. A lookup's
  // result is the same whenever it is done, as long as they are done in
  // order.
  struct Waiting {
    Text name;
    std::uint64_t hash = 0;
  };
  static constexpr std::size_t kWaiting = 4;
  mutable std::array<Waiting, kWaiting> waiting_;
  mutable std::size_t waiting_first_ = 0;
  mutable std::size_t waiting_count_ = 0;

  bool exact_ = true;
  std::uint64_t records_ = 0;
  std::uint64_t record_bytes_ = 0;
  mutable std::vector<Entry> entries_;
  // An open-addressing index of entries_, its size a power of two of at
  // least twice the entries. A slot holds the entry's position + 1 (0 for a
  // free slot) and the high half of its name's hash, so that most probes
  // are decided without looking at the entry.
  struct Slot {
    std::uint32_t entry = 0;
    std::uint32_t tag = 0;
  };
  mutable std::vector<Slot> slots_;
  // Mixed into every hash, drawn once per run, so that names chosen by
  // callers cannot be made to collide on purpose.
  std::uint64_t seed_;
};

}  // namespace quillory
