// The Site Manager dialog.
#include "dialogs/SiteManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "engine/Engine.h"
#include "ftpclient/Encoding.h"
#include "sites/SiteStore.h"
#include "sites/import/ImportedSites.h"
#include "ui/PasswordStore.h"

namespace dialogs {

namespace {

constexpr int KindRole = Qt::UserRole;        // "folder" or "site"
constexpr int KeyRole = Qt::UserRole + 1;     // the folder's path or the site's id
const QString FolderKind = QStringLiteral("folder");
const QString SiteKind = QStringLiteral("site");
const std::string Title = "Site Manager";

QString qs(const std::string& text) { return QString::fromStdString(text); }

std::string lastPart(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

bool isWithin(const std::string& path, const std::string& folder) {
    return path == folder || path.rfind(folder + "/", 0) == 0;
}

// path with its leading folder `from` replaced by `to`.
std::string moved(const std::string& path, const std::string& from, const std::string& to) {
    return to + path.substr(from.size());
}

bool matches(const sites::Site& site, const QString& search) {
    for (const std::string* field : {&site.name, &site.host, &site.user, &site.comment})
        if (qs(*field).contains(search, Qt::CaseInsensitive)) return true;
    return false;
}

}  // namespace

QString siteKeyringKey(const sites::Site& site) { return QStringLiteral("site:") + qs(site.id); }

SiteTree::SiteTree(SiteManager& manager) : QTreeWidget(&manager), m_manager(manager) {
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
}

void SiteTree::dropEvent(QDropEvent* event) {
    // The manager rebuilds the tree: the view must not remove the dragged rows itself.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    dropSelectedAt(event->position().toPoint());
}

void SiteTree::dropSelectedAt(const QPoint& pos) {
    QTreeWidgetItem* target = itemAt(pos);
    std::string folder;
    if (target) {
        const bool isFolder = target->data(0, KindRole).toString() == FolderKind;
        QTreeWidgetItem* holder = isFolder ? target : target->parent();
        if (holder) folder = holder->data(0, KeyRole).toString().toStdString();
    }
    m_manager.moveSelectedTo(folder);
}

SiteManager::SiteManager(runtime::Services& services, std::string sitesPath, kit::PasswordStore* passwords,
                         QWidget* parent)
    : QDialog(parent), m_services(services), m_path(std::move(sitesPath)), m_passwords(passwords) {
    setWindowTitle(qs(Title));
    auto* layout = new QHBoxLayout(this);

    auto* left = new QVBoxLayout;
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setClearButtonEnabled(true);
    left->addWidget(m_search);
    m_tree = new SiteTree(*this);
    left->addWidget(m_tree, 1);
    auto* treeButtons = new QHBoxLayout;
    auto button = [this](const QString& caption, QBoxLayout* into) {
        auto* b = new QPushButton(caption, this);
        b->setAutoDefault(false);   // Enter connects from the tree, never by a button
        into->addWidget(b);
        return b;
    };
    m_newSite = button(QStringLiteral("&New Site"), treeButtons);
    m_newFolder = button(QStringLiteral("New &Folder"), treeButtons);
    m_duplicate = button(QStringLiteral("D&uplicate"), treeButtons);
    m_rename = button(QStringLiteral("&Rename"), treeButtons);
    m_delete = button(QStringLiteral("&Delete"), treeButtons);
    left->addLayout(treeButtons);
    auto* importRow = new QHBoxLayout;
    m_import = button(QStringLiteral("&Import..."), importRow);
    m_import->setToolTip(QStringLiteral("Sites of another client: FileZilla's sitemanager.xml or a WinSCP.ini"));
    importRow->addStretch();
    left->addLayout(importRow);
    layout->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    buildForm();
    right->addWidget(m_form, 1);
    auto* closing = new QHBoxLayout;
    closing->addStretch();
    m_connect = button(QStringLiteral("&Connect"), closing);
    m_ok = button(QStringLiteral("OK"), closing);
    m_cancel = button(QStringLiteral("Cancel"), closing);
    right->addLayout(closing);
    layout->addLayout(right, 1);

    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuildTree(m_current); });
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        m_current = item && item->data(0, KindRole).toString() == SiteKind
                        ? item->data(0, KeyRole).toString().toStdString()
                        : std::string();
        showCurrent();
    });
    // Enter activates; a double click activates or not by the style, so it connects too
    // (connectSelected runs once).
    auto connectItem = [this](QTreeWidgetItem* item) {
        if (item && item->data(0, KindRole).toString() == SiteKind) connectSelected();
    };
    connect(m_tree, &QTreeWidget::itemActivated, this, connectItem);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, connectItem);
    connect(m_newSite, &QPushButton::clicked, this, &SiteManager::newSite);
    connect(m_newFolder, &QPushButton::clicked, this, &SiteManager::newFolder);
    connect(m_duplicate, &QPushButton::clicked, this, &SiteManager::duplicateSelected);
    connect(m_rename, &QPushButton::clicked, this, &SiteManager::renameSelected);
    connect(m_delete, &QPushButton::clicked, this, &SiteManager::deleteSelected);
    connect(m_import, &QPushButton::clicked, this, &SiteManager::chooseImport);
    connect(m_connect, &QPushButton::clicked, this, &SiteManager::connectSelected);
    connect(m_ok, &QPushButton::clicked, this, &SiteManager::accept);
    connect(m_cancel, &QPushButton::clicked, this, &SiteManager::reject);

    std::string error;
    if (auto list = sites::loadSites(m_path, &error)) {
        m_list = std::move(*list);
    } else {
        m_readOnly = true;
        // Shown once the dialog is up, so the box has it as its owner.
        QMetaObject::invokeMethod(
            this, [this, error] { message("The sites cannot be read and will not be changed: " + error); },
            Qt::QueuedConnection);
    }
    for (QPushButton* b : {m_newSite, m_newFolder, m_duplicate, m_rename, m_delete, m_import})
        b->setEnabled(!m_readOnly);
    rebuildTree();
    resize(760, 480);
}

