// The listing's text and path helpers, as tables of inputs and the texts the user sees
// or the server is sent.
#include <gtest/gtest.h>

#include <string>

#include "model/ListingText.h"
#include "model/UndocSHPaths.h"
#include "runtime/RuntimeError.h"
#include "runtime/TreeView.h"

using namespace model;

namespace {

// Checks the small conversions between raw listing data and text: sizes, icons, dates, numbers,
// names and paths. Sizes and icons run as parameterized tests, while the other helpers are checked
// in plain tests with their cases inside. The helpers are called directly and share no state
// between tests; only GetRemotePath needs a tree, which its test builds itself.
struct SizeCase {
    std::int64_t size;
    const char* text;
};

class FormatSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FormatSizeTest, GivesTheListText) { EXPECT_EQ(FormatSize(GetParam().size), GetParam().text); }

// Below 1024, negative sizes included, the count stays in bytes; from there on it is rounded to
// whole KB. 1048063 / 1024 is just under 1023.5 and gives 1 023, while one byte more gives 1 024.
// Only the last two groups of three digits are split off, so a ten-digit result starts with
// "1073". Shorter results keep leading blanks: two before a single group, one before two groups.
// The rows above 2147483647 need the 64-bit size.
INSTANTIATE_TEST_SUITE_P(Sizes, FormatSizeTest,
                         ::testing::Values(SizeCase{0, "0 bytes"}, SizeCase{1, "1 bytes"}, SizeCase{1023, "1023 bytes"},
                                           SizeCase{-1, "-1 bytes"}, SizeCase{INT32_MIN, "-2147483648 bytes"},
                                           SizeCase{1024, "  1 KB"}, SizeCase{1536, "  2 KB"},          // half rounds up
                                           SizeCase{1000000, "  977 KB"}, SizeCase{1048063, " 1 023 KB"},
                                           SizeCase{1048064, " 1 024 KB"},                              // 1023.5 KB
                                           SizeCase{1048576, " 1 024 KB"}, SizeCase{1500000, " 1 465 KB"},
                                           SizeCase{1024000000, "1 000 000 KB"},
                                           SizeCase{2147483647, "2 097 152 KB"},
                                           SizeCase{2147483648, "2 097 152 KB"},              // 2 GiB
                                           SizeCase{3221225472, "3 145 728 KB"},
                                           SizeCase{4294967301, "4 194 304 KB"},              // 4 GiB + 5
                                           SizeCase{1099511627776, "1073 741 824 KB"}));      // 1 TiB: ten digits

struct IconCase {
    const char* name;
    int icon;
};

class GetIconIndexTest : public ::testing::TestWithParam<IconCase> {};

TEST_P(GetIconIndexTest, ChoosesTheTextPictureByTheLastExtension) {
    EXPECT_EQ(GetIconIndex(GetParam().name), GetParam().icon) << GetParam().name;
}

// Only what follows the last dot counts, in either case of letters: "archive.tar.gz" is judged by
// "gz" and "txt.bin" by "bin". A name with no dot, or with nothing after its last dot, gets the
// text picture 3, and so does the empty name.
INSTANTIATE_TEST_SUITE_P(Names, GetIconIndexTest,
                         ::testing::Values(IconCase{"README", 3}, IconCase{"notes.", 3}, IconCase{"Setup.TXT", 3},
                                           IconCase{"index.HTM", 3}, IconCase{".log", 3}, IconCase{"a.html", 3},
                                           IconCase{"b.lst", 3}, IconCase{"c.ini", 3}, IconCase{"d.Inf", 3},
                                           IconCase{"archive.tar.gz", 2}, IconCase{"txt.bin", 2},
                                           IconCase{"image.png", 2}, IconCase{"a.txt.", 3}, IconCase{"", 3}));

}  // namespace

// The root's key "root" is no path, so "/" stands in for it. For the other nodes the result equals
// the key, which already holds the whole path: docs gives "pub/docs/", not its visible text
// "docs".
TEST(GetRemotePath, RootGivesSlashAndOtherNodesTheirPathBelowTheRoot) {
    runtime::TreeView tree;
    auto& root = tree.Add(nullptr, runtime::Relationship::Last, "root", "ftp.example.org", 1);
    auto& pub = tree.Add(&root, runtime::Relationship::Child, "pub/", "pub", 2);
    auto& docs = tree.Add(&pub, runtime::Relationship::Child, "pub/docs/", "docs", 2);
    EXPECT_EQ(GetRemotePath(root), "/");
    EXPECT_EQ(GetRemotePath(pub), "pub/");
    EXPECT_EQ(GetRemotePath(docs), "pub/docs/");
}

