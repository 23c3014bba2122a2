// The queue pane's rows, totals and buttons.
#include "mainwindow/QueuePane.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mainwindow {

using engine::queue::Direction;
using engine::queue::ItemKind;
using engine::queue::ItemState;
using engine::queue::QueueItem;

namespace {

// The queue id sits on column 0 of each row under this role. PercentRole is one higher, so the two
// never collide.
constexpr int IdRole = Qt::UserRole;
constexpr int PercentRole = QueuePane::PercentRole;

// The length is passed along, so the conversion does not stop at an embedded NUL.
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The progress column as a bar drawn by the style.
class ProgressDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Reads the percentage that showRow() stored on the cell. A negative one, as for folders,
    // items without a size and items that have not begun, falls back to the plain cell, which has
    // no text.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int percent = index.data(PercentRole).toInt();
        if (percent < 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionProgressBar bar;
        // Two pixels are left free on each side, so the bars of neighbouring rows do not touch.
        bar.rect = option.rect.adjusted(2, 2, -2, -2);
        bar.minimum = 0;
        bar.maximum = 100;
        bar.progress = percent;
        bar.text = QString::number(percent) + QLatin1Char('%');
        bar.textVisible = true;
        bar.state = option.state | QStyle::State_Horizontal;
        const QWidget* widget = option.widget;
        (widget ? widget->style() : QApplication::style())->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
    }
};

// Hours, minutes and seconds: 3725.4 is rounded to 3725 and gives "1:02:05". The result is empty
// for a negative value and for anything above 359999, which is 99:59:59.
QString timeText(double seconds) {
    // Written as a negated comparison so that NaN, for which every comparison is false, is turned
    // away as well. llround() must not see it.
    if (!(seconds >= 0) || seconds > 359999) return QString();
    const auto s = static_cast<long long>(std::llround(seconds));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The state's name, with what the person needs to know after it. The order of the tests matters:
// waiting for a login comes first and returns, so an earlier failure's reason is then left to the
// cell's tooltip.
QString stateText(const QueueItem& item, const std::string& waitingFor) {
    QString text = QString::fromLatin1(engine::queue::stateName(item.state));
    if (item.state == ItemState::Waiting && !waitingFor.empty())
        return text + QStringLiteral(": starts when you connect to ") + qs(waitingFor);
    if (item.state == ItemState::Done && item.skipped)
        text = item.reason.empty() ? QStringLiteral("done (was there)") : qs(item.reason);   // left out, and why
    // A waiting item with attempts behind it is between tries, so it still tells why the last one
    // failed.
    if ((item.state == ItemState::Failed || (item.state == ItemState::Waiting && item.attempts > 0)) &&
        !item.reason.empty())
        text += QStringLiteral(": ") + qs(item.reason);
    return text;
}

}  // namespace

// Divides by 1024 until the value is below 1024 or the unit is TB. One decimal is kept below 10
// only: 1536 gives "1.5 KB" and 327680 gives "320 KB".
QString byteText(std::uint64_t bytes) {
    if (bytes < 1024) return QStringLiteral("%1 bytes").arg(bytes);
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    // The bound keeps unit within the four names, so larger amounts simply stay in TB.
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', value < 10 ? 1 : 0).arg(QLatin1String(units[unit]));
}

