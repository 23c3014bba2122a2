// The file list's order: a click on a column header sorts by name (directories first,
// numbers in their natural order), by size in bytes (not its text) or by date; a second
// click turns the order round. The order is stored and the next window starts with it;
// clicks and keys keep acting on the item shown, whatever the order.
#include <QHeaderView>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mainwindow/frmMain.h"
#include "tests/mainwindow/GuiTestSupport.h"
#include "ui/ListControl.h"
#include "ui/ListSortModel.h"

using runtime::ListView;

namespace {

TEST(NaturalOrder, NumbersByValueLettersWithoutCase) {
    struct Case {
        const char* a;
        const char* b;
    };
    // a comes before b.
    const Case cases[] = {
        {"file2", "file10"}, {"file9.txt", "file10.txt"}, {"a", "B"}, {"B", "c"}, {"x1y2", "x1y10"},
        {"img007", "img8"}, {"a01", "a1"} /* equal but for zeros: the bytes decide */, {"File", "file"},
        {"abc", "abcd"}, {"9", "a"}, {"z", "\xC3\xA9"} /* bytes beyond ASCII after it */,
    };
    for (const Case& c : cases) {
        EXPECT_LT(kit::compareNatural(c.a, c.b), 0) << c.a << " < " << c.b;
        EXPECT_GT(kit::compareNatural(c.b, c.a), 0) << c.b << " > " << c.a;
    }
    EXPECT_EQ(kit::compareNatural("same10", "same10"), 0);
}

struct Sorting : guitest::ShownWindow {
    QTreeView& report() { return form->listControl().reportView(); }
    void add(const char* name, std::int64_t bytes, const char* sizeText, const char* date, int icon = 2) {
        runtime::ListItem& item = form->lvListView().Add(name, icon, icon);
        item.setSubItem(1, sizeText);
        item.setSubItem(2, date);
        item.setBytes(bytes);
    }
    void fill() {
        add("file10.bin", 2048, "    2 KB", "2024-05-01");
        add("file2.bin", 900, "900 bytes", "2023-01-15");
        add("File1.bin", 1'048'576, "  1 024 KB", "2025-12-31");
        add("docs", -1, "", "", 1);   // a directory
        add("empty.txt", 0, "0 bytes", "");
        form->lvListView().Refresh();
    }
    std::vector<std::string> shown() {
        std::vector<std::string> names;
        kit::ListSortModel& model = form->listControl().sortModel();
        for (int row = 0; row < model.rowCount(); ++row) names.push_back(model.itemAt(model.index(row, 0))->Text());
        return names;
    }
    void clickHeader(int column) {
        QHeaderView* header = report().header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                 header->height() / 2));
    }
};

TEST_F(Sorting, HeaderClicksSortByNameSizeAndDateEachWayWithDirectoriesFirst) {
    fill();
    EXPECT_EQ(shown(), (std::vector<std::string>{"file10.bin", "file2.bin", "File1.bin", "docs", "empty.txt"}))
        << "the listing's order until a header is clicked";
    struct Step {
        int column;
        std::vector<std::string> order;
    };
    const Step steps[] = {
        {0, {"docs", "empty.txt", "File1.bin", "file2.bin", "file10.bin"}},
        {0, {"docs", "file10.bin", "file2.bin", "File1.bin", "empty.txt"}},   // the other way; docs stays first
        {1, {"docs", "empty.txt", "file2.bin", "file10.bin", "File1.bin"}},   // 900 bytes < 2 KB < 1 024 KB
        {1, {"docs", "File1.bin", "file10.bin", "file2.bin", "empty.txt"}},
        {2, {"docs", "empty.txt", "file2.bin", "file10.bin", "File1.bin"}},   // no date first
    };
    for (const Step& step : steps) {
        clickHeader(step.column);
        EXPECT_EQ(shown(), step.order) << "column " << step.column;
        EXPECT_TRUE(report().header()->isSortIndicatorShown());
        EXPECT_EQ(report().header()->sortIndicatorSection(), step.column);
    }
    EXPECT_TRUE(form->listControl().flatHeader()) << "the flat look stays";

    // Items the engine adds later take their place in the order.
    add("a-new.bin", 5000, "    5 KB", "2024-06-01");
    form->lvListView().Refresh();
    EXPECT_EQ(shown(), (std::vector<std::string>{"docs", "empty.txt", "file2.bin", "file10.bin", "a-new.bin", "File1.bin"}));
}

TEST_F(Sorting, ClicksAndKeysActOnTheItemShownInTheSortedRow) {
    fill();
    clickHeader(0);   // docs, empty.txt, File1.bin, file2.bin, file10.bin
    commands.calls.clear();
    kit::ListSortModel& model = form->listControl().sortModel();
    QTest::mouseClick(report().viewport(), Qt::LeftButton, {}, report().visualRect(model.index(2, 0)).center());
    EXPECT_EQ(commands.calls, std::vector<std::string>{"ItemClick File1.bin"});
    commands.calls.clear();
    QTest::keyClick(&report(), Qt::Key_Down);
    EXPECT_EQ(commands.calls, std::vector<std::string>{"ItemClick file2.bin"});
}

TEST_F(Sorting, TheOrderIsStoredAndTheNextWindowStartsWithIt) {
    fill();
    clickHeader(1);
    clickHeader(1);
    EXPECT_EQ(guitest::storedSetting("ListSortColumn"), QString("1"));
    EXPECT_EQ(guitest::storedSetting("ListSortOrder"), QString("1"));

    guitest::ScriptedServices services2;
    guitest::RecordingCommands commands2;
    mainwindow::frmMain next(&commands2, &services2);
    next.Form_Load();
    kit::ListControl& list = next.listControl();
    EXPECT_EQ(list.sortModel().sortColumn(), 1);
    EXPECT_EQ(list.sortModel().sortOrder(), Qt::DescendingOrder);
    EXPECT_EQ(list.reportView().header()->sortIndicatorSection(), 1);

    // A stored column that is no column keeps the listing's order.
    guitest::storeSetting("ListSortColumn", "7");
    mainwindow::frmMain third(&commands2, &services2);
    third.Form_Load();
    EXPECT_EQ(third.listControl().sortModel().sortColumn(), -1);
}

}  // namespace
