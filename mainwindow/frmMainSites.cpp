// The main window's side of the sites: Remote System > "Site Manager..." (also from the
// Connect dialog), and connecting to the site chosen there through the same Connect
// command the dialog starts, with the password from the dialog, the keyring or the person.
#include "mainwindow/frmMain.h"

#include <QPointer>

#include <algorithm>

#include "dialogs/SiteManager.h"
#include "engine/Engine.h"
#include "mainwindow/frmMainShared.h"
#include "model/ListingText.h"
#include "sites/SiteConnect.h"
#include "sites/SiteStore.h"
#include "ui/PasswordStore.h"
#include "ui/Settings.h"

namespace mainwindow {

namespace {

// As engine::ServerTransferModesSection keeps it.
std::string transferModeName(sites::TransferMode mode) {
    switch (mode) {
    case sites::TransferMode::Passive: return "passive";
    case sites::TransferMode::Active: return "active";
    case sites::TransferMode::PassiveThenActive: return "passive-then-active";
    case sites::TransferMode::Default: break;
    }
    return {};
}

QString sitesPath() {
    return kit::settingsFolder(QString::fromLatin1(runtime::ApplicationTitle)) + QLatin1Char('/') +
           QString::fromLatin1(sites::SitesFileName);
}

// The folders from the login folder down to the site's start folder; none for the login
// folder itself, or for a path that climbs above it (the tree shows nothing there).
std::vector<std::string> startFolderSteps(const std::string& folder) {
    std::vector<std::string> steps;
    const std::optional<std::string> resolved = model::resolvedServerPath(folder);
    if (!resolved) return steps;
    std::size_t from = 0;
    while (from < resolved->size()) {
        const std::size_t slash = std::min(resolved->find('/', from), resolved->size());
        if (slash > from) steps.push_back(resolved->substr(from, slash - from));
        from = slash + 1;
    }
    return steps;
}

std::string seconds(const std::optional<int>& value) { return value ? std::to_string(*value) : std::string(); }

// A site's own value for its server in a per-server section. A site without one leaves
// the section alone, but empties an entry written before, so the general setting holds again.
void keepForServer(runtime::Services& services, const char* section, const std::string& server,
                   const std::string& value) {
    if (value.empty()) {
        const auto kept = services.GetAllSettings(section);
        if (std::none_of(kept.begin(), kept.end(), [&](const auto& e) { return e.first == server && !e.second.empty(); }))
            return;
    }
    services.SaveSetting(section, server, value);
}

}  // namespace

void frmMain::mnuSiteManager_Click() {
    dialogs::SiteManager dialog(*m_services, sitesPath().toStdString(), m_passwordStore, this);
    m_runModal(dialog);
    if (dialog.chosenSite()) connectToSite(*dialog.chosenSite(), dialog.typedPassword());
}

void frmMain::connectToSite(const sites::Site& site, const std::optional<QString>& typedPassword) {
    const engine::ConnectAnswer request = sites::connectRequest(site, std::nullopt);
    // The site's name encoding is the one chosen for its server, as View > "Server Name
    // Encoding" keeps it; its kept-login time, keep-alive, transfer mode, parallel transfers
    // and time-zone offset go beside it, and its local folder where the pane keeps one.
    const std::string server = request.URL.value_or(std::string());
    if (!site.nameEncoding.empty())
        m_services->SaveSetting(engine::ServerNameEncodingsSection, server, site.nameEncoding);
    keepForServer(*m_services, engine::ServerKeepLoginSecondsSection, server, seconds(site.keepLoginSeconds));
    keepForServer(*m_services, engine::ServerKeepAliveSecondsSection, server, seconds(site.keepAliveSeconds));
    keepForServer(*m_services, engine::ServerTransferModesSection, server, transferModeName(site.transferMode));
    keepForServer(*m_services, engine::ServerParallelTransfersSection, server,
                  site.mostTransfers > 0 ? std::to_string(site.mostTransfers) : std::string());
    keepForServer(*m_services, engine::ServerTimeZoneOffsetsSection, server,
                  site.timeZoneOffsetMinutes ? std::to_string(site.timeZoneOffsetMinutes) : std::string());
    offerLocalFolder(request.UserName.value_or(sites::AnonymousUser) + "@" + server, QString::fromStdString(site.localFolder));
    // Armed for the Connect started below; a Connect that does not start (the dialog
    // cancelled) drops it.
    auto startFolderFor = [this, site, login = request.UserName.value_or(sites::AnonymousUser) + "@" + server] {
        std::vector<std::string> steps = startFolderSteps(site.remoteFolder);
        if (steps.empty()) m_startFolder.reset();
        else m_startFolder = StartFolder{login, std::move(steps)};
    };
    auto connect = [this, startFolderFor] {
        startFolderFor();
        mnuConnect_Click();
        if (m_startFolder && !m_startFolder->connecting) m_startFolder.reset();
    };
    auto connectWith = [this, site, connect](const std::optional<QString>& password) {
        // An anonymous login without a password of its own gives the guest address, as
        // the Connect dialog's anonymous box does.
        const QString sent = password ? *password : site.user.empty() ? m_connectDefaults.guestPassword : QString();
        m_siteRequest = sites::connectRequest(site, sent.toStdString());
        connect();
    };
    auto ask = [this, site, request, connect] {
        dialogs::ConnectDefaults defaults = m_connectDefaults;
        defaults.server = QString::fromStdString(request.URL.value_or(std::string()));
        defaults.userName = QString::fromStdString(request.UserName.value_or(std::string()));
        defaults.password = QString();   // the focus in the empty password box
        m_siteDefaults = defaults;
        connect();
    };
    switch (site.password) {
    case sites::PasswordKind::None: connectWith(std::nullopt); return;
    case sites::PasswordKind::Ask: ask(); return;
    case sites::PasswordKind::Keyring:
        if (typedPassword) {
            connectWith(typedPassword);
        } else if (m_passwordStore) {
            QPointer<frmMain> self(this);
            m_passwordStore->read(dialogs::siteKeyringKey(site), [self, connectWith, ask](std::optional<QString> password) {
                if (!self) return;
                // No password kept (or the keyring refused): the person types it.
                if (password) connectWith(password);
                else ask();
            });
        } else {
            ask();
        }
        return;
    }
}

void frmMain::openStartFolderStep() {
    if (!m_startFolder || !m_startFolder->connecting || !m_commands) return;
    StartFolder& start = *m_startFolder;
    // Another login since: not this site's folder.
    if (m_commands->ServerKey() != start.server) {
        m_startFolder.reset();
        return;
    }
    runtime::Node* current = m_commands->nodCurrent();
    if (!current) return;   // logged in, nothing listed yet
    if (start.opening) {
        if (current != start.opening.get() || !m_commands->Listed(*current)) {
            // The server refused the folder (its reason is shown, as for a click) or the
            // listing was stopped: the login folder stays, without the nodes put in for it.
            const std::string added = start.added;
            m_startFolder.reset();
            if (!added.empty() && m_tree.Item(added)) m_tree.Remove(added);
            if (runtime::Node* root = m_tree.Item("root")) {
                m_tree.setSelectedItem(root);
                form::passOver([&] { m_commands->ShowDirectory(root); });
                shownFromCache();
            }
            return;
        }
        ++start.next;
    } else if (current->Parent() || !m_commands->Listed(*current)) {
        m_startFolder.reset();   // the site's Connect listed nothing (refused, stopped)
        return;
    }
    if (start.next == start.steps.size()) {
        m_startFolder.reset();
        return;
    }
    const std::string& name = start.steps[start.next];
    const std::string key = (current->Parent() ? current->Key() : std::string()) + name + "/";
    runtime::Node* node = m_tree.Item(key);
    if (!node) {
        // Not in the listing (hidden, or not there): the server says which when it is listed.
        node = &m_tree.Add(current, runtime::Relationship::Child, key, name, 2, 3);
        if (start.added.empty()) start.added = key;
    }
    start.opening = m_tree.ref(node);
    m_tree.setSelectedItem(node);
    form::passOver([&] { m_commands->ShowDirectory(node); });
    // Shown from the cache, no listing to wait for: the next step at once.
    if (m_startFolder && m_startFolder->opening.get() == node && !m_stopItem->isEnabled()) {
        shownFromCache();
        openStartFolderStep();
    }
}

}  // namespace mainwindow
