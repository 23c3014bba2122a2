// The engine's port on the main window: titles, status bar panels, the progress bar,
// the Connect dialog and the connection's security badge.
#include "mainwindow/frmMain.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <cmath>
#include <string>

#include "mainwindow/frmMainShared.h"
#include "runtime/RuntimeError.h"
#include "ui/SecurityBadge.h"
#include "ui/StatusBar.h"
#include "ui/TitleLabel.h"

namespace mainwindow {

using namespace form;

// ---- the engine's port ----

void frmMain::setTitleCaption(int index, const std::string& caption) {
    // The range is checked before the cast, because a negative index turned into std::size_t would
    // become a huge subscript. Only 0 and 1 get through.
    if (index < 0 || index > 1) throw runtime::RuntimeError(runtime::ErrorNumber::OutOfRange, "Control array element does not exist");
    m_titleLabels[static_cast<std::size_t>(index)]->setText(qs(caption));
}

void frmMain::setPanelText(int panel, const std::string& text) { m_statusBar->setPanelText(panel, qs(text)); }

std::string frmMain::panelText(int panel) const { return m_statusBar->panelText(panel).toStdString(); }

void frmMain::setProgressMin(float value) {
    // NaN compares false with everything and would pass the first test, so isfinite has to catch
    // it. Minus infinity is caught there too.
    if (value > m_progressMax || !std::isfinite(value))
        throw runtime::RuntimeError(runtime::ErrorNumber::InvalidValue, "Invalid property value");
    m_progressMin = value;
    // The bar takes whole numbers while the field keeps the exact float. lround rounds halves away
    // from zero, so 99.5 shows as 100 and later range checks still use 99.5.
    m_progress->setMinimum(static_cast<int>(std::lround(value)));
}

void frmMain::setProgressMax(float value) {
    if (value < m_progressMin || !std::isfinite(value))
        throw runtime::RuntimeError(runtime::ErrorNumber::InvalidValue, "Invalid property value");
    m_progressMax = value;
    m_progress->setMaximum(static_cast<int>(std::lround(value)));
}

void frmMain::setProgressValue(float value) {
    // Written as a negated "inside the range" so that NaN, for which both comparisons are false,
    // is refused as well. Both limits themselves are accepted.
    if (!(value >= m_progressMin && value <= m_progressMax))
        throw runtime::RuntimeError(runtime::ErrorNumber::InvalidValue, "Invalid property value");
    m_progressValue = value;
    m_progress->setValue(static_cast<int>(std::lround(value)));
}

// The wish and the widget's state are kept apart: with the status bar hidden the bar stays hidden,
// yet progressVisible() still answers what was last asked for.
void frmMain::setProgressVisible(bool visible) {
    m_progressShown = visible;
    m_progress->setVisible(visible && !m_statusBar->isHidden());
    if (visible) Form_Paint();
}

bool frmMain::progressVisible() const { return m_progressShown; }

// Each pending request is taken with std::exchange, so it serves one Connect and the next one
// starts from the ordinary defaults. A site request answers at once without a dialog. Otherwise
// the site's defaults go before the general ones, and a refused login then overwrites server, user
// name and password.
engine::ConnectAnswer frmMain::showConnectDialog() {
    if (std::optional<engine::ConnectAnswer> site = std::exchange(m_siteRequest, std::nullopt)) {
        m_focusTreeWhenListed = true;
        m_lastConnect = *site;
        return *site;
    }
    dialogs::ConnectDefaults defaults = std::exchange(m_siteDefaults, std::nullopt).value_or(m_connectDefaults);
    defaults.focusOK = std::exchange(m_connectAtStart, false);
    if (const std::optional<engine::ConnectAnswer> refused = std::exchange(m_retryLogin, std::nullopt)) {
        defaults.server = qs(refused->URL.value_or(std::string()));
        defaults.userName = qs(refused->UserName.value_or(std::string()));
        defaults.password = qs(refused->Password.value_or(std::string()));
    }
    // Shown without an owner, centred on the screen.
    dialogs::frmConnect dialog(*m_services, defaults, nullptr, m_passwordStore);
    m_runModal(dialog);
    // Queued, so this procedure hands its answer back before the Site Manager opens, instead of
    // nesting one modal dialog in the other.
    if (dialog.siteManagerAsked()) QTimer::singleShot(0, this, &frmMain::mnuSiteManager_Click);
    engine::ConnectAnswer answer;
    answer.Action = dialog.Action();
    answer.URL = dialog.URL();
    answer.UserName = dialog.UserName();
    answer.Password = dialog.Password();
    m_focusTreeWhenListed = answer.Action == 0;
    // Only an answer with Action 0 is remembered. Any other leaves the earlier login in place,
    // which is the one loginRefused() puts back into the dialog.
    if (answer.Action == 0) m_lastConnect = answer;
    return answer;
}

void frmMain::loginRefused() {
    // Once the error box has been read and the engine is idle: the same dialog again.
    m_focusTreeWhenListed = false;
    m_retryLogin = m_lastConnect;
    QTimer::singleShot(0, this, [this] {
        // A Connect dialog opened before the timer fires has already taken m_retryLogin, and then
        // no second one follows.
        if (m_retryLogin) mnuConnect_Click();
    });
}

void frmMain::connectAtStart() {
    m_connectAtStart = true;
    QTimer::singleShot(0, this, [this] {
        // The flag doubles as the check that no dialog has come up since. showConnectDialog()
        // clears it when it sets focusOK, so only the first dialog gets that focus.
        if (m_connectAtStart) mnuConnect_Click();
    });
}

void frmMain::setConnectionSecurity(const std::optional<engine::ConnectionSecurity>& security) {
    if (!security) {
        m_securityBadge->hide();
        keepListTitleClear();
        return;
    }
    using Trust = engine::ConnectionSecurity::Trust;
    // An empty TLS version falls back to plain "TLS", and a trust value other than the two named
    // reads "not verified": with "TLSv1.3" and Verified the badge says "TLSv1.3, verified".
    if (security->encrypted) {
        const QString version = security->tlsVersion.empty() ? QStringLiteral("TLS") : qs(security->tlsVersion);
        const QString trust = security->trust == Trust::Verified      ? QStringLiteral("verified")
                              : security->trust == Trust::UserTrusted ? QStringLiteral("trusted by you")
                                                                      : QStringLiteral("not verified");
        QString details = QStringLiteral("Encrypted with %1. The server's certificate was %2.").arg(version, trust);
        if (!security->sha256.empty()) details += QStringLiteral("\nSHA-256: ") + qs(security->sha256);
        m_securityBadge->setState(true, QStringLiteral("%1, %2").arg(version, trust), details);
    } else {
        m_securityBadge->setState(false, QStringLiteral("Not encrypted"),
                                  QStringLiteral("Plain FTP: the password and the files travel unencrypted."));
    }
    m_securityBadge->show();
    placeSecurityBadge();
}

}  // namespace mainwindow
