// The Site Manager: the person's sites in folders, each with what it takes to reach its
// server again. A search box narrows the tree; Enter or a double click on a site connects.
// New, duplicate, rename, delete (after a question), moving by drag and importing another
// client's site list change the list in memory; OK and Connect write it to the sites file and the typed passwords to the
// keyring, Cancel forgets the changes. A file that cannot be read is reported and never
// written over.
#pragma once

#include <QDialog>
#include <QString>
#include <QTreeWidget>

#include <map>
#include <optional>
#include <set>
#include <string>

#include "runtime/Services.h"
#include "sites/Site.h"

namespace kit {
class PasswordStore;
}

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace dialogs {

// The keyring key of a site's password.
QString siteKeyringKey(const sites::Site& site);

class SiteManager;

// The tree of folders and sites; a drop moves the dragged entries into the folder under
// the pointer (the top level below the last entry).
class SiteTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit SiteTree(SiteManager& manager);
    // What a drop at pos (in the viewport) does with the dragged, that is selected, entry.
    void dropSelectedAt(const QPoint& pos);

protected:
    void dropEvent(QDropEvent* event) override;

private:
    SiteManager& m_manager;
};

class SiteManager : public QDialog {
    Q_OBJECT
public:
    // sitesPath: the sites file; passwords: the keyring, nullptr when there is none.
    SiteManager(runtime::Services& services, std::string sitesPath, kit::PasswordStore* passwords,
                QWidget* parent = nullptr);

    // After Connect: the site to connect to, and the password typed for it in this dialog
    // (otherwise the keyring holds it, or the person is asked).
    const std::optional<sites::Site>& chosenSite() const { return m_chosen; }
    const std::optional<QString>& typedPassword() const { return m_chosenPassword; }

    const sites::SiteList& siteList() const { return m_list; }

    // Controls, for the window's tests.
    QLineEdit& txtSearch() { return *m_search; }
    SiteTree& tree() { return *m_tree; }
    QLineEdit& txtHost() { return *m_host; }
    QComboBox& cboProtocol() { return *m_protocol; }
    QSpinBox& spnPort() { return *m_port; }
    QLineEdit& txtUser() { return *m_user; }
    QComboBox& cboPassword() { return *m_passwordKind; }
    QLineEdit& txtPassword() { return *m_password; }
    QComboBox& cboNameEncoding() { return *m_nameEncoding; }
    QComboBox& cboTransferMode() { return *m_transferMode; }
    QSpinBox& spnMostTransfers() { return *m_mostTransfers; }
    QCheckBox& chkKeepLogin() { return *m_ownKeepLogin; }
    QSpinBox& spnKeepLogin() { return *m_keepLogin; }
    QCheckBox& chkKeepAlive() { return *m_ownKeepAlive; }
    QSpinBox& spnKeepAlive() { return *m_keepAlive; }
    QSpinBox& spnTimeZone() { return *m_timeZone; }
    QLineEdit& txtRemoteFolder() { return *m_remoteFolder; }
    QLineEdit& txtLocalFolder() { return *m_localFolder; }
    QPlainTextEdit& txtComment() { return *m_comment; }
    QPushButton& cmdNewSite() { return *m_newSite; }
    QPushButton& cmdNewFolder() { return *m_newFolder; }
    QPushButton& cmdDuplicate() { return *m_duplicate; }
    QPushButton& cmdRename() { return *m_rename; }
    QPushButton& cmdDelete() { return *m_delete; }
    QPushButton& cmdImport() { return *m_import; }
    QPushButton& cmdConnect() { return *m_connect; }
    QPushButton& cmdOK() { return *m_ok; }
    QPushButton& cmdCancel() { return *m_cancel; }

    // The tree entry of a site (by id) or of a folder (by path); nullptr when hidden or absent.
    QTreeWidgetItem* siteItem(const std::string& id) const;
    QTreeWidgetItem* folderItem(const std::string& path) const;

    void newSite();
    void newFolder();
    void duplicateSelected();
    void renameSelected();
    void deleteSelected();
    void connectSelected();
    // Moves the selected entries into folder ("" the top level).
    void moveSelectedTo(const std::string& folder);
    // Adds the sites of another client's list (FileZilla's sitemanager.xml, a WinSCP.ini)
    // in a new folder named after it, below the selected folder; the file is only read.
    // Stored passwords go to the keyring (on save) when the person agrees, else those
    // sites ask. What was left out is told.
    void importFrom(const std::string& file);

public slots:
    void accept() override;

private:
    runtime::Services& m_services;
    std::string m_path;
    kit::PasswordStore* m_passwords;
    sites::SiteList m_list;
    bool m_readOnly = false;            // the file could not be read: it is never written
    std::string m_current;              // the id of the site in the form
    std::map<std::string, QString> m_typedPasswords;   // by id, written to the keyring on save
    std::set<std::string> m_forgetPasswords;           // ids whose keyring entry goes on save
    std::optional<sites::Site> m_chosen;
    std::optional<QString> m_chosenPassword;
    bool m_loading = false;

    QLineEdit* m_search;
    SiteTree* m_tree;
    QWidget* m_form;
    QComboBox* m_protocol;
    QLineEdit* m_host;
    QSpinBox* m_port;
    QLineEdit* m_user;
    QComboBox* m_passwordKind;
    QLineEdit* m_password;
    QComboBox* m_nameEncoding;
    QComboBox* m_transferMode;
    QSpinBox* m_mostTransfers;
    QCheckBox* m_ownKeepLogin;
    QSpinBox* m_keepLogin;
    QCheckBox* m_ownKeepAlive;
    QSpinBox* m_keepAlive;
    QSpinBox* m_timeZone;
    QLineEdit* m_remoteFolder;
    QLineEdit* m_localFolder;
    QPlainTextEdit* m_comment;
    QPushButton* m_newSite;
    QPushButton* m_newFolder;
    QPushButton* m_duplicate;
    QPushButton* m_rename;
    QPushButton* m_delete;
    QPushButton* m_import;
    QPushButton* m_connect;
    QPushButton* m_ok;
    QPushButton* m_cancel;

    void buildForm();
    void chooseImport();
    // The folder from, with everything in it, becomes to (a rename or a move).
    void moveFolder(const std::string& from, const std::string& to);
    void rebuildTree(const std::string& selectId = {}, const std::string& selectFolder = {});
    void showCurrent();
    void formChanged();
    sites::Site* site(const std::string& id);
    // The folder new entries go into: the selected folder, or the selected site's.
    std::string targetFolder() const;
    // Checks every site, writes the file and the keyring; false (with a box) when not done.
    bool save();
    void message(const std::string& text, runtime::MsgIcon icon = runtime::MsgIcon::Warning);
};

}  // namespace dialogs