void SiteManager::buildForm() {
    m_form = new QWidget(this);
    auto* form = new QFormLayout(m_form);
    m_protocol = new QComboBox(m_form);
    m_protocol->addItems({QStringLiteral("FTP, TLS when the server offers it"), QStringLiteral("FTP without TLS"),
                          QStringLiteral("FTP over explicit TLS"), QStringLiteral("FTP over implicit TLS"),
                          QStringLiteral("SFTP (over SSH)")});
    form->addRow(QStringLiteral("&Protocol:"), m_protocol);
    m_host = new QLineEdit(m_form);
    form->addRow(QStringLiteral("&Host:"), m_host);
    m_port = new QSpinBox(m_form);
    m_port->setRange(0, 65535);
    m_port->setSpecialValueText(QStringLiteral("Default"));
    form->addRow(QStringLiteral("P&ort:"), m_port);
    m_user = new QLineEdit(m_form);
    m_user->setPlaceholderText(QStringLiteral("anonymous"));
    form->addRow(QStringLiteral("&User:"), m_user);
    m_passwordKind = new QComboBox(m_form);
    m_passwordKind->addItems({QStringLiteral("No password"), QStringLiteral("Ask every time"),
                              QStringLiteral("Keep in the system keyring")});
    if (!m_passwords || !m_passwords->available()) {
        auto* items = qobject_cast<QStandardItemModel*>(m_passwordKind->model());
        QStandardItem* keyring = items->item(2);
        keyring->setEnabled(false);
        keyring->setToolTip(m_passwords ? m_passwords->unavailableReason()
                                        : QStringLiteral("No system keyring, so passwords cannot be kept."));
    }
    form->addRow(QStringLiteral("Pass&word:"), m_passwordKind);
    m_password = new QLineEdit(m_form);
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(QString(), m_password);
    m_nameEncoding = new QComboBox(m_form);
    m_nameEncoding->addItem(QStringLiteral("Told from the names"), QString());
    for (const std::string& name : ftpclient::commonNameEncodings()) m_nameEncoding->addItem(qs(name), qs(name));
    form->addRow(QStringLiteral("Name &encoding:"), m_nameEncoding);
    m_transferMode = new QComboBox(m_form);
    m_transferMode->addItems({QStringLiteral("Default"), QStringLiteral("Passive"), QStringLiteral("Active"),
                              QStringLiteral("Passive, then active")});
    form->addRow(QStringLiteral("&Transfer mode:"), m_transferMode);
    m_mostTransfers = new QSpinBox(m_form);
    m_mostTransfers->setRange(0, 100);
    m_mostTransfers->setSpecialValueText(QStringLiteral("Default"));
    form->addRow(QStringLiteral("Parallel transfers, at &most:"), m_mostTransfers);
    auto* keep = new QHBoxLayout;
    m_ownKeepLogin = new QCheckBox(QStringLiteral("Own time:"), m_form);
    m_keepLogin = new QSpinBox(m_form);
    m_keepLogin->setRange(0, 100'000'000);
    m_keepLogin->setSuffix(QStringLiteral(" s"));
    keep->addWidget(m_ownKeepLogin);
    keep->addWidget(m_keepLogin, 1);
    auto* keepLabel = new QLabel(QStringLiteral("&Keep the login:"), m_form);
    keepLabel->setBuddy(m_ownKeepLogin);
    form->addRow(keepLabel, keep);
    auto* alive = new QHBoxLayout;
    m_ownKeepAlive = new QCheckBox(QStringLiteral("Own interval:"), m_form);
    m_keepAlive = new QSpinBox(m_form);
    m_keepAlive->setRange(0, 100'000'000);
    m_keepAlive->setSuffix(QStringLiteral(" s"));
    m_keepAlive->setSpecialValueText(QStringLiteral("Off"));
    m_keepAlive->setToolTip(QStringLiteral("A NOOP this often keeps the kept login from the server's idle timeout"));
    alive->addWidget(m_ownKeepAlive);
    alive->addWidget(m_keepAlive, 1);
    auto* aliveLabel = new QLabel(QStringLiteral("Keep it &alive:"), m_form);
    aliveLabel->setBuddy(m_ownKeepAlive);
    form->addRow(aliveLabel, alive);
    m_timeZone = new QSpinBox(m_form);
    m_timeZone->setRange(-24 * 60, 24 * 60);
    m_timeZone->setSuffix(QStringLiteral(" min"));
    form->addRow(QStringLiteral("Server time &zone offset:"), m_timeZone);
    m_remoteFolder = new QLineEdit(m_form);
    form->addRow(QStringLiteral("&Remote start folder:"), m_remoteFolder);
    m_localFolder = new QLineEdit(m_form);
    form->addRow(QStringLiteral("&Local start folder:"), m_localFolder);
    m_comment = new QPlainTextEdit(m_form);
    form->addRow(QStringLiteral("Co&mment:"), m_comment);

    for (QLineEdit* edit : {m_host, m_user, m_password, m_remoteFolder, m_localFolder})
        connect(edit, &QLineEdit::textChanged, this, &SiteManager::formChanged);
    for (QComboBox* box : {m_protocol, m_passwordKind, m_nameEncoding, m_transferMode})
        connect(box, &QComboBox::currentIndexChanged, this, &SiteManager::formChanged);
    for (QSpinBox* spin : {m_port, m_mostTransfers, m_keepLogin, m_keepAlive, m_timeZone})
        connect(spin, &QSpinBox::valueChanged, this, &SiteManager::formChanged);
    for (QCheckBox* box : {m_ownKeepLogin, m_ownKeepAlive})
        connect(box, &QCheckBox::toggled, this, &SiteManager::formChanged);
    connect(m_comment, &QPlainTextEdit::textChanged, this, &SiteManager::formChanged);
}

