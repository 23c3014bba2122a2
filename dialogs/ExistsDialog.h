// The question when a transfer's target is there already: Overwrite, Overwrite if newer,
// Resume (only when the existing file is shorter), Rename or Skip, and whether the answer
// stands for the rest of the files of the same command.
#pragma once

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QRadioButton;

namespace dialogs {

enum class ExistsChoice { Overwrite, OverwriteIfNewer, Resume, Rename, Skip };

struct ExistsAnswer {
    ExistsChoice choice = ExistsChoice::Overwrite;
    bool forTheRest = false;
    bool cancelled = false;   // nothing more of this command is queued
};

class ExistsDialog : public QDialog {
public:
    // name: the file as the person knows it; canResume: the existing file is shorter.
    ExistsDialog(const QString& name, bool canResume, QWidget* parent = nullptr);

    ExistsAnswer answer() const;
    QRadioButton& option(ExistsChoice choice);
    QCheckBox& chkForTheRest() { return *m_forTheRest; }

private:
    QButtonGroup* m_choices;
    QCheckBox* m_forTheRest;
};

}  // namespace dialogs
