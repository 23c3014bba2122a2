// tarnwick-ftp: list, download and upload from the command line through the same
// Internet-interface calls the client uses, for benchmarks, scripted checks and
// diagnosing a server.
//
//   tarnwick-ftp [--ca-file FILE] [--one-at-a-time] [--encoding NAME] [-v] ls URL
//   tarnwick-ftp [--ca-file FILE] [--one-at-a-time] [--encoding NAME] [-v] get URL LOCAL
//   tarnwick-ftp [--ca-file FILE] [--one-at-a-time] [--encoding NAME] [-v] put LOCAL URL
//   tarnwick-ftp [--ca-file FILE] [--one-at-a-time] [--encoding NAME] [-v] get -r [-P N] [--resume]
//                [--remove-parts-when-full] URL/ LOCALDIR
//   tarnwick-ftp [--ca-file FILE] [--one-at-a-time] [--encoding NAME] [-v] put -r [-P N] [--resume] [--follow-links]
//                LOCALDIR URL/
//   tarnwick-ftp [--ca-file FILE] [--one-at-a-time] [--encoding NAME] [-v] run FILE|-
//   tarnwick-ftp [--ca-file FILE] [--one-at-a-time] [--encoding NAME] [-v] sync [--reverse] [--delete]
//                [--dry-run] [--newer-only] [--checksum] [--exclude GLOB]... [--time-offset [+-]H[:MM]] [-P N]
//                URL/ DIR
//
// `sync` brings DIR up to date with the server's folder (--reverse: the server's with
// DIR): what is missing or differs by size or time (at the precision each side lists)
// is copied, and with --delete what the target alone has is removed; each action is
// printed. Names that would leave the folder, local links and a file facing a folder are
// failures, and nothing is done on them (tools/Sync.h).
// `run` reads one command per line (`ls URL`, `get URL LOCAL`, `put LOCAL URL`; blank
// lines and lines starting with "#" skipped) and runs them in order in this one process,
// through the same boundary as the window, so that they share its kept login. Fields are
// separated by blanks; "double quotes" keep blanks in one. The first failure stops the
// run with "line N: " and the reason on stderr, and exit status 1.
// --encoding NAME reads the names of a server that does not speak UTF-8 in that code page
// (an iconv name such as SHIFT_JIS); --encoding auto, the default, tells it from the names'
// bytes, windows-1252 when that is not sure (`ls` says which on stderr).
// The password comes from the URL or, when it has none, from TARNWICK_FTP_PASSWORD, which
// keeps it out of the process list (a URL's password is overwritten there once read, but
// may be seen before). Every echo of a URL masks it, and while a password is held the
// process is not dumpable.
// sftp://: --ssh-config FILE reads that ssh configuration instead of ~/.ssh/config, and
// --accept-new-host-key records an unknown host key in known_hosts (OpenSSH's
// StrictHostKeyChecking=accept-new) where it is refused otherwise; the user's agent and
// keys are tried before the password, without a prompt.
// --active makes FTP data connections in active mode (EPRT or PORT: the server connects
// to the driver), --passive-then-active turns to active when passive fails; --limit-rate
// RATE (bytes per second, k, M or G for KiB, MiB, GiB, as curl takes it) limits the speed
// of the transfers together, each way.
// A certificate that does not verify is an error (there is nobody to ask). On failure the
// error text goes to stderr and the exit status is 1; a failed download leaves no file.
//
// `ls` writes one line per entry with four tab-separated fields: "d", "-", or "special" for
// what is neither file nor folder (a device, pipe, socket), the size (empty for "special"),
// the time ("YYYY-MM-DDTHH:MM:SSZ" or empty) and the name. Bytes that come from the server
// (names, reply texts, the -v trace) are written with control characters, DEL and the
// backslash as \xHH (tools/OutputEscape.h), so a name cannot steer the terminal or add
// a field or a line.
#include "engine/queue/TransferQueue.h"
#include "engine/wininet/Boundary.h"
#include "ftpclient/Encoding.h"
#include "tools/DriverRequests.h"
#include "tools/DriverScript.h"
#include "tools/FtpUrl.h"
#include "tools/OutputEscape.h"
#include "tools/RateText.h"
#include "tools/Sync.h"
#include "tools/TreeTransfer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

