// The Synchronize dialog and the plan of its choices.
#include "mainwindow/SynchronizeDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <fnmatch.h>

#include <algorithm>
#include <set>

#include "model/ListingText.h"

namespace mainwindow {

using model::sync::ActionKind;
using model::sync::Difference;

namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Splits at spaces, so a pattern cannot contain one. Runs of spaces give no empty patterns, and a
// blank field gives an empty list, which prepared takes as no include filter.
std::vector<std::string> patternsOf(const QString& text) {
    std::vector<std::string> out;
    for (const QString& p : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) out.push_back(p.toStdString());
    return out;
}

// The trees as the choices compare them: files no include pattern takes are left out, and
// for size only the times.
model::sync::Tree prepared(const model::sync::Tree& tree, const SyncChoices& choices) {
    // Works on a copy, because the caller's trees keep the files and times that another set of
    // choices may need.
    model::sync::Tree out = tree;
    for (auto& [folder, entries] : out) {
        if (!choices.includes.empty()) {
            // Patterns are matched against the bare name, not the path, and fnmatch returns 0 for
            // a match: "*.html" keeps "index.html" at any depth. Folders stay whatever they are
            // called, as the files below them may match.
            std::erase_if(entries, [&](const model::sync::SyncEntry& e) {
                return !e.folder && std::none_of(choices.includes.begin(), choices.includes.end(), [&](const std::string& p) {
                    return ::fnmatch(p.c_str(), e.name.c_str(), 0) == 0;
                });
            });
        }
        // With the times gone from both sides, the planner has only the sizes to go by.
        if (choices.criteria == SyncChoices::Criteria::SizeOnly)
            for (auto& e : entries) e.mtime.reset();
    }
    return out;
}

QString why(const PlannedAction& p) {
    const model::sync::SyncAction& a = p.action;
    // An Error action without an error code is the mark planFor puts on a two-way conflict. It has
    // to be tested before the general case, which would look up a text for a code that says
    // nothing.
    if (a.kind == ActionKind::Error && a.error == model::sync::SyncError::None)
        return a.difference == Difference::ContentDiffers ? QStringLiteral("left alone: the checksums differ at the same time")
                                                          : QStringLiteral("left alone: the sizes differ at the same time");
    if (a.kind == ActionKind::Error) return qs(model::sync::errorText(a.error));
    switch (a.difference) {
    case Difference::OnlyLocal: return QStringLiteral("only on the local side");
    case Difference::OnlyRemote: return QStringLiteral("only on the server");
    case Difference::NewerLocal: return QStringLiteral("newer on the local side");
    case Difference::NewerRemote: return QStringLiteral("newer on the server");
    case Difference::SizeDiffers: return QStringLiteral("the sizes differ");
    case Difference::ContentDiffers: return QStringLiteral("the checksums differ");
    default: return {};
    }
}

// The side named is the one being changed: an upload plan creates and deletes on the server, a
// download plan locally.
QString actionText(const PlannedAction& p) {
    const QString where = p.upload ? QStringLiteral("on the server") : QStringLiteral("locally");
    switch (p.action.kind) {
    case ActionKind::MakeFolder: return QStringLiteral("Create folder ") + where;
    case ActionKind::Copy: return p.upload ? QStringLiteral("Upload") : QStringLiteral("Download");
    case ActionKind::Replace: return p.upload ? QStringLiteral("Upload, replacing") : QStringLiteral("Download, replacing");
    case ActionKind::Delete: return QStringLiteral("Delete ") + where;
    case ActionKind::DeleteFolder: return QStringLiteral("Delete folder ") + where;
    case ActionKind::Error: return QStringLiteral("Skip");
    }
    return {};
}

}  // namespace

