// What a person does to the tree's and the list's items besides clicking them: the context
// menus of both panes (Download, Upload here, New Directory, Rename, Delete, Remove
// Directory, Refresh, Copy URL; entries that do not apply are disabled) and the list's
// keys (Enter downloads, Del deletes, F2 renames); Del in the tree removes the shown
// directory after a question. Each entry runs the window's command.
#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>

#include "runtime/ListView.h"
#include "runtime/TreeView.h"

class QPoint;

namespace mainwindow {

class frmMain;

class PaneActions : public QObject {
    Q_OBJECT
public:
    explicit PaneActions(frmMain& form);

    // A right click or the menu key on the list (item nullptr: empty space) or the tree.
    void showListMenu(const QPoint& globalPos, runtime::ListItem* item);
    void showTreeMenu(const QPoint& globalPos, runtime::Node* node);
    // The menu shown last, while it is open (for tests and screenshots).
    QMenu* openMenu() const { return m_menu; }

private:
    // What the menu was opened on; "nothing" once the tree or the list has changed.
    struct Target {
        runtime::NodeRef node;       // the directory the entries act on
        runtime::ListItemRef item;   // the file, or none
        bool fromTree = false;
        bool onItem = false;         // opened on a file (whose ref may have gone since)
    };
    void popUp(const QPoint& globalPos, const Target& target);
    // Del in the tree: the shown directory, once the person has confirmed.
    void removeShownDirectory();
    void copyUrl(const Target& target);

    frmMain& m_form;
    QPointer<QMenu> m_menu;
};

}  // namespace mainwindow
