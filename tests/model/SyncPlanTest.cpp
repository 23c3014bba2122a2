// The comparison of two sides and the sync plan: differences at each side's precision,
// the actions both ways with and without deleting, and the unsafe cases as named errors.
#include "model/SyncPlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace model::sync;

// Feeds hand-built entries to the comparison, the time offset, the checksum list and the planner,
// with no disk or server involved. A tree maps a folder's relative path to its entries, with the
// empty path as the root, and plans are flattened to text so that one comparison checks actions,
// paths and order together. Times are offsets from kNoon, which falls on a whole minute and 43200
// seconds after midnight; the precision cases depend on both, so another base would change their
// results.
constexpr std::int64_t kNoon = 1686830400;   // 2023-06-15 12:00:00 UTC

// Precision defaults to the second, so a case that means a coarser listing has to say so.
SyncEntry file(std::string name, std::uint64_t size, std::int64_t mtime,
               TimePrecision precision = TimePrecision::Second)
{
    SyncEntry e;
    e.name = std::move(name);
    e.size = size;
    e.mtime = mtime;
    e.precision = precision;
    return e;
}

// Size, time and precision stay at the defaults of SyncEntry; only the name and kind are set.
SyncEntry folder(std::string name)
{
    SyncEntry e;
    e.name = std::move(name);
    e.folder = true;
    return e;
}

// A link keeps the kind of what it points to: isFolder makes it a folder entry, otherwise a file
// of 3 bytes at kNoon. The leaves flag says whether the target lies outside the tree, which
// decides between two different errors in the plans below.
SyncEntry link(std::string name, bool leaves, bool isFolder = false)
{
    SyncEntry e = isFolder ? folder(std::move(name)) : file(std::move(name), 3, kNoon);
    e.link = true;
    e.linkLeavesTree = leaves;
    return e;
}

TEST(SyncCompare, TimesCompareAtThePrecisionBothSidesHave)
{
    const auto minute = TimePrecision::Minute;
    // The coarser side sets the scale. kNoon + 59 against a minute listing is cut to kNoon and is
    // the same, while kNoon + 60 falls in the next minute and is newer. With a date alone, kNoon +
    // 3600 is cut to that day's midnight, kNoon - 43200. Before 1970 the cut must go down, not
    // towards zero: -30 belongs to the minute starting at -60, where plain integer division would
    // put it at 0.
    const struct {
        const char* name;
        SyncEntry local, remote;
        Difference expected;
    } cases[] = {
        {"same", file("f", 5, kNoon), file("f", 5, kNoon), Difference::Same},
        {"local a second newer", file("f", 5, kNoon + 1), file("f", 5, kNoon), Difference::NewerLocal},
        {"remote newer", file("f", 5, kNoon), file("f", 9, kNoon + 60), Difference::NewerRemote},
        {"seconds inside a LIST minute", file("f", 5, kNoon + 59), file("f", 5, kNoon, minute), Difference::Same},
        {"the next minute", file("f", 5, kNoon + 60), file("f", 5, kNoon, minute), Difference::NewerLocal},
        {"a date alone", file("f", 5, kNoon + 3600), file("f", 5, kNoon - 43200, TimePrecision::Day), Difference::Same},
        {"same time, other size", file("f", 5, kNoon), file("f", 6, kNoon), Difference::SizeDiffers},
        {"time unknown", file("f", 5, kNoon), SyncEntry{"f", false, 6, std::nullopt}, Difference::SizeDiffers},
        {"before 1970 to the minute", file("f", 1, -30), file("f", 1, -60, minute), Difference::Same},
        {"file and folder", file("f", 5, kNoon), folder("f"), Difference::KindDiffers},
        {"two folders", folder("f"), folder("f"), Difference::Same},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compare(&c.local, &c.remote), c.expected);
    }
    const SyncEntry f = file("f", 1, kNoon);
    // A null pointer stands for a side that lacks the name, so the result depends only on which
    // side is present.
    EXPECT_EQ(compare(&f, nullptr), Difference::OnlyLocal);
    EXPECT_EQ(compare(nullptr, &f), Difference::OnlyRemote);
    // Precision is read off the value itself: odd seconds mean seconds were given, a whole minute
    // reads as minutes, and midnight reads as a bare date.
    EXPECT_EQ(precisionOfListedTime(kNoon + 1), TimePrecision::Second);
    EXPECT_EQ(precisionOfListedTime(kNoon), TimePrecision::Minute);
    EXPECT_EQ(precisionOfListedTime(kNoon - 43200), TimePrecision::Day);
}

