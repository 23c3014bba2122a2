// What tarnwick-ftp writes of the server's bytes (names, reply texts, trace lines): a
// control character could steer the terminal (ESC sequences) or break the tab-separated
// `ls` output (TAB, LF), so every byte below 0x20, DEL (0x7F) and the backslash itself
// are written as \xHH with two lower-case hex digits, and so are the C1 controls (CSI,
// NEL): U+0080..U+009F as their two UTF-8 bytes, and a byte 0x80..0x9F that is no part
// of a UTF-8 character. Every other byte, UTF-8 included, passes as it is; a reader undoes
// the form by replacing each \xHH by its byte.
#pragma once

#include <string>
#include <string_view>

namespace tools {

std::string escapeControls(std::string_view text);

}  // namespace tools
