// Tools > Synchronize...: what to bring up to date and how (direction, what counts as
// different, what becomes of files only the target has, names to take or leave), and the
// preview: every action listed before anything is done. Run is possible only for the
// preview shown, and any change of the choices takes the preview away again, so nothing
// runs, and nothing is deleted, that the person has not seen listed.
#pragma once

#include <QDialog>
#include <QStringList>

#include <vector>

#include "model/SyncPlan.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace mainwindow {

struct SyncChoices {
    enum class Direction { Download, Upload, BothWays };   // server to local, local to server, newer wins
    enum class Criteria { TimeAndSize, SizeOnly, Checksum };   // checksum: files of equal size by their digests
    Direction direction = Direction::Download;
    Criteria criteria = Criteria::TimeAndSize;
    bool deleteTargetOnly = false;
    bool newerOnly = false;              // a target file is replaced only by a newer one
    std::vector<std::string> includes;   // shell patterns of file names; none: every file
    std::vector<std::string> excludes;   // shell patterns of names or relative paths
};

struct PlannedAction {
    model::sync::SyncAction action;
    bool upload = false;   // local to server
};

// The actions that carry out the choices on the two trees. Both ways: each side's newer
// or only copy goes to the other, nothing is deleted, and a file whose sizes differ at the
// same time is left alone (an Error action with no error). Size only: times are not read.
// Checksum: the trees carry the digests of the files of equal size on both sides.
std::vector<PlannedAction> planFor(const model::sync::Tree& local, const model::sync::Tree& remote,
                                   const SyncChoices& choices);

class SynchronizeDialog : public QDialog {
    Q_OBJECT
public:
    SynchronizeDialog(const QString& localFolder, const QString& remoteFolder, QWidget* parent = nullptr);

    SyncChoices choices() const;
    // The server's checksum algorithm ("SHA-256") makes Checksum a choice; "" keeps it
    // off, with a tool tip saying the server offers none.
    void offerChecksum(const QString& algorithm);
    // While the folders are read: no preview, no Run.
    void showReading();
    // The preview of a plan; error: what could not be read (the plan then runs nothing).
    void showPlan(std::vector<PlannedAction> plan, const QString& error);
    // After a run: what was started.
    void showRun(const QString& text);
    const std::vector<PlannedAction>& plan() const { return m_plan; }

    QComboBox& cboDirection() { return *m_direction; }
    QComboBox& cboCriteria() { return *m_criteria; }
    QRadioButton& optKeep() { return *m_keep; }
    QRadioButton& optDelete() { return *m_delete; }
    QCheckBox& chkNewerOnly() { return *m_newerOnly; }
    QLineEdit& txtInclude() { return *m_include; }
    QLineEdit& txtExclude() { return *m_exclude; }
    QPushButton& cmdPreview() { return *m_previewButton; }
    QPushButton& cmdRun() { return *m_runButton; }
    QTreeWidget& lstPreview() { return *m_preview; }
    QLabel& lblSummary() { return *m_summary; }

signals:
    void previewRequested();
    void runRequested();

private:
    void choicesChanged();

    QComboBox* m_direction;
    QComboBox* m_criteria;
    QRadioButton* m_keep;
    QRadioButton* m_delete;
    QCheckBox* m_newerOnly;
    QLineEdit* m_include;
    QLineEdit* m_exclude;
    QPushButton* m_previewButton;
    QPushButton* m_runButton;
    QTreeWidget* m_preview;
    QLabel* m_summary;
    std::vector<PlannedAction> m_plan;
    bool m_runnable = false;
};

}  // namespace mainwindow
