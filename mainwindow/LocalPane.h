// The local side beside the server's: a title with the folder shown, the local folder
// tree (QFileSystemModel, which gathers on a thread of its own) and the list of that
// folder's files in the same list control as the server's files (columns, sorting, view
// modes). The folder's files are read on a worker thread, so a slow or network mount
// never blocks the window; a reading that is overtaken by another folder is dropped.
//
// Its own keys, taken before the window's shortcuts while it has the focus: Enter
// transfers the selected files (transferRequested), Del moves them to the desktop's trash,
// F2 renames, F5 reads the folder again, Backspace and Alt+Up go up one level. Its context
// menu adds Open (the desktop's default program) and New Folder.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "model/SyncPlan.h"
#include "runtime/ListView.h"
#include "runtime/Services.h"

class QFileSystemModel;
class QLabel;
class QSplitter;
class QTreeView;

namespace kit {
class ListControl;
}

namespace mainwindow {

struct LocalFolderRead;

class LocalPane : public QWidget {
    Q_OBJECT
public:
    LocalPane(runtime::Services& services, QWidget* parent = nullptr);
    ~LocalPane() override;

    // Shows a folder: the tree selects it, the list is read anew. A path that is no folder
    // leaves the pane where it is (false).
    bool setFolder(const QString& path);
    QString folder() const { return m_folder; }
    void refresh();
    void upOneLevel();

    // The folder's entries (files and folders) once its reading has arrived; listed() says
    // whether the list shows the folder folder() names.
    const std::vector<model::sync::SyncEntry>& entries() const { return m_entries; }
    bool listed() const { return m_listed; }

    // Full paths of the selected files, in list order.
    std::vector<std::string> selectedPaths() const;

    // The local commands; names and confirmations are asked through the services.
    void createFolder();
    void renameSelected();
    void trashSelected();
    void openSelected();

    kit::ListControl& listControl() { return *m_listControl; }
    runtime::ListView& list() { return m_list; }
    QTreeView& folderTree() { return *m_tree; }
    QFileSystemModel& folders() { return *m_folders; }
    QLabel& title() { return *m_title; }
    QSplitter& splitter() { return *m_splitter; }

    // Side by side (tree left of the list) or the tree above the list.
    void setHorizontal(bool horizontal);

signals:
    // The list now shows the entries of folder().
    void folderListed();
    // The person opened a folder (tree click, up one level): not for setFolder's own.
    void folderOpened(const QString& path);
    // Enter or a double click on files.
    void transferRequested();
    // The server's files were dragged from the window's list onto this pane.
    void remoteFilesDropped();
    // The pane (tree or list) took the focus.
    void activated();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void read();
    void showRead(std::uint64_t generation, LocalFolderRead read);
    bool handleKey(QObject* watched, int key, Qt::KeyboardModifiers modifiers);
    void showMenu(const QPoint& globalPos);
    void dragSelectionOut();
    void openFolderOfTree(const QModelIndex& index);
    void complain(const std::string& text);

    runtime::Services& m_services;
    runtime::ListView m_list;
    QLabel* m_title = nullptr;
    QSplitter* m_splitter = nullptr;
    QFileSystemModel* m_folders = nullptr;
    QTreeView* m_tree = nullptr;
    kit::ListControl* m_listControl = nullptr;
    QString m_folder;
    std::vector<model::sync::SyncEntry> m_entries;
    bool m_listed = false;
    std::uint64_t m_generation = 0;   // of the reading whose result is awaited
    // What was selected when the shown folder was read again (a refresh, a file that
    // arrived), selected again in the new reading.
    std::vector<std::string> m_keepSelected;
    QString m_shownFolder;
};

}  // namespace mainwindow
