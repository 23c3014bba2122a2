// The catalogue of listing lines per format, real ones from the servers we test against
// and the variants people meet elsewhere, with the entry each must give (or none).
#include "ftpclient/ListingParser.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using ftpclient::EntryKind;
using ftpclient::ListEntry;

// Independent oracle for expected times (glibc, UTC, no time zone read).
std::int64_t utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<std::int64_t>(timegm(&tm));
}

// The reader's clock for every LIST case: 2026-12-23 12:00:00 UTC.
const ftpclient::ListingClock kClock{utc(2026, 12, 23, 12)};

struct Expected {
    Expected(std::string n, EntryKind k, std::optional<std::uint64_t> sz, std::optional<std::int64_t> t,
             std::string linkTarget = {})
        : name(std::move(n)), kind(k), size(sz), mtime(t), target(std::move(linkTarget)) {}
    std::string name;
    EntryKind kind;
    std::optional<std::uint64_t> size;
    std::optional<std::int64_t> mtime;
    std::string target;
};

struct Case {
    std::string line;
    std::optional<Expected> want;  // nullopt: the line carries no entry
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << '"' << c.line << '"'; }

void expectEntry(const std::optional<ListEntry>& got, const Case& c)
{
    if (!c.want) {
        EXPECT_FALSE(got.has_value()) << "parsed as \"" << got->name << '"';
        return;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->name, c.want->name);
    EXPECT_EQ(got->kind, c.want->kind);
    EXPECT_EQ(got->size, c.want->size);
    EXPECT_EQ(got->mtime, c.want->mtime);
    EXPECT_EQ(got->linkTarget, c.want->target);
}

constexpr auto F = EntryKind::File;
constexpr auto D = EntryKind::Directory;
constexpr auto L = EntryKind::Link;
constexpr auto O = EntryKind::Other;
constexpr std::nullopt_t none = std::nullopt;

// ---------------------------------------------------------------------------------------

const std::vector<Case> kMlsd = {
    // pyftpdlib
    {"modify=20230615123456;perm=r;size=30;type=file;unique=fe00ga72735; readme.txt",
     Expected{"readme.txt", F, 30, utc(2023, 6, 15, 12, 34, 56)}},
    {"modify=20261222013048;perm=eldfmMTcp;size=4096;type=dir;unique=fe00ga72761; sub dir",
     Expected{"sub dir", D, 4096, utc(2026, 12, 22, 1, 30, 48)}},
    // pure-ftpd: cdir/pdir, slink with and without a target
    {"type=cdir;sizd=4096;modify=20261222012022;UNIX.mode=0755;unique=fe00ga720d2; .",
     Expected{".", EntryKind::Cdir, 4096, utc(2026, 12, 22, 1, 20, 22)}},
    {"type=pdir;sizd=4096;modify=20261222012022;UNIX.mode=0755;unique=fe00ga720d3; ..",
     Expected{"..", EntryKind::Pdir, 4096, utc(2026, 12, 22, 1, 20, 22)}},
    {"type=OS.unix=slink:readme.txt;size=10;modify=20261222013000;UNIX.mode=0777;unique=x; link-to-readme",
     Expected{"link-to-readme", L, 10, utc(2026, 12, 22, 1, 30), "readme.txt"}},
    {"type=OS.unix=slink:;size=11;modify=20261222013000; alink", Expected{"alink", L, 11, utc(2026, 12, 22, 1, 30)}},
    {"type=OS.unix=slink:a b;size=1; l; m", Expected{"l; m", L, 1, none, "a b"}},  // the first "; " ends the facts
    // proftpd: symlink without a target, cdir with a full path
    {"modify=20261222013000;perm=adfrw;size=11;type=OS.unix=symlink;unique=u;UNIX.mode=0777; alink",
     Expected{"alink", L, 11, utc(2026, 12, 22, 1, 30)}},
    {"modify=20261222013000;perm=flcdmpe;type=cdir;unique=u;UNIX.owner=1001; /home/ftptest",
     Expected{"/home/ftptest", EntryKind::Cdir, none, utc(2026, 12, 22, 1, 30)}},
    // fact names and type values in any case, fractional seconds, unknown facts
    {"Type=FILE;Size=5;Modify=20200101000000.123;X.custom=a=b; semi;colon; name",
     Expected{"semi;colon; name", F, 5, utc(2020, 1, 1)}},
    {"type=file;size=1;  leading space", Expected{" leading space", F, 1, none}},
    {" name without facts", Expected{"name without facts", F, none, none}},
    {"type=OS.unix=chr-1/3; null", Expected{"null", O, none, none}},
    {"type=dir; .", Expected{".", EntryKind::Cdir, none, none}},
    // sizes at and beyond 4 GiB and beyond 64 bits; sizd does not override size
    {"type=file;size=5000000000;modify=20230615123456; big", Expected{"big", F, 5000000000ULL, utc(2023, 6, 15, 12, 34, 56)}},
    {"type=file;size=18446744073709551615; max", Expected{"max", F, std::numeric_limits<std::uint64_t>::max(), none}},
    {"type=file;size=18446744073709551616; over", Expected{"over", F, none, none}},
    {"type=file;size=-1; neg", Expected{"neg", F, none, none}},
    {"size=7;sizd=9;type=file; s", Expected{"s", F, 7, none}},
    // bad or short times leave the time unknown, not the entry
    {"type=file;modify=20230230000000; feb30", Expected{"feb30", F, none, none}},
    {"type=file;modify=2023061512; short", Expected{"short", F, none, none}},
    {"type=file;modify=20230615123456x; junk", Expected{"junk", F, none, none}},
    {"type=file;modify=19691231235959; old", Expected{"old", F, none, -1}},
    // malformed
    {"", none},
    {"type=file;size=30", none},
    {"type=file;size=30;", none},
    {"type=file;size=30; ", none},
    {"typefile; x", none},
    {"=file; x", none},
    {"no facts at all", none},
};