TEST(ServerPath, IsRelativeToTheLoginDirectoryWithSingleSeparators) {
    // Leading slashes go and inner runs shrink to one, but a trailing slash stays: "a///b/"
    // becomes "a/b/". A lone "/" therefore ends as the empty text.
    const std::pair<const char*, const char*> cases[] = {
        {"/readme.txt", "readme.txt"}, {"pub/readme.txt", "pub/readme.txt"}, {"//*.*", "*.*"},
        {"pub//*.*", "pub/*.*"},       {"/pub/NewDirectory", "pub/NewDirectory"}, {"", ""},
        {"/", ""},                     {"a///b/", "a/b/"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(serverPath(in), out) << in;
}

TEST(TrimName, CutsAtTheFirstNul) {
    // The length is passed explicitly because a std::string built from the bare literal would
    // already stop at the NUL and leave nothing to cut.
    EXPECT_EQ(TrimName(std::string("abc\0def", 7)), "abc");
    EXPECT_EQ(TrimName(std::string("\0abc", 4)), "");
    EXPECT_EQ(TrimName("plain"), "plain");
    EXPECT_EQ(TrimName(""), "");
}

TEST(GetDate, GivesTheCalendarDateOfTheTimeAsDelivered) {
    // A file time counts steps of 100 nanoseconds from 1601-01-01, so a second is ten million of
    // them, and Unix seconds need the 1601 to 1970 offset added.
    constexpr std::uint64_t kTicks = 10'000'000ull;
    constexpr std::uint64_t kUnixEpoch = 11'644'473'600ull * kTicks;   // 1970-01-01 as a file time
    EXPECT_EQ(GetDate(kUnixEpoch), "1970-01-01");
    EXPECT_EQ(GetDate(kUnixEpoch + 1'714'607'999ull * kTicks), "2024-05-01");   // 23:59:59 UTC, no zone applied
    EXPECT_EQ(GetDate(kUnixEpoch + 1'714'608'000ull * kTicks), "2024-05-02");
    EXPECT_EQ(GetDate(kUnixEpoch + 951'782'400ull * kTicks), "2000-02-29");
    EXPECT_EQ(GetDate(1), "1601-01-01");
    const std::uint64_t t = kUnixEpoch + 1'714'607'999ull * kTicks;
    // The two-part form takes the low 32 bits first and the high 32 bits second; swapped halves
    // would give a different time.
    EXPECT_EQ(GetDate(static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(t >> 32)), "2024-05-01");
}

TEST(GetDate, GivesEmptyTextForTimesThatDoNotConvert) {
    EXPECT_EQ(GetDate(0), "");                       // the listing's "no time"
    EXPECT_EQ(GetDate(0x8000000000000000ull), "");   // beyond the convertible range
    EXPECT_EQ(GetDate(0xFFFFFFFFu, 0xFFFFFFFFu), "");
    // The largest value with a clear top bit still converts, which puts the limit exactly between
    // this one and 0x8000000000000000.
    EXPECT_FALSE(GetDate(0x7FFFFFFFFFFFFFFFull).empty());
}

TEST(SingleToText, PlainDigitsUpToSevenThenExponentForm) {
    // 16777216 has eight digits, so it is rounded to seven and written as 1.677722E+07. Trailing
    // zeros are dropped, which leaves 3E+38 without a decimal point.
    const std::pair<float, const char*> cases[] = {
        {0.0f, "0"},           {1536.0f, "1536"},         {9999999.0f, "9999999"},
        {1e7f, "1E+07"},       {16777216.0f, "1.677722E+07"}, {123456789.0f, "1.234568E+08"},
        {-42.0f, "-42"},       {3e38f, "3E+38"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(singleToText(value), text) << value;
}

TEST(GetFileNameFromPath, GivesThePartAfterTheLastSlashUpToThePlatformLimit) {
    EXPECT_EQ(GetFileNameFromPath("/home/user/report.txt"), "report.txt");
    EXPECT_EQ(GetFileNameFromPath("report.txt"), "report.txt");
    EXPECT_EQ(GetFileNameFromPath("dir/"), "");
    EXPECT_EQ(GetFileNameFromPath("C:\\data\\report.txt"), "C:\\data\\report.txt");   // "\" is a name character here
    // One slash, kMaxLocalPath - 6 letters and the five characters of "/f.ok" add up to exactly
    // kMaxLocalPath, the longest path that is accepted.
    const std::string atLimit = "/" + std::string(kMaxLocalPath - 6, 'd') + "/f.ok";
    ASSERT_EQ(atLimit.size(), kMaxLocalPath);
    EXPECT_EQ(GetFileNameFromPath(atLimit), "f.ok");
    try {
        GetFileNameFromPath(atLimit + "x");
        // Reached only if the path one character over the limit is accepted; without this line the
        // test would then pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const runtime::RuntimeError& e) {
        EXPECT_EQ(e.Number(), static_cast<int>(runtime::ErrorNumber::InvalidArgument));
    }
}

TEST(HasLineBreakOrNul, FindsEachOfTheThree) {
    EXPECT_FALSE(hasLineBreakOrNul("pub/file with space.txt"));
    EXPECT_TRUE(hasLineBreakOrNul("a\rb"));
    EXPECT_TRUE(hasLineBreakOrNul("a\nb"));
    EXPECT_TRUE(hasLineBreakOrNul(std::string("a\0b", 3)));
}
