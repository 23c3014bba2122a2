// Stop, which ends the running operation, and Refresh, which lists the shown directory
// from the server again; and the address of an item, for the window to copy.
#include <algorithm>

#include "engine/Engine.h"
#include "engine/ListItems.h"
#include "engine/MainFormPort.h"
#include "model/ItemUrl.h"
#include "model/ListingText.h"

namespace engine {

namespace {

const std::string kBusyTitle = "Busy";

}  // namespace

// What Stop ends, in the message log's words.
std::string Engine::runningOperationText() const {
    switch (m_g.nState) {
        case OperationState::stListConnect:
            return "the listing of " + (m_g.sCurrentDir.empty() ? std::string("/") : m_g.sCurrentDir);
        case OperationState::stGetConnect:
        case OperationState::stGetting: return "the download of " + m_g.sRemoteName;
        case OperationState::stPutConnect:
        case OperationState::stPutting: return "the upload of " + m_g.sRemoteName;
        default: return "the command under way";
    }
}

void Engine::Stop() {
    if (m_g.nState == OperationState::stIdle) return;
    try {
        if (m_protocolTrace) m_protocolTrace(false, "Stopped by the user: " + runningOperationText());
    } catch (...) {
        // The log itself failed: there is nowhere to tell it.
    }
    try {
        if (isTransferState(m_g.nState)) endProgressDisplay();
    } catch (...) {
        m_g.bProgressStarted = false;
    }
    // Closing the operation's connection cancels its request below: the boundary ends it
    // and discards a download's temporary file. Its late notifications belong to a
    // closed handle and are passed over.
    const bool listing = m_g.nState == OperationState::stListConnect;
    setState(OperationState::stIdle);
    m_g.sRemoteName.clear();
    try {
        if (listing) keepServerRoot();
    } catch (...) {
        logPassedOver("Stop");
    }
    try {
        UpdateStatusBar("Stopped");
    } catch (...) {
        logPassedOver("Stop");
    }
}

void Engine::keepServerRoot() {
    // A Connect whose first listing brought no entry (stopped, failed, or an empty login
    // directory) has no node yet: the server's node stands, unlisted and selected, so that
    // a click on it or Refresh lists it again and there is a directory to upload into.
    runtime::TreeView& tree = form().tvTreeView();
    if (tree.Count() != 0 || m_g.sServer.empty()) return;
    runtime::Node& root = addServerRoot();
    m_g.sCurrentDir.clear();
    tree.setSelectedItem(&root);
}

void Engine::RefreshDirectory() {
    try {
        if (refuseWhenBusy(kBusyTitle)) return;
        runtime::Node* node = m_g.nodCurrent.get();
        if (!node) return;
        // What the cache held for the directory goes; its subdirectories keep theirs. It
        // is kept aside until the listing has come.
        RefreshListing refresh{form().tvTreeView().ref(node), {}, isVisited(node->Key()), {}};
        const std::string fullPath = node->FullPath();
        for (const auto& record : m_g.colFileCache)
            if (record->sPtah == fullPath) refresh.shown.push_back(record);
        m_g.colFileCache.RemoveIf([&](const model::colFiles::Record& record) { return record->sPtah == fullPath; });
        const std::string key = node->Key();
        m_g.colVisited.RemoveIf([&](const std::string& visited) { return visited == key; });
        m_refresh = std::move(refresh);
        ShowDirectory(node);
        if (m_g.nState == OperationState::stIdle) m_refresh.reset();   // it did not start
    } catch (...) {
        m_refresh.reset();
    }
}

void Engine::noteListedDirectory(const std::string& nodeKey) {
    if (m_refresh) m_refresh->listedKeys.push_back(nodeKey);
}

void Engine::endRefresh(bool listed) {
    if (!m_refresh) return;
    RefreshListing refresh = std::move(*m_refresh);
    m_refresh.reset();
    runtime::Node* node = refresh.node.get();
    if (!listed && node && refresh.wasListed) restoreShownListing(refresh);
    if (!listed || !node) return;
    try {
        // The subdirectories the listing no longer gave are gone from the server.
        std::vector<std::string> gone;
        for (const runtime::Node* child : node->Children())
            if (std::find(refresh.listedKeys.begin(), refresh.listedKeys.end(), child->Key()) == refresh.listedKeys.end())
                gone.push_back(child->Key());
        for (const std::string& key : gone) {
            runtime::TreeView& tree = form().tvTreeView();
            runtime::Node* child = tree.Item(key);
            if (!child) continue;
            const std::string below = child->FullPath();
            tree.Remove(key);
            m_g.colFileCache.RemoveIf([&](const model::colFiles::Record& record) {
                return record->sPtah == below || record->sPtah.starts_with(below + "/");
            });
            m_g.colVisited.RemoveIf([&](const std::string& visited) { return visited.starts_with(key); });
        }
    } catch (...) {
        // The listing itself stands; a stale subdirectory goes at the next refresh.
    }
}

void Engine::restoreShownListing(const RefreshListing& refresh) {
    // A refresh that was stopped or failed: the directory shows what it showed before,
    // from the cache as before, not an empty or half list under its name.
    try {
        runtime::Node& node = *refresh.node.get();
        const std::string fullPath = node.FullPath();
        m_g.colFileCache.RemoveIf([&](const model::colFiles::Record& record) { return record->sPtah == fullPath; });
        for (const auto& record : refresh.shown)
            m_g.colFileCache.Add(record->sPtah, record->sFile, record->sSize, record->sWriteTime, {}, record->bSizeExact,
                                 record->listedFileTime, record->bSpecial);
        if (!isVisited(node.Key())) m_g.colVisited.Add(node.Key());
        if (m_g.nodCurrent.get() != &node) return;
        runtime::ListView& list = form().lvListView();
        list.Clear();
        for (const auto& record : refresh.shown) addListItem(list, *record);
    } catch (...) {
        // The list stays as the listing left it; a refresh shows it anew.
    }
}

std::string Engine::ItemUrl(const runtime::Node& node, const runtime::ListItem* item) const {
    std::string path = model::GetRemotePath(node);
    if (path == "/") path.clear();
    if (item) path += item->Text();
    else if (!path.empty()) path.pop_back();   // a directory without its final "/"
    return model::ItemUrl(m_g.sServer, m_g.sUserName, listedPath(path));
}

}  // namespace engine