class MlsdLine : public testing::TestWithParam<Case> {};
TEST_P(MlsdLine, GivesEntry) { expectEntry(ftpclient::parseMlsdLine(GetParam().line), GetParam()); }
INSTANTIATE_TEST_SUITE_P(Catalogue, MlsdLine, testing::ValuesIn(kMlsd));

// ---------------------------------------------------------------------------------------

const std::vector<Case> kUnix = {
    // vsftpd: numeric ids, zero-padded day
    {"-rw-r--r--    1 0        0               7 Jan 02  2019 file with space.txt",
     Expected{"file with space.txt", F, 7, utc(2019, 1, 2)}},
    {"drwxr-xr-x    2 0        0            4096 Dec 22 01:30 dir with space",
     Expected{"dir with space", D, 4096, utc(2026, 12, 22, 1, 30)}},
    {"lrwxrwxrwx    1 0        0              10 Dec 22 01:30 link-to-readme -> readme.txt",
     Expected{"link-to-readme", L, 10, utc(2026, 12, 22, 1, 30), "readme.txt"}},
    {"-rw-r--r--    1 1001     1001            3 Dec 22 01:30 my file.txt",
     Expected{"my file.txt", F, 3, utc(2026, 12, 22, 1, 30)}},
    // pyftpdlib, proftpd: named owners, space-padded day
    {"-rw-r--r--   1 root     root            7 Jan 02  2019 file with space.txt",
     Expected{"file with space.txt", F, 7, utc(2019, 1, 2)}},
    {"-rw-r--r--   1 ftptest  ftptest         3 Dec 22 01:30 my file.txt",
     Expected{"my file.txt", F, 3, utc(2026, 12, 22, 1, 30)}},
    {"-rw-r--r--   1 0        0               7 Jan  2  2019 file with space.txt",
     Expected{"file with space.txt", F, 7, utc(2019, 1, 2)}},
    // pure-ftpd: wide columns, numeric uid with named gid
    {"-rw-r--r--    1 1001       ftptest             3 Dec 22 01:30 my file.txt",
     Expected{"my file.txt", F, 3, utc(2026, 12, 22, 1, 30)}},
    {"drwxr-xr-x    2 0          0                4096 Dec 22 01:30 .", Expected{".", EntryKind::Cdir, 4096, utc(2026, 12, 22, 1, 30)}},
    {"drwxr-xr-x    2 0          0                4096 Dec 22 01:30 ..", Expected{"..", EntryKind::Pdir, 4096, utc(2026, 12, 22, 1, 30)}},
    // ACL, SELinux and extended-attribute marks
    {"drwxr-xr-x+  3 user group 4096 Jan  5  2020 acl", Expected{"acl", D, 4096, utc(2020, 1, 5)}},
    {"-rw-r--r--.  1 root root 123 Mar  1 12:00 selinux", Expected{"selinux", F, 123, utc(2026, 3, 1, 12)}},
    {"-rw-r--r--@ 1 user staff 5 Feb 29  2024 xattr", Expected{"xattr", F, 5, utc(2024, 2, 29)}},
    // devices, pipes
    {"crw-rw-rw- 1 root root 1, 3 Jan 1 2020 null", Expected{"null", O, none, utc(2020, 1, 1)}},
    {"brw-rw---- 1 root disk 8,0 Jan 1 2020 sda", Expected{"sda", O, none, utc(2020, 1, 1)}},
    {"prw-r--r-- 1 u g 0 Jan 02  2019 fifo", Expected{"fifo", O, 0, utc(2019, 1, 2)}},
    // missing group, missing owner and group, missing link count
    {"-rw-r--r-- 1 ftp 42 Dec 20 10:00 nogroup", Expected{"nogroup", F, 42, utc(2026, 12, 20, 10)}},
    {"-rw-r--r-- 1 1234 Jan 01  2020 noowner", Expected{"noowner", F, 1234, utc(2020, 1, 1)}},
    {"-rw-r--r-- ftp ftp 1234 Jan 01  2020 nolinks", Expected{"nolinks", F, 1234, utc(2020, 1, 1)}},
    // year inference: up to two days ahead is this year, further ahead the year before
    {"-rw-r--r-- 1 u g 1 Dec 25 10:00 soon", Expected{"soon", F, 1, utc(2026, 12, 25, 10)}},
    {"-rw-r--r-- 1 u g 1 Dec 26 10:00 future", Expected{"future", F, 1, utc(2025, 12, 26, 10)}},
    {"-rw-r--r-- 1 u g 1 Feb 29 10:00 leap", Expected{"leap", F, 1, utc(2024, 2, 29, 10)}},
    // name spacing: leading and inner spaces kept by position
    {"-rw-r--r-- 1 u g 7 Jan 02  2019  two leading", Expected{" two leading", F, 7, utc(2019, 1, 2)}},
    {"-rw-r--r-- 1 u g 7 Jan 02 10:00 a  b   c ", Expected{"a  b   c ", F, 7, utc(2026, 1, 2, 10)}},
    {"-rw-r--r-- 1 u g 7 Jan 02 10:00 Dec 22 01:30 x", Expected{"Dec 22 01:30 x", F, 7, utc(2026, 1, 2, 10)}},
    // links
    {"lrwxrwxrwx 1 u g 10 Dec 22 01:30 link with space -> target with space",
     Expected{"link with space", L, 10, utc(2026, 12, 22, 1, 30), "target with space"}},
    // an arrow inside the name or the target: the link's size (its target's length) decides
    {"lrwxrwxrwx 1 root root 19 Dec 22 02:35 link -> arrow -> file with space.txt",
     Expected{"link -> arrow", L, 19, utc(2026, 12, 22, 2, 35), "file with space.txt"}},
    {"lrwxrwxrwx 1 root root 5 Dec 22 02:35 l -> a -> b", Expected{"l", L, 5, utc(2026, 12, 22, 2, 35), "a -> b"}},
    {"lrwxrwxrwx 1 root root 99 Dec 22 02:35 l -> a -> b", Expected{"l", L, 99, utc(2026, 12, 22, 2, 35), "a -> b"}},
    {"lrwxrwxrwx 1 u g 10 Dec 22 01:30 dangling", Expected{"dangling", L, 10, utc(2026, 12, 22, 1, 30)}},
    {"-rw-r--r-- 1 u g 10 Dec 22 01:30 not -> a link", Expected{"not -> a link", F, 10, utc(2026, 12, 22, 1, 30)}},
    // large sizes, other date styles
    {"-rw-r--r-- 1 u g 5000000000 Jan 01  2020 big", Expected{"big", F, 5000000000ULL, utc(2020, 1, 1)}},
    {"-rw-r--r-- 1 u g 5 2020-01-02 03:04 iso", Expected{"iso", F, 5, utc(2020, 1, 2, 3, 4)}},
    {"-rw-r--r-- 1 u g 5 12-20 03:04 numeric", Expected{"numeric", F, 5, utc(2026, 12, 20, 3, 4)}},
    {"-rw-r--r-- 1 u g 5 22 Dec 01:30 dayfirst", Expected{"dayfirst", F, 5, utc(2026, 12, 22, 1, 30)}},
    {"-rw-r--r-- 1 u g 5 Jan 02 10:00:05 seconds", Expected{"seconds", F, 5, utc(2026, 1, 2, 10, 0, 5)}},
    {"-rw-r--r-- 1 u g 5 jan 02  2019 lower", Expected{"lower", F, 5, utc(2019, 1, 2)}},
    // an owner that looks like a date does not move the columns
    {"-rw-r--r-- 1 Dec 12 5 Jan 02  2019 monthowner", Expected{"monthowner", F, 5, utc(2019, 1, 2)}},
    // no entry
    {"total 12", none},
    {"", none},
    {"   ", none},
    {"-rw-r--r-- 1 u g 5 Jan 02  2019", none},
    {"-rw-r--r-- 1 u g 5 Jan 02  2019 ", none},
    {"-rw-r--r-- 1 u g 5 Foo 02  2019 x", none},
    {"-rw-r--r-- 1 u g 5 Jan 32  2019 x", none},
    {"-rw-r--r-- 1 u g 5 Jan 02 25:00 x", none},
    {"-rw-r--r-- 1 u g 5 Jan 02 1899 x", none},
    {"-rw-r--r-- 1 u g big Jan 02  2019 x", none},
    {"xrw-r--r-- 1 u g 5 Jan 02  2019 x", none},
    {"-rw-r--r--+x 1 u g 5 Jan 02  2019 x", none},
    {"-rw-r--r-- 1 u g 5 13-20 03:04 x", none},
    {"drwxr-xr-x", none},
};

