#pragma once

#include <optional>
#include <string>

namespace korvella {

// Puts right what a process killed in the middle of writing leaves in the data root: finishes or
// undoes an interrupted restore, then removes temporary files and backup scratch folders that no
// running process owns. Run at start, before farm.json and the database are opened. Returns the
// Russian notice to show the farmer when a restore journal was refused (and left unfollowed).
std::optional<std::string> recover_interrupted_writes();

// Removes the temporary siblings that saves write before renaming them into place (".tmp",
// ".part", a restore's staged and previous database) from the data folders.
void remove_leftover_temp_files();

}  // namespace korvella
