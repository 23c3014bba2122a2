// The order the file list is shown in, over a ListModel: by name (directories first,
// numbers in names in their natural order, "file2" before "file10"), by size in bytes
// (not by its text), or by date; ties by name. Column -1 keeps the listing's own order.
// The engine's items and their indices stay as they are; only the views see the order.
#pragma once

#include <QSortFilterProxyModel>

#include <functional>
#include <string_view>

#include "ui/ListModel.h"

namespace kit {

// Natural order of two names: digit runs by their value, the rest by letter without case.
// Negative, zero or positive like strcmp.
int compareNatural(std::string_view a, std::string_view b);

class ListSortModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ListSortModel(ListModel& source, QObject* parent = nullptr);

    // The item a view row shows, or nullptr.
    runtime::ListItem* itemAt(const QModelIndex& viewIndex) const;
    // The view index of the item in source row row (0-based).
    QModelIndex indexOfRow(int row, int column = 0) const;
    // Shows only the items the filter accepts (empty: every item).
    using RowFilter = std::function<bool(const runtime::ListItem& item)>;
    void setRowFilter(RowFilter filter);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    ListModel& m_source;
    RowFilter m_filter;
};

}  // namespace kit
