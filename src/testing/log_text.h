// Test support: texts the tests build logs and expectations from.
// Header-only, for the test binary.
#pragma once

#include <ctime>
#include <initializer_list>
#include <random>
#include <span>
#include <string>
#include <string_view>

namespace quillory::testing {

// Joins pieces into one string.
inline std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view piece : pieces) out.append(piece);
  return out;
}

// A log of up to `most` pieces drawn at random from `pieces`. A piece that
// is the end-of-data mark 0x1A is mostly passed over, so that most logs are
// read whole.
inline std::string random_log(std::span<const std::string> pieces, int most, std::mt19937& random) {
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string log;
  for (int i = std::uniform_int_distribution<int>(0, most)(random); i > 0; --i) {
    const std::string& piece = pieces[pick(random)];
    if (piece == "\x1A" && random() % 8 != 0) continue;
    log += piece;
  }
  return log;
}

// A logoff line whose date, 12-01-94, becomes the bulletins' since date.
inline const std::string kLogoff = "SYSOP logged off at 12-01-94  22:15\r\n";

// A download line as the board writes it: the name, then a run of dots.
inline std::string download(std::string_view name) {
  return cat({"Downloaded file: ", name, "..............\r\n"});
}

// Today's local date as MM-DD-YYYY, worked out apart from the program's own.
inline std::string today() {
  const std::time_t now = std::time(nullptr);
  // One thread: the shared result of std::localtime is safe here, and it
  // is the same call on every system.
  const std::tm local = *std::localtime(&now);
  char text[16];
  std::strftime(text, sizeof text, "%m-%d-%Y", &local);
  return text;
}

}  // namespace quillory::testing