// Turns two trees into the list that is shown and later run. One direction is a single pass of the
// planner; both ways is an upload pass and a download pass, merged so that no file is to be
// replaced from both sides.
std::vector<PlannedAction> planFor(const model::sync::Tree& local, const model::sync::Tree& remote,
                                   const SyncChoices& choices) {
    // Both trees go through the same filter. Filtering only one would make a left-out file look as
    // if the other side alone had it.
    const model::sync::Tree l = prepared(local, choices), r = prepared(remote, choices);
    auto plan = [&](model::sync::Direction direction, bool bothWays) {
        model::sync::SyncOptions options;
        options.direction = direction;
        // Two-way passes never delete: what is extra to the upload pass is exactly what the
        // download pass has to fetch.
        options.deleteExtra = !bothWays && choices.deleteTargetOnly;
        // Forced on for both ways, so that of two files with different times only the pass
        // starting from the newer one replaces the other.
        options.newerOnly = bothWays || choices.newerOnly;
        options.excludes = choices.excludes;
        if (choices.criteria == SyncChoices::Criteria::Checksum) options.criterion = model::sync::Criterion::Checksum;
        std::vector<PlannedAction> out;
        for (auto& a : model::sync::planSync(l, r, options))
            out.push_back({std::move(a), direction == model::sync::Direction::Upload});
        return out;
    };
    using D = SyncChoices::Direction;
    if (choices.direction != D::BothWays)
        return plan(choices.direction == D::Upload ? model::sync::Direction::Upload : model::sync::Direction::Download,
                    false);
    std::vector<PlannedAction> out;
    // Keyed by path and used for Error entries only; other actions are not checked against it.
    std::set<std::string> reported;   // errors and conflicts both plans name, listed once
    for (auto& p : plan(model::sync::Direction::Upload, true)) out.push_back(std::move(p));
    for (auto& p : plan(model::sync::Direction::Download, true)) out.push_back(std::move(p));
    std::vector<PlannedAction> merged;
    for (auto& p : out) {
        // A replacement justified by size or checksum alone has no newer side, and both passes
        // could ask for it in opposite directions. It becomes an Error, which is listed but not
        // run.
        if (p.action.kind == ActionKind::Replace &&
            (p.action.difference == Difference::SizeDiffers || p.action.difference == Difference::ContentDiffers)) {
            p.action.kind = ActionKind::Error;
            p.action.error = model::sync::SyncError::None;
        }
        // If "a.txt" has 10 bytes here and 12 there at the same time, and both passes name it, the
        // upload pass adds it to the set and the download pass finds it there, leaving one row.
        if (p.action.kind == ActionKind::Error && !reported.insert(p.action.path).second) continue;
        merged.push_back(std::move(p));
    }
    return merged;
}

