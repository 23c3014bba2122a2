// The main window's layout: docking, the panes and the splitter between them, the
// message log and the status bar, shown or hidden from the View menu.
#include "mainwindow/frmMain.h"

#include <QLabel>
#include <QProgressBar>
#include <QToolBar>

#include <algorithm>

#include "mainwindow/LocalPane.h"
#include "mainwindow/MessageLog.h"
#include "mainwindow/frmMainShared.h"
#include "ui/Control.h"
#include "ui/ListControl.h"
#include "ui/SecurityBadge.h"
#include "ui/Settings.h"
#include "ui/SplitterHandle.h"
#include "ui/StatusBar.h"
#include "ui/TitleLabel.h"
#include "ui/TreeControl.h"
#include "ui/Twips.h"

namespace mainwindow {

using namespace form;
using kit::heightOf;
using kit::leftOf;
using kit::moveControl;
using kit::topOf;
using kit::widthOf;

// ---- layout ----

double frmMain::outerWidthTwips() const { return kit::Twips::fromPixelsX(frameGeometry().width()); }
double frmMain::scaleHeightTwips() const { return kit::Twips::fromPixelsY(m_client->height()); }

// The form runtime's docking: toolbar and titles strip at the top, status bar at the bottom.
void frmMain::dock() {
    const int width = m_client->width();
    int top = 0;
    if (!m_toolBar->isHidden()) {
        m_toolBar->setGeometry(0, 0, width, kit::Twips::toPixelsY(480));
        top = m_toolBar->height();
    }
    m_titles->setGeometry(0, top, width, kit::Twips::toPixelsY(300));
    const int statusHeight = kit::Twips::toPixelsY(270);
    m_statusBar->setGeometry(0, m_client->height() - statusHeight, width, statusHeight);
    placeSecurityBadge();
}

// At the right end of the titles strip, level with the list's title.
void frmMain::placeSecurityBadge() {
    const QSize size = m_securityBadge->sizeHint();
    const QLabel& title = *m_titleLabels[1];
    m_securityBadge->setGeometry(m_titles->width() - size.width(), title.y(), size.width(), title.height());
    m_securityBadge->raise();
    keepListTitleClear();
}

// The list's title keeps its text out from under the badge, so the path stays readable.
void frmMain::keepListTitleClear() {
    kit::TitleLabel& title = *m_titleLabels[1];
    const int overlap = title.geometry().right() + 1 - m_securityBadge->x();
    title.setRightClearance(m_securityBadge->isHidden() ? 0 : overlap);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    noteRemoteFocus(watched, event);
    if (watched == m_client && event->type() == QEvent::Resize) {
        dock();
        Form_Resize();
        Form_Paint();
    }
    return QMainWindow::eventFilter(watched, event);
}

void frmMain::Form_Resize() { SizeControls(static_cast<float>(leftOf(*m_splitter))); }

void frmMain::SizeControls(float X) {
    // Each step on its own: a control that refuses its new place keeps the old one, and
    // the later steps go on with what it has.
    double top = 0, height = 0;
    passOver([&] { top = heightOf(*m_titles) + (m_toolBar->isHidden() ? 0 : heightOf(*m_toolBar)); });
    passOver([&] {
        height = scaleHeightTwips() - (topOf(*m_titles) + heightOf(*m_titles)) -
                 (m_statusBar->isHidden() ? 0 : heightOf(*m_statusBar));
    });
    // The message log takes its height off the panes, as long as they keep some; the
    // queue pane lies above it.
    if (!m_messageLog->isHidden()) {
        const double logHeight = std::min(MessageLogTwips, std::max(0.0, height / 2));
        height -= logHeight;
        passOver([&] { moveControl(*m_messageLog, 0, top + height, outerWidthTwips() - 100, logHeight); });
    }
    passOver([&] { placeQueuePane(top, height); });
    height -= queuePaneHeight();
    passOver([&] { height -= placeLocalPane(top, height); });
    // The local pane on the left moves the server's panes over by its width.
    const double left = localPaneLeftWidth();
    X = static_cast<float>(clampedSplitter(X));
    passOver([&] { moveControl(*m_treeControl, left, top, X - left, height); });
    passOver([&] { moveControl(*m_splitter, X, top, widthOf(*m_splitter), height); });
    passOver([&] {
        moveControl(*m_listControl, X + 40, top, outerWidthTwips() - (left + widthOf(*m_treeControl) + 140), height);
    });
    const int gapLeft = m_treeControl->geometry().right() + 1;
    m_splitter->setGap(gapLeft, m_listControl->x() - gapLeft);
    QLabel& treeTitle = *m_titleLabels[0];
    QLabel& listTitle = *m_titleLabels[1];
    passOver([&] { moveControl(treeTitle, left, topOf(treeTitle), widthOf(*m_treeControl), heightOf(treeTitle)); });
    passOver([&] { moveControl(listTitle, leftOf(*m_listControl) + 20, topOf(listTitle), widthOf(listTitle), heightOf(listTitle)); });
    passOver([&] { moveControl(listTitle, leftOf(listTitle), topOf(listTitle), widthOf(*m_listControl) - 40, heightOf(listTitle)); });
    keepListTitleClear();
}

void frmMain::Form_Paint() {
    // The progress bar covers panel 7 but for a strip of 10 twips along its top.
    passOver([&] {
        moveControl(*m_progress, m_statusBar->panelLeft(7), topOf(*m_statusBar) + 10, m_statusBar->panelWidth(7),
                    heightOf(*m_statusBar) - 10);
        m_progress->raise();
    });
}

void frmMain::imgSplitter_MouseDown(int, int, float, float) {
    const double width = std::nearbyint(widthOf(*m_splitter));
    const double barWidth = static_cast<double>(static_cast<long long>(width) / 2);
    // A handle shorter than 20 twips gets a bar of no height rather than no bar.
    moveControl(*m_splitterBar, leftOf(*m_splitter), topOf(*m_splitter), barWidth,
                std::max(0.0, heightOf(*m_splitter) - 20));
    m_splitterBar->show();
    m_splitterBar->raise();
    bDragging = true;
}

void frmMain::imgSplitter_MouseMove(int, int, float X, float) {
    if (!bDragging) return;
    const double position = X + leftOf(*m_splitter);
    const double width = outerWidthTwips();
    const double left = position < 0 ? 0 : (position > width ? width : position);
    m_splitterBar->move(kit::Twips::toPixelsX(left), m_splitterBar->y());
}

void frmMain::imgSplitter_MouseUp(int, int, float, float) {
    SizeControls(static_cast<float>(leftOf(*m_splitterBar)));
    m_splitterBar->hide();
    bDragging = false;
}

void frmMain::mnuViewToolbar_Click() {
    // The checkable item has flipped its check mark already.
    m_toolBar->setVisible(m_viewToolbar->isChecked());
    dock();
    SizeControls(static_cast<float>(leftOf(*m_splitter)));
}

void frmMain::mnuViewMessageLog_Click() {
    const bool shown = m_viewMessageLog->isChecked();
    m_messageLog->setVisible(shown);
    passOver([&] { kit::SaveSetting(AppTitle, SettingsSection, QStringLiteral("MessageLog"), shown ? QStringLiteral("1") : QStringLiteral("0")); });
    SizeControls(static_cast<float>(leftOf(*m_splitter)));
}

void frmMain::mnuViewStatusBar_Click() {
    const bool shown = m_viewStatusBar->isChecked();
    m_statusBar->setVisible(shown);
    // The bar lies on the status bar: it goes with it, and comes back only for a transfer.
    m_progress->setVisible(shown && m_progressShown);
    dock();
    SizeControls(static_cast<float>(leftOf(*m_splitter)));
}

}  // namespace mainwindow
