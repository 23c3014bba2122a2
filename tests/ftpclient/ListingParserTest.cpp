// The catalogue of listing lines per format, real ones from the servers we test against
// and the variants people meet elsewhere, with the entry each must give (or none).
#include "ftpclient/ListingParser.h"
#include "tests/ftpclient/ListingCase.h"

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

using namespace listingcase;
using ftpclient::ListEntry;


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

// An empty fixture per table gives each table its own suite. GoogleTest runs every TEST_P of a
// fixture against every table instantiated for it, so one fixture shared with the LIST tables
// would send MLSD lines through the LIST reader as well.
class MlsdLine : public testing::TestWithParam<Case> {};
// No clock is passed because an MLSD time carries its own year. A time before 1970 is still a
// time: 19691231235959 is one second before the epoch and must come back as -1, which the optional
// keeps apart from the unknown time that 20230230000000 gives.
TEST_P(MlsdLine, GivesEntry) { expectEntry(ftpclient::parseMlsdLine(GetParam().line), GetParam()); }
// Test names end in the row's index in the table, so a row put in the middle renumbers those after
// it. A failure also prints the quoted line through the stream operator of Case, which is the
// surer way to find the row.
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
    // year inference: up to a day ahead is this year, further ahead the year before
    {"-rw-r--r-- 1 u g 1 Dec 24 11:59 soon", Expected{"soon", F, 1, utc(2026, 12, 24, 11, 59)}},
    {"-rw-r--r-- 1 u g 1 Dec 24 12:01 future", Expected{"future", F, 1, utc(2025, 12, 24, 12, 1)}},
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
    // a date of the right shape that does not read keeps the name, the date unknown
    {"-rw-r--r-- 1 u g 5 Foo 02  2019 x", Expected{"x", F, 5, none}},
    {"-rw-r--r-- 1 u g 5 Jan 32  2019 x", Expected{"x", F, 5, none}},
    {"-rw-r--r-- 1 u g 5 Jan 02 25:00 x", Expected{"x", F, 5, none}},
    {"-rw-r--r-- 1 u g 5 Jan 02 1899 x", Expected{"x", F, 5, none}},
    {"-rw-r--r-- 1 u g big Jan 02  2019 x", Expected{"x", F, none, utc(2019, 1, 2)}},  // size unreadable
    {"xrw-r--r-- 1 u g 5 Jan 02  2019 x", Expected{"x", F, 5, utc(2019, 1, 2)}},  // a garbled mode
    {"-rw-r--r--+x 1 u g 5 Jan 02  2019 x", none},
    {"-rw-r--r-- 1 u g 5 13-20 03:04 x", none},
    {"drwxr-xr-x", none},
};

// These rows also pin how a link is split. The size 19 equals the length of "file with space.txt",
// so the split falls on the second arrow and the name is "link -> arrow". With size 5 or 99 no
// tail fits, since "a -> b" has 6 characters and "b" has 1, and the first arrow is taken.
class UnixLine : public testing::TestWithParam<Case> {};
// The clock supplies the year that "Dec 22 01:30" lacks. At 2026-12-23 12:00, "Dec 24 11:59" is 23
// h 59 min ahead and stays in 2026, while "Dec 24 12:01" is 24 h 1 min ahead and falls back to
// 2025. "Feb 29 10:00" goes back to 2024, because neither 2026 nor 2025 has that day.
TEST_P(UnixLine, GivesEntry) { expectEntry(ftpclient::parseListLine(GetParam().line, kClock), GetParam()); }
// No system is named for these rows, so the format has to be recognised from the line alone. A
// change that makes another format accept more lines can therefore break rows here, above all
// those that must give no entry.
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
    {"13-01-20  10:00AM  5 daysfirst", Expected{"daysfirst", F, 5, utc(2020, 1, 13, 10)}},  // 13 is no month
    {"13-14-20  10:00AM  5 nomonth", none},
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

// Two-digit years turn over between 69 and 70: "01-01-69" is 2069 and "01-01-70" is 1970. Dates
// are read month first, and day first only when the first number cannot be a month: "13-01-20" is
// 13 January 2020, while "13-14-20" fits neither order and gives no entry.
class DosLine : public testing::TestWithParam<Case> {};
// With AM or PM, 12:00AM is hour 0 and 12:30PM stays 12:30. The hour 00 is taken with AM, but
// 13:00PM refuses the line. Unlike a Unix line with an unreadable month name, a DOS line whose
// date does not exist, such as 02-30-20, yields no entry at all, not a name with an unknown date.
TEST_P(DosLine, GivesEntry) { expectEntry(ftpclient::parseListLine(GetParam().line, kClock), GetParam()); }
// A directory row must leave the size empty, not zero. That is how "<DIR>" stays distinct from the
// empty file midnight.txt, whose size is a real 0.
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

