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

// The directory that an answer to Create Directory names, relative to the login
// directory and without a final "/": the prefilled form is a tree path that begins with
// the root's text; a path that begins with "/" starts at the top; anything else (a plain
// name, a relative path) is taken inside the selected directory.
std::string createdDirectoryPath(const std::string& answer, runtime::Node& node) {
    const std::string rootPrefix = node.Root()->Text() + "/";
    std::string path;
    if (answer.starts_with(rootPrefix))
        path = answer.substr(rootPrefix.size());
    else if (answer.starts_with("/"))
        path = answer;
    else
        path = model::GetRemotePath(node) + answer;
    path = model::serverPath(path);
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path;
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
        const std::string remote = createdDirectoryPath(answer, *node);
        if (remote.empty()) return;   // the root's own path: nothing to create
        if (model::hasLineBreakOrNul(remote)) {
            showRefusedText();
            return;
        }
        m_g.sRemoteName = remote;
        setState(OperationState::stMkDirConnect);
        OpenConnection();
    } catch (...) {
        logPassedOver("CreateRemoteDirectory");
    }
}

void Engine::StartCreateDirectory() {
    if (!m_api.FtpCreateDirectoryA(m_g.hConnect, listedPath(m_g.sRemoteName).c_str()) &&
        m_api.GetLastError() != wininet::ERROR_IO_PENDING) {
        abandonOperation();
        return;
    }
    setState(OperationState::stMkDir);
}

void Engine::EndCreateDirectory(std::int32_t lResult) {
    if (lResult != 0) {
        form().services().MsgBox("New directory \"" + m_g.sRemoteName + "\" was created!", runtime::MsgButtons::Ok,
                                 runtime::MsgIcon::Information, std::string("Directory created"));
        showCreatedDirectory(m_g.sRemoteName);
    }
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
        logPassedOver("RemoveRemoteDirectory");
    }
}

void Engine::StartRemoveDirectory() {
    if (!m_api.FtpRemoveDirectoryA(m_g.hConnect, listedPath(m_g.sRemoteName).c_str()) &&
        m_api.GetLastError() != wininet::ERROR_IO_PENDING) {
        abandonOperation();
        return;
    }
    setState(OperationState::stRmDir);
}

void Engine::EndRemoveDirectory(std::int32_t lResult) {
    m_removedParent.reset();
    if (lResult != 0) {
        showRemovedDirectory(m_g.sNodeKey);
        form().services().MsgBox("Directory " + m_g.sRemoteName + " was removed successfuly!", runtime::MsgButtons::Ok,
                                 runtime::MsgIcon::Information, std::string("Remove directory"));
    }
    setState(OperationState::stIdle);
    m_g.sRemoteName.clear();
    // The parent is selected and shown, so list, title and nodCurrent agree again.
    if (lResult != 0) showParentOfRemovedDirectory();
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
        m_g.itemName = item->Text();
        setState(OperationState::stDeleteConnect);
        OpenConnection();
    } catch (...) {
        logPassedOver("DeleteRemoteFile");
    }
}

void Engine::StartDeleteFile() {
    if (!m_api.FtpDeleteFileA(m_g.hConnect, listedPath(m_g.sRemoteName).c_str()) &&
        m_api.GetLastError() != wininet::ERROR_IO_PENDING) {
        abandonOperation();
        return;
    }
    setState(OperationState::stDeleting);
}

void Engine::EndDeleteFile(std::int32_t lResult) {
    if (lResult != 0) {
        form().services().MsgBox("File " + m_g.sRemoteName + " was deleted successfuly!", runtime::MsgButtons::Ok,
                                 runtime::MsgIcon::Information, std::string("Delete File"));
        showDeletedFile(m_g.itemName);
    }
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
        m_g.itemName = item->Text();
        setState(OperationState::stRenameConnect);
        OpenConnection();
    } catch (...) {
        logPassedOver("RenameRemoteFile");
    }
}

void Engine::StartRenameFile() {
    runtime::Node& node = requireNode(m_g.nodCurrent);
    // Both names in the selected node's directory, relative to the login directory. The
    // old one is the item the person chose the command for, even if another item was
    // clicked while the connection was made.
    const std::string fullPath = node.FullPath();
    const std::size_t rootLength = node.Root()->Text().size();
    const std::string oldName =
        model::serverPath((rootLength < fullPath.size() ? fullPath.substr(rootLength) : std::string()) + "/" + m_g.itemName);
    const std::string newName = model::serverPath(model::GetRemotePath(node) + m_g.sRemoteName);
    if (!m_api.FtpRenameFileA(m_g.hConnect, listedPath(oldName).c_str(), listedPath(newName).c_str()) &&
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
        // The item of the old name, which is itmCurrent unless another was clicked meanwhile.
        showRenamedFile(m_g.itemName, m_g.sRemoteName);
    }
    setState(OperationState::stIdle);
    m_g.sRemoteName.clear();
}

}  // namespace engine
