// The driver's `run`: one command a line (ls URL, get URL LOCAL, put LOCAL URL), run in
// order in this one process so that they share the boundary's kept login.
#pragma once

#include <string>

#include "engine/wininet/Boundary.h"

namespace tools {

// path "-" reads stdin. The first failure ends the run: "line N: " and the reason on
// stderr, and the exit status 1.
int runScript(wininet::HINTERNET session, const std::string& path);

}  // namespace tools
