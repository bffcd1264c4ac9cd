/*
 * Builds the one ANSI sequence that depends on a run-time row.
 */
#include "bulletin/grid.h"

namespace quillory::grid::ansi {

std::string cursor_to_row(int row) { return "\x1B[" + std::to_string(row) + "H"; }

}  // namespace quillory::grid::ansi
