// Mirror of runtime::TreeView in a QTreeWidget.
#include "ui/TreeControl.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>

#include <algorithm>
#include <utility>
#include <unordered_set>

#include "resources/Art.h"
#include "ui/ListSortModel.h"

namespace kit {
namespace {

constexpr int NodeRole = Qt::UserRole + 1;

// Underlines the item under the mouse and draws it in the link colour.
class HotTrackDelegate : public QStyledItemDelegate {
public:
    HotTrackDelegate(TreeControl* tree) : QStyledItemDelegate(tree), m_tree(tree) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt(option);
        if (m_tree->hotTracking() && (opt.state & QStyle::State_MouseOver) && !(opt.state & QStyle::State_Selected)) {
            opt.font.setUnderline(true);
            opt.palette.setColor(QPalette::Text, opt.palette.color(QPalette::Link));
        }
        QStyledItemDelegate::paint(painter, opt, index);
    }

private:
    TreeControl* m_tree;
};

class Guard {
public:
    explicit Guard(int& counter) : m_counter(counter) { ++m_counter; }
    ~Guard() { --m_counter; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    int& m_counter;
};

int positionIn(const std::vector<runtime::Node*>& siblings, const runtime::Node* node) {
    if (!siblings.empty() && siblings.back() == node) return static_cast<int>(siblings.size()) - 1;
    const auto it = std::find(siblings.begin(), siblings.end(), node);
    return it == siblings.end() ? static_cast<int>(siblings.size()) : static_cast<int>(it - siblings.begin());
}

// Directories show in name order, as the list sorts them, whatever order the server
// listed them in.
int sortedPosition(const QTreeWidgetItem* parent, const QString& text) {
    const std::string name = text.toStdString();
    int low = 0, high = parent->childCount();
    while (low < high) {
        const int mid = (low + high) / 2;
        if (compareNatural(parent->child(mid)->text(0).toStdString(), name) <= 0)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

}  // namespace

TreeControl::TreeControl(runtime::TreeView& model, QWidget* parent) : QTreeWidget(parent), m_model(model) {
    setColumnCount(1);
    setHeaderHidden(true);
    // The column is as wide as its longest name, so a narrow pane scrolls sideways
    // instead of cutting names short.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setIconSize(QSize(16, 16));
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(true);
    // Nodes can be dragged out; what is dropped in is FileDrops' business, never a move
    // of the tree's own items.
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setItemDelegate(new HotTrackDelegate(this));

    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
        m_keyRest.stop();
        m_clicked = true;
        if (auto* node = nodeFor(item)) clickNode(node);
    });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        emit contextMenu(viewport()->mapToGlobal(pos), nodeFor(itemAt(pos)));
    });
    m_keyRest.setSingleShot(true);
    m_keyRest.setInterval(250);
    connect(&m_keyRest, &QTimer::timeout, this, [this] {
        if (auto* node = nodeFor(currentItem())) clickNode(node);
    });
    connect(this, &QTreeWidget::currentItemChanged, this, &TreeControl::onCurrentItemChanged);
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { onExpansion(item, true); });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { onExpansion(item, false); });

    // Show what the model already holds, then follow it.
    std::vector<runtime::Node*> pending(m_model.Roots().begin(), m_model.Roots().end());
    for (std::size_t i = 0; i < pending.size(); ++i) {
        nodeAdded(*pending[i]);
        for (auto* child : pending[i]->Children()) pending.push_back(child);
    }
    m_model.setObserver(this);
}

TreeControl::~TreeControl() { m_model.setObserver(nullptr); }

QTreeWidgetItem* TreeControl::itemFor(const runtime::Node* node) const {
    const auto it = m_items.find(node);
    return it == m_items.end() ? nullptr : it->second;
}

runtime::Node* TreeControl::nodeFor(const QTreeWidgetItem* item) const {
    if (!item) return nullptr;
    return reinterpret_cast<runtime::Node*>(item->data(0, NodeRole).value<quintptr>());
}

void TreeControl::setHotTracking(bool on) {
    m_hotTracking = on;
    setMouseTracking(on);
    viewport()->setAttribute(Qt::WA_Hover, on);
    viewport()->update();
}

void TreeControl::keyPressEvent(QKeyEvent* event) {
    // Moving the selection with the keyboard counts as a click on the new node once the
    // selection rests there.
    QTreeWidgetItem* before = currentItem();
    QTreeWidget::keyPressEvent(event);
    QTreeWidgetItem* after = currentItem();
    if (after && after != before && nodeFor(after)) m_keyRest.start();
}

void TreeControl::mousePressEvent(QMouseEvent* event) {
    // The model's selection, which the widget's current item need not show yet.
    m_beforePress = indexFromItem(itemFor(m_model.SelectedItem()));
    m_pressed = indexAt(event->position().toPoint());
    // A keyboard move that has not rested waits while the button is down: resting then
    // would list the node pressed, which may be about to be dragged.
    m_restAtPress = m_keyRest.isActive();
    m_keyRest.stop();
    m_clicked = false;
    QTreeWidget::mousePressEvent(event);
}

void TreeControl::mouseReleaseEvent(QMouseEvent* event) {
    QTreeWidget::mouseReleaseEvent(event);
    // A click that was refused leaves the widget on the model's node, also when the view
    // moved its selection after the click was handled.
    followModelSelection();
    // Let go beside the node pressed: the keyboard move rests as it would have.
    if (m_restAtPress && !m_clicked) m_keyRest.start();
    m_restAtPress = false;
}

