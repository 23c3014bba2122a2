// The queue pane: one row per queued file or folder with direction, local and remote
// path, size, a progress bar, speed, time left and state; the totals above; Stop, Stop
// All, Retry Failed, Clear Done, Remove (also Del), Move Up, Move Down and Clear Failed,
// which the rows' context menu offers too. Changes are collected as they come and shown a few
// times a second, so a queue of thousands of files does not flood the window.
#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/queue/TransferQueue.h"

class QAction;
class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace mainwindow {

class QueuePane : public QWidget {
public:
    enum Column { Direction, Local, Remote, Size, Progress, Speed, TimeLeft, State, ColumnCount };
    // The progress cell's percentage; -1: no bar.
    static constexpr int PercentRole = Qt::UserRole + 1;

    explicit QueuePane(engine::queue::TransferQueue& queue, QWidget* parent = nullptr);

    // The queue's listener hands each change here.
    void itemChanged(const engine::queue::QueueItem& item, bool removed);
    // Waiting items say they start once the person connects there ("" when they do not wait
    // for that).
    void setWaitingFor(const std::string& where);
    // Shows what changed since the last time (also run by a timer).
    void refresh();

    QLabel& totals() { return *m_totals; }
    QTreeWidget& rows() { return *m_rows; }
    QPushButton& cmdStop() { return *m_stop; }
    QPushButton& cmdStopAll() { return *m_stopAll; }
    QPushButton& cmdRetry() { return *m_retry; }
    QPushButton& cmdClearDone() { return *m_clearDone; }
    QPushButton& cmdRemove() { return *m_remove; }
    QPushButton& cmdMoveUp() { return *m_moveUp; }
    QPushButton& cmdMoveDown() { return *m_moveDown; }
    QPushButton& cmdClearFailed() { return *m_clearFailed; }

private:
    struct Rate {
        std::uint64_t bytes = 0;
        qint64 at = 0;          // ms on m_clock
        double perSecond = 0;   // smoothed
    };
    void showRow(const engine::queue::QueueItem& item);
    void showTotals();
    void stopSelected();
    std::vector<std::uint64_t> selectedIds() const;
    void removeSelected();
    void moveSelected(int step);
    void enableForSelection();

    engine::queue::TransferQueue& m_queue;
    QLabel* m_totals;
    QTreeWidget* m_rows;
    QPushButton* m_stop;
    QPushButton* m_stopAll;
    QPushButton* m_retry;
    QPushButton* m_clearDone;
    QPushButton* m_remove;
    QPushButton* m_moveUp;
    QPushButton* m_moveDown;
    QPushButton* m_clearFailed;
    QAction* m_removeAction;
    QAction* m_moveUpAction;
    QAction* m_moveDownAction;
    std::string m_waitingFor;
    QTimer* m_timer;
    QElapsedTimer m_clock;
    std::unordered_map<std::uint64_t, QTreeWidgetItem*> m_rowOf;
    std::unordered_map<std::uint64_t, Rate> m_rates;
    std::set<std::uint64_t> m_changed;
    std::set<std::uint64_t> m_removed;
};

// "1.5 MB", "320 KB", "12 bytes".
QString byteText(std::uint64_t bytes);

}  // namespace mainwindow
