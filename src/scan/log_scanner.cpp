#include "scan/log_scanner.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "records/failure.h"
#include "records/field_record.h"
#include "records/item_reader.h"
#include "scan/clean_stretch.h"
#include "scan/log_item.h"
#include "scan/name_extraction.h"
#include "scan/recorded_name.h"
#include "scan/scan_figures.h"
#include "scan/shown_count.h"
#include "screen/catalogue.h"
#include "tally/name_tally.h"

namespace quillory {
namespace {

constexpr Channel kLogChannel = Channel::one;
constexpr Channel kListChannel = Channel::two;
constexpr std::size_t kLogBuffer = 64 * 1024;
// The screen model is brought up to date this often (in items), and at
// every end of the scan.
constexpr unsigned kItemsPerRefresh = 4096;

void show_figures(Console& screen, const Figures& f) {
  if (f.logoff_seen) {
    show(screen, Message::log_start_label);
    show(screen, Message::log_start_date, f.since_date.text());
  }
  if (!f.any_item) return;
  auto show_downloads = [&] {
    if (f.downloads_found == 0) return;
    show(screen, Message::downloads_label);
    show_download_count(screen, f.downloads_found);
  };
  // The entry shown last decides where the cursor and the colours stand.
  if (!f.last_was_download) show_downloads();
  show(screen, Message::reading_label);
  show(screen, Message::reading_date, f.logoff_date.text());
  if (f.last_was_download) show_downloads();
}

// The scan's two sinks take what only one of the run and the check wants:
// the run's records in file1.dat, the check's view of the log. The scan is
// compiled once for each, so neither pays for the other's steps.

// The run's sink: file1.dat, kept open for the whole scan. Records are
// written through a buffer; when the system refuses some of them (a full
// disk, a file-size limit), the scan must end as if it had failed at the
// first record that did not reach the file whole. So each block of records
// goes to the system whole, and its figures are kept until it has gone:
// after a refusal, the records that reached the file are counted from the
// block's bytes (each ends with the only LF of its record: a recorded name
// holds no control byte).
class DownloadList {
 public:
  explicit DownloadList(Channels& files) : files_(files) {}

  // A run needs the log's CRs only to compare them with its LFs alone.
  void watch(File& log) { log.watch_line_ends(false); }
  void before_item(File&) {}
  // `padded`: `name` is of 16 bytes at most, with 16 bytes readable.
  void record(std::string_view name, bool padded, const Figures& figures) {
    guarded([&] {
      if (!file_) {
        files_.open_file(kDownloadsFile, kListChannel, Mode::append, kDownloadListBuffer);
        file_ = &files_.writing(kListChannel);
      }
      // A record never lies across two blocks: a name is at most 50
      // windows of 13 bytes, far below the buffer's size. (A padded
      // record's copy takes 16 bytes past it.)
      const std::size_t room = name.size() + 4 + 16;
      char* out = file_->room_for(room);
      if (!out) {
        flush_block();
        out = file_->room_for(room);
      }
      block_.record(figures);
      if (padded) {
        file_->wrote(put_padded_field_record(out, name));
      } else {
        write_field_record(*file_, name);
      }
    });
  }
  void nameless(File&, bool, std::size_t) { block_.nameless(); }
  void logoff(const Figures& figures) { block_.logoff(figures); }

  void close() {
    if (!file_) return;
    // The pending records go out while the channel is still open: a write
    // the system refuses must be told by how much reached the file, and
    // close_file frees the channel even when it fails.
    guarded([&] { flush_block(); });
    file_ = nullptr;
    guarded([&] { files_.close_file(kListChannel); });
  }

  // When the scan fails for another reason, the records written so far must
  // still reach the file; if they cannot, that write is the failure that
  // ended the scan.
  void flush_after_failure() {
    if (file_ && !failed_) guarded([&] { flush_block(); });
  }

  // After a failed write: the figures at the first record that did not
  // reach the file whole.
  std::optional<Figures> figures_at_failure() const { return failed_ ? at_failure_ : std::nullopt; }

  void read_through(File&, const LineEnds&) {}

 private:
  template <class Write>
  void guarded(Write write) {
    try {
      write();
    } catch (const Failure&) {
      failed_ = true;
      throw;
    }
  }

