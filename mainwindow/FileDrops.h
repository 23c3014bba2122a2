// Files and folders dragged from the desktop's file manager onto a widget: accepts drags
// that carry local file URLs and hands the paths and the drop position to a function.
#pragma once

#include <QObject>
#include <QPoint>

#include <functional>
#include <string>
#include <vector>

namespace mainwindow {

class FileDrops : public QObject {
public:
    using Handler = std::function<void(const std::vector<std::string>& paths, QObject* target, const QPoint& at)>;
    explicit FileDrops(Handler handler, QObject* parent = nullptr) : QObject(parent), m_handler(std::move(handler)) {}

    // Watches widget (usually a view's viewport) and turns its drop acceptance on.
    void watch(QWidget& widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Handler m_handler;
};

}  // namespace mainwindow
