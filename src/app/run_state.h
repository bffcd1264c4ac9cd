// What a run carries from one stage to the next: the configuration, each
// stage's result, the file channels and the status screen. Only the run
// sequence holds it; each stage is given the parts it reads and makes.
#pragma once

#include <string>
#include <vector>

#include "app/configuration.h"
#include "records/channel.h"
#include "scan/log_scanner.h"
#include "screen/console.h"
#include "tally/counting.h"
#include "tally/name_tally.h"
#include "tally/ranking.h"

namespace quillory {

struct RunState {
  Configuration configuration;
  LogScan scan;
  NameTally name_tally;  // the download names the scan recorded
  CountedList list;
  Ranking ranking;
  // Warnings for standard error once the run is over, whatever its outcome.
  std::vector<std::string> warnings;

  Channels files;
  Console screen;
};

}  // namespace quillory
