// An invisible handle with the west-east sizing pointer that reports mouse down, move and
// up with the pointer's place in twips relative to the handle. While a button is held the
// moves keep coming also when the pointer has left the handle.
//
// The handle lies under the panes, so only the gap between them shows it. That gap may be
// narrower than a pointer can hit; the grab zone, a sibling above the panes, covers the
// gap widened to at least MinimumGrabPixels and reports as the handle does.
#pragma once

#include <QWidget>

namespace kit {

class SplitterHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr int MinimumGrabPixels = 6;

    explicit SplitterHandle(QWidget* parent = nullptr);

    // The visible gap, in the parent's pixels: its left edge and width.
    void setGap(int left, int width);
    QWidget& grabZone() { return *m_zone; }

signals:
    void mouseDown(int button, int shift, double x, double y);
    void mouseMove(int button, int shift, double x, double y);
    void mouseUp(int button, int shift, double x, double y);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class SplitterGrabZone;
    enum class Phase { Down, Move, Up };
    void report(Phase phase, QMouseEvent* event, QPoint handlePoint);

    QWidget* m_zone;
};

}  // namespace kit
