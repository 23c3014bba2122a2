// Whole-tree transfers of the command-line driver, on the same queue layer as the window.
#include "tools/TreeTransfer.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "engine/InternetApi.h"
#include "engine/queue/TransferQueue.h"
#include "tools/OutputEscape.h"

namespace tools {

// Moves a folder tree through a TransferQueue and turns the end state of its items into stderr
// lines and an exit status. Session options go in through the callback given to open; the limits,
// the login and one root folder follow before the loop that drives the queue starts. That loop
// runs on the calling thread and looks at the interrupt flag between waits. The items are read for
// the report after the loop has closed the queue, so they have to outlive close.
bool runQueue(engine::queue::TransferQueue& queue, const volatile std::sig_atomic_t& interrupted) {
    bool stopped = false;
    while (!queue.finished()) {
        // The 100 ms bound brings control back to the flag check even while no transfer has
        // anything to report.
        queue.waitAndDispatch(std::chrono::milliseconds(100));
        // stopAll is called once, and the loop then keeps dispatching until finished() holds, so
        // that the stopped items settle before close.
        if (interrupted && !stopped) {
            queue.stopAll();
            stopped = true;
        }
    }
    queue.close();
    return stopped;
}

int runTreeTransfer(const TreeTransfer& request, const volatile std::sig_atomic_t& interrupted) {
    using namespace engine::queue;
    std::error_code ec;
    // With the error_code overload a missing or unreadable path gives false instead of throwing.
    if (request.upload && !std::filesystem::is_directory(request.localDir, ec)) {
        std::fprintf(stderr, "tarnwick-ftp: %s is not a folder\n", request.localDir.c_str());
        return 1;
    }
    TransferQueue queue(engine::defaultInternetApi());
    const bool opened = queue.open([&](wininet::HINTERNET session) {
        wininet::SessionOptions options;
        options.caFile = request.caFile;
        options.oneCommandAtATime = request.oneCommandAtATime;
        options.nameEncoding = request.nameEncoding;
        options.dataConnections = request.dataConnections;
        options.downloadLimit = options.uploadLimit = request.limitRate;
        options.sshConfigFile = request.sshConfigFile;
        options.unknownHostKeys = request.acceptNewHostKey ? wininet::UnknownHostKeyPolicy::AcceptNew
                                                           : wininet::UnknownHostKeyPolicy::Refuse;
        wininet::SetSessionOptions(session, options);
        if (request.verbose) {
            wininet::SetProtocolTrace(session, [](bool sent, const std::string& line) {
                std::fprintf(stderr, "%s %s\n", sent ? ">" : "<", escapeControls(line).c_str());
            });
        }
    });
    if (!opened) {
        std::fputs("tarnwick-ftp: cannot open an Internet session\n", stderr);
        return 1;
    }
    queue.setMaxParallel(request.parallel);
    queue.setResumeAll(request.resume);
    queue.setFollowLinks(request.followLinks);
    queue.setRemovePartsWhenFull(request.removePartsWhenFull);
    queue.setLimits(request.maxItems, request.maxFolders);
    queue.setLogin({request.server, request.user, request.password});
    if (request.upload)
        queue.addLocalFolder(request.localDir, request.remoteDir);
    else
        queue.addRemoteFolder(request.remoteDir, request.localDir);

    const bool stopped = runQueue(queue, interrupted);
    int status = stopped ? 1 : 0;
    if (stopped) std::fputs("tarnwick-ftp: interrupted\n", stderr);
    std::size_t notStarted = 0;
    bool keptOnFullDisk = false;
    for (const QueueItem& item : queue.items()) {
        const bool failed = item.state == ItemState::Failed;
        // A skipped item with a reason gets a line here, but that alone leaves the status as it
        // is: skipped and Done still exits 0.
        if (failed || (item.skipped && !item.reason.empty())) {
            // The side that failed: the server's for a download and for a folder it could
            // not make, the local file otherwise. The login directory has no name of its own.
            const bool remote = !request.upload || item.kind == ItemKind::Folder;
            std::string name = remote ? item.remotePath : item.localPath;
            if (name.empty()) name = "the login folder";
            std::fprintf(stderr, "tarnwick-ftp: %s: %s\n", escapeControls(name).c_str(),
                         escapeControls(item.reason).c_str());
        }
        if (failed) {
            status = 1;
            // Found by the wording of the reason, so a change to that text where it is produced
            // must be made here too, or the hint below is lost.
            keptOnFullDisk = keptOnFullDisk || item.reason.find("the disk is full. The partial file was kept") !=
                                                   std::string::npos;
        } else if (item.state != ItemState::Done) {
            ++notStarted;
            status = 1;
        }
    }
    if (keptOnFullDisk)
        std::fputs("tarnwick-ftp: the disk is full, and parts kept for resuming hold room: free some and run\n"
                   "again with --resume, or with --remove-parts-when-full to keep no parts when it fills\n",
                   stderr);
    // Failed items are not in this count: of 5 items with 3 Done, 1 Failed and 1 waiting, it
    // prints 1.
    if (notStarted && !stopped)
        std::fprintf(stderr, "tarnwick-ftp: %zu items were not moved\n", notStarted);
    return status;
}

}  // namespace tools
