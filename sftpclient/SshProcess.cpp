// Spawning ssh with its standard input and output on Unix stream sockets (a third less
// of our CPU per downloaded megabyte than pipes) and its errors on a pipe; posix_spawn,
// so nothing runs between fork and exec in this multi-threaded process.
#include "sftpclient/SshProcess.h"

#include <asio/buffer.hpp>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs one child process and connects its three standard streams to asio descriptors. start()
// makes the descriptor pairs, spawns the child, hands our ends to m_in, m_out and m_err and sets
// off a read loop that collects error text until the stream ends. terminate(), which the
// destructor also calls, closes our ends before it signals and reaps the child. m_pid ties these
// together: above zero, there is a child still to be reaped.
extern char** environ;

namespace sftpclient {

namespace {

constexpr std::size_t kMaxErrors = 16 * 1024;

// Closes whatever ends were not taken, on every return from start(). After a successful spawn
// those are the child's ends: if we kept the write end of err open, the read loop would never see
// end of file.
struct Pipe {
    int fd[2] = {-1, -1};
    ~Pipe()
    {
        for (int f : fd)
            if (f >= 0)
                ::close(f);
    }
    int take(int i) { return std::exchange(fd[i], -1); }
};

// Without a '=' find() gives npos, so the whole text counts as the name.
std::string nameOf(const std::string& assignment) { return assignment.substr(0, assignment.find('=')); }

}  // namespace

SshProcess::SshProcess(asio::any_io_executor ex)
    : m_in(ex), m_out(ex), m_err(std::make_shared<asio::posix::stream_descriptor>(ex)),
      m_errorsBuffer(std::make_shared<std::string>())
{
}

SshProcess::~SshProcess() { terminate(); }

std::error_code SshProcess::start(const std::string& program, const std::vector<std::string>& argv,
                                  const std::vector<std::string>& env)
{
    // The child gets in.fd[0], out.fd[1] and err.fd[1]; the other end of each pair stays with us.
    Pipe in, out, err;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in.fd) != 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out.fd) != 0 || ::pipe2(err.fd, O_CLOEXEC) != 0)
        return {errno, std::generic_category()};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The ends themselves are close-on-exec; the copies dup2 makes at 0, 1 and 2 are not, so only
    // these three outlast the exec.
    posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A new process group: a Ctrl+C in the driver's terminal reaches us, not ssh first.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    // Ignored signals stay ignored across an exec, so each one is put back to its default for the
    // child.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);

    std::vector<std::string> envStrings;
    for (char** e = environ; e && *e; ++e) {
        const std::string v(*e);
        bool replaced = false;
        for (const auto& add : env)
            replaced = replaced || nameOf(add) == nameOf(v);
        if (!replaced)
            envStrings.push_back(v);
    }
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    // Filled only once envStrings is complete: a later push_back could move the strings and leave
    // these pointers dangling.
    std::vector<char*> envp, args;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy(argv);
    for (auto& s : argCopy)
        args.push_back(s.data());
    args.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp returns the error number itself, so errno is not consulted here.
    if (rc != 0)
        return {rc, std::generic_category()};
    // Stored before the assigns below, so that terminate() still reaps the child if one of them
    // fails.
    m_pid = pid;

    std::error_code ec;
    m_in.assign(in.take(1), ec);
    if (!ec)
        m_out.assign(out.take(0), ec);
    if (!ec)
        m_err->assign(err.take(0), ec);
    if (ec)
        return ec;
    m_in.non_blocking(true, ec);
    m_out.non_blocking(true, ec);
    m_err->non_blocking(true, ec);
    readErrors();
    return {};
}

void SshProcess::readErrors()
{
    readErrorsInto(m_err, m_errorsBuffer, m_errorsEnded);
}

// Holds the descriptor and the text by shared pointer: the process object may be gone
// when the last read completes.
void SshProcess::readErrorsInto(std::shared_ptr<asio::posix::stream_descriptor> err,
                                std::shared_ptr<std::string> buf, std::shared_ptr<bool> ended)
{
    auto chunk = std::make_shared<std::array<char, 2048>>();
    err->async_read_some(asio::buffer(*chunk), [chunk, err, buf, ended](const std::error_code& ec, std::size_t n) {
        // End of file and the abort caused by closing the descriptor both end the loop here.
        if (ec) {
            *ended = true;
            return;
        }
        buf->append(chunk->data(), n);
        // Drops the oldest text: 16384 bytes kept plus 2048 new make 18432, so the first 2048 go.
        if (buf->size() > kMaxErrors)
            buf->erase(0, buf->size() - kMaxErrors);
        readErrorsInto(err, buf, ended);
    });
}

void SshProcess::terminate()
{
    std::error_code ignored;
    m_in.close(ignored);
    m_out.close(ignored);
    m_err->close(ignored);
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        // A signal may interrupt the wait; giving up then would leave a zombie.
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Once reaped, the pid may be given to another process, so a second call must not signal
        // it.
        m_pid = -1;
    }
}

}  // namespace sftpclient
