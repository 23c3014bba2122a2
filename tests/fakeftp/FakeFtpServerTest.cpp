// The fake server speaks FTP and produces the faults it promises: checked with a raw Asio
// client, every read bounded.
#include "tests/fakeftp/FakeFtpServer.h"

#include <gtest/gtest.h>

#include <asio.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace {

using asio::ip::tcp;
using fakeftp::FakeFtpServer;
using namespace std::chrono_literals;

// Upper bound for one network operation. A successful operation returns as soon as its handler has
// run, so the full five seconds are spent only when something expected does not arrive.
constexpr auto kWait = 5s;

// A minimal blocking-style client whose every operation gives up after a bound.
class RawClient {
public:
    explicit RawClient(std::uint16_t port) : m_socket(m_io) { connectTo(m_socket, port); }

    // Used for the control socket and for data sockets. A failed or timed-out connect throws,
    // which gtest reports as a failure of the running test, so callers get either a connected
    // socket or no return at all.
    void connectTo(tcp::socket& s, std::uint16_t port) {
        bool done = false;
        asio::error_code result = asio::error::timed_out;
        s.async_connect({asio::ip::make_address("127.0.0.1"), port}, [&](asio::error_code ec) {
            result = ec;
            done = true;
        });
        run(done, kWait, s);
        if (result) throw std::runtime_error("connect: " + result.message());
    }

    // One reply, multi-line aware (RFC 959: "123-" ... "123 "); "" when the connection
    // closed or nothing came within the bound.
    std::string reply(std::chrono::milliseconds bound = kWait) {
        // The first line decides the form. Without '-' as its fourth character it is the whole
        // reply, and so is a line too short to have one, such as "2\r\n". Otherwise lines are
        // collected until one starts with the same code and a space: after "220-Welcome", the line
        // "220-to the" continues the reply and "220 fake" ends it. If the lines stop coming, what
        // was collected so far is returned.
        std::string out;
        std::string code;
        for (;;) {
            std::string line = readLine(bound);
            if (line.empty()) return out;
            out += line;
            if (code.empty()) {
                if (line.size() < 4 || line[3] != '-') return out;
                code = line.substr(0, 3);
            } else if (line.compare(0, 3, code) == 0 && line.size() > 3 && line[3] == ' ') {
                return out;
            }
        }
    }

    std::string readLine(std::chrono::milliseconds bound = kWait) {
        bool done = false;
        std::size_t n = 0;
        // The read may take in more than one line. The count k covers only the bytes up to and
        // including the first "\n"; the rest stays in m_in and serves the next call, which is what
        // lets several replies that arrive together be read one by one. A line that outgrows the 1
        // MiB limit ends in an error and so yields "".
        asio::async_read_until(m_socket, asio::dynamic_buffer(m_in, 1 << 20), "\n",
                               [&](asio::error_code ec, std::size_t k) {
                                   n = ec ? 0 : k;
                                   done = true;
                               });
        run(done, bound, m_socket);
        // On an error n is 0, so nothing is removed from m_in and the caller gets an empty string,
        // which reply() takes as the end.
        std::string line = m_in.substr(0, n);
        m_in.erase(0, n);
        return line;
    }

    // Whatever arrives until the peer closes (or the bound, or max bytes).
    std::string readAll(tcp::socket& s, std::size_t max = 64u << 20) {
        std::string data;
        std::vector<char> buf(65536);
        for (;;) {
            bool done = false;
            asio::error_code err;
            std::size_t n = 0;
            s.async_read_some(asio::buffer(buf), [&](asio::error_code ec, std::size_t k) {
                err = ec;
                n = k;
                done = true;
            });
            run(done, kWait, s);
            data.append(buf.data(), n);
            // The limit is tested after appending, so the result can exceed max by up to one
            // buffer less a byte. Callers should compare with "at least", not "equal".
            if (!done || err || data.size() >= max) return data;
        }
    }

