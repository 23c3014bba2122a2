// Lines of the kinds servers send that are easy to misread, one table per kind: dates,
// modes, owners and sizes, DOS/IIS and MLSD names. Where a line is ambiguous the reading
// that keeps the name intact wins, with the size or the date left unknown.
#include "ftpclient/ListingParser.h"
#include "tests/ftpclient/ListingCase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace listingcase;

// The reader's clock is 2026-12-23 12:00 UTC (kClock).
const std::vector<Case> kDates = {
    // month and day as numbers, before a time or a year
    {"-rw-r--r--   1 ftp      ftp          1234 3 29 03:26 report.txt", Expected{"report.txt", F, 1234, utc(2026, 3, 29, 3, 26)}},
    {"drwxr-xr-x   2 ftp      ftp          4096 12  5  2019 archive", Expected{"archive", D, 4096, utc(2019, 12, 5)}},
    {"-rw-r--r--   1 1000     1000           10 11 30 23:59 late", Expected{"late", F, 10, utc(2026, 11, 30, 23, 59)}},
    // month-day, then the year
    {"-rw-r--r--   1 ftp      ftp          5120 09-26 2000 setup.exe", Expected{"setup.exe", F, 5120, utc(2000, 9, 26)}},
    {"-rw-r--r--   1 ftp      ftp          5120 09-26  2000 two blanks", Expected{"two blanks", F, 5120, utc(2000, 9, 26)}},
    // year, month and day with dots
    {"-rw-r--r--   1 ftp      ftp           300 2004.07.15 notes.txt", Expected{"notes.txt", F, 300, utc(2004, 7, 15)}},
    {"-rw-r--r--   1 ftp      ftp           300 2004.07.15 18:02 notes2.txt", Expected{"notes2.txt", F, 300, utc(2004, 7, 15, 18, 2)}},
    // German: a dot after the day, a comma after the month
    {"-rw-r--r--   1 hans     users        1234 26. Juli, 20:10 Bericht.txt", Expected{"Bericht.txt", F, 1234, utc(2026, 7, 26, 20, 10)}},
    {"-rw-r--r--   1 hans     users        1234 30. Jan., 12:40 Januar.txt", Expected{"Januar.txt", F, 1234, utc(2026, 1, 30, 12, 40)}},
    {"-rw-r--r--   1 hans     users        1234  3. Mai,  2019 alt.txt", Expected{"alt.txt", F, 1234, utc(2019, 5, 3)}},
    // CJK marks in the legacy code pages (月/日/年 and 월/일/년)
    {"-rw-r--r--   1 taro     users        1234 12\x8c\x8e 12\x93\xfa 10:00 sjis.txt", Expected{"sjis.txt", F, 1234, utc(2026, 12, 12, 10)}},
    {"-rw-r--r--   1 taro     users        1234 2019\x94\x4e 1\x8c\x8e 2\x93\xfa sjis-ymd.txt", Expected{"sjis-ymd.txt", F, 1234, utc(2019, 1, 2)}},
    {"-rw-r--r--   1 taro     users        1234  1\xb7\xee 22\xc6\xfc  2019 eucjp.txt", Expected{"eucjp.txt", F, 1234, utc(2019, 1, 22)}},
    {"-rw-r--r--   1 kim      users        1234 12\xbf\xf9 12\xc0\xcf 10:00 euckr.txt", Expected{"euckr.txt", F, 1234, utc(2026, 12, 12, 10)}},
    {"-rw-r--r--   1 wang     users        1234 2019\xc4\xea" "12\xd4\xc2 3\xc8\xd5 gbk.txt", Expected{"gbk.txt", F, 1234, utc(2019, 12, 3)}},
    {"-rw-r--r--   1 chen     users        1234  8\xa4\xeb 12\xa4\xe9 10:00 big5.txt", Expected{"big5.txt", F, 1234, utc(2026, 8, 12, 10)}},
    {"-rw-r--r--   1 taro     users        1234 12\x8c\x8e 12\x93\xfa 10:00 \x95\xf1\x8d\x90.txt", Expected{"\x95\xf1\x8d\x90.txt", F, 1234, utc(2026, 12, 12, 10)}},
    // a year after a time without seconds starts the name
    {"-rw-r--r--   1 ftp      ftp          2048 29 Jul 02:27 2014 Invoices", Expected{"2014 Invoices", F, 2048, utc(2026, 7, 29, 2, 27)}},
    {"-rw-r--r--   1 ftp      ftp          2048 Jul 29 02:27 2014", Expected{"2014", F, 2048, utc(2026, 7, 29, 2, 27)}},
    {"-rw-r--r--   1 ftp      ftp          2048 Jul 29 02:27:31 2014 ctime", Expected{"ctime", F, 2048, utc(2014, 7, 29, 2, 27, 31)}},
    // no date at all
    {"drwxr-xr-x   2 ftp      ftp          4096 pub", Expected{"pub", D, 4096, none}},
    {"-rw-r--r--   1 ftp      ftp          1234 2019-report.pdf", Expected{"2019-report.pdf", F, 1234, none}},
    {"-rw-r--r--   1 ftp      ftp          1234 My Documents.txt", Expected{"My Documents.txt", F, 1234, none}},
    // a malformed time or month: the name is kept, the date unknown
    {"-rw-r--r--   1 ftp      ftp          1234 Jan 02 00:0 badtime.txt", Expected{"badtime.txt", F, 1234, none}},
    {"-rw-r--r--   1 ftp      ftp          1234 000 12  2019 badmonth.txt", Expected{"badmonth.txt", F, 1234, none}},
    {"-rw-r--r--   1 ftp      ftp          1234 000 00 00:00 zero.txt", Expected{"zero.txt", F, 1234, none}},
    {"-rw-r--r--   1 ftp      ftp          1234 Jan 32  2019 day32.txt", Expected{"day32.txt", F, 1234, none}},
    {"-rw-r--r--   1 ftp      ftp          1234 Foo 02  2019 foo.txt", Expected{"foo.txt", F, 1234, none}},
    // a date shape with nothing after it is still no entry
    {"-rw-r--r--   1 ftp      ftp          1234 Jan 02 00:0", none},
};

