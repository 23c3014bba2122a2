// Downloads write beside the target and replace it only when committed.
#include "ftpclient/LocalFile.h"
#include "ftpclient/PartialFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ftpclient {
namespace {

namespace fs = std::filesystem;

// Checks how DownloadFile, PartialDownload and UploadFile treat real files on disk. The fixture
// gives each test its own directory, where the test opens a target, writes to it and commits or
// abandons it, then looks at content, permission bits and the number of directory entries. That
// count is what reveals a temporary file left behind. The calls under test return an error value,
// so ASSERT_FALSE means the step succeeded and stops the test before later checks can mislead.
class LocalFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep runs in parallel processes out of each other's
        // directory.
        m_dir = fs::temp_directory_path() / ("tarnwick-localfile-" + std::to_string(::getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed may have left a directory of this name. Stale files would upset
        // the entry counts; removing a path that does not exist is no error.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }
    static std::string read(const std::string& p)
    {
        // A file that cannot be opened reads as an empty string, so a missing file and an empty
        // one look alike here.
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The unnamed stream is destroyed at the end of the statement, so the bytes are flushed and
    // the file closed before the caller goes on.
    static void write(const std::string& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_dir), {})); }

    fs::path m_dir;
};

TEST_F(LocalFileTest, CommitReplacesTheTarget)
{
    write(path("t.bin"), "old");
    DownloadFile f;
    ASSERT_FALSE(f.open(path("t.bin"), false));
    // The temporary file must lie in the target's own directory, hence on the same file system,
    // where a rename can put it in place.
    EXPECT_EQ(fs::path(f.temporaryPath()).parent_path(), m_dir);
    ASSERT_FALSE(f.write("new bytes", 9));
    EXPECT_EQ(read(path("t.bin")), "old");   // untouched until the commit
    ASSERT_FALSE(f.commit());
    EXPECT_EQ(read(path("t.bin")), "new bytes");
    EXPECT_EQ(entries(), 1u);
}

// The bytes of a download in progress are private; the result keeps the mode the target
// had, and a new file gets the usual mode (0666 less the umask). Under umask 027.
const struct ModeCase {
    const char* name;
    int existingMode;   // -1: no file there yet
    // Goes to open() as its second argument. True is paired only with -1, since an existing target
    // would be refused.
    bool failIfExists;
    // A new file expects 0666 with the bits of 027 cleared, which is 0640. An existing 0644 stays
    // 0644 although that umask would clear the read bit for others, and 04755 loses its
    // set-user-ID bit.
    mode_t finalMode;
} kModeCases[] = {
    {"private.bin", 0600, false, 0600},
    {"shared.bin", 0644, false, 0644},
    {"script.sh", 0750, false, 0750},
    {"setuid.bin", 04755, false, 0755},
    {"new.bin", -1, false, 0640},
    {"new-exclusive.bin", -1, true, 0640},
};

