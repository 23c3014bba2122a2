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
//                [--dry-run] [--newer-only] [--exclude GLOB]... [--time-offset [+-]H[:MM]] [-P N] URL/ DIR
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
#include "engine/LocalFiles.h"
#include "engine/SecretGuard.h"
#include "engine/queue/TransferQueue.h"
#include "engine/wininet/Boundary.h"
#include "ftpclient/Encoding.h"
#include "ftpclient/listing/CivilTime.h"
#include "tools/FtpUrl.h"
#include "tools/OutputEscape.h"
#include "tools/RateText.h"
#include "tools/Sync.h"
#include "tools/TreeTransfer.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <vector>
#include <mutex>
#include <string>

namespace {

using namespace wininet;

volatile std::sig_atomic_t g_interrupted = 0;

void onSignal(int) { g_interrupted = 1; }

// The outcome of the request under way, as the callback delivers it.
struct Completion {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    INTERNET_ASYNC_RESULT result{};
    std::string response;
};

Completion g_completion;

void callback(HINTERNET, DWORD_PTR, DWORD status, const void* info, DWORD length)
{
    if (status != INTERNET_STATUS_REQUEST_COMPLETE || length < sizeof(INTERNET_ASYNC_RESULT))
        return;
    INTERNET_ASYNC_RESULT r;
    std::memcpy(&r, info, sizeof r);
    // The reply (or the boundary's own reason) is kept per thread, and this is the thread
    // that completed the request.
    std::string response = r.dwError ? LastResponseText() : std::string();
    std::lock_guard lock(g_completion.mutex);
    g_completion.result = r;
    g_completion.response = std::move(response);
    g_completion.done = true;
    g_completion.cv.notify_all();
}

// The reason, one output line per line of it, each with its control characters shown.
std::string errorText(DWORD code, const std::string& response)
{
    const std::string text = ErrorText(code, response, ErrorTextForm::Numbered);
    std::string out;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        auto end = text.find("\r\n", begin);
        if (end == std::string::npos)
            end = text.size();
        if (!out.empty())
            out += '\n';
        out += tools::escapeControls(std::string_view(text).substr(begin, end - begin));
        begin = end + 2;
    }
    return out;
}

std::string g_failurePrefix;   // "line N: " while a script runs

int failWith(const std::string& text)
{
    std::fprintf(stderr, "tarnwick-ftp: %s%s\n", g_failurePrefix.c_str(), text.c_str());
    return 1;
}

// Waits for the request-complete notification. An interrupt closes the connection, which
// ends the request (a download then removes its temporary file) before we exit.
bool waitForCompletion(HINTERNET connection, INTERNET_ASYNC_RESULT& result, std::string& response)
{
    std::unique_lock lock(g_completion.mutex);
    bool closed = false;
    while (!g_completion.done) {
        g_completion.cv.wait_for(lock, std::chrono::milliseconds(100));
        if (g_interrupted && !closed && connection != HINTERNET::Null) {
            lock.unlock();
            InternetCloseHandle(connection);
            closed = true;
            lock.lock();
        }
    }
    g_completion.done = false;
    result = g_completion.result;
    response = g_completion.response;
    return !closed;
}

// "YYYY-MM-DDTHH:MM:SSZ" of a find record's time; "" when unknown. Listings repeat the
// same times, so the last one is kept.
std::string formatTime(const FILETIME& ft)
{
    static thread_local std::uint64_t lastTime = 0;
    static thread_local std::string lastText;
    const std::uint64_t t = (std::uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    if (t == 0)
        return {};
    if (t == lastTime)
        return lastText;
    const auto secs = static_cast<std::int64_t>(t / 10'000'000ull) - 11'644'473'600LL;
    const auto c = ftpclient::listing::fromUnixSeconds(secs);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", c.year, c.month, c.day, c.hour, c.minute,
                  c.second);
    lastTime = t;
    lastText = buf;
    return lastText;
}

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
               "       tarnwick-ftp [options] sync [--reverse] [--delete] [--dry-run] [--newer-only]\n"
               "                    [--exclude GLOB]... [--time-offset [+-]H[:MM]] [-P N] URL/ DIR\n"
               "sync brings DIR up to date with the server's folder (--reverse: the server's\n"
               "with DIR), printing each action; --delete removes what only the target has,\n"
               "--newer-only replaces only older files, --dry-run prints and does nothing.\n"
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

