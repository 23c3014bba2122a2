// What tarnwick-ftp writes of the server's bytes (names, reply texts, trace lines): a
// control character could steer the terminal (ESC sequences) or break the tab-separated
// `ls` output (TAB, LF), so every byte below 0x20, DEL (0x7F) and the backslash itself
// are written as \xHH with two lower-case hex digits. Every other byte, UTF-8 included,
// passes as it is; a reader undoes the form by replacing each \xHH by its byte.
#pragma once

#include <string>
#include <string_view>

namespace tools {

std::string escapeControls(std::string_view text);

}  // namespace tools
