// Microbenchmark of the listing parsers on 100,000 synthetic lines per format, split from
// one buffer the way a listing arrives (CR LF line ends).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "ftpclient/ListingParser.h"

namespace {

// Four benchmarks time the listing parsers on generated text. Three of them hand their buffer to
// parseAll, which cuts it into lines and calls a one-line parser on each; the mixed one gives the
// whole buffer to readListing instead. Each builder writes exactly kLines lines, and a benchmark
// reports an error when its last pass yields another number of entries, so a line form that stops
// parsing shows up as a failure rather than as a faster time.
constexpr int kLines = 100000;
// A fixed moment instead of the system time: lines such as "Nov  3 12:02" carry no year, and a
// moving clock could change how they are read from one run to the next.
const ftpclient::ListingClock kClock{1798027200};  // 2026-12-23 12:00 UTC

std::string unixListing()
{
    std::string out;
    char buf[160];
    for (int i = 0; i < kLines; ++i) {
        // Four line forms take turns, so no long run of one shape occurs. Days are i % 28 + 1,
        // which stays within 1 to 28 and is valid in any month.
        switch (i % 4) {
        case 0:
            std::snprintf(buf, sizeof buf, "-rw-r--r--    1 0        0        %10d Jan %02d  2019 file %06d.txt\r\n", i * 7, i % 28 + 1, i);
            break;
        case 1:
            std::snprintf(buf, sizeof buf, "drwxr-xr-x    2 ftp      ftp            4096 Dec %2d 01:30 dir with space %06d\r\n", i % 28 + 1, i);
            break;
        case 2:
            std::snprintf(buf, sizeof buf, "lrwxrwxrwx    1 1001       ftptest          10 Nov %2d 12:%02d link%06d -> target%06d\r\n", i % 28 + 1, i % 60, i, i);
            break;
        default:
            std::snprintf(buf, sizeof buf, "-rw-r--r--+   1 user     group    %10d Jun 15  2023 f%06d.bin\r\n", i, i);
            break;
        }
        out += buf;
    }
    return out;
}

std::string mlsdListing()
{
    std::string out;
    char buf[200];
    for (int i = 0; i < kLines; ++i) {
        // The last six digits of modify run from 123400 to 123459, so the seconds stay valid. For
        // i = 61 the line has modify=20230615123401, size=183 and type=file; each tenth line, from
        // i = 0, is a dir.
        std::snprintf(buf, sizeof buf,
                      "modify=20230615%06d;perm=r;size=%d;type=%s;unique=fe00ga%06d;UNIX.mode=0644; f%06d.txt\r\n",
                      123400 + i % 60, i * 3, i % 10 ? "file" : "dir", i, i);
        out += buf;
    }
    return out;
}

std::string dosListing()
{
    std::string out;
    char buf[120];
    for (int i = 0; i < kLines; ++i) {
        // Each tenth line is a directory, with <DIR> in place of a size. In the others month and
        // hour both come from i % 12 + 1: i = 13 gives 02-13-20 and 02:41PM. The day 13 cannot be
        // taken for a month.
        if (i % 10 == 0)
            std::snprintf(buf, sizeof buf, "02-13-20  10:41AM       <DIR>          dir %06d\r\n", i);
        else
            std::snprintf(buf, sizeof buf, "%02d-13-20  %02d:41PM      %15d file %06d.htm\r\n", i % 12 + 1, i % 12 + 1, i, i);
        out += buf;
    }
    return out;
}

// The forms other servers send, in rotation: month names of other languages, CJK and
// numeric dates, human-readable sizes, VMS, OS/400, read through the whole-listing reader.
std::string mixedListing()
{
    // Each form takes exactly two int arguments. They reach snprintf through a variable, so a new
    // form must keep to that count and type, and the rotation below must be widened with it.
    static const char* const kForms[] = {
        "-rw-r--r--   1 hans     users    %10d  5. M\xc3\xa4r 10:20 Bericht %06d.txt\r\n",
        "-rw-r--r--   1 jean     staff    %10d janv. 12  2020 rapport %06d.pdf\r\n",
        "-rw-r--r--   1 ivan     users    %10d \xd0\xb4\xd0\xb5\xd0\xba 12 10:00 otchet %06d.txt\r\n",
        "-rw-r--r--   1 taro     users    %10d 12\xe6\x9c\x88 12\xe6\x97\xa5 10:00 hokoku %06d.txt\r\n",
        "-rw-r--r--   1 u        g        %10d 20.12.2019 10:00 dmy %06d.txt\r\n",
        "-rw-r--r--   1 u        g          %7d.5k Jan 02  2019 human %06d\r\n",
        "FILE%06d.TXT;1       %6d  27-DEC-2020 10:21:33  [GROUP,OWNER]  (RWED,RWED,RE,)\r\n",
        "QPGMR          %10d 09/16/04 11:28:18 *STMF      obj%06d.txt\r\n",
    };
    std::string out;
    char buf[200];
    for (int i = 0; i < kLines; ++i) {
        const int form = i % 8;
        // The VMS form has its file number before its size, so its arguments are swapped: i = 5006
        // gives FILE005006.TXT;1 with size 6. The other forms put the size first.
        if (form == 6)
            std::snprintf(buf, sizeof buf, kForms[form], i, i % 5000);
        else
            std::snprintf(buf, sizeof buf, kForms[form], i % 100000, i);
        out += buf;
    }
    return out;
}

// The parser comes in as its own type, which lets the compiler inline the call. It must return
// something with has_value(), such as an optional.
template <typename Parse>
void parseAll(benchmark::State& state, const std::string& listing, Parse parse)
{
    std::size_t entries = 0;
    for (auto _ : state) {
        entries = 0;
        std::string_view rest(listing);
        while (!rest.empty()) {
            // Without a final line feed, find returns npos; substr then takes all that is left and
            // rest becomes empty, which ends the loop.
            const std::size_t nl = rest.find('\n');
            std::string_view line = rest.substr(0, nl);
            rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            auto e = parse(line);
            // Keeps the compiler from dropping a parse whose result is otherwise barely used.
            benchmark::DoNotOptimize(e);
            entries += e.has_value();
        }
    }
    // entries restarts at zero in each pass, so this checks the last pass alone.
    if (entries != static_cast<std::size_t>(kLines))
        state.SkipWithError("not every line parsed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLines);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * listing.size()));
}

void BM_UnixListing(benchmark::State& state)
{
    // Built on the first call and kept: the library may call this function several times to settle
    // its iteration count, and the text is made before the timed loop starts.
    static const std::string listing = unixListing();
    parseAll(state, listing, [](std::string_view l) { return ftpclient::parseListLine(l, kClock); });
}

void BM_MlsdListing(benchmark::State& state)
{
    static const std::string listing = mlsdListing();
    parseAll(state, listing, [](std::string_view l) { return ftpclient::parseMlsdLine(l); });
}

void BM_DosListing(benchmark::State& state)
{
    static const std::string listing = dosListing();
    parseAll(state, listing, [](std::string_view l) { return ftpclient::parseListLine(l, kClock); });
}

void BM_MixedListing(benchmark::State& state)
{
    static const std::string listing = mixedListing();
    std::size_t entries = 0;
    for (auto _ : state) {
        // The lines are split inside readListing here, so that work is part of the measured time,
        // as parseAll's own splitting is for the others.
        const auto counts = ftpclient::readListing(listing, false, kClock, ftpclient::ServerSystem::Unknown,
                                                   [](ftpclient::ListEntry&& e) { benchmark::DoNotOptimize(e); });
        entries = counts.entries;
    }
    if (entries != static_cast<std::size_t>(kLines))
        state.SkipWithError("not every line parsed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLines);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * listing.size()));
}

}  // namespace

// The reported time is for one pass over all 100,000 lines, not for one line.
BENCHMARK(BM_UnixListing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MlsdListing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DosListing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedListing)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