using namespace wininet;
using tools::callback;
using tools::catchSignals;
using tools::failWith;
using tools::g_interrupted;
using tools::parseUrl;
using tools::perform;
using tools::runScript;

int usage()
{
    std::fputs("usage: tarnwick-ftp [--ca-file FILE] [--one-at-a-time] [--encoding NAME] [-v] ls URL\n"
               "       tarnwick-ftp [--ca-file FILE] [--one-at-a-time] [--encoding NAME] [-v] get URL LOCAL\n"
               "       tarnwick-ftp [--ca-file FILE] [--one-at-a-time] [--encoding NAME] [-v] put LOCAL URL\n"
               "       tarnwick-ftp [--ca-file FILE] [--one-at-a-time] [--encoding NAME] [-v] get -r [-P N] [--resume]\n"
               "                    [--remove-parts-when-full] URL/ LOCALDIR\n"
               "       tarnwick-ftp [--ca-file FILE] [--one-at-a-time] [--encoding NAME] [-v] put -r [-P N] [--resume]\n"
               "                    [--follow-links] LOCALDIR URL/\n"
               "       tarnwick-ftp [--ca-file FILE] [--one-at-a-time] [--encoding NAME] [-v] run FILE|-\n"
               "-r moves a whole tree, -P N transfers at once (default 2), --resume continues\n"
               "what an interrupted run left. A link in the target folder of get -r is replaced,\n"
               "never written through (a plain get writes to what a link points to); put -r\n"
               "leaves links out, or with --follow-links sends what they point to. A download\n"
               "that fills the disk keeps its part to resume, or removes it with\n"
               "--remove-parts-when-full so that the next files have the room. A tree stops,\n"
               "failing, past --max-items N queued (1000000) or --max-folders N listed (100000).\n"
               "run reads ls, get and put commands, one a line.\n"
               "       tarnwick-ftp [options] sync [--reverse] [--delete] [--dry-run] [--newer-only] [--checksum]\n"
               "                    [--exclude GLOB]... [--time-offset [+-]H[:MM]] [-P N] URL/ DIR\n"
               "sync brings DIR up to date with the server's folder (--reverse: the server's\n"
               "with DIR), printing each action; --delete removes what only the target has,\n"
               "--newer-only replaces only older files, --dry-run prints and does nothing.\n"
               "--checksum tells files of equal size by their digests (the server's HASH, XSHA256,\n"
               "XSHA1 or XMD5), not by their times.\n"
               "--time-offset: the zone of the server's listed times (told from MDTM otherwise).\n"
               "--encoding NAME: the code page of names that are not UTF-8 (auto: detected).\n"
               "--active, --passive-then-active: active-mode data connections (always, or when\n"
               "passive fails). --limit-rate RATE: bytes per second (k, M, G suffixes), each way.\n"
               "sftp:// also takes --ssh-config FILE and --accept-new-host-key (record an unknown\n"
               "host key instead of refusing it).\n"
               "URL: ftp://[user[:password]@]host[:port]/path (also ftpes://, ftps:// and sftp://).\n"
               "Give the password in TARNWICK_FTP_PASSWORD rather than in the URL: other users\n"
               "may see a command line before it is overwritten.\n",
               stderr);
    return 2;
}

// The options before the command, as `sync` takes them.
struct CommonOptions {
    std::string caFile;
    bool oneAtATime = false;
    std::string encoding;
    std::string sshConfig;
    bool acceptNewHostKey = false;
    std::optional<wininet::DataConnectionMode> dataConnections;
    std::uint64_t limitRate = 0;
    bool verbose = false;
};

void hidePasswords(int argc, char** argv);
bool caFileReadable(const std::string& caFile);