// The mask keeps the set-ID and sticky bits beside the nine permission bits; with 0777 the setuid
// case could not fail.
mode_t modeOf(const std::string& p)
{
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST_F(LocalFileTest, TheTemporaryFileIsPrivateAndTheResultKeepsTheTargetsMode)
{
    // The umask belongs to the whole process. A fixed value makes the expected modes independent
    // of the caller's environment.
    const mode_t savedMask = ::umask(027);
    for (const auto& c : kModeCases) {
        SCOPED_TRACE(c.name);
        if (c.existingMode >= 0) {
            write(path(c.name), "old");
            // chmod ignores the umask, which has already cut down the mode the stream created the
            // file with.
            ASSERT_EQ(::chmod(path(c.name).c_str(), static_cast<mode_t>(c.existingMode)), 0);
        }
        DownloadFile f;
        ASSERT_FALSE(f.open(path(c.name), c.failIfExists));
        ASSERT_FALSE(f.write("new", 3));
        EXPECT_EQ(modeOf(f.temporaryPath()), 0600u);
        ASSERT_FALSE(f.commit());
        EXPECT_EQ(modeOf(path(c.name)), c.finalMode);
        EXPECT_EQ(read(path(c.name)), "new");
    }
    ::umask(savedMask);
}

// The same for a continuable download, whose part may also be one an earlier run left
// readable by others and is continued.
TEST_F(LocalFileTest, AContinuablePartIsPrivateAndTheResultKeepsTheTargetsMode)
{
    const mode_t savedMask = ::umask(027);
    for (const bool continued : {false, true}) {
        for (const auto& c : kModeCases) {
            // PartialDownload::open takes no such flag, so the exclusive case has no counterpart
            // here.
            if (c.failIfExists)
                continue;
            SCOPED_TRACE(std::string(c.name) + (continued ? " continued" : ""));
            // The pass before left a committed file under this name, and the -1 case needs to
            // start with none.
            fs::remove(path(c.name));
            if (c.existingMode >= 0) {
                write(path(c.name), "old");
                ASSERT_EQ(::chmod(path(c.name).c_str(), static_cast<mode_t>(c.existingMode)), 0);
            }
            PartialDownload f;
            ASSERT_FALSE(f.open(path(c.name)));
            if (continued) {
                // The part is planted after open(), which makes partPath() known, and before
                // begin(), which is told that 2 bytes are there. "ne" plus the later "w" gives
                // "new".
                write(f.partPath(), "ne");
                ASSERT_EQ(::chmod(f.partPath().c_str(), 0644), 0);
            }
            ASSERT_FALSE(f.begin(continued ? 2 : 0, RemoteStamp{3, 0}));
            ASSERT_FALSE(f.write(continued ? "w" : "new", continued ? 1 : 3));
            // The planted part had 0644, so continuing it must also tighten its mode.
            EXPECT_EQ(modeOf(f.partPath()), 0600u);
            ASSERT_FALSE(f.commit());
            EXPECT_EQ(modeOf(path(c.name)), c.finalMode);
            EXPECT_EQ(read(path(c.name)), "new");
        }
    }
    ::umask(savedMask);
}

// Any name the system takes can be downloaded: the hidden names beside it are cut to fit,
// and two long names that differ only at their end keep hidden names of their own.
TEST_F(LocalFileTest, NamesUpToTheLimitCanBeWrittenPlainOrContinued)
{
    for (const std::size_t length : {std::size_t(200), std::size_t(239), std::size_t(255)}) {
        for (const char last : {'a', 'b'}) {
            const std::string name = std::string(length - 1, 'n') + last;
            SCOPED_TRACE(std::to_string(length) + last);
            DownloadFile plain;
            ASSERT_FALSE(plain.open(path(name), false));
            ASSERT_FALSE(plain.write("plain", 5));
            ASSERT_FALSE(plain.commit());
            EXPECT_EQ(read(path(name)), "plain");

            PartialDownload part;
            ASSERT_FALSE(part.open(path(name)));
            ASSERT_FALSE(part.begin(0, RemoteStamp{3, 7}));
            ASSERT_FALSE(part.write("par", 3));
            EXPECT_EQ(part.recordedStamp(), (RemoteStamp{3, 7}));
            EXPECT_LE(fs::path(part.partPath()).filename().string().size() + 5, 255u);
            ASSERT_FALSE(part.commit());
            EXPECT_EQ(read(path(name)), "par");
        }
    }
    // Cut names of names that differ only at their end differ.
    const std::string a = std::string(254, 'n') + "a", b = std::string(254, 'n') + "b";
    EXPECT_NE(PartialDownload::partPathFor(a), PartialDownload::partPathFor(b));
    EXPECT_EQ(PartialDownload::partPathFor("x/short"), "x/.short.tarnwick-part");
    EXPECT_EQ(entries(), 6u) << "the files alone, no hidden file left";
}

// A folder moved away during a download, and a link put in its place: the download fails
// (committed or abandoned), writes nothing where the link leads, and leaves no temporary
// file in the moved folder.
TEST_F(LocalFileTest, AFolderSwappedForALinkGetsNothingAndKeepsNoTemporaryFile)
{
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "abandon");
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "sub");
        fs::create_directories(m_dir / "elsewhere");
        DownloadFile f;
        ASSERT_FALSE(f.open(path("sub/t.bin"), false));
        ASSERT_FALSE(f.write("bytes", 5));
        fs::rename(m_dir / "sub", m_dir / "moved");
        fs::create_directory_symlink(m_dir / "elsewhere", m_dir / "sub");
        if (commit)
            EXPECT_TRUE(f.commit());
        else
            f.discard();
        EXPECT_TRUE(fs::is_empty(m_dir / "moved"));
        EXPECT_TRUE(fs::is_empty(m_dir / "elsewhere"));
    }
}