TEST(SyncCompare, ListTimeOffsetIsToldInQuarterHoursFromOneFile)
{
    // The 37 seconds matter: a listing cut to the minute then never equals the exact time, so the
    // offset has to be rounded. For kNoon + 7200 the raw difference is 7163, which must come out
    // as 7200.
    const std::int64_t t = kNoon + 37;   // MDTM, to the second
    // A positive result means the listing runs ahead of the exact time. The row a minute out of
    // step differs by 7283 seconds, too far from the quarter hour at 7200 to be a zone, and gives
    // no offset rather than a guess; so does a difference of about 15 hours.
    const struct {
        const char* name;
        std::int64_t listed;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"UTC, cut to the minute", kNoon, 0},
        {"UTC, to the second", t, 0},
        {"two hours ahead", kNoon + 7200, 7200},
        {"five and a half hours ahead", kNoon + 19800, 19800},
        {"eight hours behind", kNoon - 28800, -28800},
        {"a minute out of step", kNoon + 7200 + 120, std::nullopt},
        {"further than any zone", kNoon + 15 * 3600, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listTimeOffset(c.listed, t), c.expected);
    }
}

// "copy a.txt" lines of a plan, errors with their kind.
std::vector<std::string> lines(const std::vector<SyncAction>& plan)
{
    std::vector<std::string> out;
    for (const auto& a : plan) {
        std::string line = std::string(actionWord(a.kind)) + " " + a.path;
        // Only errors carry a text after the path, so expected lines for other kinds are just the
        // word and the path.
        if (a.kind == ActionKind::Error)
            line += ": " + std::string(errorText(a.error));
        out.push_back(line);
    }
    return out;
}