std::optional<tools::FtpUrl> parseUrl(const std::string& text, std::string* why)
{
    auto url = tools::parseFtpUrl(text, why);
    if (url && !url->password) {
        if (const char* env = std::getenv("TARNWICK_FTP_PASSWORD"))
            url->password = env;
    }
    if (url && url->password)
        engine::keepSecretsOutOfCoreDumps();
    return url;
}

struct Request {
    std::string command;   // ls, get or put
    std::string urlText;
    std::string local;
};

// One command on a connection handle of its own, closed at the end, as each of the
// window's operations does: the boundary keeps the login for the next one.
int perform(HINTERNET session, const Request& request)
{
    std::string why;
    auto url = parseUrl(request.urlText, &why);
    if (!url)
        return failWith("bad URL: " + why);
    const std::string& command = request.command;
    const std::string& local = request.local;
    // The local side is checked before a login is spent on it, with the reason in words.
    if (command == "get") {
        if (const auto why = engine::whyUnwritable(local))
            return failWith(engine::unwritableText(local, *why));
    } else if (command == "put") {
        if (const auto why = engine::whyUnreadable(local))
            return failWith(engine::unreadableText(local, *why));
    }

    INTERNET_ASYNC_RESULT result{};
    std::string response;
    HINTERNET connection =
        InternetConnectA(session, url->server.c_str(), INTERNET_DEFAULT_FTP_PORT,
                         url->user ? url->user->c_str() : nullptr, url->password ? url->password->c_str() : nullptr,
                         INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 1);
    if (connection == HINTERNET::Null)
        return failWith(errorText(GetLastError(), {}));
    if (!waitForCompletion(connection, result, response) || result.dwError) {
        InternetCloseHandle(connection);
        return failWith(errorText(result.dwError ? result.dwError : ERROR_INTERNET_OPERATION_CANCELLED, response));
    }

    int status = 0;
    if (command == "ls") {
        std::string pattern = url->path;
        if (!pattern.empty() && pattern.back() != '/')
            pattern += '/';
        pattern += "*.*";
        WIN32_FIND_DATAA fd;
        HINTERNET find = FtpFindFirstFileA(connection, pattern.c_str(), &fd, 0, 0);
        if (const DWORD unreadable = GetUnreadableListLines(connection))
            std::fprintf(stderr, "tarnwick-ftp: %lu listing lines could not be read (-v shows the first)\n",
                         static_cast<unsigned long>(unreadable));
        LISTING_NAME_ENCODING names;
        if (GetListingNameEncoding(connection, &names) && names.detected && !names.charset.empty())
            std::fprintf(stderr, "tarnwick-ftp: names read as %s, detected (--encoding NAME chooses another)\n",
                         tools::escapeControls(names.charset).c_str());
        if (find == HINTERNET::Null) {
            const DWORD code = GetLastError();
            if (code != ERROR_NO_MORE_FILES) {
                status = failWith(errorText(code, LastResponseText()));
            }
        } else {
            std::string out;
            do {
                const std::uint64_t size = (std::uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
                if (fd.dwFileAttributes == FILE_ATTRIBUTE_DEVICE) {
                    out += "special\t\t";   // no size to tell
                } else {
                    out += (fd.dwFileAttributes == FILE_ATTRIBUTE_DIRECTORY) ? "d\t" : "-\t";
                    out += std::to_string(size);
                    out += '\t';
                }
                out += formatTime(fd.ftLastWriteTime);
                out += '\t';
                out += tools::escapeControls(fd.cFileName);
                out += '\n';
                if (out.size() > (1 << 16)) {
                    std::fwrite(out.data(), 1, out.size(), stdout);
                    out.clear();
                }
            } while (InternetFindNextFileA(find, &fd));
            std::fwrite(out.data(), 1, out.size(), stdout);
            if (GetLastError() != ERROR_NO_MORE_FILES)
                status = failWith(errorText(GetLastError(), {}));
            InternetCloseHandle(find);
        }
    } else {
        BOOL started = 0;
        if (command == "get") {
            started = FtpGetFileA(connection, url->path.c_str(), local.c_str(), 0, FILE_ATTRIBUTE_NORMAL,
                                  FTP_TRANSFER_TYPE_BINARY, 1);
        } else {
            std::string remote = url->path;
            if (remote.empty() || remote.back() == '/') {
                const auto slash = local.rfind('/');
                remote += slash == std::string::npos ? local : local.substr(slash + 1);
            }
            started = FtpPutFileA(connection, local.c_str(), remote.c_str(), FTP_TRANSFER_TYPE_BINARY, 1);
        }
        if (!started && GetLastError() != ERROR_IO_PENDING) {
            status = failWith(errorText(GetLastError(), {}));
        } else if (!waitForCompletion(connection, result, response)) {
            status = failWith("interrupted");
            connection = HINTERNET::Null;
        } else if (result.dwError) {
            status = failWith(errorText(result.dwError, response));
        }
    }
    if (connection != HINTERNET::Null)
        InternetCloseHandle(connection);
    return status;
}

// The fields of a script line: separated by blanks, "double quotes" keep blanks inside
// one. nullopt for a quote left open.
std::optional<std::vector<std::string>> splitFields(const std::string& line)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        std::string field;
        bool quoted = false;
        for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
            if (line[i] == '"')
                quoted = !quoted;
            else
                field += line[i];
        }
        if (quoted)
            return std::nullopt;
        out.push_back(std::move(field));
    }
    return out;
}