class UnixLine : public testing::TestWithParam<Case> {};
TEST_P(UnixLine, GivesEntry) { expectEntry(ftpclient::parseListLine(GetParam().line, kClock), GetParam()); }
INSTANTIATE_TEST_SUITE_P(Catalogue, UnixLine, testing::ValuesIn(kUnix));

// ---------------------------------------------------------------------------------------

const std::vector<Case> kDos = {
    // IIS, fixed columns
    {"02-13-20  10:41AM       <DIR>          aspnet_client", Expected{"aspnet_client", D, none, utc(2020, 2, 13, 10, 41)}},
    {"02-13-20  10:41AM                  689 iisstart.htm", Expected{"iisstart.htm", F, 689, utc(2020, 2, 13, 10, 41)}},
    {"12-31-99  12:00AM                    0 midnight.txt", Expected{"midnight.txt", F, 0, utc(1999, 12, 31, 0)}},
    {"01-01-00  12:30PM       <DIR>          noon dir", Expected{"noon dir", D, none, utc(2000, 1, 1, 12, 30)}},
    {"02-13-20  00:10AM                    5 hour0", Expected{"hour0", F, 5, utc(2020, 2, 13, 0, 10)}},
    {"01-01-69  01:00AM                    5 y69", Expected{"y69", F, 5, utc(2069, 1, 1, 1)}},
    {"01-01-70  01:00PM                    5 y70", Expected{"y70", F, 5, utc(1970, 1, 1, 13)}},
    // 24-hour, 4-digit years, separate AM/PM, digit grouping, ISO order
    {"06-15-2023  15:04           5000000000 big file.iso", Expected{"big file.iso", F, 5000000000ULL, utc(2023, 6, 15, 15, 4)}},
    {"06-15-23  03:04 PM  1,234,567 commas.bin", Expected{"commas.bin", F, 1234567, utc(2023, 6, 15, 15, 4)}},
    {"2023-06-15  15:04  <DIR>  isodir", Expected{"isodir", D, none, utc(2023, 6, 15, 15, 4)}},
    {"06/15/2023  15:04  <dir>  slashes", Expected{"slashes", D, none, utc(2023, 6, 15, 15, 4)}},
    {"06-15-23  15:04  <DIR>  ..", Expected{"..", EntryKind::Pdir, none, utc(2023, 6, 15, 15, 4)}},
    // no entry
    {"13-01-20  10:00AM  5 month13", none},
    {"02-30-20  10:00AM  5 feb30", none},
    {"02-13-20  13:00PM  5 hour13", none},
    {"02-13-20  10:41XM  5 x", none},
    {"02-13-20  10:41AM  12a x", none},
    {"02-13-20  10:41AM  <DIR>", none},
    {"02-13-20  10:41AM  <DIR>    ", none},
    {"02-13-200  10:41AM  5 x", none},
    {"02-13-20", none},
    {"1 2 3", none},
};

