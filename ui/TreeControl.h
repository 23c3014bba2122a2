// The directory tree on screen: a QTreeWidget that mirrors a runtime::TreeView (the model
// the engine changes) item for item. A mouse click on a node raises nodeClick at once; a
// keyboard move raises it once the selection has rested for keyboardRestDelay, so arrowing
// past nodes clicks none of them. A selection made through the model raises nothing. Hot tracking underlines
// the node under the mouse; single-branch expansion expands the node clicked and collapses
// the branch that was open, once the click is taken: a click refused (the model's
// selection went back) changes no branch and leaves the widget on the model's node.
// Directories show in name order among their siblings. A press on a node other than a server's root and a
// move past the drag distance raise dragOut for that node instead of a click: the selection
// goes back to where it was before the press, so a drag never lists the node it carries.
#pragma once

#include <QPersistentModelIndex>
#include <QTimer>
#include <QTreeWidget>

#include <unordered_map>

#include "runtime/TreeView.h"

namespace kit {

class TreeControl : public QTreeWidget, private runtime::TreeObserver {
    Q_OBJECT
public:
    explicit TreeControl(runtime::TreeView& model, QWidget* parent = nullptr);
    ~TreeControl() override;

    runtime::TreeView& model() { return m_model; }
    QTreeWidgetItem* itemFor(const runtime::Node* node) const;
    runtime::Node* nodeFor(const QTreeWidgetItem* item) const;

    void setHotTracking(bool on);
    bool hotTracking() const { return m_hotTracking; }
    void setSingleExpand(bool on) { m_singleExpand = on; }
    bool singleExpand() const { return m_singleExpand; }
    void setKeyboardRestDelay(int milliseconds) { m_keyRest.setInterval(milliseconds); }
    int keyboardRestDelay() const { return m_keyRest.interval(); }
    bool keyboardMovePending() const { return m_keyRest.isActive(); }

signals:
    void nodeClick(runtime::Node* node);
    // The context menu key or a right click, at globalPos, on node (nullptr: no node).
    void contextMenu(QPoint globalPos, runtime::Node* node);
    // A drag of node out of the tree has begun (the handler runs the drag).
    void dragOut(runtime::Node* node);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    // The view's own selectionChanged stays as it is; the observer's is another function.
    using QTreeWidget::selectionChanged;
    void nodeAdded(runtime::Node& node) override;
    void nodeRemoving(runtime::Node& node) override;
    void treeCleared() override;
    void selectionChanged(runtime::Node* node) override;
    void expandedChanged(runtime::Node& node) override;
    void ensureVisible(runtime::Node& node) override;
    void refreshed() override;

    void forget(runtime::Node& node);
    void onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    // Raises nodeClick, then opens the node's branch, or goes back to the model's node
    // when the click was not taken.
    void clickNode(runtime::Node* node);
    void followModelSelection();
    void onExpansion(QTreeWidgetItem* item, bool expanded);
    void showPicture(QTreeWidgetItem* item, bool selected);

    runtime::TreeView& m_model;
    std::unordered_map<const runtime::Node*, QTreeWidgetItem*> m_items;
    bool m_hotTracking = false;
    bool m_singleExpand = false;
    int m_mirroring = 0;   // > 0 while the widget follows the model: no writes back
    int m_removing = 0;    // > 0 while items are deleted
    QTimer m_keyRest;      // runs while a keyboard selection has not rested yet
    QPersistentModelIndex m_pressed;       // the node under the last press
    QPersistentModelIndex m_beforePress;   // the node selected before it
    bool m_restAtPress = false;            // a keyboard move had not rested at the press
    bool m_clicked = false;                // the press ended in a click
    QPersistentModelIndex m_expandFrom;    // selected before the person's choice not yet taken
};

}  // namespace kit
