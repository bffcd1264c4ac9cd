// Writes a realistic activity log of a chosen size to standard output, for
// the benchmarks: callers log on and off with dates and times, download
// 8.3 names padded with dots, with a Zipf-like popularity over a chosen
// number of distinct names, and do other things whose log lines hold
// commas. The same arguments give the same log.
//
//   make_activity_log <bytes> <distinct names> [seed] [download percent]
//
// The download percent is the share of a caller's actions that are
// downloads (70 unless given; 90 makes a log whose lines are more than half
// downloads).
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Draws bases of 3 to 8 letters or digits plus a three-letter extension, so a name is 7 to 12
// bytes long. main relies on that limit when it pads names to 18.
std::vector<std::string> make_names(std::size_t count, std::mt19937_64& random) {
  static const char* const kExtensions[] = {"ZIP", "EXE", "TXT", "ARJ", "LZH", "DOC", "GIF"};
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::set<std::string> seen;
  std::vector<std::string> names;
  while (names.size() < count) {
    std::string name;
    const std::size_t length = 3 + random() % 6;
    for (std::size_t i = 0; i < length; ++i) name += kLetters[random() % 36];
    name += '.';
    name += kExtensions[random() % 7];
    // A repeated name fails to insert and is drawn again. The vector keeps the order of drawing,
    // which main uses as the popularity rank.
    if (seen.insert(name).second) names.push_back(name);
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: make_activity_log <bytes> <distinct names> [seed] [download percent]\n");
    return 2;
  }
  const unsigned long long target = std::strtoull(argv[1], nullptr, 10);
  const std::size_t distinct = std::strtoull(argv[2], nullptr, 10);
  std::mt19937_64 random(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1994);
  const unsigned download_percent =
      argc > 4 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)) : 70;
  // The rest of the actions: half again as many messages read as uploads.
  const unsigned read_percent = download_percent + (100 - download_percent) / 2;
  const std::vector<std::string> names = make_names(distinct, random);

  // Zipf-like popularity: rank r has weight 1 / r.
  std::vector<double> cumulative(names.size());
  double total = 0;
  for (std::size_t r = 0; r < names.size(); ++r) cumulative[r] = total += 1.0 / double(r + 1);
  std::uniform_real_distribution<double> uniform(0.0, total);

  static const char* const kCallers[] = {"JOHN DOE",   "MARY SMITH", "BOB JONES",  "ALICE COOPER",
                                         "TED NUGENT", "LINDA LEE",  "RAY PALMER", "SYSOP"};
  static const char* const kAreas[] = {"General", "Games", "Programming", "For Sale"};
  std::string out;
  out.reserve(1 << 20);
  unsigned long long written = 0;
  int day = 0, minute = 0;
  auto flush = [&] {
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t put = ::write(1, out.data() + done, out.size() - done);
      if (put <= 0) std::exit(1);
      done += static_cast<std::size_t>(put);
    }
    written += out.size();
    out.clear();
  };
  char line[160];
  while (written + out.size() < target) {
    const char* caller = kCallers[random() % 8];
    minute += 1 + static_cast<int>(random() % 30);
    if (minute >= 24 * 60) {
      minute -= 24 * 60;
      day = (day + 1) % 3650;
    }
    const int month = 1 + day / 28 % 12, mday = 1 + day % 28, year = 90 + day / 336 % 10;
    std::snprintf(line, sizeof line, "%s logged on at %02d-%02d-%02d  %02d:%02d, 14400 baud\r\n",
                  caller, month, mday, year, minute / 60, minute % 60);
    out += line;
    const int actions = 1 + static_cast<int>(random() % 6);
    for (int a = 0; a < actions; ++a) {
      const unsigned kind = random() % 100;
      if (kind < download_percent) {
        const double u = uniform(random);
        const std::size_t r = static_cast<std::size_t>(
            std::lower_bound(cumulative.begin(), cumulative.end(), u) - cumulative.begin());
        const std::string& name = names[std::min(r, names.size() - 1)];
        out += "Downloaded file: ";
        out += name;
        out.append(18 - name.size(), '.');
        out += "\r\n";
      } else if (kind < read_percent) {
        std::snprintf(line, sizeof line, "Read messages %d-%d in area %s, replied to 1\r\n",
                      static_cast<int>(random() % 900), static_cast<int>(900 + random() % 99),
                      kAreas[random() % 4]);
        out += line;
      } else {
        std::snprintf(line, sizeof line, "Uploaded file: NEW%04d.ZIP, %d bytes, thanked\r\n",
                      static_cast<int>(random() % 10000), static_cast<int>(random() % 900000));
        out += line;
      }
    }
    std::snprintf(line, sizeof line, "%s logged off at %02d-%02d-%02d  %02d:%02d\r\n", caller,
                  month, mday, year, minute / 60, minute % 60);
    out += line;
    if (out.size() >= (1 << 20) - 4096) flush();
  }
  flush();
  return 0;
}
