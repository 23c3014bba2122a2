// What the window's queue commands start: downloads and uploads of several files and whole
// folders through the transfer queue, files dropped onto the list or the tree, and files
// dragged out of the list or folders out of the tree to the file manager. The
// queue adapter implements it; window tests may record the calls.
#pragma once

#include <string>
#include <vector>

#include "runtime/ListView.h"
#include "runtime/TreeView.h"

namespace mainwindow {

class QueueActions {
public:
    virtual ~QueueActions() = default;

    // The files selected in the list, into a folder chosen once.
    virtual void downloadSelected(const std::vector<runtime::ListItem*>& items) = 0;
    // The files selected in the list into a local folder (the local pane's), asking only
    // about files that exist there. Recorders may leave it out.
    virtual void downloadSelectedTo(const std::vector<runtime::ListItem*>& /*items*/, const std::string& /*folder*/) {}
    // Tools > Synchronize: localFolder and the directory shown. Recorders may leave it out.
    virtual void synchronize(const std::string& /*localFolder*/) {}
    // The files selected in the list dragged out of it, to where the drag is dropped.
    virtual void dragOut(const std::vector<runtime::ListItem*>& items) = 0;
    // A tree node dragged out of the tree: its directory with everything below it, to where
    // the drag is dropped.
    virtual void dragOutDirectory(runtime::Node& node) = 0;
    // The directory of the selected tree node with everything below it.
    virtual void downloadDirectory() = 0;
    // Files chosen in a dialog (several at once), into the directory shown.
    virtual void uploadFiles() = 0;
    // A local folder with everything below it, into the directory shown.
    virtual void uploadFolder() = 0;
    // Local files and folders dropped onto a tree node (nullptr: the directory shown).
    virtual void dropped(const std::vector<std::string>& localPaths, runtime::Node* node) = 0;
    // Before the window closes: the queue is kept for the next start.
    virtual void windowClosing() = 0;
};

}  // namespace mainwindow