// The line as it may be shown: the password of each URL field in it as "****".
std::string maskedLine(std::string line, const std::vector<std::string>& fields)
{
    for (const std::string& field : fields) {
        const auto span = tools::passwordSpan(field);
        if (!span || span->second == 0)
            continue;
        const std::string password = field.substr(span->first, span->second);
        for (auto at = line.find(password); at != std::string::npos; at = line.find(password, at + 4))
            line.replace(at, password.size(), "****");
    }
    return tools::withoutPasswords(line);
}

// `run`: the commands of a file (or standard input) in order; the first failure ends it.
int runScript(HINTERNET session, const std::string& path)
{
    std::ifstream file;
    if (path != "-") {
        file.open(path, std::ios::binary);
        if (!file)
            return failWith("cannot read " + path);
    }
    std::istream& in = path == "-" ? std::cin : file;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        g_failurePrefix = "line " + std::to_string(n) + ": ";
        const auto f = splitFields(line);
        if (!f)
            return failWith("a quote is not closed");
        const auto& v = *f;
        Request request;
        if (v[0] == "ls" && v.size() == 2)
            request = {v[0], v[1], {}};
        else if (v[0] == "get" && v.size() == 3)
            request = {v[0], v[1], v[2]};
        else if (v[0] == "put" && v.size() == 3)
            request = {v[0], v[2], v[1]};
        else
            return failWith("not a command: " + tools::escapeControls(maskedLine(line, v)) +
                            " (ls URL, get URL LOCAL or put LOCAL URL)");
        if (perform(session, request))
            return 1;
        if (g_interrupted)
            return failWith("interrupted");
    }
    g_failurePrefix.clear();
    if (in.bad())
        return failWith("cannot read " + path);
    return 0;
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
void catchSignals();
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

void catchSignals()
{
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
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
