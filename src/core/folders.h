#pragma once

#include <filesystem>
#include <stdexcept>

namespace korvella {

// A folder the program needs could not be made; the message is Russian and names the folder.
class FolderError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* FOLDER_CREATE_FAILED = "Не удалось создать папку";

// Creates `folder` and its missing parents; an existing folder is left alone. When it cannot be
// made (a file in the way, no permission), the system's reason goes to the log and FolderError
// says "Не удалось создать папку: <folder>", so no English library text reaches the farmer.
void ensure_folder(const std::filesystem::path& folder);

}  // namespace korvella