sites::Site* SiteManager::site(const std::string& id) {
    const auto it = std::find_if(m_list.sites.begin(), m_list.sites.end(), [&](const auto& s) { return s.id == id; });
    return it == m_list.sites.end() ? nullptr : &*it;
}

QTreeWidgetItem* SiteManager::siteItem(const std::string& id) const {
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if ((*it)->data(0, KindRole).toString() == SiteKind && (*it)->data(0, KeyRole).toString() == qs(id)) return *it;
    return nullptr;
}

QTreeWidgetItem* SiteManager::folderItem(const std::string& path) const {
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if ((*it)->data(0, KindRole).toString() == FolderKind && (*it)->data(0, KeyRole).toString() == qs(path))
            return *it;
    return nullptr;
}

void SiteManager::rebuildTree(const std::string& selectId, const std::string& selectFolder) {
    const QString search = m_search->text().trimmed();
    QSignalBlocker quiet(m_tree);
    m_tree->clear();
    std::map<std::string, QTreeWidgetItem*> folders;
    // A folder is shown while searching when its name or something inside it matches.
    std::set<std::string> shownFolders;
    auto showWithParents = [&](std::string path) {
        for (; !path.empty(); path = path.find('/') == std::string::npos ? std::string() : path.substr(0, path.rfind('/')))
            shownFolders.insert(path);
    };
    for (const std::string& folder : m_list.folders)
        if (search.isEmpty() || qs(lastPart(folder)).contains(search, Qt::CaseInsensitive)) showWithParents(folder);
    for (const sites::Site& s : m_list.sites)
        if (!search.isEmpty() && matches(s, search)) showWithParents(s.folder);
    std::vector<std::string> ordered(shownFolders.begin(), shownFolders.end());   // parents before children
    for (const std::string& folder : ordered) {
        const auto slash = folder.rfind('/');
        QTreeWidgetItem* parent = slash == std::string::npos ? nullptr : folders[folder.substr(0, slash)];
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
        item->setText(0, qs(lastPart(folder)));
        item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
        item->setData(0, KindRole, FolderKind);
        item->setData(0, KeyRole, qs(folder));
        item->setFlags(item->flags() | Qt::ItemIsDropEnabled);
        folders[folder] = item;
    }
    std::vector<const sites::Site*> shownSites;
    for (const sites::Site& s : m_list.sites)
        if (search.isEmpty() || matches(s, search) || shownFolders.count(s.folder)) shownSites.push_back(&s);
    std::sort(shownSites.begin(), shownSites.end(), [](auto* a, auto* b) {
        return QString::localeAwareCompare(qs(a->name), qs(b->name)) < 0;
    });
    for (const sites::Site* s : shownSites) {
        QTreeWidgetItem* parent = s->folder.empty() ? nullptr : folders[s->folder];
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
        item->setText(0, qs(s->name));
        item->setIcon(0, style()->standardIcon(QStyle::SP_DriveNetIcon));
        item->setToolTip(0, qs(sites::serverText(*s)));
        item->setData(0, KindRole, SiteKind);
        item->setData(0, KeyRole, qs(s->id));
        item->setFlags(item->flags() & ~Qt::ItemIsDropEnabled);
    }
    if (search.isEmpty()) m_tree->collapseAll();
    m_tree->expandAll();
    QTreeWidgetItem* selected = !selectId.empty() ? siteItem(selectId) : folderItem(selectFolder);
    if (selected) m_tree->setCurrentItem(selected);
    m_current = selected && !selectId.empty() ? selectId : std::string();
    showCurrent();
}

