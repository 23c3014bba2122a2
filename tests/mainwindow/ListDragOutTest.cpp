// Dragging files out of the list: in every view mode, a press on a selected file and a move
// past the drag distance starts one drag of the whole selection; a shorter move starts none
// and a plain click still selects the one file.
#include <QApplication>
#include <QListView>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include "tests/mainwindow/GuiTestSupport.h"
#include "ui/ListControl.h"
#include "ui/ListSortModel.h"

namespace {

struct ListDragOut : guitest::ShownWindow {
    int drags = 0;
    std::vector<std::size_t> dragged;   // how many items each drag carried

    void fill() {
        for (const char* name : {"a.bin", "b.bin", "c.txt"}) form->lvListView().Add(name, 2, 2);
        form->lvListView().Refresh();
        QObject::connect(&form->listControl(), &kit::ListControl::dragOut, [this] {
            ++drags;
            dragged.push_back(form->listControl().selectedItems().size());
        });
    }
    QPoint centreOf(const std::string& name) {
        kit::ListControl& list = form->listControl();
        list.model().flush();
        QAbstractItemView& view = list.currentView();
        for (int row = 0; row < list.sortModel().rowCount(); ++row) {
            const QModelIndex index = list.sortModel().index(row, 0);
            if (list.sortModel().itemAt(index)->Text() == name) return view.visualRect(index).center();
        }
        ADD_FAILURE() << name;
        return {};
    }
    void pressAndMove(const std::string& name, int distance, Qt::KeyboardModifiers keys = {}) {
        QWidget* viewport = form->listControl().currentView().viewport();
        const QPoint at = centreOf(name);
        QTest::mousePress(viewport, Qt::LeftButton, keys, at);
        QTest::mouseMove(viewport, at + QPoint(distance / 2, 0));
        QTest::mouseMove(viewport, at + QPoint(distance, 0));
        QTest::mouseRelease(viewport, Qt::LeftButton, keys, at + QPoint(distance, 0));
    }
};

TEST_F(ListDragOut, EveryViewModeDragsTheWholeSelectionPastTheDragDistance) {
    fill();
    const int far = QApplication::startDragDistance() * 3;
    for (int mode : {runtime::ListView::Report, runtime::ListView::LargeIcons, runtime::ListView::SmallIcons,
                     runtime::ListView::List}) {
        SCOPED_TRACE(mode);
        form->lvListView().SetView(mode);
        drags = 0;
        dragged.clear();
        pressAndMove("a.bin", 0);
        pressAndMove("c.txt", 0, Qt::ControlModifier);
        ASSERT_EQ(form->listControl().selectedItems().size(), 2u);
        pressAndMove("c.txt", 1);   // within the drag distance: a click
        EXPECT_EQ(drags, 0);
        EXPECT_EQ(form->listControl().selectedItems().size(), 1u);
        pressAndMove("a.bin", 0, Qt::ControlModifier);
        pressAndMove("a.bin", far);
        EXPECT_EQ(dragged, std::vector<std::size_t>{2});
    }
}

}  // namespace