  void flush_block() {
    const std::uint64_t before = file_->flushed();
    try {
      file_->flush();
    } catch (const Failure&) {
      const std::string_view block = file_->refused_block();
      const auto taken = static_cast<std::size_t>(file_->flushed() - before);
      at_failure_ = block_.figures_at(static_cast<std::uint64_t>(
          std::count(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(taken), '\n')));
      throw;
    }
    block_.clear();
  }

  Channels& files_;
  File* file_ = nullptr;  // file1.dat's channel, once it is open
  bool failed_ = false;
  std::optional<Figures> at_failure_;
  BlockFigures block_;
};

// The check's sink: no file1.dat; the line of each download item that gave
// no name, and what the log held, in `reading`.
class LogCollector {
 public:
  explicit LogCollector(LogReading& reading) : reading_(reading) {}

  // A check reports every CR, and line numbers.
  void watch(File& log) {
    log.watch_line_ends(true);
    log.count_lines();
  }
  // An item read by the item reader begins on the line found before it.
  void before_item(File& log) { item_line_ = log.line_number_at(0); }
  void record(std::string_view, bool, const Figures&) {}
  void logoff(const Figures&) {}
  // `in_span`: the item lies `ahead` bytes into the log's span, which has
  // not moved yet; else it was read by the item reader.
  void nameless(File& log, bool in_span, std::size_t ahead) {
    if (reading_.nameless_downloads++ < LogReading::kMostNamelessLines)
      reading_.nameless_lines.push_back(in_span ? log.line_number_at(ahead) : item_line_);
  }

  void close() {}
  void flush_after_failure() {}
  std::optional<Figures> figures_at_failure() const { return std::nullopt; }

  void read_through(File& log, const LineEnds& line_ends) {
    reading_.complete = true;
    reading_.size = log.size_at_open();
    reading_.data_bytes = log.data_offset();
    reading_.ended_by_mark = log.ended_by_mark();
    reading_.carriage_returns = log.seen_carriage_return();
    reading_.line_feeds = log.seen_line_feed();
    reading_.line_ends = line_ends;
  }

 private:
  LogReading& reading_;
  std::uint64_t item_line_ = 0;
};

// The rows of the scan's figures back as the clear screen left them, before
// the figures of an earlier moment are shown again.
void clear_scan_rows(Console& screen) {
  const int fg = screen.foreground(), bg = screen.background();
  screen.set_colour(7, 0);
  for (const Message label :
       {Message::log_start_label, Message::reading_label, Message::downloads_label}) {
    const int row = row_of(label);
    screen.move_cursor(row, 1);
    screen.show_message(std::string(Console::kColumns, ' '));
  }
  screen.set_colour(fg, bg);
}

// The steps of each item that the run and the check share. Apart from
// the scan's two copies, so that the steps they call (the extraction, the
// recorded name, the tally) have one caller and are compiled inline here.
class ItemSteps {
 public:
  ItemSteps(LogScan& scan, NameTally& names) : scan_(scan), names_(names) {}

  enum class Taken { other, named, nameless };
  // Takes `item` into the figures; a download's name is extracted, changed
  // as it is recorded (recorded()) and counted.
  Taken take(const LogItem& item);
  // Takes the download item of `length` bytes at `item` (64 readable, no
  // logoff marker in it) if it is a usual one (extract_usual_download_name)
  // whose name is recorded as it is: as take() would, with the name
  // recorded() and padded(). Else changes nothing and returns false.
  bool take_usual_download(const char* item, std::size_t length);
  std::string_view recorded() const { return recorded_; }
  // Whether the recorded name is of 16 bytes at most, with 16 bytes from
  // its first readable.
  bool padded() const { return padded_; }
  Figures& figures() { return figures_; }
  // Before the bytes of the items taken the usual way may go.
  void settle() { extraction_.settle(); }

 private:
  // One more download found, in the scan and on the screen.
  void count_download() {
    scan_.downloads_found += 1;
    figures_.downloads_found = scan_.downloads_found;
  }