// The same pair of trees planned every way.
TEST(SyncPlan, BothWaysWithAndWithoutDeletingAndNewerOnly)
{
    // A folder appears twice: as an entry in its parent's list and as a key holding its own
    // contents. The names say how each side stands, and here-dir is nested two deep so that the
    // order of removal shows.
    const Tree local = {
        {"", {file("same.txt", 4, kNoon), file("newer-here.txt", 4, kNoon + 120), file("older-here.txt", 4, kNoon),
              file("sized.txt", 4, kNoon), file("only-here.txt", 1, kNoon), folder("both"), folder("here-dir")}},
        {"both", {file("in.txt", 2, kNoon)}},
        {"here-dir", {file("x", 1, kNoon), folder("deep")}},
        {"here-dir/deep", {file("y", 1, kNoon)}},
    };
    const Tree remote = {
        {"", {file("same.txt", 4, kNoon), file("newer-here.txt", 4, kNoon), file("older-here.txt", 4, kNoon + 120),
              file("sized.txt", 5, kNoon), file("only-there.txt", 1, kNoon), folder("both"), folder("there-dir")}},
        {"both", {file("in.txt", 2, kNoon), file("new.txt", 7, kNoon)}},
        {"there-dir", {file("z", 1, kNoon)}},
    };
    // Order is part of the expectation: mkdir comes before what goes into the folder, and rmdir
    // after the contents are deleted. Without newer only, a download replaces newer-here.txt
    // although the local copy is 120 seconds newer; with it that file is left alone, yet sized.txt
    // is still replaced because its times are equal. The exclude *.txt also reaches both/in.txt,
    // and the plain name deep matches here-dir/deep below the root.
    const struct {
        const char* name;
        SyncOptions options;
        std::vector<std::string> expected;
    } cases[] = {
        {"download",
         {Direction::Download, false, false, {}},
         {"copy both/new.txt", "replace newer-here.txt", "replace older-here.txt", "copy only-there.txt",
          "replace sized.txt", "mkdir there-dir", "copy there-dir/z"}},
        {"download, newer only, deleting",
         {Direction::Download, true, true, {}},
         {"copy both/new.txt", "delete here-dir/deep/y", "rmdir here-dir/deep", "delete here-dir/x", "rmdir here-dir",
          "replace older-here.txt", "delete only-here.txt", "copy only-there.txt", "replace sized.txt",
          "mkdir there-dir", "copy there-dir/z"}},
        {"upload, newer only",
         {Direction::Upload, false, true, {}},
         {"mkdir here-dir", "mkdir here-dir/deep", "copy here-dir/deep/y", "copy here-dir/x", "replace newer-here.txt",
          "copy only-here.txt", "replace sized.txt"}},
        {"upload, deleting, excluding",
         {Direction::Upload, true, false, {"*.txt", "here-dir/deep"}},
         {"mkdir here-dir", "copy here-dir/x", "delete there-dir/z", "rmdir there-dir"}},
        // What an exclude keeps holds its folder: the folder is not removed around it.
        {"download, deleting, excluding inside a folder to delete",
         {Direction::Download, true, false, {"deep"}},
         {"copy both/new.txt", "delete here-dir/x", "replace newer-here.txt", "replace older-here.txt",
          "delete only-here.txt", "copy only-there.txt", "replace sized.txt", "mkdir there-dir", "copy there-dir/z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines(planSync(local, remote, c.options)), c.expected);
    }
    // A tree planned against itself must give nothing, even with deleting on.
    EXPECT_TRUE(planSync(local, local, {Direction::Download, true, false, {}}).empty());
    // Default options download without deleting, so the first action copies both/new.txt, whose 7
    // bytes exist only on the remote side.
    const auto plan = planSync(local, remote, {});
    ASSERT_FALSE(plan.empty());
    EXPECT_EQ(plan.front().size, 7u);   // the source's size and time ride with the action
    EXPECT_EQ(plan.front().mtime, kNoon);
}

TEST(SyncPlan, UnsafeNamesLinksAndKindChangesAreNamedErrorsWithoutActions)
{
    // The explicit length keeps the zero byte inside the name; built from the literal alone, the
    // string would end after the a.
    std::string nul("a\0b", 3);
    // Names that could not be written as one plain entry come first. The rest pair with the local
    // tree below by name: was-file and was-dir swap kinds, while out, inside and dirlink meet
    // links.
    const Tree remote = {
        {"", {file("..", 1, kNoon), file("a/b", 1, kNoon), file(nul, 1, kNoon), file("ok", 1, kNoon),
              folder("was-file"), file("was-dir", 1, kNoon), file("out", 1, kNoon), file("inside", 1, kNoon),
              folder("dirlink")}},
        {"was-file", {file("x", 1, kNoon)}},
        {"dirlink", {file("x", 1, kNoon)}},
    };
    // The links stray and tidy have no remote partner, so with deleting on they show what happens
    // to a link only the target has.
    const Tree local = {
        {"", {file("was-file", 1, kNoon), folder("was-dir"), link("out", true), link("inside", false),
              link("dirlink", false, true), link("stray", true), link("tidy", false)}},
        {"was-dir", {file("keep", 1, kNoon)}},
    };
    const std::string unsafe(errorText(SyncError::UnsafeName));
    // Deleting is on, yet a conflict touches nothing beneath it: neither was-dir/keep nor
    // was-file/x appears. Of the two unmatched links, tidy is deleted and stray, which leaves the
    // tree, is an error. Lines come in byte order, so the name with the zero byte sorts before
    // a/b.
    EXPECT_EQ(lines(planSync(local, remote, {Direction::Download, true, false, {}})),
              (std::vector<std::string>{
                  "error ..: " + unsafe, "error " + nul + ": " + unsafe, "error a/b: " + unsafe,
                  "error dirlink: a symbolic link, not followed", "error inside: a symbolic link, not followed",
                  "copy ok", "error out: a symbolic link pointing out of the tree",
                  "error stray: a symbolic link pointing out of the tree", "delete tidy",
                  "error was-dir: a file on the source where the target has a folder",
                  "error was-file: a folder on the source where the target has a file"}));
    // Sending: a link inside the tree is sent as its file; one out of it is not read.
    const auto up = lines(planSync(local, {{"", {}}}, {Direction::Upload, false, false, {}}));
    // Staying inside the tree is enough for a link to a file but not for one to a folder: dirlink
    // is refused while inside and tidy are copied.
    EXPECT_EQ(up, (std::vector<std::string>{"error dirlink: a symbolic link, not followed", "copy inside",
                                            "error out: a symbolic link pointing out of the tree",
                                            "error stray: a symbolic link pointing out of the tree", "copy tidy",
                                            "mkdir was-dir", "copy was-dir/keep", "copy was-file"}));
}

// By checksum: files of equal size are told by their digests, whatever their times say;
// a size that differs differs anyway, and a digest that could not be had is an error.
TEST(SyncPlan, ByChecksumEqualSizesAreToldByTheirDigests)
{
    // Passing null leaves the digest unset, which stands for a checksum that could not be had.
    const auto hashed = [](SyncEntry e, const char* digest) {
        if (digest)
            e.digest = digest;
        return e;
    };
    // Keep the order of the root's entries: the checks at the end pick edited.txt and
    // newer-edit.txt by their positions 2 and 3, on both sides.
    const Tree local = {
        {"", {hashed(file("same.txt", 4, kNoon), "aa"), hashed(file("touched.txt", 4, kNoon + 600), "aa"),
              hashed(file("edited.txt", 4, kNoon), "aa"), hashed(file("newer-edit.txt", 4, kNoon), "aa"),
              hashed(file("sized.txt", 4, kNoon), "aa"), hashed(file("unhashed.txt", 4, kNoon), nullptr),
              file("skipped.log", 4, kNoon), folder("sub")}},
        {"sub", {hashed(file("in.txt", 2, kNoon), "cc")}},
    };
    const Tree remote = {
        {"", {hashed(file("same.txt", 4, kNoon), "aa"), hashed(file("touched.txt", 4, kNoon), "aa"),
              hashed(file("edited.txt", 4, kNoon), "bb"), hashed(file("newer-edit.txt", 4, kNoon + 600), "bb"),
              hashed(file("sized.txt", 5, kNoon), "aa"), hashed(file("unhashed.txt", 4, kNoon), "aa"),
              file("skipped.log", 4, kNoon), folder("sub")}},
        {"sub", {hashed(file("in.txt", 2, kNoon), "dd")}},
    };
    SyncOptions options;
    options.criterion = Criterion::Checksum;
    options.excludes = {"*.log"};
    // Here sized.txt is absent because 4 against 5 bytes already settles it, and skipped.log
    // because it is excluded. A digest already present does not take a file off the list.
    EXPECT_EQ(filesToChecksum(local, remote, options),
              (std::vector<std::string>{"edited.txt", "newer-edit.txt", "same.txt", "sub/in.txt", "touched.txt",
                                        "unhashed.txt"}));
    const std::string noDigest(errorText(SyncError::NoChecksum));
    // No row mentions touched.txt: its times differ by 600 seconds, but equal digests mean there
    // is nothing to do. The upload leaves out newer-edit.txt because the remote copy is the newer
    // one, while unhashed.txt stays an error in both directions.
    const struct {
        const char* name;
        Direction direction;
        bool newerOnly;
        std::vector<std::string> expected;
    } cases[] = {
        {"download", Direction::Download, false,
         {"replace edited.txt", "replace newer-edit.txt", "replace sized.txt", "replace sub/in.txt",
          "error unhashed.txt: " + noDigest}},
        // Newer only: content that differs at the same time is replaced, an older source is not.
        {"upload, newer only", Direction::Upload, true,
         {"replace edited.txt", "replace sized.txt", "replace sub/in.txt", "error unhashed.txt: " + noDigest}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only direction and newerOnly change per row; the checksum criterion and the *.log
        // exclude set above carry over.
        options.direction = c.direction;
        options.newerOnly = c.newerOnly;
        EXPECT_EQ(lines(planSync(local, remote, options)), c.expected);
    }
    const auto& l = local.at(""), &r = remote.at("");
    // Equal times with different digests give ContentDiffers; where the times differ too, as for
    // newer-edit.txt, the result names the newer side, which is what newer only relies on.
    EXPECT_EQ(compare(&l[2], &r[2], Criterion::Checksum), Difference::ContentDiffers);
    EXPECT_EQ(compare(&l[2], &r[2]), Difference::Same) << "by time and size the edit goes unseen";
    EXPECT_EQ(compare(&l[3], &r[3], Criterion::Checksum), Difference::NewerRemote);
    EXPECT_TRUE(filesToChecksum(local, remote, {}).empty()) << "no digests by time and size";
}

}  // namespace
