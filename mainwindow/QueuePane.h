// The queue pane: one row per queued file or folder with direction, local and remote
// path, size, a progress bar, speed, time left and state; the totals above; Stop, Stop
// All, Retry Failed and Clear Done. Changes are collected as they come and shown a few
// times a second, so a queue of thousands of files does not flood the window.
#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include <cstdint>
#include <set>
#include <unordered_map>

#include "engine/queue/TransferQueue.h"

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
    // Shows what changed since the last time (also run by a timer).
    void refresh();

    QLabel& totals() { return *m_totals; }
    QTreeWidget& rows() { return *m_rows; }
    QPushButton& cmdStop() { return *m_stop; }
    QPushButton& cmdStopAll() { return *m_stopAll; }
    QPushButton& cmdRetry() { return *m_retry; }
    QPushButton& cmdClearDone() { return *m_clearDone; }

private:
    struct Rate {
        std::uint64_t bytes = 0;
        qint64 at = 0;          // ms on m_clock
        double perSecond = 0;   // smoothed
    };
    void showRow(const engine::queue::QueueItem& item);
    void showTotals();
    void stopSelected();

    engine::queue::TransferQueue& m_queue;
    QLabel* m_totals;
    QTreeWidget* m_rows;
    QPushButton* m_stop;
    QPushButton* m_stopAll;
    QPushButton* m_retry;
    QPushButton* m_clearDone;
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
