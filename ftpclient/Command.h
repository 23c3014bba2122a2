// Building control-connection commands from outside text, safely: an argument that
// carries CR, LF or NUL could end the command early and smuggle in a second one, so it
// is refused before anything is sent.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace ftpclient {

// invalid_argument when text holds CR, LF or NUL; success otherwise.
std::error_code checkArgument(std::string_view text);

// "VERB arg\r\n" (or "VERB\r\n" for an empty arg), the argument's bytes as they are. RFC
// 2640 asks for a 0xFF byte to be doubled (telnet IAC IAC), but servers in use (vsftpd,
// pure-ftpd) take the doubled byte literally and miss the file, while a single 0xFF works
// on all of them. The argument must have passed checkArgument.
std::string formatCommand(std::string_view verb, std::string_view arg);

// What a trace shows of a command: the password of PASS is masked.
std::string traceCommand(std::string_view verb, std::string_view arg);

}  // namespace ftpclient
