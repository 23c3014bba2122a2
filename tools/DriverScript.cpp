/*
 * Runs a script by reading a line, splitting it into fields, turning them into a Request and
 * handing that to perform before the next line is read. Blank lines and those starting with # are
 * skipped but still counted. While a line is handled, the failure prefix shared with failWith
 * carries its number, so errors raised inside perform name the line too.
 */
#include "tools/DriverScript.h"

#include <fstream>
#include <iostream>
#include <optional>
#include <vector>

#include "tools/DriverRequests.h"
#include "tools/OutputEscape.h"

namespace tools {

using namespace wininet;

namespace {

// The fields of a script line: separated by blanks, "double quotes" keep blanks inside
// one. nullopt for a quote left open.
std::optional<std::vector<std::string>> splitFields(const std::string& line)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        std::string field;
        bool quoted = false;
        // A quote toggles the state and is dropped, so it may open mid-field: a" b"c is the one
        // field "a bc", and "" is an empty field. There is no way to write a literal quote.
        for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
            if (line[i] == '"')
                quoted = !quoted;
            else
                field += line[i];
        }
        if (quoted)
            return std::nullopt;
        out.push_back(std::move(field));
    }
    return out;
}

// The line as it may be shown: the password of each URL field in it as "****".
std::string maskedLine(std::string line, const std::vector<std::string>& fields)
{
    for (const std::string& field : fields) {
        const auto span = tools::passwordSpan(field);
        // An empty password is skipped: searching for "" matches everywhere, and the replacing
        // would not end.
        if (!span || span->second == 0)
            continue;
        const std::string password = field.substr(span->first, span->second);
        for (auto at = line.find(password); at != std::string::npos; at = line.find(password, at + 4))
            line.replace(at, password.size(), "****");
    }
    return tools::withoutPasswords(line);
}

// `run`: the commands of a file (or standard input) in order; the first failure ends it.

}  // namespace

int runScript(HINTERNET session, const std::string& path)
{
    std::ifstream file;
    if (path != "-") {
        file.open(path, std::ios::binary);
        if (!file)
            return failWith("cannot read " + path);
    }
    std::istream& in = path == "-" ? std::cin : file;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        // The file is opened in binary, so a CRLF ending leaves a '\r' that would otherwise join
        // the last field.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        setFailurePrefix("line " + std::to_string(n) + ": ");
        const auto f = splitFields(line);
        if (!f)
            return failWith("a quote is not closed");
        const auto& v = *f;
        Request request;
        // v[0] exists, since a line with a non-blank character yields at least one field.
        if (v[0] == "ls" && v.size() == 2)
            request = {v[0], v[1], {}};
        else if (v[0] == "get" && v.size() == 3)
            request = {v[0], v[1], v[2]};
        else if (v[0] == "put" && v.size() == 3)
            request = {v[0], v[2], v[1]};
        else
            return failWith("not a command: " + tools::escapeControls(maskedLine(line, v)) +
                            " (ls URL, get URL LOCAL or put LOCAL URL)");
        if (perform(session, request))
            return 1;
        // Catches a signal that perform did not turn into a failure, such as one during a listing,
        // before the next command starts.
        if (g_interrupted)
            return failWith("interrupted");
    }
    setFailurePrefix({});
    // Reaching the end of the input does not set bad(); a read error does.
    if (in.bad())
        return failWith("cannot read " + path);
    return 0;
}

}  // namespace tools
