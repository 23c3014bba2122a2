// The file list on screen, over a ListModel: large icons, small icons and list in a
// QListView, the report (columns "Name", "Size", "Last WriteTime") in a QTreeView; both
// share the model and the selection. A click or a keyboard move onto an item raises
// itemClick; a double click anywhere in the list, also on empty space, raises dblClick; a
// right click raises contextMenu; dragging the selection past the drag distance raises
// dragOut. In the report the Name column takes the width the other two leave.
#pragma once

#include <QStackedWidget>

#include <vector>

#include "ui/ListModel.h"
#include "ui/ListSortModel.h"

class QAbstractItemView;
class QListView;
class QStyledItemDelegate;
class QTreeView;

namespace kit {

class ListControl : public QStackedWidget {
    Q_OBJECT
public:
    explicit ListControl(runtime::ListView& list, QWidget* parent = nullptr);

    ListModel& model() { return *m_model; }
    // The order the views show the model in; its indices are the views' indices.
    ListSortModel& sortModel() { return *m_sort; }
    // Sorts by column (-1: the listing's order), as a click on the report view's header does.
    void sortBy(int column, Qt::SortOrder order);
    QListView& iconView() { return *m_iconView; }
    QTreeView& reportView() { return *m_reportView; }
    // The view that shows the current mode.
    QAbstractItemView& currentView();
    // The selected items (both views share one selection), in list order.
    std::vector<runtime::ListItem*> selectedItems() const;
    // Selects the items with these texts (the rest unselected), the first of them current.
    void selectByText(const std::vector<std::string>& texts);

    // Column headers drawn flat, as labels; a click on one sorts by its column.
    void setFlatHeader(bool flat);
    bool flatHeader() const { return m_flatHeader; }

signals:
    void itemClick(runtime::ListItem* item);
    // The person chose another order (a click on a column header).
    void sortChanged(int column, Qt::SortOrder order);
    void dblClick();
    // The context menu key or a right click, at globalPos; item: the one under the
    // pointer, which has been clicked first, or nullptr on empty space.
    void contextMenu(QPoint globalPos, runtime::ListItem* item);
    // The pointer drags the selected items (selectedItems()) out of the view.
    void dragOut();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The width of the widest name shown, in pixels, up to the widest a grid cell takes.
    int widestName() const { return m_widestName; }

private:
    void showView(int view);
    // The report's columns: captions clear of the sort indicator, Name the spare width.
    void fitHeaderTexts();
    void fitNameColumn();
    // The icon views' cells fit the widest name, between the design width and a wrap width.
    void measureNames();
    QSize gridFor(int view) const;
    void setCell(QSize grid);
    void clicked(const QModelIndex& index);

    ListModel* m_model;
    ListSortModel* m_sort;
    QStyledItemDelegate* m_cells;
    QListView* m_iconView;
    QTreeView* m_reportView;
    bool m_flatHeader = false;
    int m_widestName = 0;
    int m_measuredRows = 0;   // rows whose names m_widestName has taken in
};

}  // namespace kit