    // Returns one reply only. For a transfer command that is the preliminary 150; the final 226,
    // 425 or 426 has to be fetched with a further reply() once the data is done.
    std::string command(const std::string& line) {
        send(line + "\r\n");
        return reply();
    }

    // Write errors are not reported here; they show up as a missing reply in the read that
    // follows.
    void send(const std::string& bytes) {
        bool done = false;
        asio::async_write(m_socket, asio::buffer(bytes), [&](asio::error_code, std::size_t) { done = true; });
        run(done, kWait, m_socket);
    }

    // Reads the greeting first, so it must come before any other read on a new connection. An
    // ASSERT that fails here leaves only this function; the calling test goes on.
    void login(const std::string& user = "user", const std::string& pass = "secret") {
        ASSERT_EQ(reply().substr(0, 3), "220");
        ASSERT_EQ(command("USER " + user).substr(0, 3), "331");
        ASSERT_EQ(command("PASS " + pass).substr(0, 3), "230");
    }

    // Opens a data connection the way the reply says: "229 ... (|||port|)" or "227 ... (h,h,h,h,p,p)".
    tcp::socket openData(const std::string& passiveReply) {
        std::uint16_t port = passivePort(passiveReply);
        tcp::socket data(m_io);
        connectTo(data, port);
        return data;
    }

    static std::uint16_t passivePort(const std::string& r) {
        if (r.compare(0, 3, "229") == 0) {
            auto a = r.find("|||");
            // stoi stops at the first character that is not a digit, so the closing "|)" does no
            // harm: "(|||4321|)" gives 4321.
            return static_cast<std::uint16_t>(std::stoi(r.substr(a + 3)));
        }
        auto open = r.find('(');
        std::vector<int> nums;
        std::size_t pos = open + 1;
        for (int i = 0; i < 6; ++i) {
            std::size_t used = 0;
            nums.push_back(std::stoi(r.substr(pos), &used));
            // Steps over the number just parsed and the comma after it.
            pos += used + 1;
        }
        // The last two numbers are the high and low byte of the port: "(10,1,2,3,16,225)" gives 16
        // * 256 + 225 = 4321.
        return static_cast<std::uint16_t>(nums[4] * 256 + nums[5]);
    }

    bool closedByPeer() {
        char c;
        bool done = false;
        asio::error_code err;
        m_socket.async_read_some(asio::buffer(&c, 1), [&](asio::error_code ec, std::size_t) {
            err = ec;
            done = true;
        });
        run(done, kWait, m_socket);
        return done && err;
    }

    tcp::socket& control() { return m_socket; }

private:
    // Drives the one pending operation until its handler has run or the bound has passed. run_for
    // returns early once no work is left, and that leaves the context stopped, so restart() is
    // needed before every run. One operation at a time is assumed: a second pending one would keep
    // run_for waiting.
    void run(bool& done, std::chrono::milliseconds bound, tcp::socket& s) {
        m_io.restart();
        m_io.run_for(bound);
        // The handlers hold references to locals of the calling method, so they have to run before
        // that method returns. A cancelled handler gets operation_aborted and normally sets done
        // as well, so after a timeout the error code tells the outcome, not done.
        if (!done) {  // the bound passed: cancel and let the handler run
            asio::error_code ec;
            s.cancel(ec);
            m_io.restart();
            m_io.run_for(1s);
        }
    }

    // Declared before m_socket, which is built from it and must be destroyed first.
    asio::io_context m_io;
    tcp::socket m_socket;
    // Control bytes received but not yet handed out by readLine().
    std::string m_in;
};

// An empty reply gives an empty code, so a reply that never came fails the comparison instead of
// throwing.
std::string code(const std::string& reply) { return reply.substr(0, 3); }