// In this format a line starts with "+", facts are separated by commas, and the tab after the last
// comma starts the name. Without the tab, or with nothing behind it, there is no entry. A fact
// that does not read costs only itself: "sx,mx" leaves size and time unknown and keeps the name.
class EplfLine : public testing::TestWithParam<Case> {};
// The number after "m" is already in seconds since 1970, so the expected time is the same number
// as in the line, 825718503, and neither a time zone nor the clock plays a part. The clock is
// passed only because the LIST reader takes one for all its formats.
TEST_P(EplfLine, GivesEntry) { expectEntry(ftpclient::parseListLine(GetParam().line, kClock), GetParam()); }
INSTANTIATE_TEST_SUITE_P(Catalogue, EplfLine, testing::ValuesIn(kEplf));

// ---------------------------------------------------------------------------------------
// Unix-style lines in other languages and date styles. Month and day in either order, with
// or without dots; the reader's clock is 2026-12-23 12:00 UTC.

const std::vector<Case> kUnixDates = {
    {"-rw-r--r--   1 hans  users  1234  5. Mär 10:20 Bericht.txt", Expected{"Bericht.txt", F, 1234, utc(2026, 3, 5, 10, 20)}},
    {"-rw-r--r--   1 hans  users  1234 Mär  5  2019 Bericht.txt", Expected{"Bericht.txt", F, 1234, utc(2019, 3, 5)}},
    {"-rw-r--r--   1 hans  users  1234 M\xe4r  5  2019 latin1.txt", Expected{"latin1.txt", F, 1234, utc(2019, 3, 5)}},
    {"-rw-r--r--   1 hans  users  1234 Okt 31 23:59 de.txt", Expected{"de.txt", F, 1234, utc(2026, 10, 31, 23, 59)}},
    {"-rw-r--r--   1 jean  staff  1234 janv. 12  2020 rapport.pdf", Expected{"rapport.pdf", F, 1234, utc(2020, 1, 12)}},
    {"-rw-r--r--   1 jean  staff  1234 12 févr. 09:15 fr.txt", Expected{"fr.txt", F, 1234, utc(2026, 2, 12, 9, 15)}},
    {"-rw-r--r--   1 jean  staff  1234 août  3  2021 fr2.txt", Expected{"fr2.txt", F, 1234, utc(2021, 8, 3)}},
    {"-rw-r--r--   1 juan  users  1234 ene 12  2020 es.txt", Expected{"es.txt", F, 1234, utc(2020, 1, 12)}},
    {"-rw-r--r--   1 juan  users  1234 dic 12 10:00 es2.txt", Expected{"es2.txt", F, 1234, utc(2026, 12, 12, 10)}},
    {"-rw-r--r--   1 mario users  1234 12 gen  2020 it.txt", Expected{"it.txt", F, 1234, utc(2020, 1, 12)}},
    {"-rw-r--r--   1 mario users  1234 ott  1 08:00 it2.txt", Expected{"it2.txt", F, 1234, utc(2026, 10, 1, 8)}},
    {"-rw-r--r--   1 jan   users  1234 mrt 12 10:00 nl.txt", Expected{"nl.txt", F, 1234, utc(2026, 3, 12, 10)}},
    {"-rw-r--r--   1 joao  users  1234 out 12  2022 pt.txt", Expected{"pt.txt", F, 1234, utc(2022, 10, 12)}},
    {"-rw-r--r--   1 jan   users  1234 12 paź 10:00 pl.txt", Expected{"pl.txt", F, 1234, utc(2026, 10, 12, 10)}},
    {"-rw-r--r--   1 jan   users  1234 říj 12  2019 cs.txt", Expected{"cs.txt", F, 1234, utc(2019, 10, 12)}},
    {"-rw-r--r--   1 anna  users  1234 márc 12  2019 hu.txt", Expected{"hu.txt", F, 1234, utc(2019, 3, 12)}},
    {"-rw-r--r--   1 anna  users  1234 2019. márc. 12. hu2.txt", Expected{"hu2.txt", F, 1234, utc(2019, 3, 12)}},
    {"-rw-r--r--   1 sven  users  1234 maj 12 10:00 sv.txt", Expected{"sv.txt", F, 1234, utc(2026, 5, 12, 10)}},
    {"-rw-r--r--   1 ole   users  1234 des 12  2020 no.txt", Expected{"no.txt", F, 1234, utc(2020, 12, 12)}},
    {"-rw-r--r--   1 matti users  1234 touko 12 10:00 fi.txt", Expected{"fi.txt", F, 1234, utc(2026, 5, 12, 10)}},
    {"-rw-r--r--   1 matti users  1234 joulukuu 1  2020 fi2.txt", Expected{"fi2.txt", F, 1234, utc(2020, 12, 1)}},
    {"-rw-r--r--   1 ali   users  1234 Şub 12 10:00 tr.txt", Expected{"tr.txt", F, 1234, utc(2026, 2, 12, 10)}},
    {"-rw-r--r--   1 ivan  users  1234 дек 12 10:00 отчёт.txt", Expected{"отчёт.txt", F, 1234, utc(2026, 12, 12, 10)}},
    {"-rw-r--r--   1 ivan  users  1234 12 мая  2019 ru.txt", Expected{"ru.txt", F, 1234, utc(2019, 5, 12)}},
    {"-rw-r--r--   1 ivan  users  1234 Сен. 1 10:00 ru2.txt", Expected{"ru2.txt", F, 1234, utc(2026, 9, 1, 10)}},
    {"-rw-r--r--   1 ivan  users  1234 \xe4\xe5\xea 12 10:00 cp1251.txt", Expected{"cp1251.txt", F, 1234, utc(2026, 12, 12, 10)}},
    {"-rw-r--r--   1 taras users  1234 лис 12 10:00 звіт.txt", Expected{"звіт.txt", F, 1234, utc(2026, 11, 12, 10)}},
    {"-rw-r--r--   1 taro  users  1234 12月 12 10:00 報告.txt", Expected{"報告.txt", F, 1234, utc(2026, 12, 12, 10)}},
    {"-rw-r--r--   1 taro  users  1234  1月  2日  2019 ja.txt", Expected{"ja.txt", F, 1234, utc(2019, 1, 2)}},
    {"-rw-r--r--   1 taro  users  1234 2019年12月12日 zh.txt", Expected{"zh.txt", F, 1234, utc(2019, 12, 12)}},
    {"-rw-r--r--   1 taro  users  1234 2019年 1月 2日 10:30 zh2.txt", Expected{"zh2.txt", F, 1234, utc(2019, 1, 2, 10, 30)}},
    {"-rw-r--r--   1 kim   users  1234 12월 12일 10:00 보고서.txt", Expected{"보고서.txt", F, 1234, utc(2026, 12, 12, 10)}},
    {"-rw-r--r--   1 taro  users  1234 12\x8c\x8e 12 10:00 sjis.txt", Expected{"sjis.txt", F, 1234, utc(2026, 12, 12, 10)}},
    // numeric dates in every usual order
    {"-rw-r--r-- 1 u g 5 20.12.2019 dmy.txt", Expected{"dmy.txt", F, 5, utc(2019, 12, 20)}},
    {"-rw-r--r-- 1 u g 5 20.12.19 10:00 dmy2.txt", Expected{"dmy2.txt", F, 5, utc(2019, 12, 20, 10)}},
    {"-rw-r--r-- 1 u g 5 12/20/2019 mdy.txt", Expected{"mdy.txt", F, 5, utc(2019, 12, 20)}},
    {"-rw-r--r-- 1 u g 5 20/12/2019 dmy3.txt", Expected{"dmy3.txt", F, 5, utc(2019, 12, 20)}},
    {"-rw-r--r-- 1 u g 5 2019/12/20 10:00 ymd.txt", Expected{"ymd.txt", F, 5, utc(2019, 12, 20, 10)}},
    {"-rw-r--r-- 1 u g 5 2019.12.20 ymd2.txt", Expected{"ymd2.txt", F, 5, utc(2019, 12, 20)}},
    {"-rw-r--r-- 1 u g 5 05-Jan-2020 10:00 dmony.txt", Expected{"dmony.txt", F, 5, utc(2020, 1, 5, 10)}},
    {"-rw-r--r-- 1 u g 5 Jan 5, 2020 comma.txt", Expected{"comma.txt", F, 5, utc(2020, 1, 5)}},
    {"-rw-r--r-- 1 u g 5 2020-01-02 03:04:05.123456789 +0100 full.txt", Expected{"full.txt", F, 5, utc(2020, 1, 2, 2, 4, 5)}},
    {"-rw-r--r-- 1 u g 5 Wed Jan 14 12:34:56 2004 ctime.txt", Expected{"ctime.txt", F, 5, utc(2004, 1, 14, 12, 34, 56)}},
    {"-rw-r--r-- 1 u g 5 Jan  2 24:00 midnight", Expected{"midnight", F, 5, utc(2026, 1, 3)}},
    {"-rw-r--r-- 1 u g 5 Jan  2 2019  leftyear", Expected{"leftyear", F, 5, utc(2019, 1, 2)}},
    // sizes: human-readable, run into the group, negative; link counts run into the mode
    {"-rw-r--r--   1 u  g  33.5k Jan 02  2019 human", Expected{"human", F, 34304, utc(2019, 1, 2)}},
    {"-rw-r--r--   1 u  g  9.0M Jan 02  2019 human2", Expected{"human2", F, 9437184, utc(2019, 1, 2)}},
    {"-rw-r--r--   1 user  group12345678 Jan 02  2019 runin", Expected{"runin", F, 12345678, utc(2019, 1, 2)}},
    {"-rw-r--r--   1 user  group -1 Jan 02  2019 negative", Expected{"negative", F, none, utc(2019, 1, 2)}},
    {"drwxr-xr-x123 user  group 4096 Jan 02  2019 linksrunin", Expected{"linksrunin", D, 4096, utc(2019, 1, 2)}},
    {"-rw-r--r--+12 user  group 5 Jan 02  2019 aclrunin", Expected{"aclrunin", F, 5, utc(2019, 1, 2)}},
    // columns missing, blanks in the group, a leading blank, no date, unusual types
    {"-rw-r--r--   1 user  Domain Users 5 Jan 02  2019 groupspace", Expected{"groupspace", F, 5, utc(2019, 1, 2)}},
    {"  -rw-r--r--   1 user  group 5 Jan 02  2019 indented", Expected{"indented", F, 5, utc(2019, 1, 2)}},
    {"-rw-r--r--   1 user  group 5 dateless.txt", Expected{"dateless.txt", F, 5, none}},
    {"-rw-r--r--   1 user  5 dateless2.txt", Expected{"dateless2.txt", F, 5, none}},
    {"Drw-r--r--   1 user  group 0 Jan 02  2019 door", Expected{"door", O, 0, utc(2019, 1, 2)}},
    {"-C--E-----FTP B QUA1I1      18128       41 Aug 12 13:56 QUADTEST", Expected{"QUADTEST", F, 41, utc(2026, 8, 12, 13, 56)}},
    {"-C--E-----FTPB  QUA1I1      18128       41 Aug 12  2019 QUADTEST2", Expected{"QUADTEST2", F, 41, utc(2019, 8, 12)}},
    // names kept exactly, the link's target apart
    {"-rw-r--r--   1 user  group 5 Jan 02  2019 trailing  ", Expected{"trailing  ", F, 5, utc(2019, 1, 2)}},
    {"lrwxrwxrwx   1 user  group 6 12月 12 10:00 リンク -> 報告.txt", Expected{"リンク", L, 6, utc(2026, 12, 12, 10), "報告.txt"}},
    // a numeric date that does not read is no name; a month that does not is unknown
    {"-rw-r--r--   1 user  group 5 Foo 02  2019 x", Expected{"x", F, 5, none}},
    {"-rw-r--r--   1 user  group 5 2019-13-02 10:00 x", none},
    {"-rw-r--r--   1 user  group 5 31.02.2019 x", none},
};