class DosLine : public testing::TestWithParam<Case> {};
TEST_P(DosLine, GivesEntry) { expectEntry(ftpclient::parseListLine(GetParam().line, kClock), GetParam()); }
INSTANTIATE_TEST_SUITE_P(Catalogue, DosLine, testing::ValuesIn(kDos));

// ---------------------------------------------------------------------------------------

const std::vector<Case> kEplf = {
    {"+i8388621.48594,m825718503,r,s280,\tdjb.html", Expected{"djb.html", F, 280, 825718503}},
    {"+i8388621.44468,m839956783,/,\t5", Expected{"5", D, none, 839956783}},
    {"+m825718503,r,s280,\tname with space", Expected{"name with space", F, 280, 825718503}},
    {"+/,\t..", Expected{"..", EntryKind::Pdir, none, none}},
    {"+r,s5000000000,up644,\tbig", Expected{"big", F, 5000000000ULL, none}},
    {"+r,sx,mx,\tbadfacts", Expected{"badfacts", F, none, none}},
    {"+i1,r,s1", none},
    {"+r,s1,\t", none},
    {"+", none},
};

class EplfLine : public testing::TestWithParam<Case> {};
TEST_P(EplfLine, GivesEntry) { expectEntry(ftpclient::parseListLine(GetParam().line, kClock), GetParam()); }
INSTANTIATE_TEST_SUITE_P(Catalogue, EplfLine, testing::ValuesIn(kEplf));

