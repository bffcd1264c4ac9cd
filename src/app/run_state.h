// What a run carries from one stage to the next: the configuration and each
// stage's result. The run sequence alone holds it; each stage is given the
// parts it reads and returns what it makes.
#pragma once

#include "app/configuration.h"
#include "scan/log_scanner.h"
#include "tally/name_tally.h"
#include "tally/ranking.h"

namespace quillory {

struct RunState {
  Configuration configuration;
  LogScan scan;
  NameTally name_tally;  // the download names the scan recorded
  Ranking ranking;
};

}  // namespace quillory
