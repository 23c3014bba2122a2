// The driver as a child process: posix_spawn with stdout and stderr to files, and a
// watchdog thread that kills a run that hangs.
#include "tests/tools/DriverRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts the driver binary, waits for it to end and returns its exit status and output. The
// fixture's constructor makes a private folder, run() keeps the child's stdin, stdout and stderr
// there under fixed names, and the destructor removes it all. Each run overwrites the output of
// the one before, so runs of one fixture must follow one another.
extern char** environ;

namespace drivertest {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::map<std::string, std::string> treeOf(const fs::path& root)
{
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file())
            out[fs::relative(e.path(), root).generic_string()] = readFile(e.path());
    }
    return out;
}

DriverTest::DriverTest()
{
    // There is test info only while a test runs, so the fixture cannot be built outside one. Names
    // of parameterized tests contain slashes, which makes m_dir several folders deep;
    // create_directories makes them all.
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() /
            ("tarnwick-cli-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "work");
}

DriverTest::~DriverTest()
{
    // The overload with an error code is used because an exception leaving a destructor would end
    // the test program.
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
}

Outcome DriverTest::run(std::vector<std::string> args, const std::vector<std::string>& extraEnv,
                        const std::string* input) const
{
    args.insert(args.begin(), TARNWICK_FTP_BINARY);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("TARNWICK_FTP_PASSWORD=", 0) != 0)
            envStore.emplace_back(*e);
    }
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    // These pointers lead into envStore's strings, so they are gathered only after the last
    // insertion, which might have moved them.
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string outPath = (m_dir / "stdout").string(), errPath = (m_dir / "stderr").string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Files rather than pipes: a child that writes a lot cannot block on a full pipe while the
    // parent sits in waitpid.
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string inPath = (m_dir / "stdin").string();
    if (input) {
        std::ofstream(inPath, std::ios::binary) << *input;
        posix_spawn_file_actions_addopen(&fa, 0, inPath.c_str(), O_RDONLY, 0);
    }
    pid_t pid = 0;
    Outcome r;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return r;
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false, killed = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // The wait returns false only if ended is still unset after 60 seconds; a run that
        // finishes earlier wakes the thread at once.
        if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return ended; })) {
            killed = true;
            ::kill(pid, SIGKILL);
        }
    });
    int status = 0;
    ::waitpid(pid, &status, 0);
    {
        // Setting ended under the mutex keeps the watchdog from missing the notification between
        // its check and its sleep.
        std::lock_guard lock(mutex);
        ended = true;
    }
    cv.notify_all();
    watchdog.join();
    // After the join no other thread can write killed, so it is read without the lock.
    if (killed)
        ADD_FAILURE() << "tarnwick-ftp did not end";
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    return r;
}

std::size_t DriverTest::workEntries() const
{
    // Counts the direct entries of work, files and folders alike, without descending.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_dir / "work"), {}));
}

}  // namespace drivertest
