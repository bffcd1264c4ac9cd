// Test support: a bulletin put in place alone. The program always prepares
// both bulletins before it puts either in place; the tests of one
// bulletin's replacement (bulletin/bulletin_file.h) need only this.
#pragma once

#include <string>
#include <string_view>

#include "bulletin/bulletin_file.h"

namespace quillory::testing {

// Makes the file at `path` hold exactly `content`, with the failures and
// the guarantees of PreparedBulletin and put_in_place.
inline void replace_bulletin(const std::string& path, std::string_view content) {
  PreparedBulletin bulletin(BulletinPlace("the bulletin", path), content);
  put_in_place(bulletin, nullptr);
}

}  // namespace quillory::testing
