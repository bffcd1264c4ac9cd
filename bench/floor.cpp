// The floor of the log scan's job, as a bound to time the program against:
// a one-thread program that does only what a run must do with the logs the
// benchmark's generator makes, and no more. It reads the log 1 MiB at a
// time, finds the download items at the lines' starts in one AVX2 pass,
// takes each name by the extraction's first window, writes file1.dat byte
// for byte as a run does (1 MiB a write), counts the names in a table of
// 16-byte keys with the counts beside it, and deletes file1.dat at the end
// as a run does. It keeps no screen, no cells, no logoff dates and no
// figures for a refused write, and it gives up (exit status 2) at any
// download item the usual way cannot take: it is a bound for such logs,
// not a program for the board.
//
//   floor LOG [keep]     (keep: leave file1.dat, to compare with a run's)
//   floor LOG search     (the reading and the search alone: each line whose
//                        first and 16th bytes are the marker's counted, no
//                        name taken, no file1.dat)
//
// Prints the downloads recorded (or the lines found) and the distinct
// names.
#include <fcntl.h>
#include <immintrin.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 20;
constexpr char kMarker[] = "Downloaded file:";  // 16 bytes, its ":" last

[[noreturn]] void give_up(const char* why) {
  std::fprintf(stderr, "floor: %s\n", why);
  std::exit(2);
}

// Names of 1 to 16 bytes without 0x00 as their keys, zeros above them (a
// key is never all zero); the counts beside them.
class Table {
 public:
  Table() : keys_(std::size_t{1} << 15), counts_(std::size_t{1} << 15) {}

  static std::uint64_t hash(__m128i key) {
    const auto a = static_cast<std::uint64_t>(_mm_cvtsi128_si64(key));
    const auto b = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(key, key)));
    const unsigned __int128 product =
        static_cast<unsigned __int128>(a ^ 0x9E3779B97F4A7C15ull) * (b ^ 0xC2B2AE3D27D4EB4Full);
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
  }
  // The slot of hash `h` fetched ahead, for a count some names later.
  void fetch(std::uint64_t h) const {
    const std::size_t i = h & (keys_.size() - 1);
    __builtin_prefetch(&keys_[i]);
    __builtin_prefetch(&counts_[i]);
  }
  void count(__m128i key, std::uint64_t h) {
    const std::size_t i = slot_of(key, h);
    if (counts_[i]++ == 0) {
      keys_[i] = key;
      if (++distinct_ * 2 > keys_.size()) grow();
    }
  }
  std::size_t distinct() const { return distinct_; }

 private:
  std::size_t slot_of(__m128i key, std::uint64_t h) const {
    const std::size_t mask = keys_.size() - 1;
    std::size_t i = h & mask;
    while (counts_[i] != 0 && _mm_movemask_epi8(_mm_cmpeq_epi8(keys_[i], key)) != 0xFFFF)
      i = (i + 1) & mask;
    return i;
  }
  void grow() {
    const std::vector<__m128i> keys = std::move(keys_);
    const std::vector<std::uint32_t> counts = std::move(counts_);
    keys_.assign(keys.size() * 2, _mm_setzero_si128());
    counts_.assign(counts.size() * 2, 0);
    for (std::size_t j = 0; j < keys.size(); ++j) {
      if (counts[j] == 0) continue;
      const std::size_t i = slot_of(keys[j], hash(keys[j]));
      keys_[i] = keys[j];
      counts_[i] = counts[j];
    }
  }

  std::vector<__m128i> keys_;
  std::vector<std::uint32_t> counts_;
  std::size_t distinct_ = 0;
};

