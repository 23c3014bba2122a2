// The direct-save handshake of a drag out of the list, without X: the target's address
// taken apart, the answer, and the files handed on once, after the answer.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "mainwindow/DirectSave.h"
#include "tests/mainwindow/GuiTestSupport.h"

namespace fs = std::filesystem;
using mainwindow::DirectSave;

namespace {

class DirectSaveTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string root = dir.path().toStdString();
    std::shared_ptr<guitest::FakeDragWindow> window = std::make_shared<guitest::FakeDragWindow>();
    QObject context;
    std::vector<DirectSave::Destination> saved;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        fs::create_directories(root + "/in it");
    }
    std::unique_ptr<DirectSave> drag(std::shared_ptr<DirectSave::Window> w) {
        return std::make_unique<DirectSave>("a.bin", "ftp://host/a.bin\nftp://host/b.bin", std::move(w), &context,
                                            [this](const DirectSave::Destination& d) { saved.push_back(d); });
    }
};

TEST_F(DirectSaveTest, TheTargetsAddressNamesAnExistingLocalFolder) {
    struct Case {
        std::string uri;
        std::optional<DirectSave::Destination> expected;
    };
    const std::string host = "workstation";
    const std::vector<Case> cases = {
        {"file://" + root + "/a.bin", DirectSave::Destination{root, "a.bin"}},
        {"file://localhost" + root + "/in%20it/b%C3%A9.bin", DirectSave::Destination{root + "/in it", "b\xC3\xA9.bin"}},
        {"file://Workstation" + root + "/in%20it/", DirectSave::Destination{root + "/in it", ""}},
        {"file:///a.bin", DirectSave::Destination{"/", "a.bin"}},
        // a name that is not UTF-8 keeps its bytes
        {"file://" + root + "/%FF.bin", DirectSave::Destination{root, "\xFF.bin"}},
        {"file://elsewhere" + root + "/a.bin", std::nullopt},   // another machine's folder
        {"ftp://localhost" + root + "/a.bin", std::nullopt},
        {"http://" + root + "/a.bin", std::nullopt},
        {root + "/a.bin", std::nullopt},                        // no scheme
        {"a.bin", std::nullopt},                                 // the proposed name, unanswered
        {"", std::nullopt},
        {"file://" + root + "/missing/a.bin", std::nullopt},    // no such folder
        {"file://" + root + "/a.bin/x", std::nullopt},          // a file is no folder
        {"file://" + root + "/..", std::nullopt},
        {"file://" + root + "/a%00b", std::nullopt},
        {"file://" + root + "/a.bin?x=1", std::nullopt},
        {"file://user@localhost" + root + "/a.bin", std::nullopt},
        {"file://[::1" + root + "/a.bin", std::nullopt},        // malformed host
    };
    std::ofstream(root + "/a.bin") << "x";
    for (const Case& c : cases) {
        EXPECT_EQ(DirectSave::destinationOf(c.uri, host), c.expected) << c.uri;
    }
}

TEST_F(DirectSaveTest, SavedAnswersSAndHandsTheFolderOnOnceAfterTheAnswer) {
    auto data = drag(window);
    EXPECT_TRUE(data->formats().contains(DirectSave::Format));
    // The addresses go as text; no file URL names a file that does not exist yet.
    EXPECT_EQ(data->text(), "ftp://host/a.bin\nftp://host/b.bin");
    EXPECT_FALSE(data->hasUrls());

    data->offerWhenStarted();
    EXPECT_EQ(window->offered, "");   // once the drag has begun, in its event loop
    QCoreApplication::processEvents();
    EXPECT_EQ(window->offered, "a.bin");

    window->written = "file://" + root + "/in%20it/a.bin";
    EXPECT_EQ(data->data(DirectSave::Format), "S");
    EXPECT_TRUE(saved.empty());   // not inside the target's request
    EXPECT_EQ(window->cleared, 1);
    EXPECT_EQ(data->data(DirectSave::Format), "S");   // asked again: nothing more is queued
    QCoreApplication::processEvents();
    EXPECT_EQ(saved, (std::vector<DirectSave::Destination>{{root + "/in it", "a.bin"}}));
}

TEST_F(DirectSaveTest, AnUnusableAddressAnswersFAndSavesNothing) {
    auto data = drag(window);
    data->offerWhenStarted();
    QCoreApplication::processEvents();
    for (const std::string& uri : {std::string("a.bin"), "file://" + root + "/missing/a.bin", std::string("smb://host/share/a.bin")}) {
        window->written = uri;
        EXPECT_EQ(data->data(DirectSave::Format), "F") << uri;
    }
    window->written.reset();   // the target wrote nothing back
    EXPECT_EQ(data->data(DirectSave::Format), "F");
    QCoreApplication::processEvents();
    EXPECT_TRUE(saved.empty());

    // A drag that ended before its first event loop offers nothing.
    auto quick = drag(window);
    window->offered.clear();
    quick->offerWhenStarted();
    quick->dragEnded();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->offered, "");

    // Where the platform has no direct save, the drag offers the text alone.
    auto plain = drag(nullptr);
    EXPECT_FALSE(plain->formats().contains(DirectSave::Format));
    EXPECT_TRUE(plain->data(DirectSave::Format).isEmpty());
    EXPECT_TRUE(plain->hasText());
}

}  // namespace
