// The sites file on disk: mode 0600 whatever the umask, no temporary file left, a missing
// file is an empty list, and a file that cannot be read or written is reported.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sites/SiteStore.h"

namespace {

namespace fs = std::filesystem;

struct SiteStore : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "sites-test-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    static sites::SiteList oneSite(const char* name) {
        sites::Site site;
        site.id = "0123456789abcdef";
        site.name = name;
        site.host = "ftp.example.org";
        return sites::SiteList{{}, {site}};
    }
};

TEST_F(SiteStore, SavesWithMode0600WhateverTheUmaskAndLeavesNoTemporaryFile) {
    const std::string path = (dir / sites::SitesFileName).string();
    const mode_t old = ::umask(0);
    std::string error;
    const bool saved = sites::saveSites(path, oneSite("a"), &error);
    ::umask(old);
    ASSERT_TRUE(saved) << error;
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    ASSERT_TRUE(sites::saveSites(path, oneSite("b"), &error)) << error;
    EXPECT_EQ(sites::loadSites(path, &error), oneSite("b"));
}

TEST_F(SiteStore, AMissingFileIsAnEmptyListAndAFaultyOneIsNamedWithItsLine) {
    std::string error;
    EXPECT_EQ(sites::loadSites((dir / "none.txt").string(), &error), sites::SiteList{});
    const std::string path = (dir / sites::SitesFileName).string();
    std::ofstream(path) << "Format=1\n[Site]\nName=a\n";
    EXPECT_FALSE(sites::loadSites(path, &error));
    EXPECT_EQ(error, path + ", line 2: The site has no host.");
}

TEST_F(SiteStore, AFailedSaveSaysWhyAndLeavesNothingBehind) {
    std::string error;
    const std::string missing = (dir / "missing" / sites::SitesFileName).string();
    EXPECT_FALSE(sites::saveSites(missing, oneSite("a"), &error));
    EXPECT_EQ(error, "Cannot write " + missing + ": No such file or directory");
    // A folder where the file should be: the rename fails (also for root) and the
    // temporary file goes.
    const fs::path taken = dir / "taken";
    fs::create_directories(taken / "inside");
    EXPECT_FALSE(sites::saveSites(taken.string(), oneSite("a"), &error));
    EXPECT_EQ(error.rfind("Cannot write " + taken.string() + ": ", 0), 0u) << error;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

}  // namespace