const std::vector<Case> kModes = {
    // every permission off
    {"----------   1 ftp      ftp             0 Jan 02  2019 nothing", Expected{"nothing", F, 0, utc(2019, 1, 2)}},
    {"---------    1 ftp      ftp             0 Jan 02  2019 locked", Expected{"locked", F, 0, utc(2019, 1, 2)}},
    {"d--------    2 ftp      ftp          4096 Jan 02  2019 sealed", Expected{"sealed", D, 4096, utc(2019, 1, 2)}},
    {"d---------   2 ftp      ftp          4096 Dec 22 01:30 sealed2", Expected{"sealed2", D, 4096, utc(2026, 12, 22, 1, 30)}},
    // a character short, seven characters and no owner
    {"drw-r--rw    2 ftp      ftp          4096 Dec 22 01:30 short", Expected{"short", D, 4096, utc(2026, 12, 22, 1, 30)}},
    {"drwxrwx   2       10     4096 Dec 22 01:30 seven", Expected{"seven", D, 4096, utc(2026, 12, 22, 1, 30)}},
    {"-rwxrwx   1       10     1234 Dec 22 01:30 seven.txt", Expected{"seven.txt", F, 1234, utc(2026, 12, 22, 1, 30)}},
    // type letters of other servers
    {"frw-r--r--   1 ftp      ftp          1234 Dec 22 01:30 f-file", Expected{"f-file", F, 1234, utc(2026, 12, 22, 1, 30)}},
    {"arw-r--r--   1 ftp      ftp          1234 Dec 22 01:30 a-file", Expected{"a-file", F, 1234, utc(2026, 12, 22, 1, 30)}},
    // devices: special, no size
    {"crw-rw-rw-   1 root     root       1,   3 Dec 22 01:30 null", Expected{"null", O, none, utc(2026, 12, 22, 1, 30)}},
    {"brw-rw----   1 root     disk       8,   0 Dec 22 01:30 sda", Expected{"sda", O, none, utc(2026, 12, 22, 1, 30)}},
    {"crw--w----   1 root     tty      136,   0 Dec 22 01:30 0", Expected{"0", O, none, utc(2026, 12, 22, 1, 30)}},
    {"crw-r-----   1 root     operator  0x5c Dec 22 01:30 ada0", Expected{"ada0", O, none, utc(2026, 12, 22, 1, 30)}},
    {"brw-rw----   1 root     disk     253,1 Dec 22 01:30 dm-1", Expected{"dm-1", O, none, utc(2026, 12, 22, 1, 30)}},
    // garbage where the mode should be, the rest well formed
    {"xrw-r--r--   1 ftp      ftp          1234 Jan 02  2019 x.bin", Expected{"x.bin", F, 1234, utc(2019, 1, 2)}},
    {"-rw-r-Zr--   1 ftp      ftp          1234 Jan 02  2019 y.bin", Expected{"y.bin", F, 1234, utc(2019, 1, 2)}},
    {"d\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7   2 ftp      ftp          4096 Jan 02  2019 z", Expected{"z", D, 4096, utc(2019, 1, 2)}},
};