TEST_F(LocalFileTest, AnAbandonedDownloadLeavesTheOldFileAndNoPartialFile)
{
    write(path("t.bin"), "old");
    {
        // The inner scope ends without commit() or discard(), so the destructor alone has to
        // remove the temporary file.
        DownloadFile f;
        ASSERT_FALSE(f.open(path("t.bin"), false));
        ASSERT_FALSE(f.write("partial", 7));
    }
    EXPECT_EQ(read(path("t.bin")), "old");
    EXPECT_EQ(entries(), 1u);

    DownloadFile g;
    ASSERT_FALSE(g.open(path("fresh.bin"), false));
    g.discard();
    EXPECT_FALSE(fs::exists(path("fresh.bin")));
    EXPECT_EQ(entries(), 1u);
}

// A FIFO stands for /dev/null and other special files: it is written in place, not
// replaced by a regular file.
TEST_F(LocalFileTest, ASpecialFileIsWrittenInPlace)
{
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    // The reader must be there first, because a FIFO without one refuses a non-blocking writer.
    // O_NONBLOCK lets this open return before any writer exists.
    const int reader = ::open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    DownloadFile f;
    ASSERT_FALSE(f.open(path("pipe"), false));
    ASSERT_FALSE(f.write("bytes", 5));
    ASSERT_FALSE(f.commit());
    // Eight zeroed bytes for five read leave a terminator for the string built below.
    char buffer[8] = {};
    EXPECT_EQ(::read(reader, buffer, sizeof buffer), 5);
    ::close(reader);
    EXPECT_EQ(std::string(buffer), "bytes");
    EXPECT_EQ(fs::status(path("pipe")).type(), fs::file_type::fifo);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(LocalFileTest, ALinkStaysALinkAndItsFileIsReplaced)
{
    write(path("real.bin"), "old");
    fs::create_symlink(path("real.bin"), path("link.bin"));
    DownloadFile f;
    ASSERT_FALSE(f.open(path("link.bin"), false));
    ASSERT_FALSE(f.write("new", 3));
    ASSERT_FALSE(f.commit());
    // Renaming onto the link's own name would turn it into a regular file, so the link has to be
    // followed first.
    EXPECT_TRUE(fs::is_symlink(path("link.bin")));
    EXPECT_EQ(read(path("real.bin")), "new");
    EXPECT_EQ(entries(), 2u);
}

TEST_F(LocalFileTest, RefusesWhatCannotBecomeTheTarget)
{
    write(path("t.bin"), "old");
    DownloadFile f;
    // One object takes all the refusals in turn, and the entry count then shows that none of them
    // left a temporary file.
    EXPECT_EQ(f.open(path("t.bin"), true), std::errc::file_exists);
    EXPECT_EQ(f.open(m_dir.string(), false), std::errc::is_a_directory);
    EXPECT_EQ(f.open(path("missing/t.bin"), false), std::errc::no_such_file_or_directory);
    EXPECT_EQ(entries(), 1u);

    UploadFile u;
    EXPECT_EQ(u.open(path("missing.bin")), std::errc::no_such_file_or_directory);
    EXPECT_EQ(u.open(m_dir.string()), std::errc::is_a_directory);
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    EXPECT_EQ(u.open(path("fifo")), std::errc::invalid_argument);   // refused, without waiting for a writer
    EXPECT_EQ(u.open("/dev/zero"), std::errc::invalid_argument);
    EXPECT_EQ(f.open(path("fifo"), false), std::errc::no_such_device_or_address);   // no reader: no wait
    // The same object opens a good file after four refusals; "old" is 3 bytes.
    ASSERT_FALSE(u.open(path("t.bin")));
    EXPECT_EQ(u.size(), 3u);
}

}  // namespace
}  // namespace ftpclient