TEST(FakeFtpServer, AnswersTheCommandSetFromItsTree) {
    FakeFtpServer server;
    server.addFile("pub/readme.txt", "hello\n", 1546398245);  // 2019-01-02 03:04:05 UTC
    server.addDirectory("pub/empty");
    RawClient c(server.port());
    ASSERT_EQ(c.reply(), "220 Fake FTP server ready.\r\n");
    // The steps share one session and build on each other. ".." in RMD means "/" because CWD pub
    // came earlier, and DELE readme.txt is refused because the rename has just moved that file
    // away. The log checks below use positions in this table, so a step inserted early shifts
    // them.
    struct Step {
        const char* command;
        const char* reply;  // its beginning
    } steps[] = {
        {"PWD", "530"},  // before login
        {"USER user", "331"},
        {"PASS wrong", "530"},
        {"USER user", "331"},
        {"PASS secret", "230"},
        {"SYST", "215 UNIX Type: L8"},
        {"FEAT", "211-Features:\r\n EPRT\r\n EPSV\r\n MDTM\r\n PASV\r\n REST STREAM\r\n SIZE\r\n UTF8\r\n MLST"},
        {"OPTS UTF8 ON", "200"},
        {"TYPE I", "200"},
        {"TYPE X", "504"},
        {"PWD", "257 \"/\" is the current directory."},
        {"CWD pub", "250"},
        {"PWD", "257 \"/pub\""},
        {"SIZE readme.txt", "213 6\r\n"},
        {"MDTM /pub/readme.txt", "213 20190102030405\r\n"},
        {"SIZE nothing", "550"},
        {"CWD readme.txt", "550"},
        {"MKD new dir", "257 \"/pub/new dir\" created"},
        {"MKD new dir", "550"},
        {"RMD empty", "250"},
        {"RMD ..", "550"},  // not empty
        {"RNTO x", "503"},
        {"RNFR readme.txt", "350"},
        {"RNTO new dir/moved.txt", "250"},
        {"DELE readme.txt", "550"},
        {"DELE new dir/moved.txt", "250"},
        {"CDUP", "250"},
        {"REST abc", "501"},
        {"NOOP", "200"},
        {"XYZZY", "500"},
        {"QUIT", "221"},
    };
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    for (const Step& s : steps) EXPECT_EQ(c.command(s.command).rfind(s.reply, 0), 0u) << s.command;
    EXPECT_TRUE(c.closedByPeer());
    EXPECT_TRUE(server.exists("pub/new dir"));
    EXPECT_FALSE(server.exists("pub/readme.txt"));
    EXPECT_FALSE(server.exists("pub/empty"));

    auto log = server.commandLog();
    // Refused and unknown commands are logged too, so the counts are equal.
    ASSERT_EQ(log.size(), std::size(steps));
    EXPECT_EQ(log[2].line, "PASS wrong");  // exact lines, CR LF stripped
    EXPECT_EQ(log[17].line, "MKD new dir");
    EXPECT_EQ(log.back().connection, 1);
    c.control().close();  // after 221 the server waits for the client's end of the connection
    EXPECT_TRUE(server.waitForNoConnections(kWait));
}

