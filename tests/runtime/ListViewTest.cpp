// The plain list control: items and sub-items, safe references across Clear, the view
// mode and what an observing window hears.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/ListView.h"
#include "runtime/RuntimeError.h"

using runtime::ListView;
using runtime::RuntimeError;

namespace {

// Exercises a list control with no window behind it: item data, positions, references that notice
// when their item is gone, and notifications. RecordingListObserver turns each callback into a
// short string in one vector, so a test can compare the whole sequence, order and arguments
// included, in a single check. Items are used through the C++ references that Add returns, while
// positions are 1-based and shift when an item is removed.
class RecordingListObserver : public runtime::ListObserver {
public:
    std::vector<std::string> events;
    void itemsAppended(std::int32_t first, std::int32_t last) override {
        events.push_back("append " + std::to_string(first) + ".." + std::to_string(last));
    }
    void itemChanged(std::int32_t index) override { events.push_back("change " + std::to_string(index)); }
    void itemRemoved(std::int32_t index) override { events.push_back("remove " + std::to_string(index)); }
    void listCleared() override { events.push_back("cleared"); }
    void viewChanged(int view) override { events.push_back("view " + std::to_string(view)); }
    void refreshed() override { events.push_back("refresh"); }
};

}  // namespace

TEST(ListView, ItemsKeepTextIconsAndSubItems) {
    ListView list;
    EXPECT_EQ(list.GetView(), ListView::Report);
    auto& a = list.Add("readme.txt", 3, 3);
    auto& b = list.Add("blob.bin", 2, 2);
    // a is still used after b was added, so growing the list must not move existing items in
    // memory.
    a.setSubItem(1, "  1 KB");
    a.setSubItem(2, "2024-05-01");
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(&list.Item(2), &b);
    EXPECT_EQ(b.Index(), 2);
    EXPECT_EQ(a.Icon(), 3);
    EXPECT_EQ(a.SmallIcon(), 3);
    EXPECT_EQ(a.SubItem(1), "  1 KB");
    EXPECT_EQ(a.SubItem(2), "2024-05-01");
    EXPECT_EQ(b.SubItem(1), "");   // never set
    EXPECT_EQ(a.SubItem(0), "");
    EXPECT_THROW(a.setSubItem(0, "x"), RuntimeError);
    EXPECT_THROW(list.Item(0), RuntimeError);
    EXPECT_THROW(list.Item(3), RuntimeError);
}

TEST(ListView, ReferenceMeansNothingOnceTheListIsCleared) {
    ListView list;
    auto& a = list.Add("a");
    runtime::ListItemRef ref = list.ref(&a);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->Text(), "a");
    ListView other;
    EXPECT_FALSE(other.ref(&a));   // not an item of that list
    list.Clear();
    EXPECT_FALSE(ref);
    EXPECT_EQ(ref.get(), nullptr);
    // The new item may even get the address of the old one, so a reference has to tell items apart
    // by more than address and text.
    list.Add("a");
    EXPECT_FALSE(ref);   // a new item of the same text is another item
}

TEST(ListView, RemovingAnItemMovesTheLaterOnesForward) {
    ListView list;
    auto& a = list.Add("a");
    runtime::ListItemRef b = list.ref(&list.Add("b"));
    auto& c = list.Add("c");
    list.Remove(2);
    EXPECT_FALSE(b);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(&list.Item(2), &c);
    // c was third; after position 2 is removed both the lookup by position and the item's own
    // Index must say 2.
    EXPECT_EQ(c.Index(), 2);
    EXPECT_TRUE(list.ref(&c));
    EXPECT_EQ(a.Index(), 1);
    EXPECT_THROW(list.Remove(3), RuntimeError);
}

TEST(ListView, ViewModeAcceptsOnlyTheFourModes) {
    ListView list;
    for (int view : {0, 1, 2, 3}) {
        list.SetView(view);
        EXPECT_EQ(list.GetView(), view);
    }
    for (int bad : {-1, 4}) {
        try {
            list.SetView(bad);
            // Reached only when SetView accepts the bad value; without it a missing exception
            // would pass unnoticed.
            ADD_FAILURE() << bad;
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.Number(), static_cast<int>(runtime::ErrorNumber::InvalidValue));
        }
    }
    // 3 was the last accepted mode, so a refused value must leave the mode as it was.
    EXPECT_EQ(list.GetView(), 3);
}

TEST(ListView, ObserverHearsEveryChange) {
    ListView list;
    RecordingListObserver observer;
    list.setObserver(&observer);
    auto& a = list.Add("a");
    list.Add("b");
    a.setText("c");
    // A sub-item change is reported with the index of its item, 2, just like the text change of
    // item 1.
    list.Item(2).setSubItem(1, "0 bytes");
    list.SetView(1);
    list.Refresh();
    list.Remove(1);
    // One item is left here, and clearing reports a single "cleared" without a "remove" for that
    // item.
    list.Clear();
    EXPECT_EQ(observer.events, (std::vector<std::string>{"append 1..1", "append 2..2", "change 1", "change 2", "view 1",
                                                         "refresh", "remove 1", "cleared"}));
    // The observer is declared after the list and so is destroyed first; detaching it keeps the
    // list from holding a dangling pointer.
    list.setObserver(nullptr);
}
