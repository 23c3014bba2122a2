// The Options placeholder dialog.
#include "dialogs/frmOptions.h"

#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>

#include "ui/Control.h"
#include "ui/Twips.h"

namespace dialogs {
namespace {

constexpr double PageShownLeft = 210;
constexpr double PageHiddenLeft = -20000;
constexpr double PageTop = 480;

}  // namespace

frmOptions::frmOptions(runtime::Services& services, QWidget* parent) : QDialog(parent), m_services(services) {
    using kit::moveControl;
    setWindowTitle(QStringLiteral("Options"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(kit::designFont());
    setFixedSize(kit::Twips::size(6150, 5040));

    // The tab strip: the tabs on top of the frame of its client area.
    m_tabPane = new QFrame(this);
    m_tabPane->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    m_tabs = new QTabBar(this);
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    for (int i = 1; i <= 4; ++i) m_tabs->addTab(QStringLiteral("Group %1").arg(i));
    const int tabHeight = m_tabs->sizeHint().height();
    moveControl(*m_tabPane, 105, 120, 5895, 4245);
    m_tabPane->setGeometry(m_tabPane->geometry().adjusted(0, tabHeight - 1, 0, 0));
    m_tabs->setGeometry(QRect(m_tabPane->x(), m_tabPane->y() - tabHeight + 1, m_tabPane->width(), tabHeight));

    static constexpr double sampleOffsets[4][2] = {{208, 207}, {307, 305}, {406, 403}, {505, 502}};
    for (int i = 0; i < 4; ++i) {
        auto* page = new QWidget(this);
        moveControl(*page, i == 0 ? PageShownLeft : PageHiddenLeft, PageTop, 5685, 3780);
        page->setEnabled(i == 0);
        auto* sample = new QGroupBox(QStringLiteral("Sample %1").arg(i + 1), page);
        moveControl(*sample, sampleOffsets[i][0], sampleOffsets[i][1], 2033, 2022);
        m_pages[static_cast<std::size_t>(i)] = page;
    }

    m_cmdOK = new QPushButton(QStringLiteral("OK"), this);
    moveControl(*m_cmdOK, 2490, 4455, 1095, 375);
    m_cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    moveControl(*m_cmdCancel, 3720, 4455, 1095, 375);
    m_cmdApply = new QPushButton(QStringLiteral("Apply"), this);
    moveControl(*m_cmdApply, 4920, 4455, 1095, 375);
    // No button is the default: Enter presses the button that has the focus and nothing
    // else (an auto-default button would make the dialog pick one for Enter anywhere).
    for (QPushButton* button : {m_cmdOK, m_cmdCancel, m_cmdApply}) button->setAutoDefault(false);

    connect(m_tabs, &QTabBar::currentChanged, this, [this](int) { tbsOptions_Click(); });
    connect(m_cmdOK, &QPushButton::clicked, this, &frmOptions::cmdOK_Click);
    connect(m_cmdCancel, &QPushButton::clicked, this, &frmOptions::cmdCancel_Click);
    connect(m_cmdApply, &QPushButton::clicked, this, &frmOptions::cmdApply_Click);

    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

void frmOptions::tbsOptions_Click() {
    const int selected = m_tabs->currentIndex() + 1;   // tabs are numbered from 1
    for (int i = 0; i < m_tabs->count() && i < static_cast<int>(m_pages.size()); ++i) {
        QWidget& page = *m_pages[static_cast<std::size_t>(i)];
        const bool shown = i == selected - 1;
        page.move(kit::Twips::toPixelsX(shown ? PageShownLeft : PageHiddenLeft), page.y());
        page.setEnabled(shown);
        if (shown) page.raise();
    }
}

void frmOptions::cmdOK_Click() {
    m_services.MsgBox("Code goes here to set options and close dialog!", runtime::MsgButtons::Ok,
                      runtime::MsgIcon::None);
    accept();
}

void frmOptions::cmdCancel_Click() { reject(); }

void frmOptions::cmdApply_Click() {
    m_services.MsgBox("Apply Code goes here to set options w/o closing dialog!", runtime::MsgButtons::Ok,
                      runtime::MsgIcon::None);
}

void frmOptions::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) button->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool frmOptions::eventFilter(QObject* watched, QEvent* event) {
    // The filter sits on the dialog and on every control, so that it sees a key before the
    // control with the focus. A key a control ignores travels on to its parents and meets
    // the filter again: the same event is previewed once.
    if (event->type() == QEvent::KeyPress) {
        if (event != m_previewed) {
            m_previewed = event;
            QTimer::singleShot(0, this, [this] { m_previewed = nullptr; });
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool ctrl = key->modifiers() & Qt::ControlModifier;
            const bool shift = key->modifiers() & Qt::ShiftModifier;
            const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
            const int count = m_tabs->count();
            if (tab && ctrl && count > 0) {
                const int current = m_tabs->currentIndex();
                m_tabs->setCurrentIndex(shift ? (current + count - 1) % count : (current + 1) % count);
            }
        }
        if (watched == this) m_previewed = nullptr;   // the end of the key's way
    } else if (event->type() == QEvent::KeyRelease) {
        m_previewed = nullptr;
    }
    return QDialog::eventFilter(watched, event);   // the key goes on to its control
}

}  // namespace dialogs
