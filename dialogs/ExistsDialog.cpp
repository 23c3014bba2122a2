// The exists question of queued transfers.
#include "dialogs/ExistsDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace dialogs {

// Builds the question as a group of radio buttons whose ids are the ExistsChoice values, so the
// checked id converts straight back into the answer. The caller decides whether Resume can be
// picked, runs the dialog, then reads answer(). The child widgets belong to the dialog and go with
// it.
ExistsDialog::ExistsDialog(const QString& name, bool canResume, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("File Exists"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral("\"%1\" is there already. What should happen to it?").arg(name), this);
    text->setWordWrap(true);
    layout->addWidget(text);
    m_choices = new QButtonGroup(this);
    const std::pair<ExistsChoice, QString> options[] = {
        {ExistsChoice::Overwrite, QStringLiteral("&Overwrite")},
        {ExistsChoice::OverwriteIfNewer, QStringLiteral("Overwrite if &newer")},
        {ExistsChoice::Resume, QStringLiteral("&Resume (the file there is shorter)")},
        {ExistsChoice::Rename, QStringLiteral("Re&name the new file")},
        {ExistsChoice::Skip, QStringLiteral("&Skip")},
    };
    for (const auto& [choice, caption] : options) {
        auto* button = new QRadioButton(caption, this);
        m_choices->addButton(button, static_cast<int>(choice));
        layout->addWidget(button);
    }
    // Resume stays visible but greyed out when it does not apply.
    option(ExistsChoice::Resume).setEnabled(canResume);
    // A shorter file there need not be the start of this one (an interrupted queued
    // download keeps its own part and asks nothing), so continuing onto it is chosen,
    // never taken by default.
    option(ExistsChoice::Overwrite).setChecked(true);
    m_forTheRest = new QCheckBox(QStringLiteral("Do this for the &rest"), this);
    layout->addWidget(m_forTheRest);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Each enumerator needs a button in the constructor's table: for one without, button() returns
// null and the dereference is invalid.
QRadioButton& ExistsDialog::option(ExistsChoice choice) {
    return *static_cast<QRadioButton*>(m_choices->button(static_cast<int>(choice)));
}

ExistsAnswer ExistsDialog::answer() const {
    ExistsAnswer a;
    // The group is exclusive and Overwrite starts checked, so there is always a checked id to
    // convert.
    a.choice = static_cast<ExistsChoice>(m_choices->checkedId());
    a.forTheRest = m_forTheRest->isChecked();
    // Anything but OK counts as cancelled, also before the dialog has run, because a QDialog's
    // result starts as Rejected.
    a.cancelled = result() != QDialog::Accepted;
    return a;
}

}  // namespace dialogs
