// The plain tree control: keys, relationships, FullPath, subtree removal, safe references
// and what an observing window hears.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/RuntimeError.h"
#include "runtime/TreeView.h"

using runtime::Node;
using runtime::Relationship;
using runtime::RuntimeError;
using runtime::TreeView;

namespace {

// Exercises a tree control with no window behind it, mostly on the small tree that the SmallTree
// fixture builds anew for each test. The tests cover where a new node lands, how its path is
// formed, and what removal does to keys, references and the selection. RecordingTreeObserver
// writes each callback as a string into one vector, so the order of notifications is checked
// together with their content. nodeRemoving reads the key of its node, so the tree has to call it
// while the node still exists.
class RecordingTreeObserver : public runtime::TreeObserver {
public:
    std::vector<std::string> events;
    void nodeAdded(Node& n) override { events.push_back("add " + n.Key()); }
    void nodeRemoving(Node& n) override { events.push_back("removing " + n.Key()); }
    void treeCleared() override { events.push_back("cleared"); }
    void selectionChanged(Node* n) override { events.push_back("select " + (n ? n->Key() : std::string("-"))); }
    void expandedChanged(Node& n) override { events.push_back(std::string(n.Expanded() ? "expand " : "collapse ") + n.Key()); }
    void ensureVisible(Node& n) override { events.push_back("visible " + n.Key()); }
    void refreshed() override { events.push_back("refresh"); }
};

// Lists only the direct children, in sibling order, so one comparison checks both placement and
// parent.
std::vector<std::string> childKeys(const Node& n) {
    std::vector<std::string> keys;
    for (const Node* c : n.Children()) keys.push_back(c->Key());
    return keys;
}

// Gives the number of the RuntimeError that f throws, or 0 when it throws none, so a call that
// wrongly succeeds also fails the comparison.
int errorNumber(const std::function<void()>& f) {
    try {
        f();
    } catch (const RuntimeError& e) {
        return e.Number();
    }
    return 0;
}

// server / pub / incoming, server / src
struct SmallTree : ::testing::Test {
    // Members are initialized in the order they are declared: the tree has to come first, and each
    // node after the one it is added to. The raw pointers are used after later calls to Add, so
    // nodes must keep their addresses.
    TreeView tree;
    Node* root = &tree.Add(nullptr, Relationship::Last, "root", "ftp.example.org", 1);
    Node* pub = &tree.Add(root, Relationship::Child, "pub/", "pub", 2, 3);
    Node* incoming = &tree.Add(pub, Relationship::Child, "pub/incoming/", "incoming", 2, 3);
    Node* src = &tree.Add(root, Relationship::Child, "src/", "src", 2, 3);
};

}  // namespace

TEST_F(SmallTree, FullPathJoinsTextsFromTheRootWithTheSeparator) {
    EXPECT_EQ(root->FullPath(), "ftp.example.org");
    EXPECT_EQ(incoming->FullPath(), "ftp.example.org/pub/incoming");
    EXPECT_EQ(incoming->Root(), root);
    EXPECT_EQ(incoming->Parent(), pub);
    EXPECT_EQ(root->Parent(), nullptr);
    EXPECT_EQ(pub->Image(), 2);
    EXPECT_EQ(pub->SelectedImage(), 3);
    EXPECT_FALSE(root->SelectedImage().has_value());
    tree.PathSeparator = "\\";
    // The path is built from the current separator on each call, so nodes added earlier show the
    // change as well.
    EXPECT_EQ(incoming->FullPath(), "ftp.example.org\\pub\\incoming");
}

TEST_F(SmallTree, DuplicateKeyIsAnErrorAndAddsNothing) {
    EXPECT_EQ(errorNumber([&] { tree.Add(src, Relationship::Child, "pub/", "pub", 2); }),
              static_cast<int>(runtime::ErrorNumber::DuplicateKey));
    EXPECT_EQ(tree.Count(), 4);
    // The failed Add must not leave a half-added child under src, and "pub/" must still find the
    // first node.
    EXPECT_TRUE(src->Children().empty());
    EXPECT_EQ(tree.Item("pub/"), pub);
}

