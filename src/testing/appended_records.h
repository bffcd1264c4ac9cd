// What a file of one-text-item records reads back as through the item
// reader, kept up to date record by record as records are appended, without
// reading the file again.
//
// file2.dat is such a file: one quoted record per name, only ever appended
// to. A name that holds a double quote does not read back as itself: the
// reader closes the item at that quote and the rest of the file is read
// out of step, so whether a later name is already "in the file" depends on
// the file's bytes, not on the names written.
//
// Every record begins with a double quote, and to the reader a double
// quote just after the end of the data looks like the end itself to every
// item that ended before that end (after a closing quote, a CR or a comma
// it only peeks at the next byte, and a quote is none of blank, comma, CR
// and LF). Only an item that ran into the end of the data can change when a
// record is appended. So the model keeps the items that are settled, and
// reads again only the bytes after the last settled one; those lie within
// the last two records, so each append costs time in proportion to the
// records' lengths.
#pragma once

#include <cstddef>
#include <deque>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "records/text.h"

namespace quillory {

class AppendedRecords {
 public:
  // `name` names the file in a failure.
  explicit AppendedRecords(std::string_view name) : name_(name) {}
  AppendedRecords(const AppendedRecords&) = delete;
  AppendedRecords& operator=(const AppendedRecords&) = delete;

  // Whether the file, read from its start, gives `item` as one of its
  // items now.
  bool holds(std::string_view item) const;
  // The file grows by the field record of one text item.
  void append(std::string_view text);
  // Every item the file gives now, in file order (duplicates included).
  std::vector<Text> items() const;

 private:
  // Reads tail_ again and moves the items that no append can change into
  // settled_.
  void settle();

  Text name_;
  // A deque never moves an element once added, so the set can view them.
  std::deque<Text> settled_;
  std::unordered_set<std::string_view, TextHash, std::equal_to<>> settled_set_;
  // The file's bytes after the last settled item, and the item they hold
  // (at most one: the one that runs into the end of the data).
  Text tail_;
  std::vector<Text> tail_items_;
};

}  // namespace quillory
