// The driver's requests through the boundary, one at a time: the completion its status
// callback delivers and the wait for it (an interrupt closes the connection), failures
// written to stderr, and the ls, get and put commands themselves.
#pragma once

#include <csignal>
#include <optional>
#include <string>

#include "engine/wininet/Boundary.h"
#include "tools/FtpUrl.h"

namespace tools {

// Set by SIGINT and SIGTERM once catchSignals has run.
extern volatile std::sig_atomic_t g_interrupted;
void catchSignals();

// The boundary's status callback: keeps the outcome of the request under way.
void callback(wininet::HINTERNET, wininet::DWORD_PTR, wininet::DWORD status, const void* info, wininet::DWORD length);

// "tarnwick-ftp: " and the text on stderr; returns the exit status 1.
int failWith(const std::string& text);
// Put before every failure's text ("line N: " while a script runs).
void setFailurePrefix(std::string prefix);

// The URL, its password taken from TARNWICK_FTP_PASSWORD when it has none.
std::optional<FtpUrl> parseUrl(const std::string& text, std::string* why);

struct Request {
    std::string command;   // ls, get or put
    std::string urlText;
    std::string local;
};

// One command on a connection handle of its own, closed at the end, as each of the
// window's operations does: the boundary keeps the login for the next one.
int perform(wininet::HINTERNET session, const Request& request);

}  // namespace tools