TEST(FakeFtpServer, ListsRetrievesAndStoresOverPassiveConnections) {
    FakeFtpServer server;
    server.addFile("a.txt", "0123456789", 1546398245);
    server.addDirectory("docs", 1546398245);
    server.addSizedFile("big.bin", 300000);
    RawClient c(server.port());
    c.login();

    auto data = c.openData(c.command("EPSV"));
    EXPECT_EQ(code(c.command("LIST -la")), "150");
    // The whole text is compared, so column widths, the order by name and the final line end are
    // all part of the check. "-la" is taken as options, not as a path.
    EXPECT_EQ(c.readAll(data),
              "-rw-r--r--    1 ftp      ftp                10 Jan  2  2019 a.txt\r\n"
              "-rw-r--r--    1 ftp      ftp            300000 Jun 15  2023 big.bin\r\n"
              "drwxr-xr-x    2 ftp      ftp              4096 Jan  2  2019 docs\r\n");
    EXPECT_EQ(code(c.reply()), "226");

    data = c.openData(c.command("PASV"));
    EXPECT_EQ(code(c.command("MLSD")), "150");
    EXPECT_EQ(c.readAll(data),
              "type=file;size=10;modify=20190102030405; a.txt\r\n"
              "type=file;size=300000;modify=20230615123456; big.bin\r\n"
              "type=dir;modify=20190102030405; docs\r\n");
    EXPECT_EQ(code(c.reply()), "226");

    // REST then RETR, the data connection opened after the 150 this time
    EXPECT_EQ(code(c.command("REST 4")), "350");
    std::string pasv = c.command("EPSV");
    EXPECT_EQ(code(c.command("RETR a.txt")), "150");
    data = c.openData(pasv);
    EXPECT_EQ(c.readAll(data), "456789");
    EXPECT_EQ(code(c.reply()), "226");

    data = c.openData(c.command("EPSV"));
    EXPECT_EQ(code(c.command("RETR big.bin")), "150");
    EXPECT_EQ(c.readAll(data), *server.fileContent("big.bin"));
    EXPECT_EQ(code(c.reply()), "226");

    data = c.openData(c.command("EPSV"));
    EXPECT_EQ(code(c.command("STOR docs/up load.bin")), "150");
    std::string payload(200000, 'x');
    asio::write(data, asio::buffer(payload));
    // Closing the data connection is what marks the end of an upload, so the 226 can be awaited
    // only after this.
    data.close();
    EXPECT_EQ(code(c.reply()), "226");
    EXPECT_EQ(server.fileContent("docs/up load.bin"), payload);
    ASSERT_EQ(server.uploads().size(), 1u);
    EXPECT_EQ(server.uploads()[0].path, "/docs/up load.bin");
    EXPECT_TRUE(server.uploads()[0].complete);

    EXPECT_EQ(code(c.command("RETR missing")), "550");
    // The last passive port was used up by the STOR, so LIST has nothing to transfer over.
    EXPECT_EQ(code(c.command("LIST")), "425");  // no PASV before it
}

// Commands sent in one write are answered one at a time, in order, and the log says which
// ones had arrived before the reply to the command before them.
TEST(FakeFtpServer, CommandsSentInOneFlightAreAnsweredInOrder) {
    FakeFtpServer server;
    server.addFile("a.txt", "0123456789");
    RawClient c(server.port());
    c.login();
    // The first line follows a reply the client has already read, so it does not count as ahead;
    // the other two arrive with it and do. NOOP is sent only after all three replies, so it is not
    // ahead either.
    c.send("CWD missing\r\nTYPE I\r\nSIZE a.txt\r\n");
    EXPECT_EQ(code(c.reply()), "550");
    EXPECT_EQ(code(c.reply()), "200");
    EXPECT_EQ(c.reply(), "213 10\r\n");
    EXPECT_EQ(code(c.command("NOOP")), "200");
    std::vector<std::pair<std::string, bool>> log;
    for (const auto& l : server.commandLog()) log.emplace_back(l.line, l.ahead);
    EXPECT_EQ(log, (std::vector<std::pair<std::string, bool>>{{"USER user", false},
                                                              {"PASS secret", false},
                                                              {"CWD missing", false},
                                                              {"TYPE I", true},
                                                              {"SIZE a.txt", true},
                                                              {"NOOP", false}}));
}

