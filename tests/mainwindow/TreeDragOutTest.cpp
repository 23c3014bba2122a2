// Dragging folders out of the tree: a press on a node and a move past the drag distance
// start one drag of the node pressed, which lists nothing and leaves the selection where it
// was (a keyboard move that had not rested still lists its node); a shorter move is a click
// that selects and lists the node, and a server's root is never dragged.
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/mainwindow/GuiTestSupport.h"
#include "ui/TreeControl.h"

namespace {

using runtime::Node;
using runtime::Relationship;

struct TreeDragOut : guitest::ShownWindow {
    Node* root = nullptr;
    Node* pub = nullptr;
    Node* src = nullptr;
    std::vector<Node*> dragged;

    void fill() {
        runtime::TreeView& tree = form->tvTreeView();
        root = &tree.Add(nullptr, Relationship::Last, "root", "ftp.example.org", 1);
        pub = &tree.Add(root, Relationship::Child, "pub/", "pub", 2, 3);
        src = &tree.Add(root, Relationship::Child, "src/", "src", 2, 3);
        root->setExpanded(true);
        QObject::connect(&form->treeControl(), &kit::TreeControl::dragOut, [this](Node* node) { dragged.push_back(node); });
    }
    void pressAndMove(Node* node, int distance) {
        kit::TreeControl& tree = form->treeControl();
        QWidget* viewport = tree.viewport();
        const QPoint at = tree.visualItemRect(tree.itemFor(node)).center();
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        QTest::mouseMove(viewport, at + QPoint(distance / 2, 0));
        QTest::mouseMove(viewport, at + QPoint(distance, 0));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at + QPoint(distance, 0));
    }
};

TEST_F(TreeDragOut, ADragPastTheDistanceCarriesThePressedNodeAndListsNothing) {
    fill();
    const int far = QApplication::startDragDistance() * 3;
    using Self = TreeDragOut;
    struct Case {
        const char* what;
        Node* Self::*pressed;
        int distance;
        Node* Self::*draggedNode;   // nullptr: no drag
        Node* Self::*selectedAfter;
        Node* Self::*listed;        // nullptr: nothing listed
    };
    const Case cases[] = {
        {"a node not selected yet", &Self::src, far, &Self::src, &Self::pub, nullptr},
        {"the selected node", &Self::pub, far, &Self::pub, &Self::pub, nullptr},
        {"within the distance: a click", &Self::src, 1, nullptr, &Self::src, &Self::src},
        {"the server's root: a click", &Self::root, far, nullptr, &Self::root, &Self::root},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form->tvTreeView().setSelectedItem(pub);
        dragged.clear();
        commands.shown.clear();
        pressAndMove(this->*c.pressed, c.distance);
        if (c.draggedNode) EXPECT_EQ(dragged, std::vector<Node*>{this->*c.draggedNode});
        else EXPECT_TRUE(dragged.empty());
        EXPECT_EQ(form->tvTreeView().SelectedItem(), this->*c.selectedAfter);
        EXPECT_EQ(form->treeControl().currentItem(), form->treeControl().itemFor(this->*c.selectedAfter));
        EXPECT_FALSE(form->treeControl().keyboardMovePending());
        if (c.listed) EXPECT_EQ(commands.shown, std::vector<Node*>{this->*c.listed});
        else EXPECT_TRUE(commands.shown.empty());
    }

    // Arrowed to a node and dragging another before the move rests: the drag lists nothing,
    // and the node arrowed to lists once it rests, as it would have.
    kit::TreeControl& tree = form->treeControl();
    form->tvTreeView().setSelectedItem(pub);
    tree.setFocus();
    dragged.clear();
    commands.shown.clear();
    QTest::keyClick(&tree, Qt::Key_Down);
    ASSERT_EQ(form->tvTreeView().SelectedItem(), src);
    pressAndMove(pub, far);
    EXPECT_EQ(dragged, std::vector<Node*>{pub});
    EXPECT_EQ(form->tvTreeView().SelectedItem(), src);
    EXPECT_TRUE(commands.shown.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !commands.shown.empty(); }, 5000));
    EXPECT_EQ(commands.shown, std::vector<Node*>{src});
}

}  // namespace