  LogScan& scan_;
  NameTally& names_;
  ExtractionState extraction_;
  Text changed_name_;
  std::string_view recorded_;
  bool padded_ = false;
  Figures figures_;
};

ItemSteps::Taken ItemSteps::take(const LogItem& item) {
  figures_.any_item = true;
  if (item.logoff) {
    // The date: the tail's first 8 bytes (all of a shorter one), taken
    // without substr, whose range check the compiler may leave as a call
    // at every logoff item.
    const std::string_view tail = item.tail();
    const std::string_view date(tail.data(), std::min<std::size_t>(tail.size(), 8));
    if (!scan_.logoff_seen) {
      scan_.since_date.assign(date);
      figures_.since_date.assign(scan_.since_date);
      figures_.logoff_seen = true;
      scan_.logoff_seen = true;
    }
    figures_.logoff_date.assign(date);
  }
  figures_.last_was_download = item.download;
  if (!item.download) return Taken::other;
  count_download();
  Taken taken = Taken::nameless;
  if (auto name = extract_download_name(extraction_, item)) {
    std::uint64_t front, back;
    padded_ = extraction_.name_padded && name->size() <= 16 &&
              plain_short_name(name->data(), name->size(), front, back);
    if (padded_) {
      recorded_ = *name;
      names_.add_short(front, back, static_cast<std::uint32_t>(name->size()));
    } else {
      recorded_ = recorded_name(*name, changed_name_);
      names_.add(recorded_);
    }
    taken = Taken::named;
  }
  extraction_.name_accumulator.clear();
  return taken;
}

bool ItemSteps::take_usual_download(const char* item, std::size_t length) {
  const std::optional<std::string_view> name =
      extract_usual_download_name(extraction_, item, length);
  std::uint64_t front, back;
  if (!name || name->size() > 16 || !plain_short_name(name->data(), name->size(), front, back))
    return false;
  figures_.any_item = true;
  figures_.last_was_download = true;
  count_download();
  recorded_ = *name;
  padded_ = true;
  names_.add_short(front, back, static_cast<std::uint32_t>(name->size()));
  return true;
}

// One scan of the log into `Sink` (DownloadList or LogCollector).
template <class Sink>
class LogPass {
 public:
  LogPass(Channels& files, Console& screen, LogScan& scan, NameTally& names, Sink& sink)
      : files_(files), screen_(screen), scan_(scan), steps_(scan, names), sink_(sink) {}

  // Aligned to a cache line: the walk's loops, inlined here, lie where
  // the function's start puts them, and other code that grows or shrinks
  // would otherwise move them across line boundaries (a few per cent of a
  // run, measured).
  [[gnu::aligned(64)]] void run(const std::string& log_path);

 private:
  void read_items(File& log);
  void scan_item(File& log);
  void count_towards_refresh();
  [[noreturn]] void fail();
  void check_what_was_read(const std::string& log_path, bool shrank, const LineEnds& line_ends);

