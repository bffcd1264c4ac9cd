// The download count on the status screen. The count's entry is written at
// every download, each text over the one before, and a text shorter than an
// earlier one leaves that one's last characters beside it: after 9999999
// the count 10000000 reads "1E+07 9" (the entry's blank, then what is left
// of " 9999999 "). The scan brings the screen up to date in batches, so it
// shows the earlier counts whose characters would still be there before the
// count itself: the screen is what showing every count would have left.
#pragma once

#include "screen/console.h"

namespace quillory {

// Shows `count` (a whole number of at least 1) in the downloads entry as
// the last of the counts 1, 2, ... `count`, each shown in turn, would.
void show_download_count(Console& screen, float count);

}  // namespace quillory
