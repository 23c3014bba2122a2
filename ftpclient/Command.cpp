// Command formatting and argument checks.
#include "ftpclient/Command.h"

#include "ftpclient/Error.h"

namespace ftpclient {

// Builds control-connection lines and their trace form. checkArgument has to come before
// formatCommand, which copies the argument's bytes unexamined.
std::error_code checkArgument(std::string_view text)
{
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '\0')
            return Errc::invalid_argument;
    }
    return {};
}

std::string formatCommand(std::string_view verb, std::string_view arg)
{
    std::string out;
    // Room for the space and CRLF, with one byte to spare.
    out.reserve(verb.size() + arg.size() + 4);
    out += verb;
    if (!arg.empty()) {
        out += ' ';
        out += arg;
    }
    out += "\r\n";
    return out;
}

std::string traceCommand(std::string_view verb, std::string_view arg)
{
    std::string out(verb);
    // The match is exact, so the verb must be upper case.
    if (verb == "PASS" || verb == "ACCT")
        return out + " ****";
    if (!arg.empty()) {
        out += ' ';
        out += arg;
    }
    return out;
}

}  // namespace ftpclient