// Blanks around the year decide where a name starts. In "Jan  2 2019  leftyear" one blank stands
// before the year and two after, so the year is left-justified in its column and the name has no
// leading blank. In the earlier table, "Jan 02  2019  two leading" has two blanks on both sides,
// and there the second one after the year belongs to the name.
class UnixDateLine : public testing::TestWithParam<Case> {};
// Some expected values are computed, not copied: 33.5k is 33.5 * 1024 = 34304 and 9.0M is 9 *
// 1048576 = 9437184. A zone is taken off, so 03:04:05 +0100 is 02:04:05 UTC, and 24:00 on 2
// January is 00:00 on 3 January. A size of -1 is unknown, not a huge unsigned number.
TEST_P(UnixDateLine, GivesEntry) { expectEntry(ftpclient::parseListLine(GetParam().line, kClock), GetParam()); }
// Numeric dates settle their order by range: 20.12.2019 and 20/12/2019 are day first because 20 is
// no month, and 12/20/2019 is month first for the same reason. A numeric date that fits no order,
// such as 31.02.2019, refuses the line, whereas an unknown month word keeps the entry without a
// date.
INSTANTIATE_TEST_SUITE_P(Catalogue, UnixDateLine, testing::ValuesIn(kUnixDates));

// ---------------------------------------------------------------------------------------
// The other systems, each read on its own line (sizes in bytes; VMS blocks are 512).

