// The message log pane.
#include "mainwindow/MessageLog.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QMetaObject>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>

#include <cctype>

namespace mainwindow {
namespace {

// A reply line that reports an error: a 4xx or 5xx code, first line or last of a reply.
bool isErrorReply(const std::string& line) {
    // The size test comes first so the indexing stays in range, and the casts keep isdigit defined
    // for bytes above 0x7F. "550", "550 No" and "550-No" match; "5500" does not.
    return line.size() >= 3 && (line[0] == '4' || line[0] == '5') && std::isdigit(static_cast<unsigned char>(line[1])) &&
           std::isdigit(static_cast<unsigned char>(line[2])) && (line.size() == 3 || line[3] == ' ' || line[3] == '-');
}

}  // namespace

MessageLog::MessageLog(QWidget* parent)
    : QPlainTextEdit(parent), m_shared(std::make_shared<Shared>()), m_clock([] { return QTime::currentTime(); }) {
    setObjectName(QStringLiteral("messageLog"));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setMaximumBlockCount(MaxLines);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_shared->log = this;
}

MessageLog::~MessageLog() {
    // Waits for a sink that is posting a flush; later sink calls find nullptr and return, and Qt
    // drops flushes still queued for the destroyed pane.
    std::lock_guard lock(m_shared->mutex);
    m_shared->log = nullptr;
}

MessageLog::Sink MessageLog::sink() {
    return [shared = m_shared](bool sent, const std::string& text) {
        std::lock_guard lock(shared->mutex);
        if (!shared->log) return;
        // Bounded also while the GUI thread is busy: no more than a pane's worth waits.
        if (shared->pending.size() >= static_cast<std::size_t>(MaxLines)) shared->pending.erase(shared->pending.begin());
        // One byte beyond the limit is kept so that show() can tell a cut line: 2500 ASCII bytes
        // are stored as 2001 and shown as 2000 plus an ellipsis.
        shared->pending.push_back(Line{sent, text.substr(0, MaxLineLength + 1)});
        // A flush already on its way will take this line too, so a burst posts one call.
        if (shared->flushQueued) return;
        shared->flushQueued = true;
        QMetaObject::invokeMethod(shared->log, [log = shared->log] { log->flush(); }, Qt::QueuedConnection);
    };
}

void MessageLog::flush() {
    std::vector<Line> lines;
    {
        std::lock_guard lock(m_shared->mutex);
        lines.swap(m_shared->pending);
        // Reset under the same lock as the swap, so a line arriving afterwards queues its own
        // flush instead of waiting unseen.
        m_shared->flushQueued = false;
    }
    for (const Line& line : lines) show(line);
}

void MessageLog::show(const Line& line) {
    QString text = QString::fromUtf8(line.text.data(), static_cast<qsizetype>(line.text.size()));
    if (text.size() > MaxLineLength) text = text.left(MaxLineLength) + QChar(0x2026);
    // Control characters from the server would garble the pane: shown as one mark each.
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QChar(0xFFFD);
    const QString stamped = m_clock().toString(QStringLiteral("HH:mm:ss")) + (line.sent ? QStringLiteral(" > ")
                                                                                         : QStringLiteral(" < ")) + text;
    QTextCharFormat format;
    if (!line.sent && isErrorReply(line.text)) {
        format.setForeground(QColor(178, 24, 24));
        format.setFontWeight(QFont::Bold);
    } else if (line.sent) {
        format.setForeground(QColor(20, 70, 140));
    }
    // Read before the insertion, which can raise the maximum; the view follows new lines only if
    // it was already at the bottom.
    const bool atEnd = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // An empty document already holds one block, so the first line goes there instead of below a
    // blank one.
    if (!document()->isEmpty()) cursor.insertBlock();
    cursor.insertText(stamped, format);
    if (atEnd) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

}  // namespace mainwindow
