// The file list's order.
#include "ui/ListSortModel.h"

namespace kit {
namespace {

// Decides the order in which the views show the ListModel's rows and, through an optional filter,
// which rows appear. The proxy base class calls lessThan with pairs of source rows: directories
// are separated from files first, then the sorted column counts, and compareNatural settles names
// and ties.
constexpr int FolderPicture = 1;   // the list's picture of a directory

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Digit runs compare as numbers: "file2" precedes "file10" because its run is shorter. Nothing is
// converted to an integer, so long runs cannot overflow. "a007" and "a7" tie here and fall to the
// byte comparison, which puts "a007" first.
int compareNatural(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Leading zeros do not count; then the longer run is the larger number.
            std::size_t si = i, sj = j;
            while (si < a.size() && a[si] == '0') ++si;
            while (sj < b.size() && b[sj] == '0') ++sj;
            std::size_t ei = si, ej = sj;
            while (ei < a.size() && isDigit(a[ei])) ++ei;
            while (ej < b.size() && isDigit(b[ej])) ++ej;
            if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
            for (std::size_t k = 0; k < ei - si; ++k)
                if (a[si + k] != b[sj + k]) return a[si + k] < b[sj + k] ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        // Only ASCII letters fold; the unsigned comparison puts UTF-8 bytes above 127 after ASCII
        // whether or not char is signed.
        const char x = folded(a[i]), y = folded(b[j]);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
    // Equal but for case or leading zeros: the bytes decide, so the order is total.
    return a < b ? -1 : (a > b ? 1 : 0);
}

ListSortModel::ListSortModel(ListModel& source, QObject* parent) : QSortFilterProxyModel(parent), m_source(source) {
    setSourceModel(&source);
    setDynamicSortFilter(true);
    // Column -1 keeps the source order until a column is chosen.
    sort(-1);
}

runtime::ListItem* ListSortModel::itemAt(const QModelIndex& viewIndex) const {
    if (!viewIndex.isValid()) return nullptr;
    return m_source.itemAt(mapToSource(viewIndex).row());
}

QModelIndex ListSortModel::indexOfRow(int row, int column) const { return mapFromSource(m_source.index(row, column)); }

void ListSortModel::setRowFilter(RowFilter filter) {
    m_filter = std::move(filter);
    invalidateRowsFilter();
}

bool ListSortModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    if (!m_filter) return true;
    const runtime::ListItem* item = m_source.itemAt(sourceRow);
    // A row without an item is kept, so the filter never receives a null.
    return !item || m_filter(*item);
}

bool ListSortModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const runtime::ListItem* a = m_source.itemAt(left.row());
    const runtime::ListItem* b = m_source.itemAt(right.row());
    if (!a || !b) return a < b;
    // Directories stay first whichever way the column is sorted.
    const bool folderA = a->Icon() == FolderPicture, folderB = b->Icon() == FolderPicture;
    // Qt reverses the comparison for a descending sort, so the answer is reversed too: a directory
    // counts as less when ascending and as greater when descending.
    if (folderA != folderB) return (sortOrder() == Qt::AscendingOrder) == folderA;
    int order = 0;
    switch (left.column()) {
    // Sizes compare by byte count, not by the text shown.
    case 1: order = a->Bytes() == b->Bytes() ? 0 : (a->Bytes() < b->Bytes() ? -1 : 1); break;
    case 2: order = a->SubItem(2).compare(b->SubItem(2)); break;   // "YYYY-MM-DD" sorts as text
    default: break;
    }
    if (order == 0) order = compareNatural(a->Text(), b->Text());
    return order < 0;
}

}  // namespace kit