const std::vector<Case> kOtherSystems = {
    // VMS
    {"00README.TXT;1              2  30-DEC-1996 17:44  [SYSTEM]  (RWED,RWED,RE,RE)",
     Expected{"00README.TXT", F, 1024, utc(1996, 12, 30, 17, 44)}},
    {"SUBDIR.DIR;1                1/3   2-JAN-2021 09:00:00.12  [GROUP,OWNER]  (RWE,RWE,RE,E)",
     Expected{"SUBDIR", D, none, utc(2021, 1, 2, 9)}},
    {"LOGIN.COM;5                 3/6   9-MAY-1995 14:51:07", Expected{"LOGIN.COM", F, 1536, utc(1995, 5, 9, 14, 51, 7)}},
    {"SECRET.DAT;1   %RMS-E-PRV, insufficient privilege or file protection violation", Expected{"SECRET.DAT", F, none, none}},
    {"BAD.TXT;1  12/24  32-DEC-2020 10:21:33", none},
    // OS/400
    {"QSYS           77824 02/23/00 15:09:55 *DIR       RCHSYSWR/", Expected{"RCHSYSWR", D, none, utc(2000, 2, 23, 15, 9, 55)}},
    {"QPGMR          36864 09/16/04 11:28:18 *FILE      QCLSRC", Expected{"QCLSRC", F, 36864, utc(2004, 9, 16, 11, 28, 18)}},
    {"QPGMR                                  *MEM       QCLSRC.FILE/MEMBER1.MBR", Expected{"QCLSRC.FILE/MEMBER1.MBR", F, none, none}},
    {"QPGMR           1024 21.01.03 14:02:43 *STMF      read me.txt", Expected{"read me.txt", F, 1024, utc(2003, 1, 21, 14, 2, 43)}},
    // NetWare
    {"d [R----F--] supervisor            512       Jan 16 18:53    login", Expected{"login", D, 512, utc(2026, 1, 16, 18, 53)}},
    {"- [R----F--] rhesus             214059       Oct 20  2019    cx.exe", Expected{"cx.exe", F, 214059, utc(2019, 10, 20)}},
    {"-[RWCEAFMS] rhesus             214059       Oct 20 15:27    cx2.exe", Expected{"cx2.exe", F, 214059, utc(2026, 10, 20, 15, 27)}},
    // OS/2
    {"           0           DIR   08-24-95   13:42  dirname", Expected{"dirname", D, none, utc(1995, 8, 24, 13, 42)}},
    {"       34567  A          08-24-95   13:42  file name.txt", Expected{"file name.txt", F, 34567, utc(1995, 8, 24, 13, 42)}},
    {"       34567  X          08-24-95   13:42  badattr", none},
    // DOS-style: Windows CE's 24-hour clock, "DIR" without brackets, names with leading blanks
    {"11-02-18  14:12       <DIR>          images", Expected{"images", D, none, utc(2018, 11, 2, 14, 12)}},
    {"06-29-01 05:38PM DIR    test4", Expected{"test4", D, none, utc(2001, 6, 29, 17, 38)}},
    {"02-13-20  10:41AM       <DIR>           leading dir", Expected{" leading dir", D, none, utc(2020, 2, 13, 10, 41)}},
    {"02-13-20  10:41AM                  689  leading file", Expected{" leading file", F, 689, utc(2020, 2, 13, 10, 41)}},
};