int runSyncCommand(int argc, char** argv, int i, const CommonOptions& common)
{
    tools::SyncRequest request;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string opt = argv[i];
        if (opt == "--reverse") {
            request.options.direction = model::sync::Direction::Upload;
        } else if (opt == "--delete") {
            request.options.deleteExtra = true;
        } else if (opt == "--dry-run") {
            request.dryRun = true;
        } else if (opt == "--newer-only") {
            request.options.newerOnly = true;
        } else if (opt == "--checksum") {
            request.options.criterion = model::sync::Criterion::Checksum;
        } else if (opt == "--exclude" && i + 1 < argc) {
            request.options.excludes.emplace_back(argv[++i]);
        } else if (opt == "--time-offset" && i + 1 < argc) {
            request.timeOffset = tools::parseTimeOffset(argv[++i]);
            if (!request.timeOffset)
                return usage();
        } else if (opt == "-P" && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end || n < 1 || n > 64)
                return usage();
            request.parallel = static_cast<int>(n);
        } else {
            return usage();
        }
    }
    if (argc - i != 2)
        return usage();
    const std::string urlText = argv[i];
    request.localDir = argv[i + 1];
    hidePasswords(argc, argv);
    if (!caFileReadable(common.caFile))
        return failWith("cannot read the CA file " + common.caFile);
    std::string why;
    auto url = parseUrl(urlText, &why);
    if (!url)
        return failWith("bad URL: " + why);
    request.login = {url->server,      url->user,         url->password,
                     common.caFile,    common.oneAtATime, common.encoding,
                     common.sshConfig, common.acceptNewHostKey, common.dataConnections,
                     common.limitRate, common.verbose};
    request.remoteDir = url->path;
    while (!request.remoteDir.empty() && request.remoteDir.back() == '/')
        request.remoteDir.pop_back();
    catchSignals();
    return tools::runSync(request, g_interrupted);
}

// A password in the URL shows in the process list: once read, it is overwritten there
// (the environment variable is the way to keep it out of the list altogether).
void hidePasswords(int argc, char** argv)
{
    for (int k = 1; k < argc; ++k) {
        if (const auto span = tools::passwordSpan(argv[k]); span && argv[k][0] != '-')
            std::memset(argv[k] + span->first, '*', span->second);
    }
}

