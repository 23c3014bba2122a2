// OpenSSH's ssh as a child process carrying the "sftp" subsystem: its standard input and
// output are the SFTP stream, its standard error is kept (bounded) for the reason of a
// failed login. All three descriptors are non-blocking descriptors on the session's executor,
// so the worker thread never waits on the child.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <sys/types.h>

namespace sftpclient {

class SshProcess {
public:
    explicit SshProcess(asio::any_io_executor ex);
    ~SshProcess();   // terminate()
    SshProcess(const SshProcess&) = delete;
    SshProcess& operator=(const SshProcess&) = delete;

    // Starts program with argv (argv[0] included) and the caller's environment plus env
    // ("NAME=value" each, replacing a variable of the same name).
    std::error_code start(const std::string& program, const std::vector<std::string>& argv,
                          const std::vector<std::string>& env);
    asio::posix::stream_descriptor& input() { return m_in; }     // the child's stdin
    asio::posix::stream_descriptor& output() { return m_out; }   // the child's stdout
    // What the child wrote to its standard error so far (the last 16 KiB).
    const std::string& errors() const { return *m_errorsBuffer; }
    bool running() const { return m_pid > 0; }
    // The child closed its standard error (it has ended, or is about to).
    bool errorsEnded() const { return *m_errorsEnded; }
    // Closes the descriptors, ends the child (SIGTERM) and reaps it. Idempotent.
    void terminate();

private:
    void readErrors();
    static void readErrorsInto(std::shared_ptr<asio::posix::stream_descriptor> err,
                               std::shared_ptr<std::string> buf, std::shared_ptr<bool> ended);

    asio::posix::stream_descriptor m_in;
    asio::posix::stream_descriptor m_out;
    std::shared_ptr<asio::posix::stream_descriptor> m_err;
    std::shared_ptr<std::string> m_errorsBuffer;
    std::shared_ptr<bool> m_errorsEnded = std::make_shared<bool>(false);
    pid_t m_pid = -1;
};

}  // namespace sftpclient
