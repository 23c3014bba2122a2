// Comparison marks on the two lists.
#include "mainwindow/FolderComparison.h"

#include <QColor>
#include <QStringList>

#include <array>

#include "ui/ListControl.h"

namespace mainwindow {

using model::sync::Difference;

namespace {

// Light backgrounds that keep the text readable, one per kind of mark; the side that has
// the newer (or the only) copy is green, the one that would be replaced orange.
QColor background(Difference d, bool local) {
    // A name found on one side only has no copy to mark on the other, so that side gets a default
    // QColor.
    switch (d) {
    case Difference::OnlyLocal: return local ? QColor(0xc8, 0xf0, 0xc8) : QColor();
    case Difference::OnlyRemote: return local ? QColor() : QColor(0xc8, 0xf0, 0xc8);
    case Difference::NewerLocal: return local ? QColor(0xd8, 0xf8, 0xa0) : QColor(0xff, 0xd8, 0xa8);
    case Difference::NewerRemote: return local ? QColor(0xff, 0xd8, 0xa8) : QColor(0xd8, 0xf8, 0xa0);
    case Difference::SizeDiffers:
    case Difference::ContentDiffers: return QColor(0xff, 0xf0, 0x90);
    case Difference::KindDiffers: return QColor(0xff, 0xb8, 0xb8);
    case Difference::Same: break;
    }
    return {};
}

}  // namespace

FolderComparison::FolderComparison(kit::ListControl& local, kit::ListControl& remote) : m_local(local), m_remote(remote) {}

FolderComparison::~FolderComparison() = default;

// The wording follows the list it is shown in: NewerLocal reads "newer here" on the local list and
// "newer there" on the remote one.
QString FolderComparison::markText(Difference d, bool local) {
    switch (d) {
    case Difference::OnlyLocal: return local ? QStringLiteral("only here") : QStringLiteral("only there");
    case Difference::OnlyRemote: return local ? QStringLiteral("only there") : QStringLiteral("only here");
    case Difference::NewerLocal: return local ? QStringLiteral("newer here") : QStringLiteral("newer there");
    case Difference::NewerRemote: return local ? QStringLiteral("newer there") : QStringLiteral("newer here");
    case Difference::SizeDiffers: return QStringLiteral("size differs");
    case Difference::ContentDiffers: return QStringLiteral("content differs");
    case Difference::KindDiffers: return QStringLiteral("a folder on the other side");
    case Difference::Same: break;
    }
    return QStringLiteral("same");
}

void FolderComparison::compare(const std::vector<model::sync::SyncEntry>& local,
                               const std::vector<model::sync::SyncEntry>& remote) {
    m_differences.clear();
    m_folders.clear();
    for (const model::sync::Compared& c : model::sync::compareFolder(local, remote)) {
        // emplace keeps the first result if a name comes up twice.
        m_differences.emplace(c.name, c.difference);
        // A folder on either side is enough, so a name that is a file here and a folder there is
        // in m_folders too; summary() relies on that.
        if ((c.local && c.local->folder) || (c.remote && c.remote->folder)) m_folders.insert(c.name);
    }
    m_active = true;
    install();
}

// m_onlyDifferences is left as it is, so the next compare() filters at once if it was on.
void FolderComparison::clear() {
    m_differences.clear();
    m_folders.clear();
    m_active = false;
    for (kit::ListControl* list : {&m_local, &m_remote}) {
        list->model().setMarker({});
        list->sortModel().setRowFilter({});
    }
}

void FolderComparison::setOnlyDifferences(bool on) {
    m_onlyDifferences = on;
    // Without a comparison the choice is only remembered; install() applies it later.
    if (m_active) filter();
}

// Null means the name was not part of the comparison. The pointer goes into m_differences and is
// good only until compare() or clear() empties the map.
const Difference* FolderComparison::of(const std::string& name) const {
    const auto it = m_differences.find(name);
    return it == m_differences.end() ? nullptr : &it->second;
}

void FolderComparison::install() {
    for (const bool local : {true, false}) {
        kit::ListControl& list = local ? m_local : m_remote;
        // The marker looks each name up when the list asks, so it holds no copy of the results,
        // but this object must be alive at every such call.
        list.model().setMarker([this, local](const runtime::ListItem& item, int role) -> QVariant {
            if (role != Qt::BackgroundRole && role != Qt::ToolTipRole) return {};
            const Difference* d = of(item.Text());
            if (!d || *d == Difference::Same) return {};
            if (role == Qt::BackgroundRole) return background(*d, local);
            const QString name = QString::fromUtf8(item.Text().data(), static_cast<qsizetype>(item.Text().size()));
            // The tooltip is rich text: escaping keeps a name such as "a<b>.txt" literal, and
            // white-space:pre keeps runs of blanks. The two-argument arg() fills both places in
            // one pass, so a "%2" within the name is not replaced.
            return QStringLiteral("<p style='white-space:pre'>%1: %2</p>").arg(name.toHtmlEscaped(), markText(*d, local));
        });
    }
    filter();
}

void FolderComparison::filter() {
    // Stays empty when all rows are wanted, and setting an empty filter replaces the earlier one.
    kit::ListSortModel::RowFilter onlyDifferent;
    if (m_onlyDifferences) {
        onlyDifferent = [this](const runtime::ListItem& item) {
            const Difference* d = of(item.Text());
            // Rows whose name was not compared stay visible; only those known to be the same are
            // hidden.
            return !d || *d != Difference::Same;
        };
    }
    m_local.sortModel().setRowFilter(onlyDifferent);
    m_remote.sortModel().setRowFilter(onlyDifferent);
}

QString FolderComparison::summary() const {
    // Counted from the local side's view, in the order the marks are listed.
    constexpr std::array order{Difference::OnlyLocal, Difference::OnlyRemote, Difference::NewerLocal,
                               Difference::NewerRemote, Difference::SizeDiffers, Difference::KindDiffers};
    // Files as the lists mark them; folders, which the trees show, apart.
    std::array<int, order.size()> counts{};
    int foldersHere = 0, foldersThere = 0;
    for (const auto& [name, d] : m_differences) {
        if (m_folders.count(name)) {
            foldersHere += d == Difference::OnlyLocal;
            foldersThere += d == Difference::OnlyRemote;
            // Folders on one side only were counted just above and must not count as files again.
            // A kind mismatch goes on to the loop, since one side of it is a file.
            if (d != Difference::KindDiffers) continue;
        }
        for (std::size_t i = 0; i < order.size(); ++i)
            if (order[i] == d) ++counts[i];
    }
    QStringList parts;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (counts[i]) parts << QStringLiteral("%1 %2").arg(counts[i]).arg(markText(order[i], true));
    if (foldersHere) parts << QStringLiteral("%1 folders only here").arg(foldersHere);
    if (foldersThere) parts << QStringLiteral("%1 folders only there").arg(foldersThere);
    // Two files only here, one folder only on the server and any number of equal names give "2
    // only here, 1 folders only there".
    return parts.isEmpty() ? QStringLiteral("no differences") : parts.join(QStringLiteral(", "));
}

}  // namespace mainwindow
