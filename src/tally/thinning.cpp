#include "tally/thinning.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "app/work_files.h"
#include "records/failure.h"
#include "records/field_record.h"
#include "screen/catalogue.h"
#include "tally/counting.h"

namespace quillory {
namespace {

constexpr int kListChannel = 1;
constexpr int kThinnedChannel = 2;

// Whole single-precision numbers step by exactly 1 up to 2^24, where adding
// 1 gives 2^24 again.
constexpr double kThresholdLimit = 16777216.0;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// What file3.dat holds, as far as the loop needs to know.
struct ListShape {
  // Every record reads back as it would be written again, so that a pass
  // only drops the records below its threshold.
  bool settled = true;
  // With at least 201 records: the 201st largest count.
  bool has_cut = false;
  float cut = 0;
};

ListShape examine_list(RunState& state) {
  Channels& files = state.files;
  ListShape shape;
  std::priority_queue<float, std::vector<float>, std::greater<float>> largest;
  files.open_file(kCountsFile, kListChannel, Mode::read);
  File& list = files.reading(kListChannel);
  while (!list.at_end_of_data()) {
    const Text name = read_text_item(list);
    const float count = read_number_item(list);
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
    const double last = std::max(start + 1, std::floor(static_cast<double>(cut)) + 1);
    return {true, static_cast<float>(last - 1), 0};
  }
  // A threshold the run never sets: one step at a time.
  float at = threshold;
  for (;;) {
    const float next = at + 1.0f;
    if (next > cut) return {true, at, 0};
    if (next == at) return {false, 0, at};
    at = next;
  }
}

void thin_list(RunState& state) {
  Channels& files = state.files;
  show(state.screen, Message::thinning);
  state.screen.present();
  state.thin_threshold += 1;
  files.open_file(kCountsFile, kListChannel, Mode::read);
  files.open_file(kThinnedFile, kThinnedChannel, Mode::write);
  File& list = files.reading(kListChannel);
  while (!list.at_end_of_data()) {
    const Text name = read_text_item(list);
    const float count = read_number_item(list);
    if (count >= state.thin_threshold) {
      write_field_record(files.writing(kThinnedChannel), name, count);
    }
  }
  files.close_file(kListChannel);
  files.close_file(kThinnedChannel);
  show(state.screen, Message::before_copy);
  state.screen.present();
  copy_work_file(kThinnedFile, kCountsFile);
}

void thin_to_limit(RunState& state) {
  while (state.listed_count > kMostListed) {
    const ListShape shape = examine_list(state);
    if (shape.settled && shape.has_cut) {
      const LastPass last = last_thinning_pass(state.thin_threshold, shape.cut);
      if (!last.ends) {
        throw Failure("cannot thin", kCountsFile, 0,
                      "more than 200 names have counts that the thinning threshold can never "
                      "pass, as it stops rising at " +
                          threshold_text(last.stuck_at));
      }
      state.thin_threshold = last.threshold_before;
    }
    thin_list(state);
    recount_list(state);
  }
}

void copy_work_file(const char* from, const char* to) {
  // Work files are never used through a symbolic link.
  Descriptor in(::open(from, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (in.get() < 0) throw Failure("cannot copy", from, errno);
  const std::string over = std::string("cannot copy ") + from + " over";
  Descriptor out(::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (out.get() < 0) throw Failure(over, to, errno);
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Failure("cannot copy", from, errno);
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put =
          ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        throw Failure(over, to, errno);
      }
      done += put;
    }
  }
  if (::close(out.release()) != 0) throw Failure(over, to, errno);
}

}  // namespace quillory
