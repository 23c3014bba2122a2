// The message log pane: the protocol trace of every operation, commands sent and replies
// received, each line with the time it arrived. The password never reaches it (the
// protocol layer masks PASS); replies that report an error (4xx, 5xx) are highlighted.
// It keeps the last MaxLines lines, each cut at MaxLineLength characters, and its text
// can be selected and copied.
//
// The trace comes from the boundary's worker thread: sink() gives a function that any
// thread may call, safe also once the pane is gone. Lines are gathered under a lock and
// shown in one turn of the GUI thread's event loop per batch.
#pragma once

#include <QPlainTextEdit>
#include <QTime>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mainwindow {

class MessageLog : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int MaxLines = 10000;
    static constexpr int MaxLineLength = 2000;

    explicit MessageLog(QWidget* parent = nullptr);
    ~MessageLog() override;

    using Sink = std::function<void(bool sent, const std::string& line)>;
    Sink sink();
    // The clock that stamps each line (tests set a fixed one).
    void setClock(std::function<QTime()> clock) { m_clock = std::move(clock); }
    // Shows what has arrived so far at once (it is shown on the next turn of the loop anyway).
    void flush();

private:
    struct Line {
        bool sent;
        std::string text;
    };
    struct Shared {
        std::mutex mutex;
        MessageLog* log = nullptr;   // nullptr once the pane is gone
        std::vector<Line> pending;
        bool flushQueued = false;
    };
    void show(const Line& line);

    std::shared_ptr<Shared> m_shared;
    std::function<QTime()> m_clock;
};

}  // namespace mainwindow