bool caFileReadable(const std::string& caFile)
{
    if (caFile.empty())
        return true;
    FILE* f = std::fopen(caFile.c_str(), "r");
    if (f)
        std::fclose(f);
    return f != nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string caFile;
    bool verbose = false;
    bool oneAtATime = false;   // for a server that loses commands sent ahead of a reply
    std::string sshConfig;          // sftp://: ssh -F
    bool acceptNewHostKey = false;
    std::string encoding = "auto";
    std::optional<wininet::DataConnectionMode> dataConnections;
    std::uint64_t limitRate = 0;   // bytes per second, each way; 0: none
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string opt = argv[i];
        if (opt == "--ca-file" && i + 1 < argc)
            caFile = argv[++i];
        else if (opt == "-v" || opt == "--verbose")
            verbose = true;
        else if (opt == "--one-at-a-time")
            oneAtATime = true;
        else if (opt == "--ssh-config" && i + 1 < argc)
            sshConfig = argv[++i];
        else if (opt == "--accept-new-host-key")
            acceptNewHostKey = true;
        else if (opt == "--encoding" && i + 1 < argc && argv[i + 1][0] != '\0')
            encoding = argv[++i];
        else if (opt == "--active")
            dataConnections = wininet::DataConnectionMode::Active;
        else if (opt == "--passive-then-active")
            dataConnections = wininet::DataConnectionMode::PassiveThenActive;
        else if (opt == "--limit-rate" && i + 1 < argc) {
            const auto rate = tools::parseRate(argv[++i]);
            if (!rate)
                return usage();
            limitRate = *rate;
        } else
            return usage();
    }
    if (i >= argc)
        return usage();
    if (encoding != "auto" && !ftpclient::NameEncoding(encoding).usable())
        return failWith("unknown code page \"" + tools::escapeControls(encoding) +
                        "\" (an iconv name such as SHIFT_JIS, or auto)");
    const std::string command = argv[i++];
    if (command == "sync")
        return runSyncCommand(argc, argv, i,
                              {caFile, oneAtATime, encoding, sshConfig, acceptNewHostKey, dataConnections, limitRate,
                               verbose});
    std::string urlText, local;
    // Tree options: -r, -P N, --resume.
    bool recursive = false;
    bool resume = false;
    bool followLinks = false;
    bool removePartsWhenFull = false;
    std::size_t maxItems = engine::queue::TransferQueue::kDefaultMaxItems;
    std::size_t maxFolders = engine::queue::TransferQueue::kDefaultMaxFolders;
    int parallel = 2;
    for (; (command == "get" || command == "put") && i < argc && argv[i][0] == '-'; ++i) {
        const std::string opt = argv[i];
        if (opt == "-r") {
            recursive = true;
        } else if (opt == "--resume") {
            resume = true;
        } else if (opt == "--follow-links" && command == "put") {
            followLinks = true;
        } else if (opt == "--remove-parts-when-full" && command == "get") {
            removePartsWhenFull = true;
        } else if ((opt == "--max-items" || opt == "--max-folders") && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long long n = std::strtoull(argv[++i], &end, 10);
            if (*end || n < 1 || argv[i][0] == '-')
                return usage();
            (opt == "--max-items" ? maxItems : maxFolders) = static_cast<std::size_t>(n);
        } else if (opt == "-P" && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end || n < 1 || n > 64)
                return usage();
            parallel = static_cast<int>(n);
        } else {
            return usage();
        }
    }
    if (!recursive && (parallel != 2 || resume || followLinks || removePartsWhenFull ||
                       maxItems != engine::queue::TransferQueue::kDefaultMaxItems ||
                       maxFolders != engine::queue::TransferQueue::kDefaultMaxFolders))
        return usage();
    if ((command == "ls" || command == "run") && argc - i == 1) {
        urlText = argv[i];
    } else if (command == "get" && argc - i == 2) {
        urlText = argv[i];
        local = argv[i + 1];
    } else if (command == "put" && argc - i == 2) {
        local = argv[i];
        urlText = argv[i + 1];
    } else {
        return usage();
    }

    hidePasswords(argc, argv);
    if (!caFileReadable(caFile))
        return failWith("cannot read the CA file " + caFile);
    catchSignals();

    if (recursive) {
        std::string why;
        auto url = parseUrl(urlText, &why);
        if (!url)
            return failWith("bad URL: " + why);
        tools::TreeTransfer tree;
        tree.upload = command == "put";
        tree.server = url->server;
        tree.user = url->user;
        tree.password = url->password;
        tree.remoteDir = url->path;
        tree.localDir = local;
        tree.parallel = parallel;
        tree.resume = resume;
        tree.followLinks = followLinks;
        tree.removePartsWhenFull = removePartsWhenFull;
        tree.maxItems = maxItems;
        tree.maxFolders = maxFolders;
        tree.caFile = caFile;
        tree.oneCommandAtATime = oneAtATime;
        tree.sshConfigFile = sshConfig;
        tree.acceptNewHostKey = acceptNewHostKey;
        tree.nameEncoding = encoding;
        tree.dataConnections = dataConnections;
        tree.limitRate = limitRate;
        tree.verbose = verbose;
        return tools::runTreeTransfer(tree, g_interrupted);
    }

    HINTERNET session = InternetOpenA("tarnwick-ftp", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr,
                                      INTERNET_FLAG_ASYNC);
    if (session == HINTERNET::Null)
        return failWith("cannot open an Internet session");
    InternetSetStatusCallback(session, callback);
    SessionOptions options;
    options.caFile = caFile;
    options.oneCommandAtATime = oneAtATime;
    options.sshConfigFile = sshConfig;
    options.unknownHostKeys = acceptNewHostKey ? UnknownHostKeyPolicy::AcceptNew : UnknownHostKeyPolicy::Refuse;
    options.nameEncoding = encoding;
    options.dataConnections = dataConnections;
    options.downloadLimit = options.uploadLimit = limitRate;
    SetSessionOptions(session, options);
    if (verbose) {
        SetProtocolTrace(session, [](bool sent, const std::string& line) {
            std::fprintf(stderr, "%s %s\n", sent ? ">" : "<", tools::escapeControls(line).c_str());
        });
    }
    const int status = command == "run" ? runScript(session, urlText) : perform(session, {command, urlText, local});
    InternetCloseHandle(session);   // the kept login says goodbye before the process ends
    return status;
}
