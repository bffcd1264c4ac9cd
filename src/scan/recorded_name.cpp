#include "scan/recorded_name.h"

#include <cstdint>
#include <cstring>

#include "simd/byte_vectors.h"

namespace quillory {
namespace {

constexpr char kQuoteStandIn = '\'';
constexpr char kControlStandIn = '?';
constexpr char kCodeMark = '@';
constexpr char kCodeMarkStandIn = '?';

bool is_control(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 0x01 && b <= 0x1F) || b == 0x7F;
}

char recorded_byte(char c) {
  if (c == '"') return kQuoteStandIn;
  if (is_control(c)) return kControlStandIn;
  return c;
}

// Each "@" of a text that holds two or more, which could then make one of
// the board's display codes, changed; a single one stays. Whether anything
// changed.
bool hide_display_codes(Text& text) {
  const std::size_t first = text.find(kCodeMark);
  if (first == Text::npos || text.find(kCodeMark, first + 1) == Text::npos) return false;
  for (std::size_t at = first; at != Text::npos; at = text.find(kCodeMark, at + 1)) {
    text[at] = kCodeMarkStandIn;
  }
  return true;
}

#if defined(QUILLORY_VECTORS)
std::uint64_t load64(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// The bytes at p, n of them (under 8), as a little-endian word with zeros
// above them, which never need a change.
std::uint64_t short_word(const char* p, std::size_t n) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, n);
  return word;
}

// Whether any of the 16 bytes may need a change: a quote, a control byte or
// an "@" (whether there are two is left to the name's slow path: a single
// one is rare enough). One less than a byte 0x01 to 0x1F is 0x00 to 0x1E,
// while 0x00 wraps to 0xFF: so a single unsigned comparison finds the
// control bytes and passes over 0x00 (and over the zeros that pad a short
// name).
__m128i needing_change(__m128i v) {
  const __m128i less = _mm_sub_epi8(v, _mm_set1_epi8(1));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(less, _mm_set1_epi8(0x1E)), less);
  const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8(kCodeMark)));
  return _mm_or_si128(_mm_or_si128(control, marks), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
}

// Sixteen bytes at a time, the last look overlapping the one before; a name
// under 16 bytes is read as two overlapping words, or under 8 as one word.
bool needs_change(std::string_view name) {
  const char* const p = name.data();
  const std::size_t n = name.size();
  if (n == 0) return false;
  __m128i found;
  if (n >= 16) {
    found = _mm_setzero_si128();
    for (std::size_t i = 0; i + 16 < n; i += 16)
      found = _mm_or_si128(
          found, needing_change(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))));
    found = _mm_or_si128(
        found, needing_change(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16))));
  } else if (n >= 8) {
    found = needing_change(_mm_set_epi64x(static_cast<long long>(load64(p + n - 8)),
                                          static_cast<long long>(load64(p))));
  } else {
    found = needing_change(_mm_cvtsi64_si128(static_cast<long long>(short_word(p, n))));
  }
  return vectors::any_of(found);
}
// Bytes 16 - n to 31 - n: n bytes of 0xFF, then zeros.
constexpr unsigned char kOwnBytes[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
#else
bool needs_change(std::string_view name) {
  for (const char c : name) {
    if (recorded_byte(c) != c || c == kCodeMark) return true;
  }
  return false;
}
#endif

// Apart and cold: nearly no name needs it, and the scan's hot loop around
// the check stays as small as it was. A name whose one "@" brought it here
// is given back as it is.
[[gnu::cold, gnu::noinline]] std::string_view changed_name(std::string_view name, Text& changed) {
  changed.assign(name);
  bool any = false;
  for (char& c : changed) {
    const char recorded = recorded_byte(c);
    any = any || recorded != c;
    c = recorded;
  }
  if (hide_display_codes(changed)) any = true;
  return any ? std::string_view(changed) : name;
}

}  // namespace

bool plain_short_name(const char* p, std::size_t n, std::uint64_t& front, std::uint64_t& back) {
#if defined(QUILLORY_VECTORS)
  const __m128i own = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kOwnBytes + 16 - n));
  const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), own);
  // The zeros above the name are no byte of it.
  const __m128i nul = _mm_and_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), own);
  if (vectors::any_of(_mm_or_si128(needing_change(v), nul))) return false;
  front = static_cast<std::uint64_t>(_mm_cvtsi128_si64(v));
  back = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
  return true;
#else
  std::uint64_t words[2] = {0, 0};
  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c == '\0' || recorded_byte(c) != c || c == kCodeMark) return false;
    words[i / 8] |= std::uint64_t{static_cast<unsigned char>(c)} << (8 * (i % 8));
  }
  front = words[0];
  back = words[1];
  return true;
#endif
}

std::string_view recorded_name(std::string_view name, Text& changed) {
  if (!needs_change(name)) [[likely]]
    return name;
  return changed_name(name, changed);
}

Text printed_since_date(std::string_view since_date) {
  Text printed(since_date);
  for (char& c : printed) {
    if (is_control(c)) c = kControlStandIn;
  }
  hide_display_codes(printed);
  return printed;
}

}  // namespace quillory
