// Peak memory of a listing of many tiny entries: tarnwick-ftp ls (parsed into find
// records) beside curl's raw listing of the same directory, each run as its own process
// under /usr/bin/time against the in-process fake server.
//
//   listing_memory_bench TARNWICK_FTP [ENTRIES]      (default 5,000,000 entries)
#include "tests/fakeftp/FakeFtpServer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Peak resident set in MiB of a shell command (its output thrown away); -1 on failure.
double peakMiB(const std::string& command)
{
    const std::string run = "/usr/bin/time -f %M sh -c '" + command + " >/dev/null' 2>&1 | tail -n 1";
    FILE* p = ::popen(run.c_str(), "r");
    if (!p)
        return -1;
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, p) != nullptr;
    const int rc = ::pclose(p);
    if (!read || rc != 0)
        return -1;
    return std::strtod(line, nullptr) / 1024.0;
}

// Lines a command writes; -1 on failure.
long lineCount(const std::string& command)
{
    FILE* p = ::popen((command + " | wc -l").c_str(), "r");
    if (!p)
        return -1;
    long n = -1;
    if (std::fscanf(p, "%ld", &n) != 1)
        n = -1;
    ::pclose(p);
    return n;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: listing_memory_bench TARNWICK_FTP [ENTRIES]\n");
        return 2;
    }
    const std::string ours = argv[1];
    const long entries = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 5'000'000;
    // The shortest lines each format allows: MLSD "type=file; n" and a bare DOS line,
    // the names counting up in base 36.
    std::string mlsd, list;
    for (long i = 0; i < entries; ++i) {
        std::string name;
        for (long v = i;; v /= 36) {
            name += "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36];
            if (v < 36)
                break;
        }
        mlsd += "type=file; " + name + "\r\n";
        list += "01-01-24  01:00AM 1 " + name + "\r\n";
    }
    fakeftp::FakeFtpServer server;
    server.setRawMlsdListing("/m", mlsd);
    fakeftp::FakeFtpServer listServer(fakeftp::Options{.mlsd = false});
    listServer.setRawListing("/l", list);
    const std::string m = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/m/";
    const std::string l = "ftp://127.0.0.1:" + std::to_string(listServer.port()) + "/l/";

    std::printf("listing of %ld entries (MLSD %.1f MiB, LIST %.1f MiB): peak RSS in MiB\n", entries,
                mlsd.size() / 1048576.0, list.size() / 1048576.0);
    std::printf("  %-28s %10s %10s\n", "", "MLSD", "LIST");
    const double oursMlsd = peakMiB(ours + " ls " + m);
    std::printf("  %-28s %10.1f %10.1f\n", "tarnwick-ftp ls (parsed)", oursMlsd, peakMiB(ours + " ls " + l));
    std::printf("  %-28s %10.1f %10.1f\n", "curl (raw listing)", peakMiB("curl -sS " + m),
                peakMiB("curl -sS " + l));
    std::printf("  tarnwick-ftp, MLSD: %.0f bytes per entry\n", oursMlsd * 1048576.0 / static_cast<double>(entries));
    std::printf("  entries tarnwick-ftp read: MLSD %ld, LIST %ld\n", lineCount(ours + " ls " + m),
                lineCount(ours + " ls " + l));
    return 0;
}
