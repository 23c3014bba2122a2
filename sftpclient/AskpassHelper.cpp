// tarnwick-askpass: the SSH_ASKPASS program of the SFTP sessions. ssh runs it with the
// prompt as its argument; it hands the prompt to the session over the socket named by
// TARNWICK_ASKPASS_SOCKET and prints the answer (exit 0), or exits 1 when refused.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* path = std::getenv("TARNWICK_ASKPASS_SOCKET");
    if (!path || argc < 2)
        return 1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof addr.sun_path)
        return 1;
    std::strcpy(addr.sun_path, path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return 1;
    const std::string prompt = argv[1];
    std::size_t sent = 0;
    while (sent < prompt.size()) {
        const ssize_t n = ::write(fd, prompt.data() + sent, prompt.size() - sent);
        if (n <= 0)
            return 1;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buf[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0)
            return 1;
        if (n == 0)
            break;
        answer.append(buf, static_cast<std::size_t>(n));
        if (answer.size() > 64 * 1024)
            return 1;
    }
    ::close(fd);
    if (answer.empty() || answer[0] != 'Y')
        return 1;
    std::fwrite(answer.data() + 1, 1, answer.size() - 1, stdout);
    std::fputc('\n', stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
