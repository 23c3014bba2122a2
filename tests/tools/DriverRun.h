// Runs the command-line driver as a child process with a bound, for the driver's tests:
// a run that does not end within a minute is killed and fails the test.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace drivertest {

struct Outcome {
    int status = -1;   // the exit status; -1 when killed by a signal
    std::string out;
    std::string err;
};

std::string readFile(const std::filesystem::path& p);
// The relative path and content of every regular file below root.
std::map<std::string, std::string> treeOf(const std::filesystem::path& root);

// A fixture with a private folder (m_dir, and m_dir/"work" for local files).
class DriverTest {
protected:
    DriverTest();
    ~DriverTest();

    // The driver with args; TARNWICK_FTP_PASSWORD is taken out of the environment and
    // extraEnv ("NAME=value") added.
    // input, when given, is the driver's standard input.
    Outcome run(std::vector<std::string> args, const std::vector<std::string>& extraEnv = {},
                const std::string* input = nullptr) const;
    std::size_t workEntries() const;

    std::filesystem::path m_dir;
};

}  // namespace drivertest
