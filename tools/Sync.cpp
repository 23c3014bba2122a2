// `sync`: both trees read, the plan printed, then run: folders made first, the files
// through the transfer queue, what only the target has removed last.
#include "tools/Sync.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "engine/InternetApi.h"
#include "engine/queue/TransferQueue.h"
#include "tools/OutputEscape.h"
#include "tools/SyncChecksum.h"
#include "tools/SyncLocal.h"
#include "tools/TreeTransfer.h"

namespace tools {

namespace fs = std::filesystem;
using namespace model::sync;

namespace {

// Prints each failure when it happens and keeps only the first line and the count, from which
// status() makes the exit code.
class Failures {
public:
    // The path is escaped here, the reason is printed as given, so callers escape server text in
    // it first. An empty path stands for the synced folder itself.
    void add(const std::string& path, const std::string& reason)
    {
        std::string line = (path.empty() ? std::string("the folder") : escapeControls(path)) + ": " + reason;
        std::fprintf(stderr, "tarnwick-ftp: %s\n", line.c_str());
        if (m_first.empty())
            m_first = std::move(line);
        ++m_count;
    }
    void addLine(const std::string& line)
    {
        std::fprintf(stderr, "tarnwick-ftp: %s\n", line.c_str());
        if (m_first.empty())
            m_first = line;
        ++m_count;
    }
    // 0 when none; else 1, with the first named again behind many.
    int status() const
    {
        // Each call prints the summary again when there is more than one failure, so it is called
        // once, on the way out.
        if (m_count > 1)
            std::fprintf(stderr, "tarnwick-ftp: %zu failures, the first: %s\n", m_count, m_first.c_str());
        return m_count ? 1 : 0;
    }
    bool any() const { return m_count != 0; }

private:
    std::string m_first;
    std::size_t m_count = 0;
};

// The newest file whose listed time is cut to the minute: a LIST time, the kind that may
// be in the server's zone. Empty when there is none (MLSD times, or dates alone).
std::string fileToTellTheZone(const Tree& tree, std::int64_t& listed)
{
    std::string best;
    for (const auto& [folder, entries] : tree) {
        for (const SyncEntry& e : entries) {
            // Only a file with a usable time can be asked about by MDTM, so folders, entries
            // without a time and unsafe names are passed over.
            if (e.folder || !e.mtime || e.precision != TimePrecision::Minute || unsafeName(e.name))
                continue;
            // best.empty() lets the first candidate in whatever listed holds. Of equal times the
            // first met stays, and listed is left alone when no file fits.
            if (best.empty() || *e.mtime > listed) {
                listed = *e.mtime;
                best = folder.empty() ? e.name : folder + "/" + e.name;
            }
        }
    }
    return best;
}

// The offset of the server's LIST times, told from one file's MDTM. 0 when the listing
// has no time to tell it from, or the server cannot say.
std::int64_t detectOffset(SyncRemote& remote, const RemoteTree& tree)
{
    std::int64_t listed = 0;
    const std::string file = fileToTellTheZone(tree.tree, listed);
    if (file.empty())
        return 0;
    std::int64_t mdtm = 0;
    std::string why;
    // fileTime() gives an error code, so anything but 0 means that no time came back.
    if (remote.fileTime(tree.serverPath(file), mdtm, why))
        return 0;   // no MDTM: the listed times are all there is
    if (const auto offset = listTimeOffset(listed, mdtm))
        return *offset;
    std::fprintf(stderr,
                 "tarnwick-ftp: the listed time of %s does not fit its MDTM in any time zone; times are taken "
                 "as UTC (--time-offset sets the zone)\n",
                 escapeControls(file).c_str());
    return 0;
}

std::string localPathOf(const std::string& root, const std::string& relative)
{
    return relative.empty() ? root : (fs::path(root) / relative).string();
}

// The copies and replacements through the queue; the failures by path.
void transfer(const SyncRequest& request, const std::vector<const SyncAction*>& files, const RemoteTree& remote,
              Failures& failures, const volatile std::sig_atomic_t& interrupted)
{
    using namespace engine::queue;
    if (files.empty())
        return;
    const bool upload = request.options.direction == model::sync::Direction::Upload;
    TransferQueue queue(engine::defaultInternetApi());
    // The queue has a session of its own, apart from the one SyncRemote opened, so the login
    // options are applied to it as well.
    if (!queue.open([&](wininet::HINTERNET session) { applyLoginOptions(session, request.login); })) {
        failures.addLine("cannot open an Internet session");
        return;
    }
    queue.setMaxParallel(request.parallel);
    queue.setLogin({request.login.server, request.login.user, request.login.password});
    // The queue knows its items by id, and this leads from an id back to the relative path that
    // failures are named by.
    std::map<std::uint64_t, std::string> pathOf;
    for (const SyncAction* a : files) {
        const std::string local = localPathOf(request.localDir, a->path);
        const std::string server = remote.serverPath(a->path);
        // The plan has already settled that the target is to be written, so a download is added
        // with Overwrite. A source without a known time passes 0.
        const std::uint64_t id = upload ? queue.addUpload(local, server)
                                        : queue.addDownload(server, local, a->size, ExistsPolicy::Overwrite,
                                                            a->mtime.value_or(0));
        pathOf[id] = a->path;
    }
    const bool stopped = runQueue(queue, interrupted);
    // Whatever has not reached Done counts as a failure, including items that never started
    // because the run was interrupted.
    for (const QueueItem& item : queue.items()) {
        if (item.state == ItemState::Failed)
            failures.add(pathOf[item.id], escapeControls(item.reason));
        else if (item.state != ItemState::Done)
            failures.add(pathOf[item.id], stopped ? "interrupted" : "not moved");
    }
}

}  // namespace

int runSync(const SyncRequest& request, const volatile std::sig_atomic_t& interrupted)
{
    Failures failures;
    const bool upload = request.options.direction == model::sync::Direction::Upload;
    std::error_code ec;
    if (upload && !fs::is_directory(request.localDir, ec)) {
        failures.addLine(escapeControls(request.localDir) + " is not a folder");
        return failures.status();
    }
    // symlink_status() does not follow links, so a link that points nowhere counts as present and
    // no folder is made in its place. A dry run makes nothing.
    if (!upload && !request.dryRun && !fs::exists(fs::symlink_status(request.localDir, ec)) &&
        !fs::create_directories(request.localDir, ec)) {
        failures.addLine(escapeControls(request.localDir) + ": " + ec.message());
        return failures.status();
    }

    Tree local;
    std::vector<std::string> skipped;
    std::string why;
    // Where the local folder is missing, as it may be in a dry run of a download, the local tree
    // stays empty and the plan is made against that.
    if (fs::exists(request.localDir, ec) && !readLocalTree(request.localDir, request.options, local, skipped, why)) {
        failures.addLine(escapeControls(why));
        return failures.status();
    }
    for (const std::string& s : skipped)
        std::fprintf(stderr, "tarnwick-ftp: %s: left out, neither a file, a folder nor a link\n",
                     escapeControls(s).c_str());

    SyncRemote remote(request.login, interrupted);
    if (!remote.open(request.parallel, why)) {
        failures.addLine(why);
        return failures.status();
    }
    // Asked before the trees are listed, so that a server without a usable algorithm ends the run
    // early.
    const bool byChecksum = request.options.criterion == Criterion::Checksum;
    std::string algorithm;
    if (byChecksum && !checksumAlgorithm(remote, algorithm, why)) {
        failures.addLine(why);
        return failures.status();
    }
    // Only folders the plan walks are listed: below excluded or unsafe names never, and
    // sending without deleting, only those the local side has too.
    const auto wanted = [&](const std::string& relative) {
        // The exclude rules get both the bare name and the whole relative path: for "a/b/c" that
        // is "c" and "a/b/c".
        const auto slash = relative.rfind('/');
        const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
        if (excluded(request.options, name, relative))
            return false;
        // The local tree has a key for each folder that was read, so count() tells whether the
        // local side has this one. The listing threads call this, and it only reads.
        return !upload || request.options.deleteExtra || local.count(relative) != 0;
    };
    RemoteTree tree;
    if (!remote.listTree(request.remoteDir, wanted, tree, why)) {
        // A folder to send into that is not there yet is made, then it lists empty.
        std::string made;
        // The order of these tests matters: the folder is made only when sending for real, and
        // listed again only once that worked. The reason for a failed makeFolder() goes into made,
        // so that why still tells why the first listing failed.
        if (!upload || request.remoteDir.empty() || interrupted || request.dryRun ||
            remote.makeFolder(request.remoteDir, made) || !remote.listTree(request.remoteDir, wanted, tree, why)) {
            failures.addLine(why);
            return failures.status();
        }
    }

    // A given offset of 0 counts as given and turns detection off, which is why the option is
    // tested and not its value.
    const std::int64_t offset = request.timeOffset ? *request.timeOffset : detectOffset(remote, tree);
    if (offset) {
        if (!request.timeOffset)
            std::fprintf(stderr, "tarnwick-ftp: the server lists times at UTC%s (detected; --time-offset sets it)\n",
                         timeOffsetText(offset).c_str());
        // The shift comes before planSync(), which gets the listed times already corrected.
        shiftTimes(tree.tree, offset);
    }

    std::map<std::string, std::string> noDigest;   // why, by relative path
    if (byChecksum)
        addDigests(remote, algorithm, request.localDir, request.options, local, tree, noDigest);
    // After an interrupt, files not yet asked for have no digest. Stopping here keeps them from
    // being reported one by one as errors of the plan.
    if (interrupted) {
        failures.addLine("interrupted");
        return failures.status();
    }

    // files holds pointers into this vector, so it must neither change nor go away before
    // transfer() has returned.
    const std::vector<SyncAction> plan = planSync(local, tree.tree, request.options);
    std::vector<const SyncAction*> files;
    for (const SyncAction& a : plan) {
        if (a.kind == ActionKind::Error) {
            // The planner only knows that a file could not be decided; the reason its digest is
            // missing, if there is one, is added from noDigest.
            const auto reason = noDigest.find(a.path);
            failures.add(a.path, std::string(errorText(a.error)) +
                                     (reason != noDigest.end() ? " (" + reason->second + ")" : ""));
            continue;
        }
        std::printf("%s %s\n", std::string(actionWord(a.kind)).c_str(), escapeControls(a.path).c_str());
        if (a.kind == ActionKind::Copy || a.kind == ActionKind::Replace)
            files.push_back(&a);
    }
    // Piped output is buffered, so the plan is flushed to appear whole before the work starts.
    std::fflush(stdout);
    if (request.dryRun)
        return failures.status();

    // Folders first, in the plan's order (a parent before what is in it).
    for (const SyncAction& a : plan) {
        // The flag is tested for each action, so an interrupt makes the rest of the loop pass
        // without doing anything.
        if (a.kind != ActionKind::MakeFolder || interrupted)
            continue;
        if (upload) {
            if (remote.makeFolder(tree.serverPath(a.path), why))
                failures.add(a.path, why);
        } else if (!fs::create_directory(localPathOf(request.localDir, a.path), ec) && ec) {
            // create_directory() gives false without an error when the folder is already there,
            // and that is no failure.
            failures.add(a.path, ec.message());
        }
    }
    if (!interrupted)
        transfer(request, files, tree, failures, interrupted);
    // What only the target has goes last, in the plan's order (a folder after what was in it).
    for (const SyncAction& a : plan) {
        if ((a.kind != ActionKind::Delete && a.kind != ActionKind::DeleteFolder) || interrupted)
            continue;
        // Both ways take one entry at a time. fs::remove() refuses a folder that still has
        // something in it, and gives false without an error when nothing was there, which is
        // reported too.
        if (upload) {
            const std::string server = tree.serverPath(a.path);
            const auto code = a.kind == ActionKind::Delete ? remote.deleteFile(server, why)
                                                           : remote.removeFolder(server, why);
            if (code)
                failures.add(a.path, why);
        } else if (!fs::remove(localPathOf(request.localDir, a.path), ec)) {
            // A link is removed itself, never what it points to.
            failures.add(a.path, ec ? ec.message() : "not there");
        }
    }
    // This makes the exit code 1 even when no single action failed before the interrupt.
    if (interrupted)
        failures.addLine("interrupted");
    return failures.status();
}

// Reads a sign, one or two digits of hours and, behind a colon, the minutes. "-5:30" gives sign
// -1, 5 hours and 30 minutes, so -(18000 + 1800) = -19800.
std::optional<std::int64_t> parseTimeOffset(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    std::size_t at = 0;
    int sign = 1;
    if (text[0] == '+' || text[0] == '-') {
        sign = text[0] == '-' ? -1 : 1;
        at = 1;
    }
    // Reads up to maxDigits digits from at on and moves at past them; false when there is no
    // digit.
    const auto number = [&](std::size_t maxDigits, int& out) {
        const std::size_t begin = at;
        out = 0;
        while (at < text.size() && at - begin < maxDigits && text[at] >= '0' && text[at] <= '9')
            out = out * 10 + (text[at++] - '0');
        return at > begin;
    };
    int hours = 0, minutes = 0;
    if (!number(2, hours))
        return std::nullopt;
    if (at < text.size() && text[at] == ':') {
        ++at;
        const std::size_t begin = at;
        // Minutes need exactly two digits and stay below 60, so "5:3" and "5:60" are both refused.
        if (!number(2, minutes) || at - begin != 2 || minutes > 59)
            return std::nullopt;
    }
    // Text left over is refused: of "530" the hours take "53" and the "0" remains. The limit
    // counts in minutes, so "14:00" (840) passes and "14:01" (841) does not.
    if (at != text.size() || hours * 60 + minutes > 14 * 60)
        return std::nullopt;
    return sign * (std::int64_t(hours) * 3600 + std::int64_t(minutes) * 60);
}

// Writes hours without padding and minutes with two digits: -12600 gives "-3:30" and 0 gives
// "+0:00". Seconds short of a minute are dropped.
std::string timeOffsetText(std::int64_t seconds)
{
    // The sign is taken off first, since the remainder of a negative number would be negative and
    // show up in the minutes.
    const std::int64_t a = seconds < 0 ? -seconds : seconds;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%c%lld:%02lld", seconds < 0 ? '-' : '+', static_cast<long long>(a / 3600),
                  static_cast<long long>(a % 3600 / 60));
    return buf;
}

}  // namespace tools