void SiteManager::showCurrent() {
    const sites::Site* s = site(m_current);
    m_form->setEnabled(s != nullptr && !m_readOnly);
    m_duplicate->setEnabled(s != nullptr && !m_readOnly);
    m_connect->setEnabled(s != nullptr);
    const sites::Site blank;
    const sites::Site& shown = s ? *s : blank;
    m_loading = true;
    m_protocol->setCurrentIndex(int(shown.protocol));
    m_host->setText(qs(shown.host));
    m_port->setValue(shown.port);
    m_user->setText(qs(shown.user));
    m_passwordKind->setCurrentIndex(int(shown.password));
    const auto typed = m_typedPasswords.find(shown.id);
    m_password->setText(typed != m_typedPasswords.end() ? typed->second : QString());
    m_password->setVisible(shown.password == sites::PasswordKind::Keyring);
    m_password->setPlaceholderText(QStringLiteral("as kept in the keyring"));
    int encoding = m_nameEncoding->findData(qs(shown.nameEncoding));
    if (encoding < 0) {
        m_nameEncoding->addItem(qs(shown.nameEncoding), qs(shown.nameEncoding));
        encoding = m_nameEncoding->count() - 1;
    }
    m_nameEncoding->setCurrentIndex(encoding);
    m_transferMode->setCurrentIndex(int(shown.transferMode));
    m_mostTransfers->setValue(shown.mostTransfers);
    m_ownKeepLogin->setChecked(shown.keepLoginSeconds.has_value());
    // Until the site has its own, the general defaults.
    m_keepLogin->setValue(shown.keepLoginSeconds.value_or(int(engine::DefaultKeepLoginSeconds)));
    m_keepLogin->setEnabled(shown.keepLoginSeconds.has_value());
    m_ownKeepAlive->setChecked(shown.keepAliveSeconds.has_value());
    m_keepAlive->setValue(shown.keepAliveSeconds.value_or(int(engine::DefaultKeepAliveSeconds)));
    m_keepAlive->setEnabled(shown.keepAliveSeconds.has_value());
    m_timeZone->setValue(shown.timeZoneOffsetMinutes);
    m_remoteFolder->setText(qs(shown.remoteFolder));
    m_localFolder->setText(qs(shown.localFolder));
    m_comment->setPlainText(qs(shown.comment));
    m_loading = false;
}