// VMS sizes count used blocks, the number before the slash: "3/6" is 3 * 512 = 1536 bytes, not
// 3072. The version after the semicolon is dropped, and SUBDIR.DIR;1 becomes the directory SUBDIR
// with no size. A file whose details the server may not show is still an entry, with size and time
// unknown.
class OtherSystemLine : public testing::TestWithParam<Case> {};
// One reader faces lines of several systems here with no hint which one sent them. OS/400 dates
// come in two orders, 02/23/00 for 23 February and 21.01.03 for 21 January, and the slash that
// ends a directory name is cut. An unknown OS/2 attribute such as "X" refuses the line.
TEST_P(OtherSystemLine, GivesEntry) { expectEntry(ftpclient::parseListLine(GetParam().line, kClock), GetParam()); }
// The last two rows fix the column where a DOS name begins. Ten blanks follow "<DIR>" in the usual
// layout, so an eleventh belongs to the name; after a size a single blank separates, so a second
// one belongs to the name. Trimming all blanks there would lose both names.
INSTANTIATE_TEST_SUITE_P(Catalogue, OtherSystemLine, testing::ValuesIn(kOtherSystems));

// MLSD as servers bend it.
const std::vector<Case> kMlsdLenient = {
    {"type=file;size=30 no-last-semicolon", Expected{"no-last-semicolon", F, 30, none}},
    {"type=file;size=30;\ttab before name", Expected{"tab before name", F, 30, none}},
    {"TYPE=Dir;MODIFY=20230615123456;PERM=el;UNIQUE=802U1; upper", Expected{"upper", D, none, utc(2023, 6, 15, 12, 34, 56)}},
    {"type=OS.UNIX=symlink;size=4; caselink", Expected{"caselink", L, 4, none}},
    {"type=file;size=30 name; with semi", Expected{"name; with semi", F, 30, none}},
};

