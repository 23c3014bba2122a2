// Digests for the checksum criterion: the files the plan needs them for, asked of the
// server and read from the local disk at the same time.
#include "tools/SyncChecksum.h"

#include <filesystem>
#include <thread>
#include <vector>

#include "ftpclient/Checksum.h"

namespace tools {

using namespace model::sync;

bool checksumAlgorithm(SyncRemote& remote, std::string& algorithm, std::string& why)
{
    // The remote call gives 0 on success and then leaves why alone. A why that is still empty
    // below therefore means the server answered with a name hashAlgorithmNamed() does not know.
    if (!remote.checksumAlgorithm(algorithm, why) && ftpclient::hashAlgorithmNamed(algorithm))
        return true;
    if (why.empty())
        why = "the server's checksums are by an algorithm unknown here";
    why = "cannot compare by checksum: " + why;
    return false;
}

void addDigests(SyncRemote& remote, const std::string& algorithm, const std::string& localRoot,
                const SyncOptions& options, Tree& local, RemoteTree& remoteTree,
                std::map<std::string, std::string>& reasons)
{
    const std::vector<std::string> paths = filesToChecksum(local, remoteTree.tree, options);
    if (paths.empty())
        return;
    // Dereferenced without a test: algorithm must be a name that checksumAlgorithm() has accepted.
    const ftpclient::HashAlgorithm a = *ftpclient::hashAlgorithmNamed(algorithm);
    std::vector<std::string> ours(paths.size());
    std::vector<std::error_code> ourErrors(paths.size());
    // The thread writes only to ours and ourErrors, which have their full size already, and
    // nothing here reads them before the join.
    std::thread disk([&] {
        for (std::size_t i = 0; i < paths.size(); ++i)
            ourErrors[i] = ftpclient::fileDigest((std::filesystem::path(localRoot) / paths[i]).string(), a, ours[i]);
    });
    std::vector<std::string> serverPaths;
    serverPaths.reserve(paths.size());
    for (const std::string& p : paths)
        serverPaths.push_back(remoteTree.serverPath(p));
    // Index i means the same file in paths, ours, ourErrors, serverPaths and theirs.
    std::vector<SyncRemote::Digest> theirs = remote.checksums(serverPaths);
    disk.join();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // The server's failure is named first when both sides failed.
        if (!theirs[i].hex) {
            reasons[paths[i]] = "the server's checksum: " + theirs[i].why;
            continue;
        }
        if (ourErrors[i]) {
            reasons[paths[i]] = "the local checksum: " + ourErrors[i].message();
            continue;
        }
        // Both entries get their digest together or neither does, so the planner never sees one
        // from here without its counterpart.
        SyncEntry* l = entryAt(local, paths[i]);
        SyncEntry* r = entryAt(remoteTree.tree, paths[i]);
        if (l && r) {
            l->digest = std::move(ours[i]);
            r->digest = std::move(*theirs[i].hex);
        }
    }
}

}  // namespace tools
