// A pane title: plain text on its own background that is shortened with an ellipsis when
// it does not fit, and that can keep clear of a widget laid over its right end.
#pragma once

#include <QLabel>

namespace kit {

class TitleLabel : public QLabel {
    Q_OBJECT
public:
    // mode: which end gives way when the text is too long (a path keeps its tail).
    TitleLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent = nullptr);

    // The text area ends this many pixels before the label's right edge.
    void setRightClearance(int pixels);
    int rightClearance() const { return m_clearance; }
    // What the label shows in its text area.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textArea() const;

    Qt::TextElideMode m_mode;
    int m_clearance = 0;
};

}  // namespace kit
