// Test support: the program's texts that name its version, made from the
// version the build gives (quillory/version.h), so that a new version
// changes no test.
#pragma once

#include <string>

#include "quillory/version.h"

namespace quillory::testing {

inline std::string version() { return std::string(kVersion); }

// Row 1 of the status screen, columns 18 to 69: the product's name and
// version, then the date ending at column 69.
inline std::string title_line() {
  const std::string lead = "Quillory   (v " + version() + ")";
  const std::string date = "December 02, 1994";
  return lead + std::string(52 - lead.size() - date.size(), ' ') + date;
}

// The product's name and version as the bulletins' SysOp line begins.
inline std::string product_name() { return "   Quillory (v " + version() + ")"; }

}  // namespace quillory::testing
