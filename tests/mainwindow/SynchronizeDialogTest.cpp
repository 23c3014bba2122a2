// The Synchronize dialog's choices made into plans, and its rule that only a preview shown
// (and not changed since) can be run.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mainwindow/SynchronizeDialog.h"

using mainwindow::PlannedAction;
using mainwindow::SyncChoices;
using model::sync::SyncEntry;

namespace {

// Fields not set here, such as the digest, keep their defaults.
SyncEntry file(const char* name, std::uint64_t size, std::int64_t mtime) {
    SyncEntry e;
    e.name = name;
    e.size = size;
    e.mtime = mtime;
    return e;
}

// "u copy a" for an upload copying a, "d delete b" for a local deletion, "- error c" for one left alone.
std::vector<std::string> words(const std::vector<PlannedAction>& plan) {
    std::vector<std::string> out;
    // Error is tested before the direction, so a clash reads "-" whatever its upload flag says.
    for (const PlannedAction& p : plan)
        out.push_back(std::string(p.action.kind == model::sync::ActionKind::Error ? "-" : p.upload ? "u" : "d") + " " +
                      std::string(model::sync::actionWord(p.action.kind)) + " " + p.action.path);
    return out;
}

// The expected words are compared in the plan's own order, so a right set of actions in another
// order fails too.
struct PlanCase {
    const char* what;
    SyncChoices choices;
    std::vector<std::string> expected;
};

TEST(SynchronizePlan, ChoicesMakeTheirPlans) {
    constexpr std::int64_t T = 1'700'000'000;
    // The key "" is the top directory. Each name stands for one situation: newer-here.txt and
    // old.html have equal sizes but are 100 newer on one side, same-time.txt differs in size alone
    // (2 against 3), and the other two exist on one side.
    const model::sync::Tree local{{"", {file("newer-here.txt", 5, T + 100), file("only-here.txt", 1, T), file("same-time.txt", 2, T),
                                       file("old.html", 3, T)}}};
    const model::sync::Tree remote{{"", {file("newer-here.txt", 5, T), file("only-there.txt", 1, T), file("same-time.txt", 3, T),
                                        file("old.html", 3, T + 100)}}};
    // Starts from default choices, so a case names just what it changes. The cases that set no
    // direction rely on the default being server to local.
    auto with = [](auto change) {
        SyncChoices c;
        change(c);
        return c;
    };
    using D = SyncChoices::Direction;
    // With newerOnly, newer-here.txt drops out because the local copy is the later one, while
    // same-time.txt is still replaced: its times are equal and its sizes differ. Without newerOnly
    // an older server copy replaces a newer local one.
    const PlanCase cases[] = {
        {"server to local keeps local-only files",
         with([](SyncChoices& c) { c.direction = D::Download; }),
         {"d replace newer-here.txt", "d replace old.html", "d copy only-there.txt", "d replace same-time.txt"}},
        {"server to local deleting what only the target has",
         with([](SyncChoices& c) { c.deleteTargetOnly = true; }),
         {"d replace newer-here.txt", "d replace old.html", "d delete only-here.txt", "d copy only-there.txt",
          "d replace same-time.txt"}},
        {"server to local, only newer files replace",
         with([](SyncChoices& c) { c.newerOnly = true; }),
         {"d replace old.html", "d copy only-there.txt", "d replace same-time.txt"}},
        {"local to server, size only",
         with([](SyncChoices& c) {
             c.direction = D::Upload;
             // Times no longer count: newer-here.txt (5 and 5) and old.html (3 and 3) are taken as
             // equal, and same-time.txt (2 and 3) is replaced.
             c.criteria = SyncChoices::Criteria::SizeOnly;
         }),
         {"u copy only-here.txt", "u replace same-time.txt"}},
        {"both ways: the newer and the only copies cross, a size clash at one time is left alone, nothing deleted",
         with([](SyncChoices& c) {
             c.direction = D::BothWays;
             // Set on purpose to show that both ways ignores it: only-here.txt and only-there.txt
             // are copied across, not deleted.
             c.deleteTargetOnly = true;
         }),
         {"u replace newer-here.txt", "u copy only-here.txt", "- error same-time.txt", "d replace old.html",
          "d copy only-there.txt"}},
        {"includes and excludes",
         with([](SyncChoices& c) {
             c.includes = {"*.txt"};
             // An exclude wins over an include: only-there.txt matches both patterns and is
             // dropped, while old.html falls out for matching no include.
             c.excludes = {"only-*"};
         }),
         {"d replace newer-here.txt", "d replace same-time.txt"}},
    };
    for (const PlanCase& c : cases) EXPECT_EQ(words(mainwindow::planFor(local, remote, c.choices)), c.expected) << c.what;
}

TEST(SynchronizeDialog, RunsOnlyThePreviewShownAndUnchanged) {
    mainwindow::SynchronizeDialog dialog("/local", "srv/pub/");
    // Counts the requests to run, so the test sees whether a click got through without anything
    // being transferred.
    QSignalSpy runs(&dialog, &mainwindow::SynchronizeDialog::runRequested);
    EXPECT_FALSE(dialog.cmdRun().isEnabled()) << "nothing runs before a preview";

    SyncChoices choices;
    choices.deleteTargetOnly = true;
    // With deletion chosen, these trees give two actions: gone-there.txt is deleted locally and
    // new.txt is copied down.
    const model::sync::Tree local{{"", {file("gone-there.txt", 1, 1)}}};
    const model::sync::Tree remote{{"", {file("new.txt", 1, 1)}}};
    dialog.optDelete().setChecked(true);
    // While the two sides are being read there is no plan to run, so the button stays disabled.
    dialog.showReading();
    EXPECT_FALSE(dialog.cmdRun().isEnabled());
    // The empty second argument means that nothing went wrong in reading; a text there blocks the
    // run, as shown further down.
    dialog.showPlan(mainwindow::planFor(local, remote, dialog.choices()), {});
    ASSERT_EQ(dialog.lstPreview().topLevelItemCount(), 2) << "every action is listed";
    EXPECT_EQ(dialog.lstPreview().topLevelItem(0)->text(0), "Delete locally");
    EXPECT_TRUE(dialog.lblSummary().text().contains("1 of them deletions"));
    ASSERT_TRUE(dialog.cmdRun().isEnabled());

    // Any change takes the preview away.
    dialog.txtExclude().setText("*.tmp");
    // The pattern "*.tmp" matches neither file, so the plan would come out the same. The preview
    // is dropped all the same, as the rule goes by the change and not by its effect.
    EXPECT_FALSE(dialog.cmdRun().isEnabled());
    EXPECT_EQ(dialog.lstPreview().topLevelItemCount(), 0);
    EXPECT_TRUE(dialog.plan().empty());
    // A click on a disabled button emits nothing in Qt, so no request is counted.
    dialog.cmdRun().click();
    EXPECT_EQ(runs.count(), 0);

    // A side that could not be read wholly runs nothing, lest a missing file look deleted.
    dialog.showPlan(mainwindow::planFor(local, remote, dialog.choices()), "pub/sub: permission denied");
    EXPECT_FALSE(dialog.cmdRun().isEnabled());
    EXPECT_TRUE(dialog.lblSummary().text().contains("permission denied"));

    // The same plan without a reading error can be run again, and its click is the first one
    // counted.
    dialog.showPlan(mainwindow::planFor(local, remote, dialog.choices()), {});
    dialog.cmdRun().click();
    EXPECT_EQ(runs.count(), 1);
    dialog.showRun("queued");
    EXPECT_FALSE(dialog.cmdRun().isEnabled()) << "a plan runs once";

    // Both ways deletes nothing, whatever was chosen before.
    dialog.cboDirection().setCurrentIndex(static_cast<int>(SyncChoices::Direction::BothWays));
    // The delete option was checked near the start of this test, so this shows that the direction
    // overrides it.
    EXPECT_FALSE(dialog.choices().deleteTargetOnly);
    EXPECT_FALSE(dialog.optDelete().isEnabled());
}

// By checksum: the choice is there only where the server offers checksums, and files of
// equal size are told by the digests the trees carry.
TEST(SynchronizeDialog, ChecksumIsAChoiceOnlyWhereTheServerOffersOne) {
    mainwindow::SynchronizeDialog dialog("/local", "srv/pub/");
    // The combo box's standard item model lets a single entry be disabled. The entry is found by
    // its enum value, so the order of the list must match the order of Criteria.
    auto* items = qobject_cast<QStandardItemModel*>(dialog.cboCriteria().model());
    ASSERT_NE(items, nullptr);
    QStandardItem* checksum = items->item(static_cast<int>(SyncChoices::Criteria::Checksum));
    EXPECT_FALSE(checksum->isEnabled()) << "not before the server has said";
    dialog.offerChecksum("SHA-256");
    EXPECT_TRUE(checksum->isEnabled());
    EXPECT_TRUE(checksum->toolTip().contains("SHA-256"));
    dialog.cboCriteria().setCurrentIndex(static_cast<int>(SyncChoices::Criteria::Checksum));
    EXPECT_EQ(dialog.choices().criteria, SyncChoices::Criteria::Checksum);
    // An empty name withdraws the offer. Checksum is the current choice at this point, so the
    // dialog has to move to another criterion as well as disable the entry.
    dialog.offerChecksum({});
    EXPECT_FALSE(checksum->isEnabled());
    EXPECT_TRUE(checksum->toolTip().contains("offers no checksum"));
    EXPECT_EQ(dialog.choices().criteria, SyncChoices::Criteria::TimeAndSize) << "a choice no longer offered is left";

    constexpr std::int64_t T = 1'700'000'000;
    // The size is fixed at 4, so just the time and the digest can tell two files apart.
    auto hashed = [&](const char* name, std::int64_t mtime, const char* digest) {
        SyncEntry e = file(name, 4, mtime);
        e.digest = digest;
        return e;
    };
    // edited.txt has equal times but digests aa and bb; touched.txt has times 100 apart but the
    // digest cc on both sides.
    const model::sync::Tree local{{"", {hashed("edited.txt", T, "aa"), hashed("touched.txt", T + 100, "cc")}}};
    const model::sync::Tree remote{{"", {hashed("edited.txt", T, "bb"), hashed("touched.txt", T, "cc")}}};
    SyncChoices choices;
    choices.criteria = SyncChoices::Criteria::Checksum;
    // The digest decides, so the later time of touched.txt does not bring it into the plan.
    EXPECT_EQ(words(mainwindow::planFor(local, remote, choices)), (std::vector<std::string>{"d replace edited.txt"}));
    choices.direction = SyncChoices::Direction::BothWays;
    EXPECT_EQ(words(mainwindow::planFor(local, remote, choices)), (std::vector<std::string>{"- error edited.txt"}))
        << "both ways, other content at one time is a clash left alone";
    // The direction is still both ways. Now edited.txt looks equal, its size and time being the
    // same, and touched.txt goes up because the local copy is newer.
    choices.criteria = SyncChoices::Criteria::TimeAndSize;
    EXPECT_EQ(words(mainwindow::planFor(local, remote, choices)), (std::vector<std::string>{"u replace touched.txt"}));
}

}  // namespace