void SiteManager::formChanged() {
    sites::Site* s = site(m_current);
    if (m_loading || !s) return;
    const sites::PasswordKind wasKind = s->password;
    s->protocol = static_cast<sites::Protocol>(m_protocol->currentIndex());
    s->host = m_host->text().trimmed().toStdString();
    s->port = static_cast<std::uint16_t>(m_port->value());
    s->user = m_user->text().toStdString();
    s->password = static_cast<sites::PasswordKind>(m_passwordKind->currentIndex());
    s->nameEncoding = m_nameEncoding->currentData().toString().toStdString();
    s->transferMode = static_cast<sites::TransferMode>(m_transferMode->currentIndex());
    s->mostTransfers = m_mostTransfers->value();
    s->keepLoginSeconds = m_ownKeepLogin->isChecked() ? std::optional<int>(m_keepLogin->value()) : std::nullopt;
    m_keepLogin->setEnabled(m_ownKeepLogin->isChecked());
    s->keepAliveSeconds = m_ownKeepAlive->isChecked() ? std::optional<int>(m_keepAlive->value()) : std::nullopt;
    m_keepAlive->setEnabled(m_ownKeepAlive->isChecked());
    s->timeZoneOffsetMinutes = m_timeZone->value();
    s->remoteFolder = m_remoteFolder->text().toStdString();
    s->localFolder = m_localFolder->text().toStdString();
    s->comment = m_comment->toPlainText().toStdString();
    m_password->setVisible(s->password == sites::PasswordKind::Keyring);
    if (s->password == sites::PasswordKind::Keyring) {
        if (!m_password->text().isEmpty()) m_typedPasswords[s->id] = m_password->text();
        m_forgetPasswords.erase(s->id);
    } else {
        m_typedPasswords.erase(s->id);
        if (wasKind == sites::PasswordKind::Keyring) m_forgetPasswords.insert(s->id);
    }
    if (QTreeWidgetItem* item = siteItem(s->id)) item->setToolTip(0, qs(sites::serverText(*s)));
}

std::string SiteManager::targetFolder() const {
    const QTreeWidgetItem* item = m_tree->currentItem();
    if (!item) return {};
    if (item->data(0, KindRole).toString() == FolderKind) return item->data(0, KeyRole).toString().toStdString();
    return item->parent() ? item->parent()->data(0, KeyRole).toString().toStdString() : std::string();
}

void SiteManager::newSite() {
    if (m_readOnly) return;
    sites::Site s;
    s.id = sites::newSiteId();
    s.folder = targetFolder();
    s.name = sites::unusedName(m_list, s.folder, "New site");
    m_list.sites.push_back(s);
    m_search->clear();
    rebuildTree(s.id);
    m_host->setFocus();
}

void SiteManager::newFolder() {
    if (m_readOnly) return;
    const std::string name = m_services.InputBox("Name of the new folder:", "New Folder", "New folder");
    if (name.empty()) return;
    const std::string path = joined(targetFolder(), name);
    if (name.find('/') != std::string::npos || sites::folderProblem(path)) {
        message("A folder's name cannot contain \"/\" or control characters.");
        return;
    }
    m_list.folders.push_back(path);
    sites::addParentFolders(m_list);
    m_search->clear();
    rebuildTree({}, path);
}

void SiteManager::duplicateSelected() {
    const sites::Site* original = site(m_current);
    if (m_readOnly || !original) return;
    sites::Site copy = *original;
    copy.id = sites::newSiteId();
    copy.name = sites::unusedName(m_list, copy.folder, copy.name);
    if (copy.password == sites::PasswordKind::Keyring) {
        if (const auto typed = m_typedPasswords.find(original->id); typed != m_typedPasswords.end()) {
            m_typedPasswords[copy.id] = typed->second;
        } else if (m_passwords) {
            // The copy keeps the same password: taken over when the keyring answers.
            QPointer<SiteManager> self(this);
            m_passwords->read(siteKeyringKey(*original), [self, id = copy.id](std::optional<QString> password) {
                if (self && password && !self->m_typedPasswords.count(id)) self->m_typedPasswords[id] = *password;
            });
        }
    }
    const std::string id = copy.id;
    m_list.sites.push_back(std::move(copy));
    rebuildTree(id);
}

