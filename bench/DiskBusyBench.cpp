// Browsing while the disk is busy: the time to list a directory (of pyftpdlib where
// BENCH_LIST_AT names it, host:port serving list/ anonymously, as run-disk-bench.sh does;
// else of an in-process fake server), on its own kept connection, while the same client
// (one network thread)
//   idle      does nothing else,
//   checksum  hashes a continued 2 GiB download after it arrived (the server's checksum
//             reply is made up and comes at once, so only our hashing runs meanwhile),
//   slow disk has four downloads writing into SLOW_DIR, a deliberately slow target
//             (run-disk-bench.sh mounts a synchronous file system on a throttled device).
// Each phase shows the median, 90th percentile, mean and worst of the listings done in it,
// and the median's ratio to the idle one. Target: the busy medians within 1.2 x the idle one.
//
//   disk_busy_bench SLOW_DIR [WORK_DIR]   (WORK_DIR: where the 2 GiB file goes; default
//                                          the system's temporary folder)
#include "engine/wininet/Boundary.h"
#include "tests/fakeftp/FakeFtpServer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace wininet;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kBig = 2ull << 30;           // the continued download
constexpr std::uint64_t kSlowFile = 8ull << 20;      // each of the four slow downloads
constexpr auto kPhaseLimit = std::chrono::minutes(5);

// Request completions by context.
struct Completions {
    std::mutex mutex;
    std::condition_variable cv;
    std::map<DWORD_PTR, INTERNET_ASYNC_RESULT> done;

    void callback(HINTERNET, DWORD_PTR context, DWORD status, const void* info, DWORD length)
    {
        if (status != INTERNET_STATUS_REQUEST_COMPLETE || length < sizeof(INTERNET_ASYNC_RESULT))
            return;
        INTERNET_ASYNC_RESULT r;
        std::memcpy(&r, info, sizeof r);
        std::lock_guard lock(mutex);
        done[context] = r;
        cv.notify_all();
    }
    bool finished(DWORD_PTR context)
    {
        std::lock_guard lock(mutex);
        return done.count(context) != 0;
    }
    // The result, or nullopt after the limit.
    std::optional<INTERNET_ASYNC_RESULT> wait(DWORD_PTR context)
    {
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, kPhaseLimit, [&] { return done.count(context) != 0; }))
            return std::nullopt;
        const auto r = done[context];
        done.erase(context);
        return r;
    }
};

Completions g_done;

HINTERNET connectTo(HINTERNET session, const std::string& address, const char* user, const char* password,
                    DWORD_PTR context)
{
    HINTERNET h = InternetConnectA(session, address.c_str(), 21, user, password, INTERNET_SERVICE_FTP, 0, context);
    const auto r = g_done.wait(context);
    if (h == HINTERNET::Null || !r || r->dwError) {
        std::fprintf(stderr, "disk_busy_bench: cannot connect to %s\n", address.c_str());
        std::exit(1);
    }
    return h;
}

HINTERNET connectTo(HINTERNET session, const fakeftp::FakeFtpServer& server, DWORD_PTR context)
{
    return connectTo(session, server.host() + ":" + std::to_string(server.port()), "user", "secret", context);
}