// These rows pull against the stricter table, and a change to where facts end has to satisfy both.
// In "size=30 name; with semi" the blank ends the facts although "; " comes later, while in
// "slink:a b;size=1; l; m" the blank inside the link target must not end them.
class MlsdLenientLine : public testing::TestWithParam<Case> {};
// A tab right after the last semicolon stands in for the separating space and is dropped. A tab
// that follows the space is part of the name, so accepting both as one run of blanks would damage
// names that begin with a tab.
TEST_P(MlsdLenientLine, GivesEntry) { expectEntry(ftpclient::parseMlsdLine(GetParam().line), GetParam()); }
INSTANTIATE_TEST_SUITE_P(Catalogue, MlsdLenientLine, testing::ValuesIn(kMlsdLenient));

// A line can lack an entry for two reasons: it is a heading, total or blank line, or nobody could
// read it. This check tells them apart, so that a listing with a "total 12" line does not look
// damaged to whoever reads the unreadable count.
TEST(ListingParser, IgnorableLinesCarryNoEntryByDesign)
{
    // The samples cover both cases of "total", a colon and a human-readable amount, then VMS
    // headings and totals and the two MVS table headers. The header rows are matched with their
    // blanks as servers lay them out, leading blank included.
    for (std::string_view line : {"", "   ", "total 12", "total 1.2M", "Total: 40",
                                  "Directory DISK$USER:[FTP.PUB]", "Total of 5 files, 18/30 blocks.",
                                  "Grand total of 2 directories, 9 files, 40/80 blocks.",
                                  "Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname",
                                  " Name     VV.MM   Created       Changed      Size  Init   Mod   Id"})
        EXPECT_TRUE(ftpclient::isIgnorableListLine(line)) << line;
    // A prefix match alone would be too wide: "total" without a number and "totally.txt" are not
    // totals. The last line has an unreadable date but still gives the entry "x", so treating it
    // as ignorable would hide a file.
    for (std::string_view line : {"garbage", "total", "totally.txt", "-rw-r--r-- 1 u g 5 Foo 02  2019 x"})
        EXPECT_FALSE(ftpclient::isIgnorableListLine(line)) << line;
}

// Whole listings: line ends, VMS entries over two lines and versions, MVS tables, and what
// is counted unreadable.
struct Listing {
    // Line ends are mixed on purpose in the first case: "\r\n", "\r\r\n" and a bare "\n". The
    // expected names "a" and "b" show that no carriage return may stick to a name.
    std::string raw;
    // What the server is known to run, handed to readListing. Unknown leaves the choice to the
    // text, which is enough for the MVS dataset table; the member table is given Mvs, since its
    // bare word MEMBER2 is no entry without that.
    ftpclient::ServerSystem system;
    // Expected names in the order of the listing; the comparison is by position, so a reader that
    // sorted its entries would fail.
    std::vector<std::string> names;
    // Lines that are neither entries nor ignorable. Older VMS versions that are left out do not
    // count here.
    std::size_t unreadable;
};

