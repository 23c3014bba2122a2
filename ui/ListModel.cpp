// Table model over runtime::ListView with batched row insertion.
#include "ui/ListModel.h"

#include <QMetaObject>

#include "resources/Art.h"

namespace kit {

// Turns the list's observer calls into Qt model signals and answers the views' questions from the
// live items. m_shown is the number of rows announced so far; it may lag behind the list's count
// until flush catches up, so changes and removals beyond it go unannounced. The constructor
// registers the model as the list's observer and the destructor withdraws it, so the list must
// outlive the model.
ListModel::ListModel(runtime::ListView& list, QObject* parent) : QAbstractTableModel(parent), m_list(list) {
    for (int i = 0; i < art::ListPictureCount; ++i) {
        m_small[i] = art::listIcon(i + 1, false);
        m_big[i] = art::listIcon(i + 1, true);
    }
    m_shown = m_list.Count();
    m_large = m_list.GetView() == runtime::ListView::LargeIcons;
    m_list.setObserver(this);
}

ListModel::~ListModel() { m_list.setObserver(nullptr); }

void ListModel::flush() {
    // Cleared first, so that after a direct call the flush still queued by itemsAppended finds
    // nothing to do.
    m_flushQueued = false;
    const int count = m_list.Count();
    if (count <= m_shown) return;
    // With 3 rows shown and 5 in the list, this announces rows 3 to 4. m_shown must change between
    // begin and end, because rowCount returns it.
    beginInsertRows(QModelIndex(), m_shown, count - 1);
    m_shown = count;
    endInsertRows();
}

runtime::ListItem* ListModel::itemAt(int row) const {
    // Both bounds count: the list may hold rows not yet announced. List items are numbered from 1,
    // so row 0 is Item(1).
    if (row < 0 || row >= m_shown || row >= m_list.Count()) return nullptr;
    return &m_list.Item(row + 1);
}

void ListModel::setMarker(Marker marker) {
    m_marker = std::move(marker);
    if (m_shown > 0) emit dataChanged(index(0, 0), index(m_shown - 1, 2));
}

int ListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_shown; }
int ListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant ListModel::data(const QModelIndex& index, int role) const {
    const runtime::ListItem* item = itemAt(index.row());
    if (!item) return {};
    // The marker is asked for every role and is not told the column, so a valid answer applies
    // across the row and replaces even the text.
    if (m_marker) {
        QVariant marked = m_marker(*item, role);
        if (marked.isValid()) return marked;
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        const std::string& text = index.column() == 0 ? item->Text() : item->SubItem(index.column());
        const QString plain = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        if (role == Qt::DisplayRole) return plain;
        // Tool tips take markup when the text looks like it; a name from the server is
        // shown as it is.
        return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(plain.toHtmlEscaped());
    }
    case Qt::DecorationRole: {
        if (index.column() != 0) return {};
        // Picture numbers start at 1, so picture 1 is in slot 0; a number outside the range gives
        // no icon.
        const int picture = m_large ? item->Icon() : item->SmallIcon();
        if (picture < 1 || picture > art::ListPictureCount) return {};
        return m_large ? m_big[picture - 1] : m_small[picture - 1];
    }
    default:
        return {};
    }
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case 0: return QStringLiteral("Name");
    case 1: return QStringLiteral("Size");
    case 2: return QStringLiteral("Last WriteTime");
    default: return {};
    }
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

void ListModel::itemsAppended(std::int32_t, std::int32_t) {
    if (m_flushQueued) return;
    m_flushQueued = true;
    // Runs once control is back in the event loop; Qt drops the call if the model is destroyed
    // first.
    QMetaObject::invokeMethod(this, [this] { if (m_flushQueued) flush(); }, Qt::QueuedConnection);
}

void ListModel::itemChanged(std::int32_t index) {
    const int row = index - 1;
    if (row < 0 || row >= m_shown) return;   // not shown yet: the next flush shows it as it is
    emit dataChanged(this->index(row, 0), this->index(row, 2));
}

void ListModel::itemRemoved(std::int32_t index) {
    const int row = index - 1;
    if (row < 0 || row >= m_shown) return;   // not shown yet: the next flush shows one row fewer
    beginRemoveRows(QModelIndex(), row, row);
    --m_shown;
    endRemoveRows();
}

void ListModel::listCleared() {
    beginResetModel();
    m_shown = 0;
    m_flushQueued = false;
    endResetModel();
}

void ListModel::viewChanged(int view) {
    const bool large = view == runtime::ListView::LargeIcons;
    if (large != m_large) {
        m_large = large;
        // Pictures are switched before viewModeChanged goes out, so the views change mode with the
        // matching icons.
        if (m_shown > 0) emit dataChanged(index(0, 0), index(m_shown - 1, 0), {Qt::DecorationRole});
    }
    emit viewModeChanged(view);
}

void ListModel::refreshed() {
    // Pending rows come first, so the repaint includes them.
    flush();
    emit refreshRequested();
}

}  // namespace kit
