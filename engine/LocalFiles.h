// Checks of the local side of a transfer, made before any connection: can the file to
// upload be read, can the download's target be written. The reasons are in words for
// the error box that names the path.
#pragma once

#include <optional>
#include <string>

namespace engine {

// The system's text of an error number, starting in lower case to follow a colon
// ("permission denied").
std::string reasonOf(int error);

// nullopt when the file can be opened for reading, else why not ("it does not exist").
std::optional<std::string> whyUnreadable(const std::string& path);
// nullopt when a file can be made or replaced at path, else why not ("the folder "/x"
// does not exist"). Nothing is created.
std::optional<std::string> whyUnwritable(const std::string& path);

// The error box texts: Cannot read the local file "path": reason.
std::string unreadableText(const std::string& path, const std::string& reason);
std::string unwritableText(const std::string& path, const std::string& reason);

}  // namespace engine