void SiteManager::renameSelected() {
    QTreeWidgetItem* item = m_tree->currentItem();
    if (m_readOnly || !item) return;
    const std::string key = item->data(0, KeyRole).toString().toStdString();
    if (sites::Site* s = item->data(0, KindRole).toString() == SiteKind ? site(key) : nullptr) {
        const std::string name = m_services.InputBox("New name of the site:", "Rename", s->name);
        if (name.empty() || name == s->name) return;
        if (auto problem = sites::nameProblem(name)) {
            message(*problem);
            return;
        }
        s->name = name;
        rebuildTree(key);
        return;
    }
    const std::string name = m_services.InputBox("New name of the folder:", "Rename", lastPart(key));
    if (name.empty() || name == lastPart(key)) return;
    const auto slash = key.rfind('/');
    const std::string path = joined(slash == std::string::npos ? std::string() : key.substr(0, slash), name);
    if (name.find('/') != std::string::npos || sites::folderProblem(path)) {
        message("A folder's name cannot contain \"/\" or control characters.");
        return;
    }
    moveFolder(key, path);
}

void SiteManager::deleteSelected() {
    QTreeWidgetItem* item = m_tree->currentItem();
    if (m_readOnly || !item) return;
    const std::string key = item->data(0, KeyRole).toString().toStdString();
    const bool isSite = item->data(0, KindRole).toString() == SiteKind;
    auto doomed = [&](const sites::Site& s) { return isSite ? s.id == key : isWithin(s.folder, key); };
    const auto count = std::count_if(m_list.sites.begin(), m_list.sites.end(), doomed);
    const std::string question =
        isSite ? "Delete the site \"" + item->text(0).toStdString() + "\"?"
               : "Delete the folder \"" + item->text(0).toStdString() + "\"" +
                     (count ? " and the " + std::to_string(count) + (count == 1 ? " site" : " sites") + " in it" : "") + "?";
    if (m_services.MsgBox(question, runtime::MsgButtons::YesNo, runtime::MsgIcon::Question, Title) !=
        runtime::MsgResult::Yes)
        return;
    for (const sites::Site& s : m_list.sites)
        if (doomed(s)) {
            m_typedPasswords.erase(s.id);
            if (s.password == sites::PasswordKind::Keyring) m_forgetPasswords.insert(s.id);
        }
    std::erase_if(m_list.sites, doomed);
    if (!isSite) std::erase_if(m_list.folders, [&](const std::string& f) { return isWithin(f, key); });
    rebuildTree();
}

void SiteManager::moveSelectedTo(const std::string& folder) {
    QTreeWidgetItem* item = m_tree->currentItem();
    if (m_readOnly || !item) return;
    const std::string key = item->data(0, KeyRole).toString().toStdString();
    if (item->data(0, KindRole).toString() == SiteKind) {
        if (sites::Site* s = site(key)) s->folder = folder;
        rebuildTree(key);
        return;
    }
    if (isWithin(folder, key)) return;   // into itself or below itself
    const std::string path = joined(folder, lastPart(key));
    moveFolder(key, path);
}

void SiteManager::moveFolder(const std::string& from, const std::string& to) {
    for (std::string& f : m_list.folders)
        if (isWithin(f, from)) f = moved(f, from, to);
    for (sites::Site& s : m_list.sites)
        if (isWithin(s.folder, from)) s.folder = moved(s.folder, from, to);
    sites::addParentFolders(m_list);
    rebuildTree({}, to);
}

void SiteManager::chooseImport() {
    // FileZilla keeps its list in ~/.config/filezilla; start there when it exists.
    QString start = QDir::homePath() + QStringLiteral("/.config/filezilla");
    if (!QDir(start).exists()) start = QDir::homePath();
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Import Sites"), start,
        QStringLiteral("Site lists (sitemanager.xml *.xml *.ini);;All files (*)"));
    if (!file.isEmpty()) importFrom(file.toStdString());
}

