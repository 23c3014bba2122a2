// Four view modes over one model.
#include "ui/ListControl.h"

#include <QEvent>
#include <QItemSelection>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QScopeGuard>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <algorithm>
#include <functional>

#include "ui/Twips.h"

namespace kit {
namespace {

// A view that reports when the keyboard moved its current item to another row, and when
// the pointer has dragged the selection further than the drag distance.
template <class Base>
class KeyMoveView : public Base {
public:
    explicit KeyMoveView(QWidget* parent) : Base(parent) {}
    std::function<void(const QModelIndex&)> onKeyMove;
    std::function<void()> onDragOut;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const QModelIndex before = this->currentIndex();
        Base::keyPressEvent(event);
        const QModelIndex after = this->currentIndex();
        if (after.isValid() && after.row() != before.row() && onKeyMove) onKeyMove(after);
    }
    // The drag carries remote files, which the window's owner of the drag builds.
    void startDrag(Qt::DropActions) override {
        if (onDragOut) onDragOut();
    }
};

// The icon views keep uniform item sizes (100,000 items lay out at once), which Qt takes
// from the first item's size hint: every item is given the whole cell instead, so a name
// is cut by the cell's width, not by the width of the first name.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize cell;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return cell.isValid() ? cell : QStyledItemDelegate::sizeHint(option, index);
    }
};

constexpr double ColumnWidthTwips = 1440;

// Icon view cells: the design size, and the widest a cell grows to fit a name. Beyond it
// a name wraps (large icons) or is elided.
constexpr double LargeCellTwips[2] = {1200, 1050};
constexpr double SmallCellTwips[2] = {2400, 300};
constexpr double LargeWrapTwips = 2400;
constexpr double SmallWrapTwips = 6000;
constexpr int SmallIconRoom = 16 + 20;   // the picture, its gap and the cell's margins
constexpr int LargeTextMargin = 16;   // the text's margins inside its cell
constexpr int CellSpacing = 2;

}  // namespace

ListControl::ListControl(runtime::ListView& list, QWidget* parent)
    : QStackedWidget(parent), m_model(new ListModel(list, this)), m_sort(new ListSortModel(*m_model, this)) {
    auto* icons = new KeyMoveView<QListView>(this);
    auto* report = new KeyMoveView<QTreeView>(this);
    m_iconView = icons;
    m_reportView = report;

    icons->setModel(m_sort);
    m_cells = new CellDelegate(icons);
    icons->setItemDelegate(m_cells);
    icons->setUniformItemSizes(true);
    icons->setMovement(QListView::Static);
    icons->setResizeMode(QListView::Adjust);
    icons->setLayoutMode(QListView::Batched);
    icons->setBatchSize(4096);
    icons->setTextElideMode(Qt::ElideRight);

    report->setModel(m_sort);
    report->setSelectionModel(icons->selectionModel());
    report->setRootIsDecorated(false);
    report->setItemsExpandable(false);
    report->setUniformRowHeights(true);
    report->setAllColumnsShowFocus(true);
    report->setSelectionBehavior(QAbstractItemView::SelectRows);
    report->setIconSize(QSize(16, 16));
    report->header()->setStretchLastSection(false);
    report->header()->setSectionsMovable(false);
    for (int column = 0; column < 3; ++column)
        report->header()->resizeSection(column, Twips::toPixelsX(ColumnWidthTwips));
    fitHeaderTexts();
    // Name takes the width the other columns leave, as the window grows and shrinks.
    connect(report->header(), &QHeaderView::sectionResized, this, [this](int column, int, int) {
        if (column != 0) fitNameColumn();
    });

    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(icons), static_cast<QAbstractItemView*>(report)}) {
        // Shift and Ctrl extend the selection, Ctrl+A takes every file.
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // A press on a selected item keeps the selection until the release, so several
        // files drag out together; drops in are the window's (its file drops).
        view->setDragEnabled(true);
        view->viewport()->installEventFilter(this);
        connect(view, &QAbstractItemView::clicked, this, &ListControl::clicked);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& pos) {
            const QModelIndex index = view->indexAt(pos);
            runtime::ListItem* item = m_sort->itemAt(index);
            if (item) {
                // The menu acts on the item under the pointer: it becomes the clicked one.
                view->setCurrentIndex(index);
                emit itemClick(item);
            }
            emit contextMenu(view->viewport()->mapToGlobal(pos), item);
        });
        addWidget(view);
    }
    icons->onKeyMove = [this](const QModelIndex& index) { clicked(index); };
    report->onKeyMove = [this](const QModelIndex& index) { clicked(index); };
    icons->onDragOut = [this] { emit dragOut(); };
    report->onDragOut = [this] { emit dragOut(); };

    connect(m_model, &QAbstractItemModel::rowsInserted, this, &ListControl::measureNames);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_widestName = 0;
        m_measuredRows = 0;
        measureNames();
    });
    connect(m_model, &ListModel::viewModeChanged, this, &ListControl::showView);
    // A click on a header: ascending first, then the other way; the indicator shows it.
    report->header()->setSortIndicatorShown(false);
    connect(report->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        const bool same = m_sort->sortColumn() == column;
        const Qt::SortOrder order =
            same && m_sort->sortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        sortBy(column, order);
        emit sortChanged(column, order);
    });
    connect(m_model, &ListModel::refreshRequested, this, [this] { currentView().viewport()->update(); });
    showView(list.GetView());
}