TEST_F(SmallTree, SiblingRelationshipsPlaceTheNewNode) {
    tree.Add(src, Relationship::Previous, "a/", "a", 2);   // before src
    tree.Add(pub, Relationship::First, "b/", "b", 2);      // first among root's children
    tree.Add(pub, Relationship::Next, "c/", "c", 2);       // right after pub
    tree.Add(pub, Relationship::Last, "d/", "d", 2);
    // The children start as pub, src. Previous gives pub, a, src; First gives b, pub, a, src; Next
    // gives b, pub, c, a, src; Last puts d at the end. First and Last count among the siblings of
    // the given node, not among its children.
    EXPECT_EQ(childKeys(*root), (std::vector<std::string>{"b/", "pub/", "c/", "a/", "src/", "d/"}));
    EXPECT_EQ(tree.Item("c/")->Parent(), root);
    tree.Add(root, Relationship::Next, "root2", "other", 1);   // a sibling of a root is a root
    ASSERT_EQ(tree.Roots().size(), 2u);
    EXPECT_EQ(tree.Roots()[1]->Key(), "root2");
}

TEST_F(SmallTree, RemoveTakesTheSubtreeAndTurnsItsReferencesIntoNothing) {
    runtime::NodeRef pubRef = tree.ref(pub), incomingRef = tree.ref(incoming), srcRef = tree.ref(src);
    // The selected node lies below the one removed, so the selection has to be dropped for the
    // whole subtree and not just for "pub/" itself.
    tree.setSelectedItem(incoming);
    tree.Remove("pub/");
    EXPECT_FALSE(pubRef);
    EXPECT_FALSE(incomingRef);
    EXPECT_EQ(srcRef.get(), src);
    EXPECT_EQ(tree.SelectedItem(), nullptr);
    EXPECT_EQ(tree.Count(), 2);
    EXPECT_EQ(tree.Item("pub/incoming/"), nullptr);
    EXPECT_EQ(childKeys(*root), (std::vector<std::string>{"src/"}));
    // The keys are free again.
    EXPECT_NO_THROW(tree.Add(root, Relationship::Child, "pub/", "pub", 2));
    // Only "pub/" was added again, so its former child stays unknown. Remove reports that as an
    // error, while Item answers with nullptr.
    EXPECT_EQ(errorNumber([&] { tree.Remove("pub/incoming/"); }), static_cast<int>(runtime::ErrorNumber::NoSuchKey));
}

TEST_F(SmallTree, ClearEmptiesTheTreeAndEveryReference) {
    runtime::NodeRef rootRef = tree.ref(root);
    tree.setSelectedItem(pub);
    tree.Clear();
    EXPECT_FALSE(rootRef);
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_TRUE(tree.Roots().empty());
    EXPECT_EQ(tree.SelectedItem(), nullptr);
    EXPECT_EQ(errorNumber([&] { tree.ItemOrThrow("root"); }), static_cast<int>(runtime::ErrorNumber::NoSuchKey));
}

TEST_F(SmallTree, ObserverHearsEveryChangeInOrder) {
    RecordingTreeObserver observer;
    // The observer is attached after the fixture has built the tree, so the four nodes of the
    // fixture are not in its events.
    tree.setObserver(&observer);
    tree.Add(src, Relationship::Child, "src/docs/", "docs", 2);
    incoming->EnsureVisible();   // expands the collapsed ancestors first
    tree.setSelectedItem(src);
    // src is selected and has the child docs, yet one "removing src/" stands for all of it:
    // neither the child nor the lost selection is reported separately.
    tree.Remove("src/");
    tree.Refresh();
    tree.Clear();
    // Ancestors expand from the nearest upwards, pub before root, and only then is the node itself
    // made visible.
    EXPECT_EQ(observer.events, (std::vector<std::string>{"add src/docs/", "expand pub/", "expand root", "visible pub/incoming/",
                                                         "select src/", "removing src/", "refresh", "cleared"}));
    // The tree belongs to the fixture and outlives this local observer, so the pointer has to be
    // taken back before the test returns.
    tree.setObserver(nullptr);
}

TEST(TreeView, NodesWithoutKeyAreKeptApart) {
    TreeView tree;
    Node& a = tree.Add(nullptr, Relationship::Last, "", "a", 1);
    Node& b = tree.Add(&a, Relationship::Child, "", "b", 2);
    EXPECT_EQ(tree.Count(), 2);
    EXPECT_EQ(b.FullPath(), "a/b");
    EXPECT_EQ(tree.Item(""), nullptr);
    runtime::NodeRef ref = tree.ref(&b);
    EXPECT_EQ(ref.get(), &b);
}
