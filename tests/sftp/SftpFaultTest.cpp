// Faults real servers won't produce, from a stand-in for ssh (fake-sftp.py): each
// download fails with its reason and keeps the old file, with no temporary file left.
#include "sftpclient/Session.h"

#include "ftpclient/Error.h"
#include "ftpclient/LocalFile.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace {

using ftpclient::Errc;

// Runs one request to its end on the caller's io_context, so that a session can be used through
// several calls in turn. stop() returns control as soon as the body is done, even if the session
// still has reads or timers pending.
std::error_code run(asio::io_context& io, std::function<asio::awaitable<std::error_code>()> body)
{
    // The result if the body never finishes. One of the faults expects this very code, so the
    // unfinished case is also recorded as a failure below and cannot pass for a genuine timeout.
    std::error_code out = Errc::timeout;
    bool done = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            out = co_await body();
            done = true;
            io.stop();
        },
        asio::detached);
    // The stop() of an earlier call leaves the context stopped, and run_for would then return at
    // once without doing anything.
    io.restart();
    io.run_for(std::chrono::seconds(30));
    if (!done)
        ADD_FAILURE() << "the request did not end within 30 s";
    return out;
}

// A file that cannot be opened reads as an empty string, which still differs from the "old"
// expected of a kept target.
std::string readFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

namespace {

// The parameter pairs the fault's name with the error code the download must end with.
class SftpFaults : public ::testing::TestWithParam<std::pair<const char*, std::error_code>> {};

TEST_P(SftpFaults, ADownloadThatGoesWrongFailsAndKeepsTheOldFile)
{
    const auto [fault, expected] = GetParam();
    // Fault and process number are both in the name, so cases running at the same time do not
    // share a folder. That matters because its entries are counted at the end.
    const auto root = std::filesystem::temp_directory_path() / ("tarnwick-fake-sftp-" + std::string(fault) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    std::string bytes(200 * 1024, 'x');
    std::ofstream(root / "file.bin", std::ios::binary) << bytes;
    const std::string target = (root / "target.bin").string();
    std::ofstream(target) << "old";
    ::setenv("FAKE_SFTP_ROOT", root.c_str(), 1);
    ::setenv("FAKE_SFTP_FAULT", fault, 1);

    // The two environment variables are set before the session starts its program, since a child
    // process gets a copy of the environment as it is at its start.
    asio::io_context io;
    sftpclient::SshOptions ssh;
    ssh.ssh_program = TARNWICK_FAKE_SFTP;
    ftpclient::Options o;
    // Lets the stalled read end after half a second, far below the 30 s limit in run().
    o.data_timeout = std::chrono::milliseconds(500);
    sftpclient::Session session(io.get_executor(), o, ssh);
    ftpclient::ServerAddress a;
    a.sftp = true;
    a.host = "fake";
    // An error_code is false on success. The connection itself must work, so that the failure
    // checked below belongs to the download.
    ASSERT_FALSE(run(io, [&]() { return session.connect(a, {}); })) << session.failedReply().text();
    {
        // The block ends the file's life before the folder is examined. commit() is not called, so
        // the unfinished download has to be gone once the destructor has run.
        ftpclient::DownloadFile file;
        ASSERT_FALSE(file.open(target, false));
        EXPECT_EQ(run(io, [&]() { return session.retrieve("file.bin", file); }), expected) << fault;
    }
    EXPECT_EQ(readFile(target), "old");
    // Counting every entry catches a leftover under whatever name a temporary file may have.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(root))
        ++entries;
    EXPECT_EQ(entries, 2u);   // file.bin and the old target: no temporary file left
    std::filesystem::remove_all(root);
}

// Reads no longer than the server announces it takes (limits@openssh.com), even where
// that is below the usual size, and the file still whole.
TEST(SftpLimits, ReadsKeepToTheLengthTheServerAnnounces)
{
    const auto root = std::filesystem::temp_directory_path() / ("tarnwick-fake-sftp-limits-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    // 204,807 bytes: the odd 7 at the end make the last read a short one for block sizes that
    // divide 200 KiB.
    std::string bytes(200 * 1024 + 7, '\0');
    // i * 7 alone would repeat every 256 bytes. Adding i / 251 shifts the pattern: byte 0 is 0,
    // while byte 256 is 1792 + 1, which leaves 1 in eight bits. Data written at a wrong offset
    // therefore shows in the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    std::ofstream(root / "file.bin", std::ios::binary) << bytes;
    const std::string target = (root / "target.bin").string();
    ::setenv("FAKE_SFTP_ROOT", root.c_str(), 1);
    ::setenv("FAKE_SFTP_FAULT", "small-limits", 1);

    asio::io_context io;
    sftpclient::SshOptions ssh;
    ssh.ssh_program = TARNWICK_FAKE_SFTP;
    sftpclient::Session session(io.get_executor(), ftpclient::Options{}, ssh);
    ftpclient::ServerAddress a;
    a.sftp = true;
    a.host = "fake";
    ASSERT_FALSE(run(io, [&]() { return session.connect(a, {}); })) << session.failedReply().text();
    {
        ftpclient::DownloadFile file;
        ASSERT_FALSE(file.open(target, false));
        EXPECT_FALSE(run(io, [&]() { return session.retrieve("file.bin", file); })) << session.failedReply().text();
        // Puts the download in the target's place, so it comes after a successful retrieve and
        // before the target is read.
        EXPECT_FALSE(file.commit());
    }
    EXPECT_TRUE(readFile(target) == bytes);
    std::filesystem::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SftpFaults,
    ::testing::Values(std::make_pair("unknown-id", std::error_code(Errc::protocol_error)),
                      std::make_pair("cut-read", std::error_code(Errc::connection_closed)),
                      std::make_pair("short-file", std::error_code(Errc::data_truncated)),
                      std::make_pair("long-file", std::error_code(Errc::data_too_long)),
                      std::make_pair("stall-read", std::error_code(Errc::timeout))),
    [](const auto& info) {
        // GoogleTest does not accept a dash in a test name, so "cut-read" becomes "cutread". Names
        // have to stay different from each other after this.
        std::string n = info.param.first;
        n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
        return n;
    });

}  // namespace
