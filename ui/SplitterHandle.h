// An invisible handle with the west-east sizing pointer that reports mouse down, move and
// up with the pointer's place in twips relative to the handle. While a button is held the
// moves keep coming also when the pointer has left the handle.
#pragma once

#include <QWidget>

namespace kit {

class SplitterHandle : public QWidget {
    Q_OBJECT
public:
    explicit SplitterHandle(QWidget* parent = nullptr);

signals:
    void mouseDown(int button, int shift, double x, double y);
    void mouseMove(int button, int shift, double x, double y);
    void mouseUp(int button, int shift, double x, double y);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace kit
