// Connecting and directory listing: the Connect command, showing a directory (from the
// cache or from the server), and the enumeration that turns entries into tree nodes,
// list items and cache records.
#include <algorithm>
#include <cstdint>

#include "engine/Engine.h"
#include "engine/ListItems.h"
#include "engine/MainFormPort.h"
#include "engine/SecretGuard.h"
#include "model/ListingText.h"

namespace engine {

using wininet::HINTERNET;

namespace {

const std::string kBusyTitle = "Busy";

runtime::Node& requireNode(const runtime::NodeRef& ref) {
    if (!ref) throw runtime::RuntimeError(runtime::ErrorNumber::NoObject, "Object variable not set");
    return *ref.get();
}

// The status text at the end of a listing: lines of the listing the boundary could not
// read are not among the entries, and the text says how many so they do not vanish
// unnoticed; names read in a code page told from their bytes say which, so a wrong
// guess can be seen (and mended under View > Server Name Encoding).
std::string readyText(wininet::DWORD unreadable, const std::string& detectedCharset) {
    std::string note;
    if (unreadable) note = std::to_string(unreadable) + " listing lines could not be read";
    if (!detectedCharset.empty())
        note += (note.empty() ? "" : "; ") + std::string("names read as ") + detectedCharset + ", detected";
    return note.empty() ? "Ready" : "Ready (" + note + ")";
}

}  // namespace

void Engine::Connect() {
    try {
        connectCommand();
    } catch (...) {
        logPassedOver("Connect");
    }
}

void Engine::connectCommand() {
    if (refuseWhenBusy(kBusyTitle)) return;
    bool connecting = false;   // the state says connecting, but no connection is asked for yet
    try {
        MainFormPort& window = form();
        const ConnectAnswer answer = window.showConnectDialog();
        if (answer.Action == 0) {
            const std::string server = answer.URL.value_or(std::string());
            if (model::hasLineBreakOrNul(server) || (answer.UserName && model::hasLineBreakOrNul(*answer.UserName)) ||
                (answer.Password && model::hasLineBreakOrNul(*answer.Password)))
                throw runtime::RuntimeError(runtime::ErrorNumber::InvalidArgument,
                                            "Server, user name and password cannot contain line breaks or NUL characters");
            m_g.sServer = server;
            forgetListedNames();
            window.tvTreeView().Clear();
            window.tvTreeView().Refresh();
            window.lvListView().Clear();
            m_g.sCurrentDir.clear();
            m_g.sUserName = answer.UserName;
            m_g.sPassword = answer.Password;
            if (m_g.sPassword) keepSecretsOutOfCoreDumps();
            window.setConnectionSecurity(std::nullopt);   // nothing connected to the new server yet
            window.setPanelText(6, std::string());        // the last transfer's progress is not this one's
            setState(OperationState::stListConnect);
            connecting = true;
            window.setTitleCaption(0, m_g.sServer);
            // The list shows the new server's top directory, not the last one's path.
            window.setTitleCaption(1, m_g.sServer);
            connecting = false;
            applySessionSettings();
            OpenConnection();
        }
        // Whenever the dialog has closed, confirmed or not, and at any size.
        m_g.colFileCache.Clear();
        m_g.colVisited.Clear();
    } catch (...) {
        // A failure between the state and the connection would leave the engine busy for good.
        if (connecting) abandonOperation();
        ReportError("frmMain", "Connect", currentError(std::current_exception()));
    }
}

void Engine::ShowDirectory(runtime::Node* node) {
    try {
        showDirectoryCommand(node);
    } catch (...) {
        // No handler of its own: the event's work ends here without a message.
        logPassedOver("ShowDirectory");
    }
}

void Engine::showDirectoryCommand(runtime::Node* node) {
    if (!node) return;
    MainFormPort& window = form();
    runtime::TreeView& tree = window.tvTreeView();
    if (m_g.nState != OperationState::stIdle) {
        refuseWhenBusy(std::nullopt);
        // The selection goes back to the directory that is shown.
        if (runtime::Node* shown = m_g.nodCurrent.get()) {
            shown->EnsureVisible();
            tree.setSelectedItem(shown);
        }
        return;
    }
    runtime::NodeRef ref = tree.ref(node);
    if (!ref) return;   // not a node of this tree
    m_g.nodCurrent = ref;
    const std::string fullPath = node->FullPath();
    window.setTitleCaption(1, fullPath);
    runtime::ListView& list = window.lvListView();
    list.Clear();

    bool visited = false;
    for (std::int32_t i = 1; i <= m_g.colVisited.Count() && !visited; ++i)
        visited = m_g.colVisited.Item(i) == node->Key();
    if (visited) {
        for (const auto& record : m_g.colFileCache)
            if (record->sPtah == fullPath) addListItem(list, *record);
        return;
    }
    m_g.sCurrentDir = model::GetRemotePath(*node);
    // A complete listing also takes away the subdirectories it no longer gives, as a
    // refresh does: a node shown for a folder that is not there does not outlive it.
    if (!m_refresh) m_refresh = RefreshListing{ref, {}, false, {}};
    window.setPanelText(6, std::string());   // the last transfer's progress is not this listing's
    setState(OperationState::stListConnect);
    OpenConnection();
}

void Engine::FTP_EnumFiles(HINTERNET connection) {
    try {
        const std::string pattern =
            model::serverPath(m_g.sCurrentDir.empty() ? std::string("*.*") : m_g.sCurrentDir + "/*.*");
        wininet::WIN32_FIND_DATAA entry{};
        // With a context the boundary lists on its worker and completes through the
        // callback, so the window goes on while the listing arrives.
        const HINTERNET search = m_api.FtpFindFirstFileA(connection, listedPath(pattern).c_str(), &entry, 0, 1);
        if (search != HINTERNET::Null) {
            enumerateSearch(search, &entry);
            return;
        }
        const wininet::DWORD error = m_api.GetLastError();
        if (error == wininet::ERROR_IO_PENDING) {
            m_searchPending = true;
            m_finalStatusWritten = true;   // the panel keeps its text until the entries come
            return;
        }
        endFailedSearch(error);
    } catch (...) {
        const runtime::RuntimeError error = currentError(std::current_exception());
        if (m_g.nState != OperationState::stIdle) setState(OperationState::stIdle);
        showLocatedError(error, "Callback:FTP_EnumFiles");
    }
}

void Engine::searchCompleted(const wininet::INTERNET_ASYNC_RESULT& record) {
    try {
        if (record.dwError != 0)
            endFailedSearch(record.dwError);
        else
            enumerateSearch(static_cast<HINTERNET>(record.dwResult), nullptr);
    } catch (...) {
        const runtime::RuntimeError error = currentError(std::current_exception());
        if (m_g.nState != OperationState::stIdle) setState(OperationState::stIdle);
        showLocatedError(error, "Callback:FTP_EnumFiles");
    }
}

void Engine::endFailedSearch(wininet::DWORD error) {
    // An empty directory ends silently, unmarked. A search that failed (the server
    // refused the directory, the connection broke) says why instead of passing for an
    // empty directory. The text is taken before the connection closes, while the reply
    // is still this thread's last response.
    const std::string text = error == wininet::ERROR_NO_MORE_FILES ? std::string() : GetErrorText(error);
    const wininet::DWORD unreadable = m_api.GetUnreadableListLines(m_g.hConnect);
    if (error == wininet::ERROR_NO_MORE_FILES) endRefresh(true);
    setState(OperationState::stIdle);
    keepServerRoot();
    if (error != wininet::ERROR_NO_MORE_FILES) {
        form().services().MsgBox(text, runtime::MsgButtons::Ok, runtime::MsgIcon::Warning,
                                 std::string("Tarnwick Client Error"));
    } else if (unreadable) {
        UpdateStatusBar(readyText(unreadable, {}));
        m_finalStatusWritten = true;
    }
}

void Engine::enumerateSearch(HINTERNET search, const wininet::WIN32_FIND_DATAA* first) {
    try {
        if (first) FindFile(*first);
        for (;;) {
            wininet::WIN32_FIND_DATAA entry{};
            if (!m_api.InternetFindNextFileA(search, &entry)) break;
            FindFile(entry);
        }
        const wininet::DWORD lastError = m_api.GetLastError();
        // Asked while the connection is open: going idle closes it, and the boundary
        // knows nothing of a closed handle.
        const wininet::DWORD unreadable = m_api.GetUnreadableListLines(m_g.hConnect);
        const std::string detected = noteDetectedNames();
        m_api.InternetCloseHandle(search);
        search = HINTERNET::Null;
        if (lastError == wininet::ERROR_NO_MORE_FILES) endRefresh(true);
        setState(OperationState::stIdle);

        MainFormPort& window = form();
        if (lastError == wininet::ERROR_NO_MORE_FILES) {
            runtime::Node& listed = requireNode(m_g.nodCurrent);
            m_g.colVisited.Add(listed.Key());
            window.lvListView().Refresh();
            listed.setExpanded(true);
        } else {
            window.services().MsgBox(GetErrorText(lastError), runtime::MsgButtons::Ok, runtime::MsgIcon::Warning,
                                     std::string("Tarnwick Client Error"));
        }
        UpdateStatusBar(readyText(unreadable, detected));
        m_finalStatusWritten = true;
    } catch (...) {
        if (search != HINTERNET::Null) m_api.InternetCloseHandle(search);
        throw;
    }
}

runtime::Node& Engine::addServerRoot() {
    runtime::TreeView& tree = form().tvTreeView();
    runtime::Node& root = tree.Add(nullptr, runtime::Relationship::Last, "root", m_g.sServer, 1);
    m_g.nodCurrent = tree.ref(&root);
    return root;
}

void Engine::FindFile(const wininet::WIN32_FIND_DATAA& entry) {
    try {
        const std::string name = model::TrimName(std::string_view(entry.cFileName, sizeof entry.cFileName));
        noteListedName(m_g.sCurrentDir, name, model::TrimName(std::string_view(entry.cListedName, sizeof entry.cListedName)));
        MainFormPort& window = form();
        runtime::TreeView& tree = window.tvTreeView();
        if (tree.Count() == 0) {
            // The first entry of the first listing after a Connect makes the root.
            addServerRoot();
            m_g.colVisited.Add("root");
        }
        runtime::Node& listed = requireNode(m_g.nodCurrent);
        // Sizes beyond what a signed 64-bit count holds do not occur; they are capped.
        const std::uint64_t bytes = (static_cast<std::uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
        const auto size = static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, INT64_MAX));
        if (entry.dwFileAttributes == wininet::FILE_ATTRIBUTE_DIRECTORY) {
            std::string prefix;
            if (listed.Parent()) {
                const std::string fullPath = listed.FullPath();
                const std::size_t cut = listed.Root()->Text().size() + 1;
                prefix = (cut < fullPath.size() ? fullPath.substr(cut) : std::string()) + "/";
            }
            m_g.sCurrentDir = prefix;
            const std::string key = prefix + name + "/";
            // A directory the tree already holds (listed again after the caches were
            // emptied) keeps its node.
            if (!tree.Item(key)) tree.Add(&listed, runtime::Relationship::Child, key, name, 2, 3);
            noteListedDirectory(key);
        } else {
            const std::string date = model::GetDate(entry.ftLastWriteTime.dwLowDateTime,
                                                    entry.ftLastWriteTime.dwHighDateTime);
            const bool special = entry.dwFileAttributes == wininet::FILE_ATTRIBUTE_DEVICE;
            addListItem(window.lvListView(), name, size, date, special);
            const std::uint64_t fileTime = (static_cast<std::uint64_t>(entry.ftLastWriteTime.dwHighDateTime) << 32) |
                                           entry.ftLastWriteTime.dwLowDateTime;
            m_g.colFileCache.Add(model::TrimName(listed.FullPath()), name, size, date, {}, entry.bSizeExact != 0,
                                 fileTime, special);
        }
    } catch (...) {
        showLocatedError(currentError(std::current_exception()), "MFTPMain:FindFile");
    }
}

}  // namespace engine