void ListControl::sortBy(int column, Qt::SortOrder order) {
    if (column < -1 || column > 2) column = -1;
    m_sort->sort(column, order);
    QHeaderView* header = m_reportView->header();
    header->setSortIndicatorShown(column >= 0);
    if (column >= 0) header->setSortIndicator(column, order);
}

void ListControl::fitHeaderTexts() {
    // Each column is at least as wide as its caption with the sort indicator beside it,
    // so the indicator never covers the caption, whichever column is sorted.
    QHeaderView* header = m_reportView->header();
    const bool shown = header->isSortIndicatorShown();
    header->setSortIndicatorShown(true);
    for (int column = 0; column < 3; ++column)
        if (header->sectionSize(column) < header->sectionSizeHint(column))
            header->resizeSection(column, header->sectionSizeHint(column));
    header->setSortIndicatorShown(shown);
    fitNameColumn();
}

void ListControl::fitNameColumn() {
    QHeaderView* header = m_reportView->header();
    const int spare = m_reportView->viewport()->width() - header->sectionSize(1) - header->sectionSize(2);
    const int least = std::max(Twips::toPixelsX(ColumnWidthTwips), header->sectionSizeHint(0));
    const int width = std::max(least, spare);
    if (header->sectionSize(0) != width) header->resizeSection(0, width);
}

QAbstractItemView& ListControl::currentView() { return *static_cast<QAbstractItemView*>(currentWidget()); }

void ListControl::setFlatHeader(bool flat) {
    m_flatHeader = flat;
    QHeaderView* header = m_reportView->header();
    // Flat or not, a click sorts; the flat header shows the order by its indicator alone.
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStyleSheet(flat ? QStringLiteral("QHeaderView::section { background: palette(window); border: none;"
                                                " border-right: 1px solid palette(mid); border-bottom: 1px solid palette(mid);"
                                                " padding: 1px 4px; }")
                               : QString());
    fitHeaderTexts();   // the flat look has other margins
}

void ListControl::measureNames() {
    // Only the icon views need it: the report view shows a 100,000 entry listing without
    // measuring a name.
    if (currentWidget() != m_iconView) return;
    const int rows = m_model->rowCount();
    const int cap = Twips::toPixelsX(SmallWrapTwips);
    const QFontMetrics metrics = m_iconView->fontMetrics();
    // No name of n characters is wider than n of the font's widest character.
    const int widestChar = std::max(1, metrics.maxWidth());
    const int before = m_widestName;
    for (; m_measuredRows < rows && m_widestName < cap; ++m_measuredRows) {
        const runtime::ListItem* item = m_model->itemAt(m_measuredRows);
        if (!item || static_cast<long long>(item->Text().size()) * widestChar <= m_widestName) continue;
        m_widestName = std::max(m_widestName, metrics.horizontalAdvance(QString::fromStdString(item->Text())));
    }
    m_measuredRows = rows;
    if (m_widestName != before) setCell(gridFor(m_model->list().GetView()));
}