void TreeControl::startDrag(Qt::DropActions) {
    // The view has already dropped its pressed index, so the release that ends the drag
    // is no click: nothing lists the dragged node.
    QTreeWidgetItem* pressed = itemFromIndex(m_pressed);
    runtime::Node* node = nodeFor(pressed);
    m_keyRest.stop();
    m_expandFrom = QPersistentModelIndex();   // no click follows
    if (m_beforePress != m_pressed) {
        QTreeWidgetItem* before = itemFromIndex(m_beforePress);
        setCurrentItem(before);
        if (!before) clearSelection();
    }
    m_pressed = QPersistentModelIndex();
    const bool restPending = std::exchange(m_restAtPress, false);
    if (node && node->Parent() && m_items.count(node)) emit dragOut(node);   // runs the drag
    // The node the keyboard moved to before the drag still lists once it rests.
    if (restPending && currentItem()) m_keyRest.start();
}

void TreeControl::showPicture(QTreeWidgetItem* item, bool selected) {
    const runtime::Node* node = nodeFor(item);
    if (!node) return;
    int picture = node->Image();
    if (selected && node->SelectedImage()) picture = *node->SelectedImage();
    if (picture >= 1 && picture <= art::TreePictureCount) {
        static const QIcon icons[art::TreePictureCount] = {art::treeIcon(1), art::treeIcon(2), art::treeIcon(3)};
        item->setIcon(0, icons[picture - 1]);
    } else {
        item->setIcon(0, QIcon());
    }
}

void TreeControl::nodeAdded(runtime::Node& node) {
    Guard guard(m_mirroring);
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromUtf8(node.Text()));
    item->setData(0, NodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(&node)));
    // A server's root is not dragged out: a slip of the mouse would queue the whole server.
    if (!node.Parent()) item->setFlags(item->flags() & ~Qt::ItemIsDragEnabled);
    if (runtime::Node* parentNode = node.Parent()) {
        QTreeWidgetItem* parentItem = itemFor(parentNode);
        if (!parentItem) {
            delete item;
            return;
        }
        parentItem->insertChild(sortedPosition(parentItem, item->text(0)), item);
    } else {
        insertTopLevelItem(positionIn(m_model.Roots(), &node), item);
    }
    m_items[&node] = item;
    showPicture(item, false);
    if (node.Expanded()) item->setExpanded(true);
}

void TreeControl::forget(runtime::Node& node) {
    m_items.erase(&node);
    for (auto* child : node.Children()) forget(*child);
}

void TreeControl::nodeRemoving(runtime::Node& node) {
    Guard guard(m_mirroring);
    Guard removing(m_removing);
    QTreeWidgetItem* item = itemFor(&node);
    forget(node);
    delete item;
}

void TreeControl::treeCleared() {
    m_keyRest.stop();
    Guard guard(m_mirroring);
    Guard removing(m_removing);
    m_items.clear();
    clear();
}

void TreeControl::selectionChanged(runtime::Node* node) {
    if (m_mirroring == 0) {
        // The program chose the node: a keyboard move or a click not taken yet is overtaken.
        m_keyRest.stop();
        m_expandFrom = QPersistentModelIndex();
    }
    QTreeWidgetItem* item = itemFor(node);
    Guard guard(m_mirroring);
    setCurrentItem(item);
    if (!item) clearSelection();
}

void TreeControl::expandedChanged(runtime::Node& node) {
    Guard guard(m_mirroring);
    if (QTreeWidgetItem* item = itemFor(&node)) item->setExpanded(node.Expanded());
}

void TreeControl::ensureVisible(runtime::Node& node) {
    QTreeWidgetItem* item = itemFor(&node);
    if (!item) return;
    for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) p->setExpanded(true);
    scrollToItem(item);
}

void TreeControl::refreshed() { viewport()->update(); }

void TreeControl::onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    // While items are being deleted, previous may be the item on its way out.
    if (m_removing) {
        if (current) showPicture(current, true);
        return;
    }
    if (previous) showPicture(previous, false);
    if (current) showPicture(current, true);
    if (m_mirroring) return;
    // The person's choice: the model's selection follows it, and the branches change once
    // the click is taken (clickNode); until then the node selected before is where a
    // branch would close from.
    if (!m_expandFrom.isValid()) m_expandFrom = indexFromItem(previous);
    Guard guard(m_mirroring);
    m_model.setSelectedItem(nodeFor(current));
}

void TreeControl::clickNode(runtime::Node* node) {
    const QPersistentModelIndex from = std::exchange(m_expandFrom, QPersistentModelIndex());
    emit nodeClick(node);
    if (!m_items.count(node)) return;   // the handler removed it
    QTreeWidgetItem* taken = itemFor(node);
    // Refused (an operation runs): the model went back to the node shown, and the widget
    // shows that one, whatever the view did with the click meanwhile. No branch changes.
    if (m_model.SelectedItem() != node) {
        followModelSelection();
        return;
    }
    if (!m_singleExpand) return;
    // Single-branch expansion: the branch that was open closes, the chosen node opens.
    std::unordered_set<QTreeWidgetItem*> keep;
    for (QTreeWidgetItem* p = taken; p; p = p->parent()) keep.insert(p);
    for (QTreeWidgetItem* p = itemFromIndex(from); p; p = p->parent())
        if (!keep.count(p)) p->setExpanded(false);
    taken->setExpanded(true);
}

void TreeControl::followModelSelection() {
    QTreeWidgetItem* item = itemFor(m_model.SelectedItem());
    if (currentItem() == item && (!item || item->isSelected())) return;
    Guard guard(m_mirroring);
    setCurrentItem(item);
    if (!item) clearSelection();
}

void TreeControl::onExpansion(QTreeWidgetItem* item, bool expanded) {
    runtime::Node* node = nodeFor(item);
    if (!node || !m_items.count(node)) return;
    // Keep the model's Expanded in step; the echo back to us changes nothing.
    if (node->Expanded() != expanded) node->setExpanded(expanded);
}

}  // namespace kit
