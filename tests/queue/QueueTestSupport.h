// Shared by the queue's tests: a scratch folder per test, file helpers, and running a
// queue to its end through its hand-over with a bound.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/queue/TransferQueue.h"

namespace queuetest {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeFile(const fs::path& p, const std::string& data) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
}

// The relative path and content of every regular file below root, sorted.
inline std::map<std::string, std::string> treeOf(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = readFile(e.path());
    }
    return out;
}

class ScratchFolder : public testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("tarnwick-queue-" + std::to_string(::getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

// Handles notifications until the queue has finished (at most about 60 s).
inline bool runToEnd(engine::queue::TransferQueue& queue, int rounds = 1200) {
    for (int i = 0; i < rounds && !queue.finished(); ++i) queue.waitAndDispatch(std::chrono::milliseconds(50));
    return queue.finished();
}

}  // namespace queuetest