  Channels& files_;
  Console& screen_;
  LogScan& scan_;
  ItemSteps steps_;
  Figures& figures_ = steps_.figures();
  Sink& sink_;
  // Where the item in `item_` lies: `item_ahead_` bytes into the log's span
  // when it was found in a clean stretch.
  bool item_in_stretch_ = false;
  std::size_t item_ahead_ = 0;
  LogItem item_;
  LogItemSink item_sink_{item_};
  CleanStretch stretch_;
  unsigned until_refresh_ = kItemsPerRefresh;
};

// The screen model is brought up to date every so many items, or
// stretches of items.
template <class Sink>
inline void LogPass<Sink>::count_towards_refresh() {
  if (--until_refresh_ > 0) return;
  show_figures(screen_, figures_);
  screen_.present();
  until_refresh_ = kItemsPerRefresh;
}

// The steps for the item in `item_`.
template <class Sink>
[[gnu::always_inline]] inline void LogPass<Sink>::scan_item(File& log) {
  const ItemSteps::Taken taken = steps_.take(item_);
  // Before the item's record, if it has one: the record shows the date.
  if (item_.logoff) sink_.logoff(figures_);
  switch (taken) {
    case ItemSteps::Taken::named:
      sink_.record(steps_.recorded(), steps_.padded(), figures_);
      break;
    case ItemSteps::Taken::nameless:
      sink_.nameless(log, item_in_stretch_, item_ahead_);
      break;
    case ItemSteps::Taken::other:
      break;
  }
  count_towards_refresh();
}

template <class Sink>
void LogPass<Sink>::read_items(File& log) {
  while (!log.at_end_of_data()) {
    // Most of the log goes by in clean stretches, where only the items
    // that hold a marker are formed: the others change nothing but the
    // fact that an item was read.
    const std::string_view bytes = log.span();
    item_in_stretch_ = true;
    stretch_.find(bytes, [&](const MarkedItem& marked) {
      // Nearly every download item is a usual one, taken without forming
      // a LogItem or writing the cells.
      if (marked.download && !marked.logoff &&
          steps_.take_usual_download(bytes.data() + marked.begin, marked.length)) {
        sink_.record(steps_.recorded(), true, figures_);
        count_towards_refresh();
        return;
      }
      item_ahead_ = marked.begin;
      item_.borrow(bytes.substr(marked.begin, marked.length), marked.logoff, marked.download);
      scan_item(log);
    });
    steps_.settle();
    if (stretch_.size() > 0) {
      figures_.any_item = true;
      if (stretch_.ends_unmarked()) figures_.last_was_download = false;
      log.consume_clean(stretch_.size());
      count_towards_refresh();
      continue;
    }
    // A log whose data end in blanks ends there.
    item_in_stretch_ = false;
    sink_.before_item(log);
    if (!read_log_item(log, item_, item_sink_)) break;
    scan_item(log);
  }
}

// After a failure: the records written so far reach file1.dat if they can,
// and the screen shows the scan at the moment it ended.
template <class Sink>
void LogPass<Sink>::fail() {
  std::exception_ptr ended_by = std::current_exception();
  try {
    sink_.flush_after_failure();
  } catch (const Failure&) {
    ended_by = std::current_exception();
  }
  if (const std::optional<Figures> then = sink_.figures_at_failure()) {
    scan_.downloads_found = then->downloads_found;
    clear_scan_rows(screen_);
    show_figures(screen_, *then);
  } else {
    show_figures(screen_, figures_);
  }
  std::rethrow_exception(ended_by);
}

template <class Sink>
void LogPass<Sink>::run(const std::string& log_path) {
  files_.open_file(log_path, kLogChannel, Mode::read_shared, kLogBuffer);
  File& log = files_.reading(kLogChannel);
  sink_.watch(log);
  // A log that arrives slowly (a FIFO fed by another program) still shows
  // how far the scan has got while it waits for more.
  log.call_while_waiting([this] {
    show_figures(screen_, figures_);
    screen_.present();
  });
  bool shrank = false;
  LineEnds line_ends;
  try {
    read_items(log);
    sink_.close();
    // A log cut short while it was read (a rotation by truncation) gave the
    // scan part of it; bulletins of that part would match neither the log
    // before nor the log after. Measured once, now that the scan is over.
    shrank = log.shrank_while_read();
    line_ends = log.line_ends();
  } catch (const Failure&) {
    fail();
  }
  sink_.read_through(log, line_ends);
  files_.close_file(kLogChannel);
  show_figures(screen_, figures_);
  screen_.present();
  check_what_was_read(log_path, shrank, line_ends);
}

template <class Sink>
void LogPass<Sink>::check_what_was_read(const std::string& log_path, bool shrank,
                                        const LineEnds& line_ends) {
  if (shrank) {
    throw Failure::stated(quoted_path(log_path) +
                              ": it shrank while it was read; the log must not be truncated "
                              "while a run reads it",
                          log_path);
  }
  // The item reader ends items at CR, so a log whose lines end with LF
  // alone, all or most of them, runs its lines together and loses
  // downloads: its counts would be wrong, and no bulletin is better than a
  // wrong one.
  if (line_ends_fail(line_ends)) {
    const std::uint64_t alone = line_ends_lf_alone(line_ends);
    throw Failure::stated(quoted_path(log_path) + ": " + std::to_string(alone) +
                              (alone == 1 ? " of its line ends is" : " of its line ends are") +
                              " LF alone; the log's lines must end with CR LF",
                          log_path);
  }
}

}  // namespace

std::uint64_t line_ends_lf_alone(const LineEnds& ends) {
  // No CR at all: every LF is a line end, and each is alone.
  return ends.carriage_returns == 0 ? ends.loose_line_feeds : ends.line_feeds_alone;
}

bool line_ends_fail(const LineEnds& ends) {
  const std::uint64_t alone = line_ends_lf_alone(ends);
  return alone > 0 && alone >= ends.carriage_returns;
}

void scan_log(const std::string& log_path, Channels& files, Console& screen, LogScan& scan,
              NameTally& names) {
  DownloadList list(files);
  LogPass<DownloadList>(files, screen, scan, names, list).run(log_path);
}

void read_log_through(const std::string& log_path, Channels& files, Console& screen, LogScan& scan,
                      NameTally& names, LogReading& reading) {
  LogCollector collector(reading);
  LogPass<LogCollector>(files, screen, scan, names, collector).run(log_path);
}

}  // namespace quillory