// One listing of /list, whole; its time in milliseconds.
double listOnce(HINTERNET connection)
{
    const auto t0 = Clock::now();
    WIN32_FIND_DATAA fd;
    HINTERNET find = FtpFindFirstFileA(connection, "list/*.*", &fd, 0, 0);
    if (find == HINTERNET::Null) {
        std::fprintf(stderr, "disk_busy_bench: the listing failed (%lu)\n", static_cast<unsigned long>(GetLastError()));
        std::exit(1);
    }
    while (InternetFindNextFileA(find, &fd)) {
    }
    InternetCloseHandle(find);
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Lists again and again while busy() holds, at most for the phase limit.
template <class Busy>
std::vector<double> listWhile(HINTERNET connection, Busy busy)
{
    std::vector<double> times;
    const auto end = Clock::now() + kPhaseLimit;
    while (busy() && Clock::now() < end)
        times.push_back(listOnce(connection));
    return times;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void report(const std::string& phase, const std::vector<double>& times, double idle)
{
    if (times.empty()) {
        std::printf("  %-38s %s\n", phase.c_str(), "no listing fell into it");
        return;
    }
    const double m = median(times);
    double sum = 0;
    for (double t : times)
        sum += t;
    std::printf("  %-38s %8.2f %8.2f %8.2f %8.2f %6zu %7.2f x\n", phase.c_str(), m, percentile(times, 0.9),
                sum / static_cast<double>(times.size()), *std::max_element(times.begin(), times.end()), times.size(),
                idle > 0 ? m / idle : 0.0);
}

bool asked(const fakeftp::FakeFtpServer& server, const std::string& command)
{
    const auto log = server.commands();
    return std::find(log.begin(), log.end(), command) != log.end();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: disk_busy_bench SLOW_DIR [WORK_DIR]\n");
        return 2;
    }
    const fs::path slow = argv[1];
    const fs::path work = (argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path()) / "disk-busy-bench";
    fs::remove_all(work);
    fs::create_directories(work);

    fakeftp::FakeFtpServer browsed;   // the listings: a server of its own, never busy itself
    for (int i = 0; i < 200; ++i)
        browsed.addFile("/list/file" + std::to_string(i) + ".txt", std::string(static_cast<std::size_t>(i), 'x'));
    fakeftp::Options withChecksums;
    withChecksums.checksums = fakeftp::Checksums::XSha256;
    fakeftp::FakeFtpServer files(withChecksums);
    files.addSizedFile("/big.bin", kBig);
    for (int i = 0; i < 4; ++i)
        files.addSizedFile("/slow" + std::to_string(i) + ".bin", kSlowFile);
    // A made-up digest at once: the client's own hashing is all that runs meanwhile.
    files.overrideReply("XSHA256", "213 " + std::string(64, '0'), fakeftp::FakeFtpServer::kAlways);

    HINTERNET session = InternetOpenA("disk_busy_bench", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr,
                                      INTERNET_FLAG_ASYNC);
    InternetSetStatusCallback(session, [](HINTERNET h, DWORD_PTR c, DWORD s, const void* i, DWORD l) {
        g_done.callback(h, c, s, i, l);
    });
    const char* listAt = std::getenv("BENCH_LIST_AT");
    HINTERNET browsing = listAt ? connectTo(session, listAt, "anonymous", "bench@example.com", 1)
                                : connectTo(session, browsed, 1);
    for (int i = 0; i < 5; ++i)
        listOnce(browsing);   // warm

    std::vector<double> idle;
    for (int i = 0; i < 50; ++i)
        idle.push_back(listOnce(browsing));
    const double idleMedian = median(idle);

    // A continued download of 2 GiB: the first try stops 4 MiB short, the second continues
    // and then hashes the whole part.
    const std::string big = (work / "big.bin").string();
    HINTERNET fetching = connectTo(session, files, 2);
    files.cutDataAfter(kBig - (4u << 20), fakeftp::DataCut::Close);
    FtpGetFileResumableA(fetching, "big.bin", big.c_str(), FTP_RESUME_CONTINUE, 3);
    if (!g_done.wait(3)) {
        std::fprintf(stderr, "disk_busy_bench: the first 2 GiB try did not end\n");
        return 1;
    }
    files.clearFaults();
    files.overrideReply("XSHA256", "213 " + std::string(64, '0'), fakeftp::FakeFtpServer::kAlways);
    FtpGetFileResumableA(fetching, "big.bin", big.c_str(), FTP_RESUME_CONTINUE, 4);
    const auto hashStart = Clock::now() + kPhaseLimit;
    while (!asked(files, "XSHA256 big.bin") && !g_done.finished(4) && Clock::now() < hashStart)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto t0 = Clock::now();
    const auto hashing = listWhile(browsing, [] { return !g_done.finished(4); });
    const double hashSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const auto second = g_done.wait(4);
    if (!second || second->dwError != ERROR_FTP_CHECKSUM_MISMATCH)
        std::fprintf(stderr, "disk_busy_bench: the continued download ended with %lu, not the checksum verdict\n",
                     second ? static_cast<unsigned long>(second->dwError) : 0ul);
    InternetCloseHandle(fetching);
    fs::remove_all(work);

    // Four downloads into the slow target at once.
    std::vector<HINTERNET> writers;
    for (DWORD_PTR i = 0; i < 4; ++i) {
        writers.push_back(connectTo(session, files, 10 + i));
        const std::string target = (slow / ("slow" + std::to_string(i) + ".bin")).string();
        FtpGetFileA(writers.back(), ("slow" + std::to_string(i) + ".bin").c_str(), target.c_str(), 0,
                    FILE_ATTRIBUTE_NORMAL, FTP_TRANSFER_TYPE_BINARY, 20 + i);
    }
    const auto s0 = Clock::now();
    const auto writing = listWhile(browsing, [] {
        for (DWORD_PTR i = 0; i < 4; ++i)
            if (!g_done.finished(20 + i))
                return true;
        return false;
    });
    const double slowSeconds = std::chrono::duration<double>(Clock::now() - s0).count();
    for (DWORD_PTR i = 0; i < 4; ++i) {
        const auto r = g_done.wait(20 + i);
        if (!r || r->dwError)
            std::fprintf(stderr, "disk_busy_bench: slow download %lu ended with %lu\n", static_cast<unsigned long>(i),
                         r ? static_cast<unsigned long>(r->dwError) : 0ul);
        InternetCloseHandle(writers[i]);
        fs::remove(slow / ("slow" + std::to_string(i) + ".bin"));
    }
    InternetCloseHandle(browsing);
    InternetCloseHandle(session);

    std::printf("== listing of 200 entries while the disk is busy, in ms (target: busy median <= 1.2 x idle)\n");
    std::printf("  %-38s %8s %8s %8s %8s %6s %9s\n", "phase", "median", "p90", "mean", "worst", "lists", "vs idle");
    char seconds[32];
    report("idle", idle, idleMedian);
    std::snprintf(seconds, sizeof seconds, "%.1f s", hashSeconds);
    report(std::string("checksum of 2 GiB (") + seconds + ")", hashing, idleMedian);
    std::snprintf(seconds, sizeof seconds, "%.1f s", slowSeconds);
    report(std::string("4 downloads to the slow target (") + seconds + ")", writing, idleMedian);
    return 0;
}