// ---------------------------------------------------------------------------------------

// Every prefix of every catalogue line, and each line with a byte flipped to a separator,
// must parse or refuse cleanly (the sanitizer build turns an overread into a failure).
TEST(ListingParser, TruncatedAndMangledLinesAreSafe)
{
    for (const auto* table : {&kMlsd, &kUnix, &kDos, &kEplf}) {
        for (const Case& c : *table) {
            for (std::size_t n = 0; n <= c.line.size(); ++n) {
                const std::string_view prefix(c.line.data(), n);
                (void)ftpclient::parseMlsdLine(prefix);
                (void)ftpclient::parseListLine(prefix, kClock);
                std::string mangled = c.line;
                if (n < mangled.size()) {
                    for (char sep : {' ', ';', ':', ',', '\t', '-'}) {
                        mangled[n] = sep;
                        (void)ftpclient::parseMlsdLine(mangled);
                        (void)ftpclient::parseListLine(mangled, kClock);
                    }
                }
            }
        }
    }
}

TEST(ListingParser, YearInferenceAtTheTurnOfTheYear)
{
    // Read on Jan 1: a "Dec 31" time is last year's, a "Jan 02" one is today's year.
    const ftpclient::ListingClock newYear{utc(2027, 1, 1, 0, 30)};
    const auto dec = ftpclient::parseListLine("-rw-r--r-- 1 u g 1 Dec 31 23:59 a", newYear);
    const auto jan = ftpclient::parseListLine("-rw-r--r-- 1 u g 1 Jan 02 23:59 b", newYear);
    ASSERT_TRUE(dec && jan);
    EXPECT_EQ(dec->mtime, utc(2026, 12, 31, 23, 59));
    EXPECT_EQ(jan->mtime, utc(2027, 1, 2, 23, 59));
}

TEST(ListingParser, UnixToFileTime)
{
    struct {
        std::int64_t seconds;
        std::uint64_t fileTime;
    } const cases[] = {
        {0, 116444736000000000ULL},
        {1, 116444736010000000ULL},
        {utc(2023, 6, 15, 12, 34, 56), 133313060960000000ULL},
        {-11644473600, 0},  // 1601-01-01
        {-11644473601, 0},  // before 1601: clamped
        {std::numeric_limits<std::int64_t>::min(), 0},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::uint64_t>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ftpclient::unixToFileTime(c.seconds), c.fileTime) << c.seconds;
}

}  // namespace