TEST(FakeFtpServer, ListingStylesAndMlsdSwitch) {
    fakeftp::Options o;
    o.mlsd = false;
    o.listing = fakeftp::ListingStyle::Dos;
    FakeFtpServer server(o);
    server.addFile("k.bin", std::string(1024, 'k'), 1686832496);  // 2023-06-15 12:34:56 UTC
    // Exactly 43200 seconds, twelve hours, before the file's time. The pair checks both ends of
    // the 12-hour clock: hour 0 must print as 12 AM and hour 12 as 12 PM.
    server.addDirectory("docs", 1686789296);                     // 2023-06-15 00:34:56 UTC
    // The raw text replaces only the listing of "raw" itself; in its parent the directory still
    // appears as an ordinary entry with the default time.
    server.setRawListing("raw", "+i8388621.48594,m825718503,r,s280, raw.txt\r\n");
    RawClient c(server.port());
    c.login("anonymous", "guest@example.com");
    EXPECT_EQ(c.command("FEAT").find("MLST"), std::string::npos);
    EXPECT_EQ(code(c.command("MLSD")), "500");

    auto data = c.openData(c.command("EPSV"));
    EXPECT_EQ(code(c.command("LIST")), "150");
    EXPECT_EQ(c.readAll(data),
              "06-15-23  12:34AM       <DIR>          docs\r\n"
              "06-15-23  12:34PM                 1024 k.bin\r\n"
              "06-15-23  12:34PM       <DIR>          raw\r\n");
    EXPECT_EQ(code(c.reply()), "226");

    data = c.openData(c.command("EPSV"));
    EXPECT_EQ(code(c.command("LIST raw")), "150");
    EXPECT_EQ(c.readAll(data), "+i8388621.48594,m825718503,r,s280, raw.txt\r\n");
    EXPECT_EQ(code(c.reply()), "226");
}

TEST(FakeFtpServer, RepliesReplacedDelayedAndMalformed) {
    FakeFtpServer server;
    server.overrideReply("SYST", "502 Not today.", 2);
    server.sendRaw("NOOP", "2\r\n", 1);                 // a reply that is not one
    server.delayReply("PWD", 50ms, FakeFtpServer::kAlways);
    // Has to be set before the client connects, since the greeting goes out on accepting. The text
    // has no final line end, so the server adds CR LF.
    server.overrideReply(FakeFtpServer::kGreeting, "220-Welcome\r\n220-to the\r\n220 fake");
    RawClient c(server.port());
    EXPECT_EQ(c.reply(), "220-Welcome\r\n220-to the\r\n220 fake\r\n");
    c.command("USER anonymous");
    c.command("PASS x");
    EXPECT_EQ(c.command("SYST"), "502 Not today.\r\n");
    EXPECT_EQ(c.command("SYST"), "502 Not today.\r\n");
    EXPECT_EQ(c.command("SYST"), "215 UNIX Type: L8\r\n");  // two uses, then the real reply
    EXPECT_EQ(c.command("NOOP"), "2\r\n");
    EXPECT_EQ(code(c.command("NOOP")), "200");
    EXPECT_EQ(code(c.command("PWD")), "257");  // late, but it comes
    EXPECT_EQ(code(c.command("PWD")), "257");
}

TEST(FakeFtpServer, StallsAndClosesOnScript) {
    {
        FakeFtpServer server;
        server.stallOn("PASS");
        RawClient c(server.port());
        c.reply();
        c.command("USER user");
        c.send("PASS secret\r\n");
        EXPECT_EQ(c.reply(200ms), "");  // nothing comes back, ever
        c.send("QUIT\r\n");
        // The server reads on its own thread, so the test waits for the third command (USER, PASS,
        // QUIT) before it looks at the log.
        ASSERT_TRUE(server.waitForCommands(3, kWait));  // still recorded while stalled
        EXPECT_EQ(server.commands().back(), "QUIT");
        EXPECT_EQ(server.openConnections(), 1);
    }  // the destructor ends the stalled session
    {
        FakeFtpServer server;
        // Commands are counted per connection: USER is the first and gets its answer, PASS is the
        // second and triggers the close.
        server.closeControlAtCommand(2);
        for (int i = 0; i < 2; ++i) {  // applies to every connection
            RawClient c(server.port());
            c.reply();
            EXPECT_EQ(code(c.command("USER user")), "331");
            c.send("PASS secret\r\n");
            EXPECT_TRUE(c.closedByPeer());
        }
        EXPECT_EQ(server.connectionCount(), 2);
    }
    {
        FakeFtpServer server;
        server.closeControlAfterBytes(10);  // mid-greeting
        RawClient c(server.port());
        // Nothing has been read through readLine() yet, so reading the socket directly misses no
        // bytes. "220 Fake F" is exactly 10 characters.
        EXPECT_EQ(c.readAll(c.control()), "220 Fake F");
    }
    {
        FakeFtpServer server;
        server.setGreeting("421 Too many users, try later.");
        RawClient c(server.port());
        EXPECT_EQ(c.reply(), "421 Too many users, try later.\r\n");
        EXPECT_TRUE(c.closedByPeer());
    }
}