const std::vector<Case> kOwnersAndSizes = {
    // an ACL mark, numeric owner and group
    {"-rw-r--r--+  1 1000     1000            5 Jan 02  2019 acl.txt", Expected{"acl.txt", F, 5, utc(2019, 1, 2)}},
    {"drwxrwxr-x+ 12 500      500          4096 Dec 22 01:30 shared", Expected{"shared", D, 4096, utc(2026, 12, 22, 1, 30)}},
    {"-rw-rw-r--+  1 1000     1000           12 29 Jul 02:27 dayfirst", Expected{"dayfirst", F, 12, utc(2026, 7, 29, 2, 27)}},
    {"-rw-rw-r--+  1 1000     1000           12 3 29 03:26 numeric", Expected{"numeric", F, 12, utc(2026, 3, 29, 3, 26)}},
    {"-rw-r--r--+  1 1000     1000         2019 Jan 02 10:00 size2019", Expected{"size2019", F, 2019, utc(2026, 1, 2, 10)}},
    // a size in the range of years behind single-digit owner and group columns
    {"-rw-r--r-- 1 1 1         1969 Jan 01 00:47 f10.bin", Expected{"f10.bin", F, 1969, utc(2026, 1, 1, 0, 47)}},
    {"-rw-r--r-- 1 1 1         2006 Dec 22 01:30 f11.bin", Expected{"f11.bin", F, 2006, utc(2026, 12, 22, 1, 30)}},
    {"-rw-r--r-- 1 0 0         2043 Dec 22  2019 f12.bin", Expected{"f12.bin", F, 2043, utc(2019, 12, 22)}},
    // groups with blanks
    {"-rw-r--r--   1 jdoe     Domain Users    1234 Dec 22 01:30 q.xlsx", Expected{"q.xlsx", F, 1234, utc(2026, 12, 22, 1, 30)}},
    {"-rwx------+  1 Administrators Domain Users 12345 Jan 02  2019 setup.msi", Expected{"setup.msi", F, 12345, utc(2019, 1, 2)}},
    {"drwxr-xr-x   1 owner    Group 2 Users      0 Dec 22 01:30 Shared Docs", Expected{"Shared Docs", D, 0, utc(2026, 12, 22, 1, 30)}},
    // human sizes, truncated as the servers that print them compute them
    {"-rw-r--r--   1 ftp      ftp          61.8M Jan 02  2019 movie.mp4", Expected{"movie.mp4", F, 64801996, utc(2019, 1, 2)}},
    {"-rw-r--r--   1 ftp      ftp         172.4k Jan 02  2019 photo.jpg", Expected{"photo.jpg", F, 176537, utc(2019, 1, 2)}},
    {"-rw-r--r--   1 ftp      ftp           1.1G Jan 02  2019 disk.img", Expected{"disk.img", F, 1181116006, utc(2019, 1, 2)}},
    {"-rw-r--r--   1 ftp      ftp           512B Jan 02  2019 tiny", Expected{"tiny", F, 512, utc(2019, 1, 2)}},
};

const std::vector<Case> kDos = {
    // a 24-hour time without AM/PM
    {"12-03-96  06:38       <DIR>          Program Files", Expected{"Program Files", D, none, utc(1996, 12, 3, 6, 38)}},
    {"12-03-96  18:38                12345 readme.txt", Expected{"readme.txt", F, 12345, utc(1996, 12, 3, 18, 38)}},
    {"12-03-1996  00:05                  0 empty.log", Expected{"empty.log", F, 0, utc(1996, 12, 3, 0, 5)}},
    // names in Shift_JIS
    {"02-13-20  10:41AM                  689 \x95\xf1\x8d\x90\x8f\x91.txt", Expected{"\x95\xf1\x8d\x90\x8f\x91.txt", F, 689, utc(2020, 2, 13, 10, 41)}},
    {"02-13-20  10:41AM       <DIR>          \x90V\x82\xb5\x82\xa2\x83t\x83H\x83\x8b\x83_", Expected{"\x90V\x82\xb5\x82\xa2\x83t\x83H\x83\x8b\x83_", D, none, utc(2020, 2, 13, 10, 41)}},
    {"02-13-20  13:41                    689 \x83\x65\x83X\x83g 2.txt", Expected{"\x83\x65\x83X\x83g 2.txt", F, 689, utc(2020, 2, 13, 13, 41)}},
};