void ListControl::setCell(QSize grid) {
    m_iconView->setGridSize(grid);
    // The item fills its cell but for the view's spacing on each side.
    static_cast<CellDelegate*>(m_cells)->cell = grid - QSize(2 * CellSpacing, 2 * CellSpacing);
    m_iconView->doItemsLayout();
}

QSize ListControl::gridFor(int view) const {
    if (view == runtime::ListView::LargeIcons) {
        const int width = std::clamp(m_widestName + LargeTextMargin, Twips::toPixelsX(LargeCellTwips[0]),
                                     Twips::toPixelsX(LargeWrapTwips));
        return {width, Twips::toPixelsY(LargeCellTwips[1])};
    }
    const int width = std::clamp(m_widestName + SmallIconRoom, Twips::toPixelsX(SmallCellTwips[0]),
                                 Twips::toPixelsX(SmallWrapTwips));
    return {width, Twips::toPixelsY(SmallCellTwips[1])};
}

void ListControl::showView(int view) {
    // A new view mode of QListView sets dragging by its movement, which is static here.
    const auto keepDragging = qScopeGuard([this] { m_iconView->setDragEnabled(true); });
    switch (view) {
    case runtime::ListView::LargeIcons:
        m_iconView->setViewMode(QListView::IconMode);
        m_iconView->setIconSize(QSize(32, 32));
        m_iconView->setFlow(QListView::LeftToRight);
        m_iconView->setWrapping(true);
        m_iconView->setWordWrap(true);
        setCurrentWidget(m_iconView);
        measureNames();
        setCell(gridFor(view));
        break;
    case runtime::ListView::SmallIcons:
    case runtime::ListView::List:
        m_iconView->setViewMode(QListView::ListMode);
        m_iconView->setIconSize(QSize(16, 16));
        m_iconView->setFlow(view == runtime::ListView::List ? QListView::TopToBottom : QListView::LeftToRight);
        m_iconView->setWrapping(true);
        m_iconView->setWordWrap(false);
        setCurrentWidget(m_iconView);
        measureNames();
        setCell(gridFor(view));
        break;
    default:
        setCurrentWidget(m_reportView);
        break;
    }
}

std::vector<runtime::ListItem*> ListControl::selectedItems() const {
    // The icon views select a row's first cell, the report its whole row: rows, once
    // each, in the order shown.
    std::vector<int> rows;
    for (const QModelIndex& index : m_iconView->selectionModel()->selectedIndexes()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<runtime::ListItem*> out;
    for (int row : rows) {
        if (runtime::ListItem* item = m_sort->itemAt(m_sort->index(row, 0))) out.push_back(item);
    }
    return out;
}

void ListControl::selectByText(const std::vector<std::string>& texts) {
    m_model->flush();
    QItemSelection rows;
    QModelIndex first;
    for (int row = 0; row < m_sort->rowCount(); ++row) {
        const QModelIndex index = m_sort->index(row, 0);
        const runtime::ListItem* item = m_sort->itemAt(index);
        if (!item || std::find(texts.begin(), texts.end(), item->Text()) == texts.end()) continue;
        rows.select(index, index);
        if (!first.isValid()) first = index;
    }
    QItemSelectionModel& selection = *m_iconView->selectionModel();
    if (first.isValid()) selection.setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    selection.select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ListControl::clicked(const QModelIndex& index) {
    if (runtime::ListItem* item = m_sort->itemAt(index)) emit itemClick(item);
}

bool ListControl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == m_reportView->viewport()) fitNameColumn();
    if (event->type() == QEvent::MouseButtonDblClick &&
        (watched == m_iconView->viewport() || watched == m_reportView->viewport()))
        emit dblClick();
    return QStackedWidget::eventFilter(watched, event);
}

}  // namespace kit