// Builds the controls first and connects them last, since choicesChanged touches the buttons, the
// list and the summary, which must exist by then.
SynchronizeDialog::SynchronizeDialog(const QString& localFolder, const QString& remoteFolder, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Synchronize"));
    setObjectName(QStringLiteral("frmSynchronize"));
    auto* layout = new QVBoxLayout(this);
    // Both names are filled in by one arg call, so a folder name that itself contains "%2" is not
    // taken for a placeholder.
    auto* folders = new QLabel(QStringLiteral("Local folder: %1\nServer folder: %2").arg(localFolder, remoteFolder), this);
    // Folder names may contain markup characters, which must be shown as they are.
    folders->setTextFormat(Qt::PlainText);
    layout->addWidget(folders);

    auto* form = new QFormLayout;
    // The position of each entry is cast to SyncChoices::Direction in choices(), so the entries
    // must stay in the order of that enumeration.
    m_direction = new QComboBox(this);
    m_direction->addItem(QStringLiteral("Server to local"));
    m_direction->addItem(QStringLiteral("Local to server"));
    m_direction->addItem(QStringLiteral("Both ways, the newer wins"));
    form->addRow(QStringLiteral("&Direction:"), m_direction);
    // These positions are cast to SyncChoices::Criteria in the same way; the third has to be
    // Checksum.
    m_criteria = new QComboBox(this);
    m_criteria->addItem(QStringLiteral("Time and size"));
    m_criteria->addItem(QStringLiteral("Size only"));
    m_criteria->addItem(QStringLiteral("Checksum"));
    offerChecksum({});   // until the server has said what it offers
    // Has to follow offerChecksum, which has just set the tooltip for a server that offers
    // nothing. The answer is still awaited, so that text is replaced.
    if (auto* items = qobject_cast<QStandardItemModel*>(m_criteria->model()))
        items->item(2)->setToolTip(QStringLiteral("Asking the server whether it offers checksums..."));
    form->addRow(QStringLiteral("&Compare by:"), m_criteria);
    m_newerOnly = new QCheckBox(QStringLiteral("Replace a file only with a &newer one"), this);
    form->addRow(QString(), m_newerOnly);
    // A parent of their own makes the two radio buttons one exclusive group.
    auto* targetOnly = new QWidget(this);
    auto* targetRow = new QHBoxLayout(targetOnly);
    targetRow->setContentsMargins(0, 0, 0, 0);
    m_keep = new QRadioButton(QStringLiteral("&Keep"), targetOnly);
    m_delete = new QRadioButton(QStringLiteral("De&lete"), targetOnly);
    m_keep->setChecked(true);
    targetRow->addWidget(m_keep);
    targetRow->addWidget(m_delete);
    targetRow->addStretch(1);
    form->addRow(QStringLiteral("Files only the target has:"), targetOnly);
    m_include = new QLineEdit(this);
    m_include->setPlaceholderText(QStringLiteral("every file; or patterns such as *.html *.css"));
    form->addRow(QStringLiteral("&Include:"), m_include);
    m_exclude = new QLineEdit(this);
    m_exclude->setPlaceholderText(QStringLiteral("nothing; or patterns such as *.tmp .git"));
    form->addRow(QStringLiteral("E&xclude:"), m_exclude);
    layout->addLayout(form);

    m_preview = new QTreeWidget(this);
    m_preview->setObjectName(QStringLiteral("lstSyncPreview"));
    m_preview->setRootIsDecorated(false);
    m_preview->setUniformRowHeights(true);
    m_preview->setHeaderLabels({QStringLiteral("Action"), QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Why")});
    m_preview->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    layout->addWidget(m_preview, 1);
    m_summary = new QLabel(QStringLiteral("Preview lists what will be done; nothing is done before Run."), this);
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);

    auto* buttons = new QDialogButtonBox(this);
    m_previewButton = buttons->addButton(QStringLiteral("&Preview"), QDialogButtonBox::ActionRole);
    m_runButton = buttons->addButton(QStringLiteral("&Run"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Close);
    m_runButton->setEnabled(false);
    // Pressing Enter in a field starts a preview, not a run.
    m_previewButton->setDefault(true);
    layout->addWidget(buttons);
    connect(m_previewButton, &QPushButton::clicked, this, &SynchronizeDialog::previewRequested);
    // The flag is tested as well as the button's state, so that a click cannot start a plan that
    // has been withdrawn.
    connect(m_runButton, &QPushButton::clicked, this, [this] {
        if (m_runnable) emit runRequested();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_direction, &QComboBox::currentIndexChanged, this, &SynchronizeDialog::choicesChanged);
    connect(m_criteria, &QComboBox::currentIndexChanged, this, &SynchronizeDialog::choicesChanged);
    // Watching one of the pair is enough: choosing Keep switches Delete off, which toggles it too.
    connect(m_delete, &QRadioButton::toggled, this, &SynchronizeDialog::choicesChanged);
    connect(m_newerOnly, &QCheckBox::toggled, this, &SynchronizeDialog::choicesChanged);
    connect(m_include, &QLineEdit::textChanged, this, &SynchronizeDialog::choicesChanged);
    connect(m_exclude, &QLineEdit::textChanged, this, &SynchronizeDialog::choicesChanged);
    resize(640, 480);
}

SyncChoices SynchronizeDialog::choices() const {
    SyncChoices c;
    c.direction = static_cast<SyncChoices::Direction>(m_direction->currentIndex());
    // A combo box with no current entry reports -1, which is no criterion; it is read as the first
    // one.
    c.criteria = static_cast<SyncChoices::Criteria>(std::max(0, m_criteria->currentIndex()));
    // Both ways deletes nothing: a file only one side has is copied to the other.
    c.deleteTargetOnly = m_delete->isChecked() && c.direction != SyncChoices::Direction::BothWays;
    c.newerOnly = m_newerOnly->isChecked();
    c.includes = patternsOf(m_include->text());
    c.excludes = patternsOf(m_exclude->text());
    return c;
}

// Opens or closes the Checksum entry. The constructor calls it with an empty name, and
// SyncCommands calls it again when the server has answered.
void SynchronizeDialog::offerChecksum(const QString& algorithm) {
    auto* items = qobject_cast<QStandardItemModel*>(m_criteria->model());
    if (!items) return;
    QStandardItem* item = items->item(static_cast<int>(SyncChoices::Criteria::Checksum));
    item->setEnabled(!algorithm.isEmpty());
    item->setToolTip(algorithm.isEmpty()
                         ? QStringLiteral("The server offers no checksum command (HASH, XSHA256, XSHA1 or XMD5)")
                         : QStringLiteral("Files of equal size compared by their %1 checksums, the server's and the local ones").arg(algorithm));
    // A disabled entry could otherwise remain the current choice. Once the signals are connected,
    // going back to the first entry also discards the plan through choicesChanged.
    if (algorithm.isEmpty() && m_criteria->currentIndex() == static_cast<int>(SyncChoices::Criteria::Checksum))
        m_criteria->setCurrentIndex(0);
}

// Withdraws the plan as soon as a choice differs from those it was made with, so what Run carries
// out always belongs to a preview of the current choices.
void SynchronizeDialog::choicesChanged() {
    // The button is only disabled and keeps its check mark, so Delete is chosen again on return to
    // one direction. That is why choices() tests the direction as well.
    m_delete->setEnabled(m_direction->currentIndex() != static_cast<int>(SyncChoices::Direction::BothWays));
    m_plan.clear();
    m_runnable = false;
    m_runButton->setEnabled(false);
    m_preview->clear();
    m_summary->setText(QStringLiteral("The choices have changed: Preview lists what will be done."));
}

void SynchronizeDialog::showReading() {
    // Comes first because it writes its own summary, which the text below replaces. Preview then
    // stays disabled until showPlan enables it.
    choicesChanged();
    m_previewButton->setEnabled(false);
    m_summary->setText(QStringLiteral("Reading both folders..."));
}

// Ends a preview: keeps the plan for plan() to hand out, lists it and decides whether it may be
// run.
void SynchronizeDialog::showPlan(std::vector<PlannedAction> plan, const QString& error) {
    m_previewButton->setEnabled(true);
    m_preview->clear();
    // The plan is moved in before the rows are made, so the rows are built from the same list that
    // will be run.
    m_plan = std::move(plan);
    int work = 0, deletes = 0, skipped = 0;
    QList<QTreeWidgetItem*> rows;
    for (const PlannedAction& p : m_plan) {
        const bool file = p.action.kind == ActionKind::Copy || p.action.kind == ActionKind::Replace;
        auto* row = new QTreeWidgetItem({actionText(p), qs(p.action.path),
                                         file ? qs(model::FormatSize(static_cast<std::int64_t>(p.action.size))) : QString(),
                                         why(p)});
        if (p.action.kind == ActionKind::Error) {
            ++skipped;
            row->setForeground(0, QColor(0xb0, 0x00, 0x00));
        } else {
            // Deletions count here too: three copies, one deletion and two errors give 4 actions,
            // 1 of them a deletion, and 2 names left alone.
            ++work;
        }
        if (p.action.kind == ActionKind::Delete || p.action.kind == ActionKind::DeleteFolder) {
            ++deletes;
            row->setForeground(0, QColor(0xb0, 0x00, 0x00));
        }
        rows << row;
    }
    m_preview->addTopLevelItems(rows);
    // Column 1, the name, is left out because its header section stretches to fill what the others
    // leave.
    for (int column = 0; column < 4; ++column)
        if (column != 1) m_preview->resizeColumnToContents(column);
    // An incomplete reading rules out a run, since an entry that was not read looks the same as
    // one that is missing. A plan of errors alone has nothing to run either.
    m_runnable = error.isEmpty() && work > 0;
    m_runButton->setEnabled(m_runnable);
    QString text;
    if (!error.isEmpty())
        text = QStringLiteral("Not everything could be read, so nothing will be run: ") + error;
    else if (work == 0)
        text = QStringLiteral("The folders are in step: nothing to do.");
    else
        text = QStringLiteral("%1 actions, %2 of them deletions. Run does exactly what is listed.").arg(work).arg(deletes);
    // Only this literal goes through arg, so a percent sign in the error text before it is left as
    // it is.
    if (skipped) text += QStringLiteral(" %1 names are left alone (see Why).").arg(skipped);
    m_summary->setText(text);
}

// Blocks a second run of the same plan. The rows stay listed, and Run becomes available again only
// through another showPlan.
void SynchronizeDialog::showRun(const QString& text) {
    m_runnable = false;
    m_runButton->setEnabled(false);
    m_summary->setText(text);
}

}  // namespace mainwindow
