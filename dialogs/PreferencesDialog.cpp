// The Preferences dialog.
#include "dialogs/PreferencesDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "engine/Engine.h"
#include "runtime/Services.h"
#include "ui/Settings.h"

namespace dialogs {

namespace {

const QString App = QString::fromLatin1(runtime::ApplicationTitle);
const QString Section = QStringLiteral("Settings");
const char* const TransferModes[] = {"passive", "active", "passive-then-active"};
constexpr int DefaultKeepLoginSeconds = int(engine::DefaultKeepLoginSeconds);   // when the key is absent
constexpr int DefaultKeepAliveSeconds = int(engine::DefaultKeepAliveSeconds);
constexpr int DefaultParallel = 2;            // the queue's
constexpr int DefaultTimeoutSeconds = 30;

QString setting(const char* key) { return kit::GetSetting(App, Section, QString::fromLatin1(key)); }

// A whole number of the key within low..high; fallback otherwise.
int number(const char* key, int low, int high, int fallback) {
    bool ok = false;
    const int value = setting(key).trimmed().toInt(&ok);
    return ok && value >= low && value <= high ? value : fallback;
}

QSpinBox* spin(QWidget* parent, int low, int high, int value, const QString& suffix, const QString& special = {}) {
    auto* box = new QSpinBox(parent);
    box->setRange(low, high);
    box->setSuffix(suffix);
    box->setSpecialValueText(special);
    box->setValue(value);
    return box;
}

}  // namespace

PreferencesDialog::PreferencesDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Preferences"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    m_keepLogin = spin(this, 0, 24 * 60 * 60, number(engine::KeepLoginSecondsKey, 0, 24 * 60 * 60, DefaultKeepLoginSeconds),
                       QStringLiteral(" s"), QStringLiteral("A new login every time"));
    form->addRow(QStringLiteral("&Keep a login for:"), m_keepLogin);
    m_keepAlive = spin(this, 0, 24 * 60 * 60,
                       number(engine::KeepAliveSecondsKey, 0, 24 * 60 * 60, DefaultKeepAliveSeconds), QStringLiteral(" s"),
                       QStringLiteral("Never"));
    m_keepAlive->setToolTip(QStringLiteral("While a login is kept, a NOOP this often keeps the server from closing it "
                                           "for being idle."));
    form->addRow(QStringLiteral("Keep it &alive, a NOOP every:"), m_keepAlive);
    m_oneAtATime = new QCheckBox(QStringLiteral("Send &commands one at a time"), this);
    const QString oneAtATime = setting(engine::SendCommandsOneAtATimeKey).trimmed().toLower();
    m_oneAtATime->setChecked(oneAtATime == QLatin1String("1") || oneAtATime == QLatin1String("true"));
    m_oneAtATime->setToolTip(QStringLiteral("For a server, or something on the way, that loses commands sent ahead of a reply."));
    form->addRow(QString(), m_oneAtATime);
    m_transferMode = new QComboBox(this);
    m_transferMode->addItems({QStringLiteral("Passive"), QStringLiteral("Active"), QStringLiteral("Passive, then active")});
    const QString mode = setting(engine::DefaultTransferModeKey);
    for (int i = 0; i < 3; ++i)
        if (mode == QLatin1String(TransferModes[i])) m_transferMode->setCurrentIndex(i);
    form->addRow(QStringLiteral("Default &transfer mode:"), m_transferMode);
    m_parallel = spin(this, 1, 10, number(ParallelTransfersKey, 1, 10, DefaultParallel), QString());
    form->addRow(QStringLiteral("&Parallel transfers:"), m_parallel);
    // In KiB/s on the screen, bytes per second in the store.
    constexpr int MostKiB = 1024 * 1024 * 1024 / 1024;
    m_downloadLimit = spin(this, 0, MostKiB, number(engine::DownloadLimitKey, 0, 1 << 30, 0) / 1024, QStringLiteral(" KiB/s"),
                           QStringLiteral("No limit"));
    form->addRow(QStringLiteral("&Download limit:"), m_downloadLimit);
    m_uploadLimit = spin(this, 0, MostKiB, number(engine::UploadLimitKey, 0, 1 << 30, 0) / 1024, QStringLiteral(" KiB/s"),
                         QStringLiteral("No limit"));
    form->addRow(QStringLiteral("&Upload limit:"), m_uploadLimit);
    auto* folderRow = new QHBoxLayout;
    m_localFolder = new QLineEdit(setting(engine::DownloadFolderKey), this);
    auto* browse = new QPushButton(QStringLiteral("&Browse..."), this);
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Default Local Folder"), m_localFolder->text());
        if (!chosen.isEmpty()) m_localFolder->setText(chosen);
    });
    folderRow->addWidget(m_localFolder, 1);
    folderRow->addWidget(browse);
    auto* folderLabel = new QLabel(QStringLiteral("Default &local folder:"), this);
    folderLabel->setBuddy(m_localFolder);
    form->addRow(folderLabel, folderRow);
    m_confirmDelete = new QCheckBox(QStringLiteral("Con&firm before deleting"), this);
    m_confirmDelete->setChecked(setting(ConfirmDeleteKey).trimmed() != QLatin1String("0"));
    form->addRow(QString(), m_confirmDelete);
    m_timeout = spin(this, 5, 3600, number(TimeoutSecondsKey, 5, 3600, DefaultTimeoutSeconds), QStringLiteral(" s"));
    form->addRow(QStringLiteral("T&imeout:"), m_timeout);

    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QDialogButtonBox::Ok);
    m_cancel = buttons->addButton(QDialogButtonBox::Cancel);
    connect(m_ok, &QPushButton::clicked, this, &PreferencesDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &PreferencesDialog::reject);
    layout->addWidget(buttons);
    m_shown = values();
}

std::map<QString, QString> PreferencesDialog::values() const {
    return {
        {QString::fromLatin1(engine::KeepLoginSecondsKey), QString::number(m_keepLogin->value())},
        {QString::fromLatin1(engine::KeepAliveSecondsKey), QString::number(m_keepAlive->value())},
        {QString::fromLatin1(engine::SendCommandsOneAtATimeKey), m_oneAtATime->isChecked() ? QStringLiteral("1") : QStringLiteral("0")},
        {QString::fromLatin1(engine::DefaultTransferModeKey), QString::fromLatin1(TransferModes[m_transferMode->currentIndex()])},
        {QString::fromLatin1(ParallelTransfersKey), QString::number(m_parallel->value())},
        {QString::fromLatin1(engine::DownloadLimitKey), QString::number(qint64(m_downloadLimit->value()) * 1024)},
        {QString::fromLatin1(engine::UploadLimitKey), QString::number(qint64(m_uploadLimit->value()) * 1024)},
        {QString::fromLatin1(engine::DownloadFolderKey), m_localFolder->text()},
        {QString::fromLatin1(ConfirmDeleteKey), m_confirmDelete->isChecked() ? QStringLiteral("1") : QStringLiteral("0")},
        {QString::fromLatin1(TimeoutSecondsKey), QString::number(m_timeout->value())},
    };
}

void PreferencesDialog::accept() {
    for (const auto& [key, value] : values())
        if (m_shown.at(key) != value) kit::SaveSetting(App, Section, key, value);
    QDialog::accept();
}

}  // namespace dialogs