// Single-line tests cannot see what depends on neighbouring lines: a VMS name whose details stand
// on the next line, a second version of a file already listed, or table rows that only make sense
// under their header. Those go through readListing here.
TEST(ListingParser, ReadsWholeListings)
{
    using S = ftpclient::ServerSystem;
    // In the VMS case the long name stands alone and takes its size and date from the line below,
    // so the pair is one entry with nothing unreadable. NOTES.TXT comes as ;3 and then ;2 and is
    // reported once, which is why the listing's own "3 files" gives two names.
    const Listing cases[] = {
        {"total 2\r\n-rw-r--r-- 1 u g 5 Jan 02  2019 a\r\r\n-rw-r--r-- 1 u g 5 Jan 02  2019 b\nnonsense\r\n",
         S::Unknown, {"a", "b"}, 1},
        {"\r\nDirectory DISK$USER:[FTP]\r\n\r\n"
         "A_VERY_LONG_FILE_NAME_THAT_OVERFLOWS.TXT;12\r\n"
         "                           12/24  27-DEC-2020 10:21:33  [GROUP,OWNER]  (RWED,RWED,RE,)\r\n"
         "NOTES.TXT;3   1/3   2-JAN-2021 09:00:00  [SYSTEM]  (RWED,RWED,RE,)\r\n"
         "NOTES.TXT;2   1/3   1-JAN-2021 09:00:00  [SYSTEM]  (RWED,RWED,RE,)\r\n"
         "\r\nTotal of 3 files, 14/30 blocks.\r\n",
         S::Vms, {"A_VERY_LONG_FILE_NAME_THAT_OVERFLOWS.TXT", "NOTES.TXT"}, 0},
        {"Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname\r\n"
         "WYOSPT 3420   2003/03/18  2   15  FB      80  3120  PS  USER.DATA\r\n"
         "WYOSPT 3390   2003/03/18  1    3  FB      80 27920  PO  USER.PDS\r\n"
         "Migrated                                                USER.OLD\r\n"
         "ARCIVE Not Direct Access Device                         USER.TAPE\r\n",
         S::Unknown, {"USER.DATA", "USER.PDS", "USER.OLD", "USER.TAPE"}, 0},
        {" Name     VV.MM   Created       Changed      Size  Init   Mod   Id\r\n"
         " MEMBER1   01.01 2002/03/11 2002/03/11 14:51    10    10     0 USERID\r\n"
         " MEMBER2\r\n",
         S::Mvs, {"MEMBER1", "MEMBER2"}, 0},
        {"garbage\r\nmore garbage\r\n", S::Unknown, {}, 2},
    };
    for (const Listing& c : cases) {
        std::vector<std::string> names;
        // Collects the lines themselves, so that the second callback can be checked against the
        // count readListing returns.
        std::vector<std::string> bad;
        // The false selects LIST, not MLSD. Entries and unreadable lines leave through separate
        // callbacks, and the second one receives a view; emplace_back copies its characters into a
        // string, so the collected lines do not depend on how long the view stays valid.
        const auto counts = ftpclient::readListing(
            c.raw, false, kClock, c.system, [&](ListEntry&& e) { names.push_back(e.name); },
            [&](std::string_view line) { bad.emplace_back(line); });
        EXPECT_EQ(names, c.names) << c.raw;
        EXPECT_EQ(counts.unreadable, c.unreadable) << c.raw;
        // The callback must run once per unreadable line: once for "nonsense" in the first
        // listing, twice for the last one. A count raised without a call, or a call without the
        // count, fails here.
        EXPECT_EQ(bad.size(), c.unreadable);
        // The entry count means entries handed to the callback, not lines read. For the VMS
        // listing it is 2, although five lines describe files.
        EXPECT_EQ(counts.entries, names.size());
    }
}

// The optional third argument of parseListLine changes the answer for the same text. Without it a
// lone word is refused, which keeps stray server text from turning into files.
TEST(ListingParser, SystemChoosesTheReaderOfAnAmbiguousLine)
{
    // A bare word is a PDS member only where the server says it runs MVS.
    EXPECT_FALSE(ftpclient::parseListLine("MEMBER2", kClock).has_value());
    const auto member = ftpclient::parseListLine("MEMBER2", kClock, ftpclient::ServerSystem::Mvs);
    // Stops the test before the optional is dereferenced; with EXPECT_TRUE an empty result would
    // go on to the next line and be undefined behaviour.
    ASSERT_TRUE(member);
    EXPECT_EQ(member->name, "MEMBER2");

    using S = ftpclient::ServerSystem;
    // Replies to SYST as servers word them, with extra text, a trailing blank or odd spacing.
    // Several share words: the UNIX and NETWARE replies both contain "L8", and "OS/2" and "OS/400"
    // begin alike, so a match on a common part would pick the wrong system.
    const std::pair<std::string_view, S> replies[] = {
        {"UNIX Type: L8", S::Unix}, {"Windows_NT", S::Windows}, {"VMS V7.3 ", S::Vms},
        {"MVS is the operating system of this server. FTP Server is running on z/OS.", S::Mvs},
        {"OS/400 is the remote operating system. The TCP/IP version is \"V7R4M0\".", S::Os400},
        {"NETWARE  Type : L8", S::NetWare}, {"OS/2", S::Os2}, {"Plan 9", S::Unknown}, {"", S::Unknown},
    };
    // Unrecognised and empty replies must give Unknown, the same value the other tests pass when
    // nothing is known, and not a guess at the nearest system.
    for (const auto& [text, want] : replies)
        EXPECT_EQ(ftpclient::systemFromSyst(text), want) << text;
}