// Bytes 16 - n to 31 - n: n bytes of 0xFF, then zeros.
alignas(32) constexpr unsigned char kOwn[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct Scan {
  Table names;
  // The names wait in a ring of eight while their slots are fetched.
  struct Waiting {
    __m128i key;
    std::uint64_t hash;
  };
  Waiting ring[8];
  std::size_t waiting = 0;
  std::vector<char> out = std::vector<char>(kBlock + 64);
  std::size_t used = 0;
  std::uint64_t downloads = 0;
  int list = -1;
  bool search_only = false;

  void flush() {
    if (::write(list, out.data(), used) != static_cast<ssize_t>(used)) give_up("write");
    used = 0;
  }

  // The download item whose marker begins at p, with at least 64 bytes
  // readable from p.
  __attribute__((target("avx2"))) void take(const char* p) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i marker = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kMarker));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(head, marker)) != 0xFFFF) return;  // not a marker
    // The item's end (a comma or CR) after the marker, in one look.
    const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16));
    const auto ends = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(after, _mm256_set1_epi8(',')),
                                             _mm256_cmpeq_epi8(after, _mm256_set1_epi8('\r')))));
    // The first window (the 14 bytes after the ":") must lie within the
    // item and stop at its second dot (offset 7 to 14) or its third
    // (all three at offsets 1 to 6).
    if ((ends & 0x3FFF) != 0) give_up("a download item too short for the usual way");
    const auto dots = static_cast<std::uint32_t>(
                          _mm256_movemask_epi8(_mm256_cmpeq_epi8(after, _mm256_set1_epi8('.')))) &
                      0x3FFF;
    const std::uint32_t after_first = dots & (dots - 1);
    const std::uint32_t after_second = after_first & (after_first - 1);
    int stop = 0;
    if (after_first != 0 && __builtin_ctz(after_first) >= 6) {
      stop = __builtin_ctz(after_first) + 1;
    } else if (after_second != 0 && __builtin_ctz(after_second) < 6) {
      stop = __builtin_ctz(after_second) + 1;
    }
    if (stop == 0) give_up("a download item whose first window does not stop");
    // The name: the window's bytes before the stop, without outer blanks.
    const auto blanks = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(after, _mm256_set1_epi8(' '))));
    const std::uint32_t own = ~blanks & ((1u << (stop - 1)) - 1);
    if (own == 0) give_up("an empty name");
    const int first = __builtin_ctz(own);
    const int size = 32 - __builtin_clz(own) - first;
    const __m128i key =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 + first)),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kOwn + 16 - size)));
    // A byte a run would change, or 0x00: not the usual way.
    const __m128i less = _mm_sub_epi8(key, _mm_set1_epi8(1));
    const __m128i odd =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(less, _mm_set1_epi8(0x1E)), less),
                                  _mm_cmpeq_epi8(key, _mm_set1_epi8('@'))),
                     _mm_or_si128(_mm_cmpeq_epi8(key, _mm_set1_epi8('"')),
                                  _mm_cmpeq_epi8(key, _mm_set1_epi8(0x7F))));
    if (_mm_movemask_epi8(odd) != 0) give_up("a name a run would change");
    const std::uint64_t h = Table::hash(key);
    names.fetch(h);
    Waiting& place = ring[downloads % 8];
    if (waiting == 8) {
      names.count(place.key, place.hash);
    } else {
      ++waiting;
    }
    place = {key, h};
    ++downloads;
    if (used > kBlock) flush();
    char* const at = out.data() + used;
    at[0] = '"';
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 1), key);
    std::memcpy(at + 1 + size, "\"\r\n", 3);
    used += static_cast<std::size_t>(size) + 4;
  }

  // The lines of [p, p + n), which ends with an LF and has 64 bytes
  // readable past it; the byte before p is an LF.
  __attribute__((target("avx2"))) void lines(const char* p, std::size_t n) {
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i d = _mm256_set1_epi8('D');
    const __m256i colon = _mm256_set1_epi8(':');
    for (std::size_t i = 0; i < n; i += 32) {
      const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i - 1));
      const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 15));
      auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(
          _mm256_and_si256(_mm256_cmpeq_epi8(at, d), _mm256_cmpeq_epi8(before, lf)),
          _mm256_cmpeq_epi8(last, colon))));
      for (; bits != 0; bits &= bits - 1) {
        const std::size_t c = i + static_cast<std::size_t>(__builtin_ctz(bits));
        if (c >= n) continue;
        if (search_only) {
          ++downloads;
        } else {
          take(p + c);
        }
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) give_up("usage: floor LOG [keep]");
  if (!__builtin_cpu_supports("avx2")) give_up("this bound needs AVX2");
  const int log = ::open(argv[1], O_RDONLY);
  Scan scan;
  scan.search_only = argc >= 3 && std::strcmp(argv[2], "search") == 0;
  if (!scan.search_only) scan.list = ::open("file1.dat", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (log < 0 || (!scan.search_only && scan.list < 0)) give_up("cannot open the log or file1.dat");
  // One byte before the data (an LF: the first line starts a line), the
  // block, and room to read past its end.
  std::vector<char> buffer(1 + kBlock + 128, '\0');
  char* const data = buffer.data() + 1;
  buffer[0] = '\n';
  std::size_t kept = 0;  // bytes of an unfinished line, moved to the front
  for (;;) {
    const ssize_t got = ::read(log, data + kept, kBlock - kept);
    if (got < 0) give_up("read");
    const std::size_t n = kept + static_cast<std::size_t>(got);
    if (got == 0) {
      // The last line, without its line end.
      if (n > 0) {
        data[n] = '\n';
        std::memset(data + n + 1, 0, 64);
        scan.lines(data, n + 1);
      }
      break;
    }
    std::size_t whole = n;
    while (whole > 0 && data[whole - 1] != '\n') --whole;
    if (whole == 0) give_up("a line longer than the block");
    std::memset(data + n, 0, 64);
    scan.lines(data, whole);
    kept = n - whole;
    data[-1] = data[whole - 1];
    std::memmove(data, data + whole, kept);
  }
  for (std::uint64_t d = scan.downloads - scan.waiting; d < scan.downloads; ++d)
    scan.names.count(scan.ring[d % 8].key, scan.ring[d % 8].hash);
  if (!scan.search_only) {
    scan.flush();
    ::close(scan.list);
  }
  ::close(log);
  std::printf("%llu downloads, %zu names\n", static_cast<unsigned long long>(scan.downloads),
              scan.names.distinct());
  if (!scan.search_only && (argc < 3 || std::strcmp(argv[2], "keep") != 0)) ::unlink("file1.dat");
  return 0;
}