QueuePane::QueuePane(engine::queue::TransferQueue& queue, QWidget* parent) : QWidget(parent), m_queue(queue) {
    setObjectName(QStringLiteral("QueuePane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    // The totals on a line of their own, so the buttons never cut them short.
    m_totals = new QLabel(this);
    layout->addWidget(m_totals);
    auto* top = new QHBoxLayout;
    m_stop = new QPushButton(QStringLiteral("&Stop"), this);
    m_stopAll = new QPushButton(QStringLiteral("Stop &All"), this);
    m_retry = new QPushButton(QStringLiteral("Re&try Failed"), this);
    m_clearDone = new QPushButton(QStringLiteral("C&lear Done"), this);
    m_clearFailed = new QPushButton(QStringLiteral("Clear &Failed"), this);
    m_remove = new QPushButton(QStringLiteral("Re&move"), this);
    m_moveUp = new QPushButton(QStringLiteral("Move &Up"), this);
    m_moveDown = new QPushButton(QStringLiteral("Move Dow&n"), this);
    for (QPushButton* b : {m_stop, m_stopAll, m_retry, m_clearDone, m_clearFailed, m_remove, m_moveUp, m_moveDown})
        top->addWidget(b);
    top->addStretch(1);
    layout->addLayout(top);

    m_rows = new QTreeWidget(this);
    m_rows->setColumnCount(ColumnCount);
    m_rows->setHeaderLabels({QStringLiteral("Direction"), QStringLiteral("Local"), QStringLiteral("Remote"),
                             QStringLiteral("Size"), QStringLiteral("Progress"), QStringLiteral("Speed"),
                             QStringLiteral("Time Left"), QStringLiteral("State")});
    m_rows->setRootIsDecorated(false);
    // Lets the view take one row's height for all of them instead of measuring each, which counts
    // with thousands of rows.
    m_rows->setUniformRowHeights(true);
    m_rows->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The view does not take ownership of a delegate, so it is given m_rows as its parent.
    m_rows->setItemDelegateForColumn(Progress, new ProgressDelegate(m_rows));
    const int widths[ColumnCount] = {70, 200, 200, 70, 110, 80, 70, 200};
    for (int c = 0; c < ColumnCount; ++c) m_rows->header()->resizeSection(c, widths[c]);
    m_rows->header()->setStretchLastSection(true);
    layout->addWidget(m_rows, 1);

    connect(m_stop, &QPushButton::clicked, this, [this] { stopSelected(); });
    connect(m_stopAll, &QPushButton::clicked, this, [this] { m_queue.stopAll(); });
    connect(m_retry, &QPushButton::clicked, this, [this] { m_queue.retryFailed(); });
    connect(m_clearDone, &QPushButton::clicked, this, [this] { m_queue.clearDone(); });
    connect(m_clearFailed, &QPushButton::clicked, this, [this] { m_queue.clearFailed(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { removeSelected(); });
    connect(m_moveUp, &QPushButton::clicked, this, [this] { moveSelected(-1); });
    connect(m_moveDown, &QPushButton::clicked, this, [this] { moveSelected(1); });

    // The rows' context menu offers what the buttons do; Del removes.
    m_rows->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The action clicks the button instead of calling the queue, so both ways share one handler. A
    // disabled button ignores click(), so an entry that is not disabled itself still does nothing
    // then.
    auto menuItem = [this](const QString& text, QPushButton* button) {
        auto* action = new QAction(text, m_rows);
        connect(action, &QAction::triggered, button, &QPushButton::click);
        m_rows->addAction(action);
        return action;
    };
    menuItem(QStringLiteral("&Stop"), m_stop);
    m_removeAction = menuItem(QStringLiteral("&Remove"), m_remove);
    m_removeAction->setShortcut(QKeySequence::Delete);
    // Del acts only while the rows have the focus, not wherever it is pressed in the window.
    m_removeAction->setShortcutContext(Qt::WidgetShortcut);
    m_moveUpAction = menuItem(QStringLiteral("Move &Up"), m_moveUp);
    m_moveDownAction = menuItem(QStringLiteral("Move &Down"), m_moveDown);
    auto* separator = new QAction(m_rows);
    separator->setSeparator(true);
    m_rows->addAction(separator);
    menuItem(QStringLiteral("Re&try Failed"), m_retry);
    menuItem(QStringLiteral("Clear D&one"), m_clearDone);
    menuItem(QStringLiteral("Clear &Failed"), m_clearFailed);
    connect(m_rows, &QTreeWidget::itemSelectionChanged, this, [this] { enableForSelection(); });

    // Must run before the first refresh(), because showRow() reads the clock for moving items.
    m_clock.start();
    m_timer = new QTimer(this);
    m_timer->setInterval(250);
    connect(m_timer, &QTimer::timeout, this, &QueuePane::refresh);
    m_timer->start();
    // Items already in the queue were not reported to this pane, so they are marked as changed
    // here to get their rows.
    for (const QueueItem& item : m_queue.items()) m_changed.insert(item.id);
    refresh();
}

// Only notes the id; the row is touched at the next refresh(). The sets hold an id once, so a
// hundred reports about one file between two ticks cost one update of its row.
void QueuePane::itemChanged(const QueueItem& item, bool removed) {
    if (removed)
        m_removed.insert(item.id);
    else
        m_changed.insert(item.id);
}

void QueuePane::setWaitingFor(const std::string& where) {
    if (where == m_waitingFor) return;
    m_waitingFor = where;
    // Only the state text of waiting items depends on the place, so the other rows are left alone.
    // The new text appears at the next refresh().
    for (const QueueItem& item : m_queue.items())
        if (item.state == ItemState::Waiting) m_changed.insert(item.id);
}

// selectedItems() promises no order of rows, so the row index is put first in each pair and sorted
// on. moveSelected() relies on the result running from top to bottom.
std::vector<std::uint64_t> QueuePane::selectedIds() const {
    // In the order of the rows, which is the queue's.
    std::vector<std::pair<int, std::uint64_t>> rows;
    for (QTreeWidgetItem* row : m_rows->selectedItems())
        rows.emplace_back(m_rows->indexOfTopLevelItem(row), row->data(0, IdRole).toULongLong());
    std::sort(rows.begin(), rows.end());
    std::vector<std::uint64_t> ids;
    for (const auto& [index, id] : rows) ids.push_back(id);
    return ids;
}

void QueuePane::stopSelected() {
    for (std::uint64_t id : selectedIds()) m_queue.stop(id);
}

void QueuePane::removeSelected() {
    // selectedIds() returns a copy, so the loop does not depend on the selection while items go.
    for (std::uint64_t id : selectedIds()) m_queue.remove(id);
    refresh();
}

// Moves the selected rows by one place, in the queue and in the tree alike, so that both keep the
// same order. The row nearest the target edge goes first: with C and D selected in A B C D, moving
// up takes C past B and then D past B, giving A C D B. Starting with D would find the selected C
// in its way.
void QueuePane::moveSelected(int step) {
    refresh();   // every item has its row, in the queue's order
    std::vector<std::uint64_t> ids = selectedIds();
    if (step > 0) std::reverse(ids.begin(), ids.end());
    for (std::uint64_t id : ids) {
        QTreeWidgetItem* row = m_rowOf[id];
        const int index = m_rows->indexOfTopLevelItem(row);
        // A neighbour that is selected too and could not move keeps this one in place.
        const int to = index + step;
        if (to < 0 || to >= m_rows->topLevelItemCount() || m_rows->topLevelItem(to)->isSelected()) continue;
        // The queue decides. If it refuses the move, the row must stay too, or the tree would show
        // another order than the queue's.
        if (!m_queue.move(id, step)) continue;
        m_rows->takeTopLevelItem(index);
        m_rows->insertTopLevelItem(to, row);
        // Taking a row out of the tree drops its selection. It is set again so the next click
        // moves the same rows, and so the neighbour test above still sees it.
        row->setSelected(true);
    }
    // After the reversal for moving down, the front id is the row that leads the move, so that one
    // is kept in view.
    if (!ids.empty()) m_rows->scrollToItem(m_rowOf[ids.front()]);
}

void QueuePane::enableForSelection() {
    const bool any = !m_rows->selectedItems().isEmpty();
    for (QPushButton* b : {m_remove, m_moveUp, m_moveDown}) b->setEnabled(any);
    for (QAction* a : {m_removeAction, m_moveUpAction, m_moveDownAction}) a->setEnabled(any);
}

// Brings the rows up to date in a fixed order: removals, changes, then totals, which use the
// speeds that showRow() has just measured.
void QueuePane::refresh() {
    for (std::uint64_t id : m_removed) {
        auto it = m_rowOf.find(id);
        if (it != m_rowOf.end()) {
            // Deleting the item also takes it out of the tree. Its map entry goes with it, or a
            // later lookup would find a dangling pointer.
            delete it->second;
            m_rowOf.erase(it);
        }
        m_rates.erase(id);
        // An item may have changed and been removed since the last run; without this it would
        // still be looked up below.
        m_changed.erase(id);
    }
    m_removed.clear();
    // Moving items are shown again each time, for their speed.
    for (const auto& [id, rate] : m_rates) m_changed.insert(id);
    // For a large batch the painting is held back until the rows are done, instead of being
    // requested row by row.
    const bool many = m_changed.size() > 64;
    if (many) m_rows->setUpdatesEnabled(false);
    for (std::uint64_t id : m_changed) {
        if (const QueueItem* item = m_queue.find(id)) showRow(*item);
    }
    if (many) m_rows->setUpdatesEnabled(true);
    m_changed.clear();
    showTotals();
}

void QueuePane::showRow(const QueueItem& item) {
    // A reference into the map: an unknown id gets a null entry here, and the new row assigned
    // below is stored through it.
    QTreeWidgetItem*& row = m_rowOf[item.id];
    if (!row) {
        row = new QTreeWidgetItem(m_rows);
        row->setData(0, IdRole, QVariant::fromValue<qulonglong>(item.id));
        row->setTextAlignment(Size, Qt::AlignRight | Qt::AlignVCenter);
        row->setTextAlignment(Speed, Qt::AlignRight | Qt::AlignVCenter);
    }
    const bool folder = item.kind == ItemKind::Folder;
    row->setText(Direction, item.direction == Direction::Download ? QStringLiteral("Download") : QStringLiteral("Upload"));
    row->setText(Local, qs(item.localPath));
    row->setText(Remote, qs(item.remotePath.empty() ? std::string("/") : engine::queue::shownRemotePath(item)));
    // A size of 0 leaves the cell blank. Such an item gets no bar either, which also keeps the
    // division below from dividing by zero.
    row->setText(Size, folder ? QStringLiteral("folder") : (item.size ? byteText(item.size) : QString()));
    int percent = -1;
    // A stopped item shows what had arrived, and keeps showing it while it waits for its
    // next try; a failed one starts over.
    const bool arrived = item.state == ItemState::Moving || item.state == ItemState::Done ||
                         item.state == ItemState::Stopped || (item.state == ItemState::Waiting && item.bytesDone > 0);
    if (!folder && item.size && arrived)
        percent = static_cast<int>(std::min<std::uint64_t>(100, item.bytesDone * 100 / item.size));
    row->setData(Progress, PercentRole, percent);
    QString speed, left;
    if (item.state == ItemState::Moving && !folder) {
        const qint64 now = m_clock.elapsed();
        // The first sight of a moving item only stores a starting point with a rate of 0, so no
        // speed is shown until a later refresh can measure one.
        auto [it, fresh] = m_rates.try_emplace(item.id, Rate{item.bytesDone, now, 0});
        Rate& rate = it->second;
        // refresh() also runs between timer ticks, for instance from moveSelected(). Intervals
        // under 200 ms are skipped and the starting point is kept, so a very short one does not
        // make the speed jump.
        if (!fresh && now - rate.at >= 200) {
            // The min() keeps the unsigned difference at 0 when bytesDone has dropped, as when a
            // transfer starts over. The first measurement is taken as it is; later ones are
            // blended in: 1000 per second before and 2000 now gives 0.7 * 1000 + 0.3 * 2000 =
            // 1300.
            const double instant = static_cast<double>(item.bytesDone - std::min(item.bytesDone, rate.bytes)) * 1000.0 /
                                   static_cast<double>(now - rate.at);
            rate.perSecond = rate.perSecond > 0 ? 0.7 * rate.perSecond + 0.3 * instant : instant;
            rate.bytes = item.bytesDone;
            rate.at = now;
        }
        if (rate.perSecond > 0) {
            speed = byteText(static_cast<std::uint64_t>(rate.perSecond)) + QStringLiteral("/s");
            if (item.size > item.bytesDone)
                left = timeText(static_cast<double>(item.size - item.bytesDone) / rate.perSecond);
        }
    } else {
        // An item that no longer moves drops out of the total speed and out of the rows refreshed
        // each time. When it moves again it is measured afresh.
        m_rates.erase(item.id);
    }
    row->setText(Speed, speed);
    row->setText(TimeLeft, left);
    row->setText(State, stateText(item, m_waitingFor));
    row->setToolTip(State, qs(item.reason));
}

void QueuePane::showTotals() {
    const engine::queue::QueueTotals t = m_queue.totals();
    double speed = 0;
    for (const auto& [id, rate] : m_rates) speed += rate.perSecond;
    // The count is of all items in the queue, whatever their state. States with no items are left
    // out of the line.
    QString text = QStringLiteral("%1 of %2 done").arg(t.done).arg(m_queue.items().size());
    if (t.moving) text += QStringLiteral(", %1 moving").arg(t.moving);
    if (t.waiting) text += QStringLiteral(", %1 waiting").arg(t.waiting);
    if (t.failed) text += QStringLiteral(", %1 failed").arg(t.failed);
    if (t.stopped) text += QStringLiteral(", %1 stopped").arg(t.stopped);
    if (t.bytesTotal) text += QStringLiteral(" \u2014 %1 of %2").arg(byteText(t.bytesDone), byteText(t.bytesTotal));
    if (speed > 0) text += QStringLiteral(" at %1/s").arg(byteText(static_cast<std::uint64_t>(speed)));
    m_totals->setText(text);
    // Stop follows the totals and not the selection, unlike Remove and the Move buttons.
    m_stop->setEnabled(t.moving + t.waiting > 0);
    m_stopAll->setEnabled(t.moving + t.waiting > 0);
    // Stopped items count with the failed ones, here and for Clear Failed.
    m_retry->setEnabled(t.failed + t.stopped > 0);
    m_clearDone->setEnabled(t.done > 0);
    m_clearFailed->setEnabled(t.failed + t.stopped > 0);
    // Rows may have gone in this refresh, so the buttons that depend on the selection are set
    // again.
    enableForSelection();
}

}  // namespace mainwindow
