// The Preferences dialog (Tools > "Preferences..."): the settings people reach for, in one
// place. It reads and writes the "Settings" section of the settings store under the keys
// the engine and the window read, and writes only what was changed, so a settings file
// written by hand keeps its other values and its way of writing them.
#pragma once

#include <QDialog>
#include <QString>

#include <map>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace dialogs {

// Keys of the "Settings" section beside the engine's (engine/Engine.h: KeepLoginSeconds,
// KeepAliveSeconds, SendCommandsOneAtATime, DefaultTransferMode, DownloadLimit,
// UploadLimit and DownloadFolder):
// The transfer queue's parallel transfers, 1 to 10; absent: 2.
inline constexpr const char* ParallelTransfersKey = "ParallelTransfers";
// "0": delete without the question; absent or anything else: ask.
inline constexpr const char* ConfirmDeleteKey = "ConfirmDelete";
// Seconds a server may stay silent before a step fails; absent: the built-in time.
inline constexpr const char* TimeoutSecondsKey = "TimeoutSeconds";

class PreferencesDialog : public QDialog {
    Q_OBJECT
public:
    explicit PreferencesDialog(QWidget* parent = nullptr);

    QSpinBox& spnKeepLogin() { return *m_keepLogin; }
    QSpinBox& spnKeepAlive() { return *m_keepAlive; }
    QCheckBox& chkOneAtATime() { return *m_oneAtATime; }
    QComboBox& cboTransferMode() { return *m_transferMode; }
    QSpinBox& spnParallel() { return *m_parallel; }
    QSpinBox& spnDownloadLimit() { return *m_downloadLimit; }
    QSpinBox& spnUploadLimit() { return *m_uploadLimit; }
    QLineEdit& txtLocalFolder() { return *m_localFolder; }
    QCheckBox& chkConfirmDelete() { return *m_confirmDelete; }
    QSpinBox& spnTimeout() { return *m_timeout; }
    QPushButton& cmdOK() { return *m_ok; }
    QPushButton& cmdCancel() { return *m_cancel; }

public slots:
    void accept() override;

private:
    QSpinBox* m_keepLogin;
    QSpinBox* m_keepAlive;
    QCheckBox* m_oneAtATime;
    QComboBox* m_transferMode;
    QSpinBox* m_parallel;
    QSpinBox* m_downloadLimit;
    QSpinBox* m_uploadLimit;
    QLineEdit* m_localFolder;
    QCheckBox* m_confirmDelete;
    QSpinBox* m_timeout;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    std::map<QString, QString> m_shown;   // each key's text as the dialog opened with it

    std::map<QString, QString> values() const;
};

}  // namespace dialogs