const std::vector<Case> kMlsdNames = {
    // everything after the single space is the name
    {"type=file;size=5;modify=20230101000000;  two leading", Expected{" two leading", F, 5, utc(2023, 1, 1)}},
    {"type=file;size=5; \ttab first", Expected{"\ttab first", F, 5, none}},
    {"type=file;size=5; trailing  ", Expected{"trailing  ", F, 5, none}},
    {"type=file;size=5; trailing tab\t", Expected{"trailing tab\t", F, 5, none}},
    {"type=dir;modify=20230101000000;   ", Expected{"  ", D, none, utc(2023, 1, 1)}},
    {"type=file;size=5;UNIX.owner=John Doe; owner blank", Expected{"owner blank", F, 5, none}},
};

class DateKind : public testing::TestWithParam<Case> {};
TEST_P(DateKind, GivesEntry) { expectEntry(ftpclient::parseListLine(GetParam().line, kClock), GetParam()); }
INSTANTIATE_TEST_SUITE_P(Lines, DateKind, testing::ValuesIn(kDates));

class ModeKind : public testing::TestWithParam<Case> {};
TEST_P(ModeKind, GivesEntry) { expectEntry(ftpclient::parseListLine(GetParam().line, kClock), GetParam()); }
INSTANTIATE_TEST_SUITE_P(Lines, ModeKind, testing::ValuesIn(kModes));

class OwnerSizeKind : public testing::TestWithParam<Case> {};
TEST_P(OwnerSizeKind, GivesEntry) { expectEntry(ftpclient::parseListLine(GetParam().line, kClock), GetParam()); }
INSTANTIATE_TEST_SUITE_P(Lines, OwnerSizeKind, testing::ValuesIn(kOwnersAndSizes));

class DosKind : public testing::TestWithParam<Case> {};
TEST_P(DosKind, GivesEntry) { expectEntry(ftpclient::parseListLine(GetParam().line, kClock), GetParam()); }
INSTANTIATE_TEST_SUITE_P(Lines, DosKind, testing::ValuesIn(kDos));

class MlsdNameKind : public testing::TestWithParam<Case> {};
TEST_P(MlsdNameKind, GivesEntry) { expectEntry(ftpclient::parseMlsdLine(GetParam().line), GetParam()); }
INSTANTIATE_TEST_SUITE_P(Lines, MlsdNameKind, testing::ValuesIn(kMlsdNames));

// The blanks of MLSD names survive the whole listing's line splitting too, and each kind's
// lines stay readable one after another: nothing is counted unreadable.
TEST(ListingKinds, WholeListingsKeepEveryLine)
{
    std::string mlsd;
    for (const Case& c : kMlsdNames)
        mlsd += c.line + "\r\n";
    std::vector<std::string> names;
    auto counts = ftpclient::readListing(mlsd, true, kClock, ftpclient::ServerSystem::Unknown,
                                         [&](ListEntry&& e) { names.push_back(e.name); });
    EXPECT_EQ(counts.unreadable, 0u);
    ASSERT_EQ(names.size(), kMlsdNames.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], kMlsdNames[i].want->name);

    for (const auto* table : {&kDates, &kModes, &kOwnersAndSizes, &kDos}) {
        std::string raw;
        std::size_t readable = 0;
        for (const Case& c : *table) {
            raw += c.line + "\r\n";
            readable += c.want ? 1 : 0;
        }
        counts = ftpclient::readListing(raw, false, kClock, ftpclient::ServerSystem::Unknown, [](ListEntry&&) {});
        EXPECT_EQ(counts.entries, readable);
        EXPECT_EQ(counts.unreadable, table->size() - readable);
    }
}

TEST(ListingKinds, TruncatedAndMangledLinesAreSafe)
{
    for (const auto* table : {&kDates, &kModes, &kOwnersAndSizes, &kDos, &kMlsdNames})
        expectSafeWhenCutOrMangled(*table);
}

}  // namespace
