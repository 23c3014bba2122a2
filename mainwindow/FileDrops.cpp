// Drops of local files onto the list and the tree.
#include "mainwindow/FileDrops.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace mainwindow {

namespace {

std::vector<std::string> localPaths(const QMimeData* data) {
    std::vector<std::string> out;
    if (!data || !data->hasUrls()) return out;
    for (const QUrl& url : data->urls()) {
        // Other URLs are skipped, so a mixed drag yields just its local files; an empty result
        // tells eventFilter to leave the drag alone.
        if (url.isLocalFile()) out.push_back(url.toLocalFile().toStdString());
    }
    return out;
}

}  // namespace

void FileDrops::watch(QWidget& widget) {
    widget.setAcceptDrops(true);
    widget.installEventFilter(this);
}

bool FileDrops::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Returning false passes the event on to the widget's own handlers, so drags without local
        // files behave as before.
        if (localPaths(drag->mimeData()).empty()) return false;
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const auto paths = localPaths(drop->mimeData());
        if (paths.empty()) return false;
        // Copy replaces whatever action the source proposed; reporting a move could make the
        // source delete its originals.
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // The position is in the watched widget's own coordinates.
        if (m_handler) m_handler(paths, watched, drop->position().toPoint());
        return true;
    }
    default: return false;
    }
}

}  // namespace mainwindow
