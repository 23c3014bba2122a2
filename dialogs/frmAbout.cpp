// The About dialog and its System Info button.
#include "dialogs/frmAbout.h"

#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include "ui/Control.h"
#include "ui/Settings.h"
#include "ui/Twips.h"
#include "resources/Art.h"

namespace dialogs {

// Lays out the About dialog at fixed positions and starts a system information tool on request.
// StartSysInfo takes the configured program or else searches this list in order, passes what it
// finds to the starter function, and shows one message if nothing was started. The starter and the
// search paths can be replaced through the setters, which have to be called before the button is
// pressed to have an effect.
const QStringList SystemInfoTools = {
    QStringLiteral("kinfocenter"),          QStringLiteral("hardinfo2"),
    QStringLiteral("hardinfo"),             QStringLiteral("gnome-system-monitor"),
    QStringLiteral("mate-system-monitor"),  QStringLiteral("xfce4-about"),
};

// The services are held by reference and must outlive the dialog. The default starter launches the
// program detached, so it keeps running after this application ends.
frmAbout::frmAbout(runtime::Services& services, QWidget* parent)
    : QDialog(parent),
      m_services(services),
      m_start([](const QString& program) { return QProcess::startDetached(program, {}); }) {
    using kit::moveControl;
    setWindowTitle(QStringLiteral("About Tarnwick_Client"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(kit::designFont());
    // Sizes and positions are in twips, 1440 to the inch; at 96 dots per inch this is 459 by 237
    // pixels.
    setFixedSize(kit::Twips::size(6885, 3555));

    // The picture box sizes itself to the picture: the program's picture on light grey.
    const QSize pictureSize = kit::Twips::size(2445, 1995);
    // The pixmap is made in device pixels and then told its ratio, so painting below uses logical
    // units yet stays sharp on a scaled screen. At ratio 2, a 163 by 133 picture has 326 by 266
    // pixels.
    QPixmap picture(pictureSize * devicePixelRatioF());
    picture.setDevicePixelRatio(devicePixelRatioF());
    picture.fill(QColor(192, 192, 192));
    {
        // The block ends the painter before the pixmap is handed to the label.
        QPainter p(&picture);
        // The icon is a centred square, 8 less than the shorter side: for 163 by 133 it is 125
        // wide, placed at 19, 4.
        const int side = std::min(pictureSize.width(), pictureSize.height()) - 8;
        const QRect square((pictureSize.width() - side) / 2, (pictureSize.height() - side) / 2, side, side);
        art::appIcon().paint(&p, square);
    }
    m_picIcon = new QLabel(this);
    m_picIcon->setPixmap(picture);
    m_picIcon->setGeometry(QRect(kit::Twips::point(240, 240), pictureSize));

    auto label = [this](const QString& text, double l, double t, double w, double h) {
        auto* result = new QLabel(text, this);
        moveControl(*result, l, t, w, h);
        result->setWordWrap(true);
        result->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return result;
    };
    QLabel* title = label(QStringLiteral("FTP Client Sample Application"), 2760, 240, 3885, 480);
    QFont titleFont = kit::designFont();
    titleFont.setPointSizeF(12);
    titleFont.setBold(true);
    title->setFont(titleFont);
    label(QStringLiteral("Version 1.0"), 2760, 780, 3885, 225);
    label(QStringLiteral("A sample of an FTP client that drives every directory listing and transfer "
                         "asynchronously, through the one status callback of its Internet client layer."),
          2760, 1125, 3885, 1170);
    label(QStringLiteral("Copyright \u00A9 the Tarnwick Client developers."), 240, 2520, 4455, 255);
    label(QStringLiteral("Questions, ideas and bug reports are welcome on the project's issue tracker."), 255,
          2880, 5070, 465);
    // Overrides the theme's text colour on each label made so far, so a label added after this
    // loop would not be black.
    for (QLabel* black : findChildren<QLabel*>()) {
        QPalette palette = black->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        black->setPalette(palette);
    }

    m_cmdOK = new QPushButton(QStringLiteral("OK"), this);
    moveControl(*m_cmdOK, 5445, 2625, 1260, 345);
    m_cmdOK->setDefault(true);
    m_cmdSysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
    moveControl(*m_cmdSysInfo, 5460, 3075, 1245, 345);
    // Otherwise this button would become the default while it has the focus, and Enter would start
    // the tool instead of pressing OK.
    m_cmdSysInfo->setAutoDefault(false);

    connect(m_cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);
    connect(m_cmdSysInfo, &QPushButton::clicked, this, &frmAbout::cmdSysInfo_Click);
}

void frmAbout::paintEvent(QPaintEvent* event) {
    // The base class goes first, so that the lines are drawn over whatever it paints.
    QDialog::paintEvent(event);
    // The etched separator: a dark grey line with a white one just below it.
    QPainter p(this);
    p.setPen(QPen(QColor(128, 128, 128), 1));
    p.drawLine(kit::Twips::point(225, 2400), kit::Twips::point(6720, 2400));
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(kit::Twips::point(230, 2420), kit::Twips::point(6710, 2420));
}

void frmAbout::cmdOK_Click() { accept(); }

void frmAbout::cmdSysInfo_Click() { StartSysInfo(); }

void frmAbout::StartSysInfo() {
    // A configured tool is the only one tried; otherwise the first tool found on PATH.
    QString program = kit::GetSetting(QString::fromLatin1(runtime::ApplicationTitle), QStringLiteral("Settings"),
                                      QStringLiteral("SystemInfoTool"))
                          .trimmed();
    // A configured program is passed on without looking for it first; if it cannot be started, the
    // list is not tried in its place.
    if (program.isEmpty()) {
        for (const QString& tool : SystemInfoTools) {
            // With no search paths set, Qt looks in PATH. The result is a full path, or empty when
            // the tool is missing, so after a fruitless loop program is empty and nothing is
            // started.
            program = QStandardPaths::findExecutable(tool, m_searchPaths);
            if (!program.isEmpty()) break;
        }
    }
    bool started = false;
    if (!program.isEmpty()) {
        // The starter can be any function, and one that throws counts as not started, so the
        // exception does not escape into the button's click handler.
        try {
            started = m_start(program);
        } catch (...) {
            started = false;
        }
    }
    if (!started)
        m_services.MsgBox("System Information Is Unavailable At This Time", runtime::MsgButtons::Ok,
                          runtime::MsgIcon::None);
}

}  // namespace dialogs
