// Peak memory and time of a download of a tree without end (every folder lists WIDTH
// folders, at a time of its own per level) from the in-process fake server: tarnwick-ftp
// get -r, which stops at the queue's limits, beside lftp's mirror of the same tree, which
// has no such limit and is stopped after as many seconds as ours took (at least 10).
// Each runs as its own process under /usr/bin/time.
//
//   hostile_tree_bench TARNWICK_FTP [WIDTH]      (default 2,000)
#include "tests/fakeftp/FakeFtpServer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct Figures {
    double peakMiB = -1;
    double seconds = -1;
    int status = -1;
};

// Peak resident set and wall time of a shell command (its output thrown away).
Figures measure(const std::string& command)
{
    const std::string run = "/usr/bin/time -f '%M %e %x' sh -c '" + command + " >/dev/null 2>&1' 2>&1 | tail -n 1";
    Figures f;
    FILE* p = ::popen(run.c_str(), "r");
    if (!p)
        return f;
    long kib = 0;
    if (std::fscanf(p, "%ld %lf %d", &kib, &f.seconds, &f.status) == 3)
        f.peakMiB = static_cast<double>(kib) / 1024.0;
    ::pclose(p);
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: hostile_tree_bench TARNWICK_FTP [WIDTH]\n");
        return 2;
    }
    const std::string ours = argv[1];
    const int width = argc > 2 ? std::atoi(argv[2]) : 2000;
    fakeftp::FakeFtpServer server;
    server.addWideTree("/wide", width);
    const std::string url = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/wide/";
    const auto scratch = std::filesystem::temp_directory_path() / ("hostile-tree-bench-" + std::to_string(::getpid()));

    std::printf("tree without end, %d folders per folder: peak RSS, wall time, exit status\n", width);
    const Figures t = measure(ours + " get -r -P 2 " + url + " " + (scratch / "ours").string());
    std::printf("  %-34s %8.1f MiB %7.1f s  exit %d\n", "tarnwick-ftp get -r (its limits)", t.peakMiB, t.seconds,
                t.status);
    // What the run said, once more: its stop line and how many lines in all.
    const std::string said = "sh -c '" + ours + " get -r -P 2 " + url + " " + (scratch / "again").string() +
                             " 2>&1 >/dev/null' | awk 'NR <= 2 { print \"    \" $0 } END { print \"    (\" NR \" lines)\" }'";
    std::fflush(stdout);
    if (std::system(said.c_str()) != 0)
        std::printf("    (the run could not be repeated)\n");
    const int stopAfter = std::max(10, static_cast<int>(t.seconds + 0.5));
    const Figures l = measure("timeout " + std::to_string(stopAfter) + " lftp -c \"mirror " + url + " " +
                              (scratch / "lftp").string() + "\"");
    std::printf("  %-34s %8.1f MiB %7.1f s  exit %d (stopped after %d s)\n", "lftp mirror (no limit)", l.peakMiB,
                l.seconds, l.status, stopAfter);
    std::filesystem::remove_all(scratch);
    return 0;
}
