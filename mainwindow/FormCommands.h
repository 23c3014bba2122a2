// What the main window's events start: the engine's session calls and commands, and the
// selection they act on. The engine adapter implements it; window tests record the calls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "model/SyncPlan.h"
#include "runtime/ListView.h"
#include "runtime/TreeView.h"

namespace mainwindow {

class FormCommands {
public:
    virtual ~FormCommands() = default;

    virtual void InitInternet() = 0;
    // Closes hConnect, then hInternet; a running operation is abandoned.
    virtual void CloseInternetHandles() = 0;

    virtual void Connect() = 0;
    virtual void ShowDirectory(runtime::Node* node) = 0;
    virtual void FTPDownloadFile() = 0;
    virtual void FTPUploadFile() = 0;
    virtual void CreateRemoteDirectory() = 0;
    virtual void RemoveRemoteDirectory() = 0;
    virtual void DeleteRemoteFile() = 0;
    virtual void RenameRemoteFile() = 0;

    // Ends the running operation; lists the shown directory from the server again.
    virtual void Stop() = 0;
    virtual void RefreshDirectory() = 0;

    // The code page of the current server's names, and a new one for it (the server is
    // listed again). Recorders may leave them out.
    virtual std::vector<std::string> NameEncodings() { return {}; }
    virtual std::string NameEncoding() { return {}; }
    virtual void ChangeNameEncoding(const std::string& /*charset*/) {}

    // Who is logged in where ("user@server"), for what the window keeps per server; ""
    // while nothing is connected. Recorders may leave it out.
    virtual std::string ServerKey() const { return {}; }
    // The directory the list shows as the comparison takes it: its files with sizes and
    // listed times, and its subdirectories. Recorders may leave it out.
    virtual std::vector<model::sync::SyncEntry> ShownEntries() const { return {}; }

    // Whether the node's directory was listed since the connect (not refused, not stopped).
    // Recorders may leave it out.
    virtual bool Listed(const runtime::Node& /*node*/) const { return true; }

    // The list's item click: the item the file commands act on.
    virtual void ItemClick(runtime::ListItem* item) = 0;
    // The node whose directory the list shows, or nullptr.
    virtual runtime::Node* nodCurrent() const = 0;
    // The address of a directory (item nullptr) or of a file in it, without the password.
    virtual std::string itemUrl(const runtime::Node& node, const runtime::ListItem* item) const = 0;
    // Where the protocol trace of every operation goes (called on the boundary's worker).
    virtual void setProtocolTrace(std::function<void(bool sent, const std::string& line)> trace) = 0;
    // Told, on the GUI thread, whenever an operation starts (true) or ends (false).
    virtual void setBusyObserver(std::function<void(bool busy)> observer) = 0;
};

}  // namespace mainwindow
