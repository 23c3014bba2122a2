// The remote file and directory commands: create and remove a directory, delete and
// rename a file. Each asks what it needs, stores its argument, and runs as one operation
// with a Start step on the new connection and an End step that reports the outcome.
// Every path is sent relative to the login directory.
#include "engine/Engine.h"
#include "engine/MainFormPort.h"
#include "model/ListingText.h"

namespace engine {

namespace {

const std::string kBusyTitle = "Busy";

runtime::Node& requireNode(const runtime::NodeRef& ref) {
    if (!ref) throw runtime::RuntimeError(runtime::ErrorNumber::NoObject, "Object variable not set");
    return *ref.get();
}

runtime::ListItem& requireItem(const runtime::ListItemRef& ref) {
    if (!ref) throw runtime::RuntimeError(runtime::ErrorNumber::NoObject, "Object variable not set");
    return *ref.get();
}

}  // namespace

// These commands have no failure handler of their own: a failure ends the command
// without a message, before it has changed the state.

void Engine::CreateRemoteDirectory() {
    try {
        if (refuseWhenBusy(kBusyTitle)) return;
        runtime::Node* node = m_g.nodCurrent.get();
        if (!node) return;
        const std::string answer = form().services().InputBox("Enter new directory name.", "Create New Directory",
                                                              node->FullPath() + "/NewDirectory");
        if (answer.empty()) return;
        // The answer is read as a tree path that begins with the root's text.
        const std::size_t n = node->Root()->Text().size();
        if (answer.size() < n) return;
        const std::string remote = model::serverPath(answer.substr(n));
        if (model::hasLineBreakOrNul(remote)) {
            showRefusedText();
            return;
        }
        m_g.sRemoteName = remote;
        setState(OperationState::stMkDirConnect);
        OpenConnection();
    } catch (...) {
    }
}

void Engine::StartCreateDirectory() {
    if (!m_api.FtpCreateDirectoryA(m_g.hConnect, m_g.sRemoteName.c_str()) &&
        m_api.GetLastError() != wininet::ERROR_IO_PENDING) {
        abandonOperation();
        return;
    }
    setState(OperationState::stMkDir);
}

void Engine::EndCreateDirectory(std::int32_t lResult) {
    if (lResult != 0)
        form().services().MsgBox("New directory \"" + m_g.sRemoteName + "\" was created!", runtime::MsgButtons::Ok,
                                 runtime::MsgIcon::Information, std::string("Directory created"));
    setState(OperationState::stIdle);
    m_g.sRemoteName.clear();
}

void Engine::RemoveRemoteDirectory() {
    try {
        if (refuseWhenBusy(kBusyTitle)) return;
        runtime::Node* node = m_g.nodCurrent.get();
        if (!node) return;
        std::string path = model::GetRemotePath(*node);
        path.pop_back();   // the final "/"; at the root nothing is left
        const std::string remote = model::serverPath(path);
        if (model::hasLineBreakOrNul(remote)) {
            showRefusedText();
            return;
        }
        m_g.sRemoteName = remote;
        setState(OperationState::stRmDirConnect);
        m_g.sNodeKey = node->Key();
        OpenConnection();
    } catch (...) {
    }
}

void Engine::StartRemoveDirectory() {
    if (!m_api.FtpRemoveDirectoryA(m_g.hConnect, m_g.sRemoteName.c_str()) &&
        m_api.GetLastError() != wininet::ERROR_IO_PENDING) {
        abandonOperation();
        return;
    }
    setState(OperationState::stRmDir);
}

void Engine::EndRemoveDirectory(std::int32_t lResult) {
    if (lResult != 0) {
        runtime::TreeView& tree = form().tvTreeView();
        if (tree.Item(m_g.sNodeKey)) tree.Remove(m_g.sNodeKey);   // its subtree goes with it
        form().services().MsgBox("Directory " + m_g.sRemoteName + " was removed successfuly!", runtime::MsgButtons::Ok,
                                 runtime::MsgIcon::Information, std::string("Remove directory"));
    }
    setState(OperationState::stIdle);
    m_g.sRemoteName.clear();
}

void Engine::DeleteRemoteFile() {
    try {
        if (refuseWhenBusy(kBusyTitle)) return;
        runtime::Node* node = m_g.nodCurrent.get();
        runtime::ListItem* item = m_g.itmCurrent.get();
        if (!node || !item) return;
        const auto answer = form().services().MsgBox(
            "Do you really want to delete file:\r\n" + node->FullPath() + "/" + item->Text(), runtime::MsgButtons::YesNo,
            runtime::MsgIcon::Question, std::string("Delete File"));
        if (answer != runtime::MsgResult::Yes) return;
        const std::string remote = model::serverPath(model::GetRemotePath(*node) + item->Text());
        if (model::hasLineBreakOrNul(remote)) {
            showRefusedText();
            return;
        }
        m_g.sRemoteName = remote;
        setState(OperationState::stDeleteConnect);
        OpenConnection();
    } catch (...) {
    }
}

void Engine::StartDeleteFile() {
    if (!m_api.FtpDeleteFileA(m_g.hConnect, m_g.sRemoteName.c_str()) &&
        m_api.GetLastError() != wininet::ERROR_IO_PENDING) {
        abandonOperation();
        return;
    }
    setState(OperationState::stDeleting);
}

void Engine::EndDeleteFile(std::int32_t lResult) {
    if (lResult != 0)
        form().services().MsgBox("File " + m_g.sRemoteName + " was deleted successfuly!", runtime::MsgButtons::Ok,
                                 runtime::MsgIcon::Information, std::string("Delete File"));
    setState(OperationState::stIdle);
    m_g.sRemoteName.clear();
}

void Engine::RenameRemoteFile() {
    try {
        if (refuseWhenBusy(kBusyTitle)) return;
        runtime::Node* node = m_g.nodCurrent.get();
        runtime::ListItem* item = m_g.itmCurrent.get();
        if (!node || !item) return;
        const std::string answer = form().services().InputBox("Enter new file name.", "Rename Fle", item->Text());
        if (answer.empty()) return;
        if (model::hasLineBreakOrNul(answer)) {
            showRefusedText();
            return;
        }
        m_g.sRemoteName = answer;   // as typed: it becomes the item's text after the rename
        setState(OperationState::stRenameConnect);
        OpenConnection();
    } catch (...) {
    }
}

void Engine::StartRenameFile() {
    runtime::Node& node = requireNode(m_g.nodCurrent);
    runtime::ListItem& item = requireItem(m_g.itmCurrent);
    // Both names in the selected node's directory, relative to the login directory.
    const std::string fullPath = node.FullPath();
    const std::size_t rootLength = node.Root()->Text().size();
    const std::string oldName =
        model::serverPath((rootLength < fullPath.size() ? fullPath.substr(rootLength) : std::string()) + "/" + item.Text());
    const std::string newName = model::serverPath(model::GetRemotePath(node) + m_g.sRemoteName);
    if (!m_api.FtpRenameFileA(m_g.hConnect, oldName.c_str(), newName.c_str()) &&
        m_api.GetLastError() != wininet::ERROR_IO_PENDING) {
        abandonOperation();
        return;
    }
    setState(OperationState::stRenaming);
}

void Engine::EndRenameFile(std::int32_t lResult) {
    if (lResult != 0) {
        form().services().MsgBox("File " + m_g.sRemoteName + " was renamed successfuly!", runtime::MsgButtons::Ok,
                                 runtime::MsgIcon::Information, std::string("Rename file"));
        if (runtime::ListItem* item = m_g.itmCurrent.get()) item->setText(m_g.sRemoteName);
    }
    setState(OperationState::stIdle);
    m_g.sRemoteName.clear();
}

}  // namespace engine
