#include "scan/log_scanner.h"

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
    show(screen, Message::downloads_count, f.downloads_found);
  };
  // The entry shown last decides where the cursor and the colours stand.
  if (!f.last_was_download) show_downloads();
  show(screen, Message::reading_label);
  show(screen, Message::reading_date, f.logoff_date.text());
  if (f.last_was_download) show_downloads();
}

// file1.dat, kept open for the whole scan. Records are written through a
// buffer; when the system refuses some of them (a full disk, a file-size
// limit), the scan must end as if it had failed at the first record that did
// not reach the file whole, so the figures of every record not yet on disk
// are kept until it is.
class DownloadList {
 public:
  explicit DownloadList(Channels& files) : files_(files) {}

  void add(std::string_view name, const Figures& figures) {
    guarded([&] {
      if (!file_) {
        files_.open_file(kDownloadsFile, kListChannel, Mode::append);
        file_ = &files_.writing(kListChannel);
      }
      written_ += name.size() + 4;  // the quotes and CR LF
      pending_.push(written_, figures);
      write_field_record(*file_, name);
      pending_.drop_through(file_->flushed());
    });
  }

  void close() {
    if (!file_) return;
    // The pending records go out while the channel is still open: a write
    // the system refuses must be told by how much reached the file, and
    // close_file frees the channel even when it fails.
    guarded([&] { file_->flush(); });
    pending_.clear();
    file_ = nullptr;
    guarded([&] { files_.close_file(kListChannel); });
  }

  // When the scan fails for another reason, the records written so far must
  // still reach the file; if they cannot, that write is the failure that
  // ended the scan.
  void flush_after_failure() {
    if (file_ && !failed_) guarded([&] { file_->flush(); });
  }

  bool failed() const { return failed_; }

  // After a failed write: the figures at the first record that did not
  // reach the file whole.
  std::optional<Figures> figures_at_failure() const { return pending_.figures_after(on_disk_); }

 private:
  template <class Write>
  void guarded(Write write) {
    try {
      write();
    } catch (const Failure&) {
      failed_ = true;
      on_disk_ = file_ ? file_->flushed() : 0;
      throw;
    }
  }

  Channels& files_;
  File* file_ = nullptr;  // file1.dat's channel, once it is open
  bool failed_ = false;
  std::uint64_t written_ = 0;
  std::uint64_t on_disk_ = 0;
  PendingRecords pending_;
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

// scan_log, and read_log_through when `reading` is given.
void scan_through(const std::string& log_path, Channels& files, Console& screen, LogScan& scan,
                  NameTally& names, LogReading* reading) {
  files.open_file(log_path, kLogChannel, Mode::read_shared, kLogBuffer);
  File& log = files.reading(kLogChannel);
  // A check reports every CR; a run needs them only to compare.
  log.watch_line_ends(reading != nullptr);
  if (reading) log.count_lines();
  // Where the item in `item` begins, for its line number: in a clean
  // stretch, so many bytes ahead of the log's span, which has not moved yet;
  // else on the line found before it was read.
  bool item_in_stretch = false;
  std::size_t item_ahead = 0;
  std::uint64_t item_line = 0;
  DownloadList list(files);
  ExtractionState extraction;
  Text changed_name;
  Figures figures;
  LogItem item;
  LogItemSink sink(item);
  CleanStretch stretch;
  unsigned until_refresh = kItemsPerRefresh;
  bool shrank = false;
  LineEnds line_ends;
  // A log that arrives slowly (a FIFO fed by another program) still shows
  // how far the scan has got while it waits for more.
  log.call_while_waiting([&] {
    show_figures(screen, figures);
    screen.present();
  });

  // The screen model is brought up to date every so many items, or
  // stretches of items.
  auto count_towards_refresh = [&] {
    if (--until_refresh > 0) return;
    show_figures(screen, figures);
    screen.present();
    until_refresh = kItemsPerRefresh;
  };
  // The steps for the item in `item`.
  auto scan_item = [&] {
    figures.any_item = true;
    if (item.logoff) {
      const std::string_view tail = item.tail();
      if (scan.logoff_seen == 0) {
        scan.since_date.assign(tail.substr(0, 8));
        figures.since_date.assign(scan.since_date);
        figures.logoff_seen = true;
        scan.logoff_seen = 1;
      }
      figures.logoff_date.assign(tail.substr(0, 8));
    }
    figures.last_was_download = item.download;
    if (item.download) {
      scan.downloads_found += 1;
      figures.downloads_found = scan.downloads_found;
      if (auto name = extract_download_name(extraction, item)) {
        const std::string_view recorded = recorded_name(*name, changed_name);
        if (!reading) list.add(recorded, figures);
        names.add(recorded);
      } else if (reading && reading->nameless_downloads++ < LogReading::kMostNamelessLines) {
        reading->nameless_lines.push_back(item_in_stretch ? log.line_number_at(item_ahead)
                                                          : item_line);
      }
    }
    extraction.name_accumulator.clear();
    count_towards_refresh();
  };

  try {
    while (!log.at_end_of_data()) {
      // Most of the log goes by in clean stretches, where only the items
      // that hold a marker are formed: the others change nothing but the
      // fact that an item was read.
      const std::string_view bytes = log.span();
      stretch.find(bytes);
      if (stretch.size() > 0) {
        item_in_stretch = true;
        for (const MarkedItem& marked : stretch.marked()) {
          item_ahead = marked.begin;
          item.borrow(bytes.substr(marked.begin, marked.length), marked.logoff, marked.download);
          scan_item();
        }
        figures.any_item = true;
        if (stretch.ends_unmarked()) figures.last_was_download = false;
        log.consume_clean(stretch.size());
        count_towards_refresh();
        continue;
      }
      // A log whose data end in blanks ends there.
      item_in_stretch = false;
      if (reading) item_line = log.line_number_at(0);
      if (!read_log_item(log, item, sink)) break;
      scan_item();
    }
    list.close();
    // A log cut short while it was read (a rotation by truncation) gave the
    // scan part of it; bulletins of that part would match neither the log
    // before nor the log after. Measured once, now that the scan is over.
    shrank = log.shrank_while_read();
    line_ends = log.line_ends();
  } catch (const Failure&) {
    std::exception_ptr ended_by = std::current_exception();
    try {
      list.flush_after_failure();
    } catch (const Failure&) {
      ended_by = std::current_exception();
    }
    const std::optional<Figures> then = list.failed() ? list.figures_at_failure() : std::nullopt;
    if (then) {
      scan.downloads_found = then->downloads_found;
      clear_scan_rows(screen);
      show_figures(screen, *then);
    } else {
      show_figures(screen, figures);
    }
    std::rethrow_exception(ended_by);
  }

  if (reading) {
    reading->complete = true;
    reading->size = log.size_at_open();
    reading->data_bytes = log.data_offset();
    reading->ended_by_mark = log.ended_by_mark();
    reading->carriage_returns = log.seen_carriage_return();
    reading->line_feeds = log.seen_line_feed();
    reading->line_ends = line_ends;
  }
  files.close_file(kLogChannel);
  show_figures(screen, figures);
  screen.present();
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
  scan_through(log_path, files, screen, scan, names, nullptr);
}

void read_log_through(const std::string& log_path, Channels& files, Console& screen, LogScan& scan,
                      NameTally& names, LogReading& reading) {
  scan_through(log_path, files, screen, scan, names, &reading);
}

}  // namespace quillory
