/*
 * Cuts the counts list down to at most kMostListed names by filtering it into a second work file
 * and copying the result back. thin_to_limit drives this: examine_list reads the list,
 * last_thinning_pass works out how far the threshold can jump, thin_list makes one pass and
 * recount_list refreshes the count that the loop tests. The steps share the threshold and count in
 * CountedList, and each step opens and closes its own channels, so the next one finds them free.
 */
#include "tally/thinning.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "records/failure.h"
#include "records/field_record.h"
#include "records/work_files.h"
#include "screen/catalogue.h"
#include "tally/counting.h"

namespace quillory {
namespace {

constexpr Channel kListChannel = Channel::one;
constexpr Channel kThinnedChannel = Channel::two;

// Whole single-precision numbers step by exactly 1 up to 2^24, where adding
// 1 gives 2^24 again.
constexpr double kThresholdLimit = 16777216.0;

// What file3.dat holds, as far as the loop needs to know.
struct ListShape {
  // Every record reads back as it would be written again, so that a pass
  // only drops the records below its threshold.
  bool settled = true;
  // With at least 201 records: the 201st largest count.
  bool has_cut = false;
  float cut = 0;
};

// Keeps the 201 largest counts in a min-heap, so its top is the 201st largest without sorting or
// holding the whole list. A break at an unsettled record leaves a cut taken from part of the list,
// so callers must test settled before using it.
ListShape examine_list(Channels& files) {
  ListShape shape;
  std::priority_queue<float, std::vector<float>, std::greater<float>> largest;
  files.open_file(kCountsFile, kListChannel, Mode::read);
  File& list = files.reading(kListChannel);
  while (!list.at_end_of_data()) {
    const Text name = read_text_item(list);
    const float count = read_number_item(list);
    // For example, 10000001 is written as 1E+07, which reads back as 10000000, so the next pass
    // would see another count.
    if (name.find('"') != Text::npos || text_value(number_text(count)) != count) {
      shape.settled = false;
      break;
    }
    largest.push(count);
    if (largest.size() > kMostListed + 1) largest.pop();
  }
  files.close_file(kListChannel);
  if (largest.size() == kMostListed + 1) {
    shape.has_cut = true;
    shape.cut = largest.top();
  }
  return shape;
}

std::string threshold_text(float threshold) {
  // Keeps 16777216 in full, where number_text would round it to 7 digits; the bound also keeps the
  // cast within long long.
  if (std::floor(threshold) == threshold && std::fabs(threshold) < 1e15f) {
    return std::to_string(static_cast<long long>(threshold));
  }
  return number_text(threshold);
}

}  // namespace

LastPass last_thinning_pass(float threshold, float cut) {
  const double start = threshold;
  if (std::floor(start) == start && std::fabs(start) <= kThresholdLimit) {
    if (cut >= kThresholdLimit) return {false, 0, static_cast<float>(kThresholdLimit)};
    if (start == kThresholdLimit) return {true, threshold, 0};
    // The first whole threshold above the cut, but at least one step on. From 1 with cut 5 it is
    // 6, giving 5 before the pass; from 7 with cut 3 it is 8, giving 7.
    const double last = std::max(start + 1, std::floor(static_cast<double>(cut)) + 1);
    return {true, static_cast<float>(last - 1), 0};
  }
  // A threshold the run never sets: one step at a time.
  float at = threshold;
  for (;;) {
    const float next = at + 1.0f;
    // Tested before the standstill check, because a threshold that no longer moves may already
    // exceed the cut: 3e7 with cut 1 ends here.
    if (next > cut) return {true, at, 0};
    if (next == at) return {false, 0, at};
    at = next;
  }
}

void thin_list(Channels& files, Console& screen, CountedList& counted) {
  show(screen, Message::thinning);
  screen.present();
  counted.thin_threshold += 1;
  files.open_file(kCountsFile, kListChannel, Mode::read);
  files.open_file(kThinnedFile, kThinnedChannel, Mode::write);
  File& list = files.reading(kListChannel);
  while (!list.at_end_of_data()) {
    const Text name = read_text_item(list);
    const float count = read_number_item(list);
    if (count >= counted.thin_threshold) {
      write_field_record(files.writing(kThinnedChannel), name, count);
    }
  }
  files.close_file(kListChannel);
  files.close_file(kThinnedChannel);
  show(screen, Message::before_copy);
  screen.present();
  copy_work_file(kThinnedFile, kCountsFile);
}

void thin_to_limit(Channels& files, Console& screen, CountedList& counted) {
  while (counted.listed_count > kMostListed) {
    // Examined again in each round, since a pass rewrites the numbers and can settle a list that
    // was not.
    const ListShape shape = examine_list(files);
    if (shape.settled && shape.has_cut) {
      const LastPass last = last_thinning_pass(counted.thin_threshold, shape.cut);
      if (!last.ends) {
        throw Failure("cannot thin", kCountsFile, {},
                      "more than 200 names have counts that the thinning threshold can never "
                      "pass, as it stops rising at " +
                          threshold_text(last.stuck_at));
      }
      // thin_list adds 1 before it filters: with a cut of 5 this sets 5 and the pass keeps counts
      // from 6 up.
      counted.thin_threshold = last.threshold_before;
    }
    thin_list(files, screen, counted);
    recount_list(files, counted);
  }
}

void copy_work_file(const char* from, const char* to) {
  // Work files are never used through a symbolic link.
  platform::FileHandle in;
  // Opened before the destination, so a missing source leaves the destination untouched.
  if (const platform::Error error =
          platform::open_file(from, platform::OpenFor::reading, in, platform::LinkAtEnd::refused)) {
    throw Failure("cannot copy", from, error);
  }
  const std::string over = "cannot copy " + quoted_path(from) + " over";
  platform::FileHandle out;
  if (const platform::Error error =
          platform::open_file(to, platform::OpenFor::writing, out, platform::LinkAtEnd::refused)) {
    throw Failure(over, to, error);
  }
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    std::size_t got = 0;
    if (const platform::Error error =
            platform::read_some(in.get(), buffer.data(), buffer.size(), got)) {
      throw Failure("cannot copy", from, error);
    }
    if (got == 0) break;
    if (const platform::Error error =
            platform::write_all(out.get(), std::string_view(buffer.data(), got))) {
      throw Failure(over, to, error);
    }
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (const platform::Error error = out.close()) throw Failure(over, to, error);
}

}  // namespace quillory
