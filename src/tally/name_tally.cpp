#include "tally/name_tally.h"

#include <algorithm>
#include <iterator>

namespace quillory {

void NameTally::add(std::string_view recorded_name) {
  ++records_;
  record_bytes_ += recorded_name.size() + 4;
  if (!exact_) return;
  if (recorded_name.find_first_of(std::string_view("\"\x1A", 2)) != std::string_view::npos) {
    exact_ = false;
    index_ = {};
    entries_ = {};
    return;
  }

  Text without_nul;
  std::string_view name = recorded_name;
  if (name.find('\0') != std::string_view::npos) {
    without_nul.reserve(name.size());
    std::copy_if(name.begin(), name.end(), std::back_inserter(without_nul),
                 [](char c) { return c != '\0'; });
    name = without_nul;
  }
  if (auto found = index_.find(name); found != index_.end()) {
    ++entries_[found->second].records;
    return;
  }
  entries_.push_back(Entry{Text(name), 1});
  index_.emplace(entries_.back().name, entries_.size() - 1);
}

}  // namespace quillory