TEST(FakeFtpServer, EndlessReplyLineNeverEnds) {
    FakeFtpServer server;
    server.endlessReplyOn("USER");
    RawClient c(server.port());
    c.reply();
    c.send("USER user\r\n");
    // readAll() is used because reply() would wait for a line end that never comes. The 4 MiB
    // limit stays well below the 64 MiB after which the server stops.
    std::string got = c.readAll(c.control(), 4u << 20);
    ASSERT_GE(got.size(), 4u << 20);
    EXPECT_EQ(got.substr(0, 4), "220 ");
    EXPECT_EQ(got.find('\n'), std::string::npos);
}

TEST(FakeFtpServer, DataConnectionsCutAndPassiveRepliesRedirected) {
    fakeftp::Options o;
    // Must stay below kWait: with the default of 10 seconds the client would give up before the
    // final 425 arrived.
    o.ioTimeout = 2s;  // the data accept that nobody answers gives up after this
    FakeFtpServer server(o);
    server.addSizedFile("big.bin", 100000);
    RawClient c(server.port());
    c.login();

    // RETR cut after 1000 bytes, orderly, and the default 426
    server.cutDataAfter(1000);
    auto data = c.openData(c.command("EPSV"));
    EXPECT_EQ(code(c.command("RETR big.bin")), "150");
    EXPECT_EQ(c.readAll(data), server.fileContent("big.bin")->substr(0, 1000));
    EXPECT_EQ(code(c.reply()), "426");

    // STOR cut after 5 bytes by a reset, while the server claims success
    server.cutDataAfter(5, fakeftp::DataCut::Reset, "226 All fine.");
    data = c.openData(c.command("EPSV"));
    EXPECT_EQ(code(c.command("STOR up.bin")), "150");
    asio::error_code ec;
    // Exactly as many bytes as the cut allows, so the recorded upload holds all of them. The error
    // code keeps a reset from throwing.
    asio::write(data, asio::buffer(std::string(5, 'u')), ec);
    EXPECT_EQ(c.reply(), "226 All fine.\r\n");
    ASSERT_EQ(server.uploads().size(), 1u);
    EXPECT_EQ(server.uploads()[0].data, "uuuuu");
    EXPECT_FALSE(server.uploads()[0].complete);

    // The cut was used up: the next transfer is whole
    data = c.openData(c.command("EPSV"));
    EXPECT_EQ(code(c.command("RETR big.bin")), "150");
    EXPECT_EQ(c.readAll(data).size(), 100000u);
    EXPECT_EQ(code(c.reply()), "226");

    // A stall after 10 bytes: the data stays open and silent, and no reply follows
    server.cutDataAfter(10, fakeftp::DataCut::Stall);
    data = c.openData(c.command("EPSV"));
    EXPECT_EQ(code(c.command("RETR big.bin")), "150");
    std::string first(10, '\0');
    asio::read(data, asio::buffer(first));
    EXPECT_EQ(first, server.fileContent("big.bin")->substr(0, 10));
    EXPECT_EQ(c.reply(200ms), "");
    // Closing the data connection is how the client gives up, which releases the server from the
    // stall so that it reads commands again.
    data.close();
    EXPECT_EQ(code(c.command("NOOP")), "200");  // no late reply to RETR comes first

    server.setPassiveReply("10.1.2.3", 4321);
    EXPECT_EQ(c.command("PASV"), "227 Entering Passive Mode (10,1,2,3,16,225).\r\n");
    EXPECT_EQ(c.command("EPSV"), "229 Entering Extended Passive Mode (|||4321|)\r\n");
    // Nobody connects to the real listener: the data command fails within the bound.
    EXPECT_EQ(code(c.command("LIST")), "150");
    EXPECT_EQ(code(c.reply()), "425");
}

}  // namespace
