// File transfers: the download and upload commands, their Start steps, the common end,
// and the progress accounting that drives the bar and panel 6.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>

#include "engine/Engine.h"
#include "engine/LocalFiles.h"
#include "engine/MainFormPort.h"
#include "model/ListingText.h"
#include "model/UndocSHPaths.h"

namespace engine {

namespace {

const std::string kBusyTitle = "Busy";

// The directory prefix of both commands: empty at the root, else the node's path below
// the root with its final "/".
std::string directoryPrefix(const runtime::Node& node) {
    return node.Parent() ? model::GetRemotePath(node) : std::string();
}

// The name the save dialog starts with: the listed name without any directory part. A
// listing is the server's text, and a name such as ../../.profile must not steer where
// the file lands on this machine; the dialog starts in its own folder with the last part.
std::string suggestedLocalName(const std::string& listedName) {
    const std::size_t slash = listedName.rfind('/');
    std::string name = slash == std::string::npos ? listedName : listedName.substr(slash + 1);
    if (name == "." || name == "..") name.clear();
    return name;
}

std::string lastDownloadFolder(runtime::Services& services) {
    for (const auto& [key, value] : services.GetAllSettings("Settings")) {
        std::error_code ec;
        if (key == DownloadFolderKey && !value.empty() && std::filesystem::is_directory(value, ec)) return value;
    }
    return {};
}

}  // namespace

void Engine::FTPDownloadFile() {
    try {
        if (refuseWhenBusy(kBusyTitle)) return;
    } catch (...) {
        logPassedOver("FTPDownloadFile");
        return;
    }
    bool connecting = false;
    try {
        runtime::Node* node = m_g.nodCurrent.get();
        runtime::ListItem* item = m_g.itmCurrent.get();
        // Nothing selected is a failure of the command, reported as such.
        if (!node || !item) throw runtime::RuntimeError(runtime::ErrorNumber::NoObject, "Object variable not set");
        MainFormPort& window = form();
        // The listing cache's record of the entry, for its size; none when not listed.
        const std::string fullPath = node->FullPath();
        model::colFiles::Record listed;
        for (const auto& record : m_g.colFileCache) {
            if (record->sFile == item->Text() && record->sPtah == fullPath) {
                listed = record;
                break;
            }
        }
        if (listed && listed->bSpecial) {
            window.services().MsgBox("\"" + item->Text() + "\" is " + std::string(model::NotARegularFile) +
                                         ": there is nothing to download.",
                                     runtime::MsgButtons::Ok, runtime::MsgIcon::Warning, std::string("Tarnwick Client"));
            return;
        }
        runtime::CommonDialog& dialog = window.CD();
        const std::string folder = lastDownloadFolder(window.services());
        const std::string name = suggestedLocalName(item->Text());
        dialog.FileName = folder.empty() ? name : folder + (folder.ends_with('/') ? "" : "/") + name;
        if (!dialog.ShowSave(window.services(), true)) return;
        m_g.sLocalFile = dialog.FileName;
        if (m_g.sLocalFile.empty()) return;
        const std::string prefix = directoryPrefix(*node);
        const std::string remote = model::serverPath(prefix + item->Text());
        if (model::hasLineBreakOrNul(remote)) {
            showRefusedText();
            return;
        }
        if (const auto why = whyUnwritable(m_g.sLocalFile)) {
            showLocalFileError(true, *why);
            return;
        }
        if (const std::size_t slash = m_g.sLocalFile.rfind('/'); slash != std::string::npos)
            window.services().SaveSetting("Settings", DownloadFolderKey,
                                          slash == 0 ? std::string("/") : m_g.sLocalFile.substr(0, slash));
        m_g.sCurrentDir = prefix;
        setState(OperationState::stGetConnect);
        connecting = true;
        m_g.sRemoteName = remote;
        // The size from the listing cache; without a record it stays as it was, and the
        // progress shows bytes only.
        m_transferSizeKnown = listed != nullptr;
        m_listedSizeExact = listed && listed->bSizeExact;
        if (listed) m_g.lTransferSize = listed->sSize;
        window.setProgressValue(0);
        window.setProgressMin(0);
        window.setProgressMax(100);
        window.setProgressVisible(true);
        connecting = false;
        OpenConnection();
    } catch (...) {
        if (connecting) abandonOperation();
        ReportError("frmMain", "FTPDownloadFile", currentError(std::current_exception()));
    }
}

void Engine::FTPUploadFile() {
    try {
        if (refuseWhenBusy(kBusyTitle)) return;
    } catch (...) {
        logPassedOver("FTPUploadFile");
        return;
    }
    try {
        runtime::Node* node = m_g.nodCurrent.get();
        if (!node) throw runtime::RuntimeError(runtime::ErrorNumber::NoObject, "Object variable not set");
        MainFormPort& window = form();
        runtime::CommonDialog& dialog = window.CD();
        if (!dialog.ShowSave(window.services(), false)) return;
        m_g.sLocalFile = dialog.FileName;
        if (m_g.sLocalFile.empty()) return;
        const std::string remote = model::serverPath(directoryPrefix(*node) + model::GetFileNameFromPath(m_g.sLocalFile));
        if (model::hasLineBreakOrNul(remote)) {
            showRefusedText();
            return;
        }
        if (const auto why = whyUnreadable(m_g.sLocalFile)) {
            showLocalFileError(false, *why);
            return;
        }
        m_g.sRemoteName = remote;
        // The local file's size, now that it can be read.
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(m_g.sLocalFile, ec);
        m_g.lTransferSize = ec ? 0 : static_cast<std::int64_t>(std::min<std::uintmax_t>(size, INT64_MAX));
        m_transferSizeKnown = !ec;
        window.setProgressVisible(true);
        setState(OperationState::stPutConnect);
        OpenConnection();
    } catch (...) {
        ReportError("frmMain", "FTPUploadFile", currentError(std::current_exception()));
    }
}

void Engine::StartDownload() {
    // The listing's exact size checks the download where the server cannot tell it.
    if (m_transferSizeKnown && m_listedSizeExact && m_g.lTransferSize >= 0)
        m_api.FtpSetListedSize(m_g.hConnect, static_cast<std::uint64_t>(m_g.lTransferSize));
    const wininet::BOOL started =
        m_api.FtpGetFileA(m_g.hConnect, listedPath(m_g.sRemoteName).c_str(), m_g.sLocalFile.c_str(), 0,
                          wininet::FILE_ATTRIBUTE_NORMAL, wininet::FTP_TRANSFER_TYPE_BINARY, 1);
    if (!started) {
        const wininet::DWORD error = m_api.GetLastError();
        if (error != wininet::ERROR_IO_PENDING) {
            abandonStartedTransfer(true, error);
            return;
        }
    }
    setState(OperationState::stGetting);
}

void Engine::StartUpload() {
    const wininet::BOOL started = m_api.FtpPutFileA(m_g.hConnect, m_g.sLocalFile.c_str(),
                                                    listedPath(m_g.sRemoteName).c_str(),
                                                    wininet::FTP_TRANSFER_TYPE_BINARY, 1);
    if (!started) {
        const wininet::DWORD error = m_api.GetLastError();
        if (error != wininet::ERROR_IO_PENDING) {
            abandonStartedTransfer(false, error);
            return;
        }
    }
    setState(OperationState::stPutting);
}

void Engine::abandonStartedTransfer(bool download, wininet::DWORD error) {
    abandonOperation();
    // The local file changed since the command checked it: say so, not "Request completed".
    if (!isLocalFileError(error)) return;
    showLocalFileError(download, localFileReason(download, error));
    UpdateStatusBar("Request failed");
    m_finalStatusWritten = true;
}

void Engine::EndTransfer() {
    setState(OperationState::stIdle);
    m_g.bProgressStarted = false;
    form().setProgressVisible(false);
}

void Engine::endProgressDisplay() {
    m_g.bProgressStarted = false;
    form().setProgressVisible(false);
}

void Engine::UpdateProgressBar(std::int32_t lBytes) {
    try {
        // The first three notifications of a transfer are the replies to the commands
        // before the data; counting starts with the fourth.
        if (!m_g.bProgressStarted) {
            m_g.bProgressStarted = true;
            m_g.tProgress = ProgressRecord{};
            return;
        }
        if (m_g.tProgress.nCount < 2) {
            ++m_g.tProgress.nCount;
            return;
        }
        m_g.tProgress.lTotal += lBytes;
        MainFormPort& window = form();
        if (!m_transferSizeKnown || m_g.lTransferSize <= 0) {
            // No size to scale against: the byte count alone, the bar as it is.
            window.setPanelText(6, std::to_string(m_g.tProgress.lTotal));
            return;
        }
        const double pct = std::trunc(static_cast<double>(m_g.tProgress.lTotal) /
                                      (static_cast<double>(m_g.lTransferSize) / 100.0));
        // Above 100 % the display stays as it is; so does a negative count, which the bar
        // would refuse with a report box at every notification.
        if (pct > 100.0 || pct < 0.0) return;
        window.setProgressValue(static_cast<float>(pct));
        window.setPanelText(6, std::to_string(m_g.tProgress.lTotal) + " (" +
                                   std::to_string(static_cast<std::int32_t>(pct)) + "%)");
    } catch (...) {
        ReportError("Callback", "UpdateProgressBar", currentError(std::current_exception()));
    }
}

}  // namespace engine