void SiteManager::importFrom(const std::string& file) {
    if (m_readOnly) return;
    std::string error;
    auto imported = sites::importSiteListFile(file, &error);
    if (!imported) {
        message("The sites cannot be imported: " + error);
        return;
    }
    std::string notes;
    constexpr std::size_t MostNotes = 15;
    for (std::size_t i = 0; i < imported->notes.size() && i < MostNotes; ++i) notes += "\n" + imported->notes[i];
    if (imported->notes.size() > MostNotes)
        notes += "\n... and " + std::to_string(imported->notes.size() - MostNotes) + " more";
    if (imported->sites.empty()) {
        message("There are no sites to import in " + file + "." + notes);
        return;
    }
    const auto withPassword = std::count_if(imported->sites.begin(), imported->sites.end(),
                                            [](const sites::ImportedSite& s) { return s.password.has_value(); });
    bool toKeyring = false;
    if (withPassword > 0 && m_passwords && m_passwords->available()) {
        toKeyring = m_services.MsgBox(
                        std::to_string(withPassword) + (withPassword == 1 ? " site has" : " sites have") +
                            " a password stored in " + file +
                            ". Keep these passwords in the system keyring?\n\nWith No, these sites ask for "
                            "their password at each connect. The file is not changed either way.",
                        runtime::MsgButtons::YesNo, runtime::MsgIcon::Question, Title) == runtime::MsgResult::Yes;
    } else if (withPassword > 0) {
        notes += "\nThere is no system keyring, so the stored passwords were not taken over: those sites ask.";
    }
    // A folder of its own, so that the imported sites stay apart until they are moved.
    const std::string parent = targetFolder();
    const std::string base = "Imported from " + imported->source;
    std::string folder = joined(parent, base);
    for (int n = 2; std::find(m_list.folders.begin(), m_list.folders.end(), folder) != m_list.folders.end(); ++n)
        folder = joined(parent, base + " (" + std::to_string(n) + ")");
    const std::vector<std::string> ids = sites::addImportedSites(m_list, folder, *imported);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto& password = imported->sites[i].password;
        if (!toKeyring || !password) continue;
        site(ids[i])->password = sites::PasswordKind::Keyring;
        m_typedPasswords[ids[i]] = QString::fromStdString(*password);
    }
    m_search->clear();
    rebuildTree({}, folder);
    message("Imported " + std::to_string(ids.size()) + (ids.size() == 1 ? " site" : " sites") + " into \"" +
                lastPart(folder) + "\"; they are kept when you press OK or Connect." + notes,
            runtime::MsgIcon::Information);
}

bool SiteManager::save() {
    if (m_readOnly) return true;
    for (const sites::Site& s : m_list.sites) {
        if (auto problem = sites::siteProblem(s)) {
            m_search->clear();
            rebuildTree(s.id);
            message("The site \"" + s.name + "\" cannot be kept: " + *problem);
            return false;
        }
    }
    std::string error;
    if (!sites::saveSites(m_path, m_list, &error)) {
        message(error);
        return false;
    }
    if (m_passwords) {
        for (const std::string& id : m_forgetPasswords) m_passwords->remove(QStringLiteral("site:") + qs(id));
        for (const auto& [id, password] : m_typedPasswords)
            if (const sites::Site* s = site(id); s && s->password == sites::PasswordKind::Keyring)
                m_passwords->write(siteKeyringKey(*s), password);
    }
    m_forgetPasswords.clear();
    return true;
}

void SiteManager::connectSelected() {
    const sites::Site* s = site(m_current);
    if (!s || m_chosen) return;
    if (auto problem = sites::siteProblem(*s)) {
        message("The site \"" + s->name + "\" cannot be connected to: " + *problem);
        return;
    }
    if (!save()) return;
    m_chosen = *site(m_current);
    if (const auto typed = m_typedPasswords.find(m_current); typed != m_typedPasswords.end())
        m_chosenPassword = typed->second;
    QDialog::accept();
}

void SiteManager::accept() {
    if (save()) QDialog::accept();
}

void SiteManager::message(const std::string& text, runtime::MsgIcon icon) {
    m_services.MsgBox(text, runtime::MsgButtons::Ok, icon, Title);
}

}  // namespace dialogs
