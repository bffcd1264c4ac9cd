#include "testing/appended_records.h"

#include <algorithm>

#include "records/field_record.h"

namespace quillory {

bool AppendedRecords::holds(std::string_view item) const {
  return settled_set_.find(item) != settled_set_.end() ||
         std::find(tail_items_.begin(), tail_items_.end(), item) != tail_items_.end();
}

void AppendedRecords::append(std::string_view text) {
  append_field_record(tail_, text);
  settle();
}

std::vector<Text> AppendedRecords::items() const {
  std::vector<Text> all(settled_.begin(), settled_.end());
  all.insert(all.end(), tail_items_.begin(), tail_items_.end());
  return all;
}

void AppendedRecords::settle() {
  tail_items_.clear();
  MemorySource in(tail_);
  std::size_t settled_end = 0;
  while (!in.at_end_of_data()) {
    const std::size_t start = in.position();
    Text item = read_text_item(in, name_);
    const std::size_t end = in.position();
    bool settled = end < tail_.size();
    if (!settled) {
      // The item reached the end of the data. It is settled when it ended
      // there on its own: read with the next record's opening quote after
      // it, it still ends within these bytes.
      Text probe = tail_.substr(start);
      probe += '"';
      MemorySource again(probe);
      read_text_item(again, name_);
      settled = again.position() <= tail_.size() - start;
    }
    if (!settled) {
      tail_items_.push_back(std::move(item));
      break;
    }
    settled_.push_back(std::move(item));
    settled_set_.insert(settled_.back());
    settled_end = end;
  }
  tail_.erase(0, settled_end);
}

}  // namespace quillory