// ---------------------------------------------------------------------------------------

// Every prefix of every catalogue line, and each line with a byte flipped to a separator,
// must parse or refuse cleanly (the sanitizer build turns an overread into a failure).
TEST(ListingParser, TruncatedAndMangledLinesAreSafe)
{
    // A new table has to be added to this list by hand, or its lines are left out of this test.
    // Each line goes to both parsers whatever its own format: a line of n bytes is tried as n + 1
    // prefixes and with 7 separators at each of its n positions, without checking what comes back.
    for (const auto* table : {&kMlsd, &kUnix, &kDos, &kEplf, &kUnixDates, &kOtherSystems, &kMlsdLenient})
        expectSafeWhenCutOrMangled(*table);
}

TEST(ListingParser, YearInferenceAtTheTurnOfTheYear)
{
    // Read on Jan 1: a "Dec 31" time is last year's, "Jan 02 00:00" (within a day) today's.
    const ftpclient::ListingClock newYear{utc(2027, 1, 1, 0, 30)};
    // In 2027 this time would lie almost a whole year ahead of the clock, so the year before is
    // taken.
    const auto dec = ftpclient::parseListLine("-rw-r--r-- 1 u g 1 Dec 31 23:59 a", newYear);
    // Only 23 h 30 min ahead of 00:30 on 1 January, within the one-day allowance, so the time
    // stays in 2027 although it has not come yet.
    const auto jan = ftpclient::parseListLine("-rw-r--r-- 1 u g 1 Jan 02 00:00 b", newYear);
    ASSERT_TRUE(dec && jan);
    EXPECT_EQ(dec->mtime, utc(2026, 12, 31, 23, 59));
    EXPECT_EQ(jan->mtime, utc(2027, 1, 2, 0, 0));
    // Read on Dec 31 at 20:29 UTC from a server listing its own time, 5 h 45 min ahead:
    // "Jan 01 02:14" is next year's, hours ahead, not a year back; "Jan 02" is last year's.
    const ftpclient::ListingClock newYearsEve{utc(2026, 12, 31, 20, 29)};
    // In the clock's own year, 2026, this time is nearly a year old and not ahead at all. Stepping
    // back from future times is therefore not enough: the following year has to be tried too, and
    // it is chosen because it lies only 5 h 45 min ahead.
    const auto ahead = ftpclient::parseListLine("-rw-r--r-- 1 u g 1 Jan 01 02:14 c", newYearsEve);
    // The same trial of the following year fails here: 2027-01-02 02:14 is 29 h 45 min ahead, more
    // than a day, so the time stays in 2026.
    const auto past = ftpclient::parseListLine("-rw-r--r-- 1 u g 1 Jan 02 02:14 d", newYearsEve);
    ASSERT_TRUE(ahead && past);
    EXPECT_EQ(ahead->mtime, utc(2027, 1, 1, 2, 14));
    EXPECT_EQ(past->mtime, utc(2026, 1, 2, 2, 14));
}

// The target counts 100-nanosecond steps from 1601-01-01, which is 11644473600 seconds before
// 1970. So 1 second becomes (1 + 11644473600) * 10000000 = 116444736010000000, the second row.
TEST(ListingParser, UnixToFileTime)
{
    // The last two rows are the ends of the input type. Adding the offset to the largest value
    // would overflow a signed 64-bit number, and multiplying the smallest would too, so the limits
    // have to be checked before the arithmetic and not on its result.
    struct {
        std::int64_t seconds;
        // Both ends saturate: too early gives 0, too late gives the largest unsigned value. A 0
        // therefore stands for 1601-01-01 itself as well as for anything before it, and the caller
        // cannot tell these apart.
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
    // The seconds are printed on failure because several rows expect the same 0, and the expected
    // value alone would not show which one failed.
    for (const auto& c : cases)
        EXPECT_EQ(ftpclient::unixToFileTime(c.seconds), c.fileTime) << c.seconds;
}

}  // namespace
