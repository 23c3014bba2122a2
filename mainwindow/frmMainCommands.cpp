// The main window's command routing: toolbar buttons, menu items and clicks in the tree
// and the list, handed to the commands it was given.
#include "mainwindow/frmMain.h"

#include <QAction>
#include <QToolBar>

#include "dialogs/PreferencesDialog.h"
#include "dialogs/frmAbout.h"
#include "dialogs/frmOptions.h"
#include "mainwindow/frmMainShared.h"

namespace mainwindow {

using namespace form;

// ---- commands ----

void frmMain::tbToolBar_ButtonClick(const QString& key) {
    // A failure of the action started here is passed over.
    passOver([&] {
        if (key == QLatin1String("Connect")) {
            if (m_commands) m_commands->Connect();
        } else if (key == QLatin1String("Stop")) {
            if (m_commands) m_commands->Stop();
        } else if (key == QLatin1String("UpDir")) {
            UpOneLevel();
        } else if (key == QLatin1String("Download")) {
            if (m_commands) m_commands->FTPDownloadFile();
        } else if (key == QLatin1String("Upload")) {
            if (m_commands) m_commands->FTPUploadFile();
        } else if (key == QLatin1String("CreateDir")) {
            if (m_commands) m_commands->CreateRemoteDirectory();
        } else if (key == QLatin1String("Delete")) {
            if (m_commands) m_commands->DeleteRemoteFile();
        } else if (key == QLatin1String("Rename")) {
            if (m_commands) m_commands->RenameRemoteFile();
        } else if (key == QLatin1String("Report")) {
            setListView(runtime::ListView::Report);
        } else if (key == QLatin1String("Large")) {
            setListView(runtime::ListView::LargeIcons);
        } else if (key == QLatin1String("List")) {
            setListView(runtime::ListView::List);
        } else if (key == QLatin1String("Small")) {
            setListView(runtime::ListView::SmallIcons);
        } else if (key == QLatin1String("Options")) {
            mnuOptions_Click();
        } else if (key == QLatin1String("Help")) {
            mnuHelpAbout_Click();
        }
    });
}

// Menu, tree and list events: a failure that the command does not handle itself ends the
// event's work without a message.
void frmMain::mnuConnect_Click() {
    // A Connect of the person's own; a site's, or its login asked again after a refusal, keeps it.
    if (!m_siteRequest && !m_siteDefaults && !m_retryLogin) m_startFolder.reset();
    passOver([&] { if (m_commands) m_commands->Connect(); });
}
void frmMain::mnuRename_Click() { passOver([&] { if (m_commands) m_commands->RenameRemoteFile(); }); }
void frmMain::mnuDeleteFile_Click() { passOver([&] { if (m_commands) m_commands->DeleteRemoteFile(); }); }
void frmMain::mnuCreateDir_Click() { passOver([&] { if (m_commands) m_commands->CreateRemoteDirectory(); }); }
void frmMain::mnuRemoveDir_Click() { passOver([&] { if (m_commands) m_commands->RemoveRemoteDirectory(); }); }
void frmMain::mnuDownLoad_Click() { passOver([&] { if (m_commands) m_commands->FTPDownloadFile(); }); }
void frmMain::mnuUpload_Click() { passOver([&] { if (m_commands) m_commands->FTPUploadFile(); }); }
void frmMain::mnuFileClose_Click() { close(); }
void frmMain::mnuStop_Click() { passOver([&] { if (m_commands) m_commands->Stop(); }); }
void frmMain::mnuRefresh_Click() { passOver([&] { if (m_commands) m_commands->RefreshDirectory(); }); }

void frmMain::mnuOptions_Click() {
    dialogs::frmOptions dialog(*m_services, this);
    m_runModal(dialog);
}

void frmMain::mnuPreferences_Click() {
    dialogs::PreferencesDialog dialog(this);
    m_runModal(dialog);
}

void frmMain::mnuHelpAbout_Click() {
    dialogs::frmAbout dialog(*m_services, this);
    m_runModal(dialog);
}

void frmMain::mnuListViewMode_Click(int index) { passOver([&] { setListView(index); }); }

void frmMain::tvTreeView_NodeClick(runtime::Node* node) {
    passOver([&] { if (m_commands) m_commands->ShowDirectory(node); });
    shownFromCache();
}

void frmMain::lvListView_ItemClick(runtime::ListItem* item) {
    passOver([&] { if (m_commands) m_commands->ItemClick(item); });
}

void frmMain::lvListView_DblClick() {
    // Beside the local pane the file goes into the folder it shows, through the queue.
    if (localPaneShown() && m_queueActions) {
        m_localActive = false;
        return mnuTransfer_Click();
    }
    passOver([&] { if (m_commands) m_commands->FTPDownloadFile(); });
}

void frmMain::UpOneLevel() {
    if (!m_commands) return;
    runtime::Node* current = m_commands->nodCurrent();
    if (!current || !current->Parent()) return;
    runtime::Node* parent = current->Parent();
    m_tree.setSelectedItem(parent);   // raises no node click
    m_commands->ShowDirectory(parent);
    shownFromCache();
}

void frmMain::setListView(int view) { m_list.SetView(view); }

void frmMain::showViewMode(int view) {
    // The pressed view button and the checked view item follow the list's mode.
    if (view < 0 || view > 3) return;
    if (QAction* button = toolbarButton(QString::fromLatin1(ViewKeys[view]))) button->setChecked(true);
    m_listViewMode[static_cast<std::size_t>(view)]->setChecked(true);
}

}  // namespace mainwindow
