/*
 * Builds the unresponsive peers that stall.h declares, out of Unix sockets, signals and the X
 * server's lock file. SilentListener and queueFull both build their addresses through addressOf
 * and connectTo, so the probe reaches the same file path that the listener bound. DisplayClaim
 * binds abstract addresses instead. xServerProcess yields a pid that Stopped or ResumedAtEnd can
 * then signal.
 */
#include "stall.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace stall {
namespace {

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy takes at most one byte less than sun_path holds, so the zeroed struct keeps a
    // terminating zero. A longer path is cut short.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}

bool connectTo(int socket, const std::string& path) {
    const sockaddr_un address = addressOf(path);
    return connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

SilentListener::SilentListener(std::string socketPath, bool full) : path(std::move(socketPath)) {
    const sockaddr_un address = addressOf(path);
    listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // A queue of one (backlog 0) is full with the one waiting connection; otherwise it has room.
    listen(listener, full ? 0 : 16);
    if (full) {
        waiting = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The connect completes without any accept, and its connection then fills the backlog-0
        // queue.
        connectTo(waiting, path);
    }
}

SilentListener::~SilentListener() {
    // `waiting` is closed before `listener`, and -1 marks a descriptor that was never opened.
    for (const int fd : {waiting, listener}) {
        if (fd >= 0) close(fd);
    }
    unlink(path.c_str());
}

bool queueFull(const std::string& path) {
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // errno is read only when connect failed. Any failure other than EAGAIN, such as no socket
    // file, counts as not full.
    const bool full = !connectTo(probe, path) && errno == EAGAIN;
    close(probe);
    return full;
}

DisplayClaim::DisplayClaim(bool listening, const std::function<bool(int)>& takeTheRest) {
    for (int candidate = 900; candidate < 1000 && number < 0; ++candidate) {
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // When no socket can be made, the search ends with `number` still -1.
        if (s < 0) return;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = "/tmp/.X11-unix/X" + std::to_string(candidate);
        // sun_path[0] stays zero from the value-initialisation, which makes the address abstract.
        name.copy(address.sun_path + 1, sizeof address.sun_path - 2);
        // The length counts the leading zero and the name without a terminator. For example,
        // "/tmp/.X11-unix/X900" has 19 bytes, so the length is offsetof plus 20.
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        // Bound first, then the files looked at: whoever else looks after this sees the claim.
        const bool claimed = bind(s, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                             (!listening || listen(s, 4) == 0) && !std::filesystem::exists(name) &&
                             !std::filesystem::exists("/tmp/.X" + std::to_string(candidate) + "-lock") &&
                             (!takeTheRest || takeTheRest(candidate));
        if (claimed) {
            number = candidate;
            socket = s;
        } else {
            close(s);
        }
    }
}

DisplayClaim::~DisplayClaim() {
    if (socket >= 0) close(socket);
}

Stopped::Stopped(pid_t process) : pid(process) { kill(pid, SIGSTOP); }

Stopped::~Stopped() { kill(pid, SIGCONT); }

ResumedAtEnd::~ResumedAtEnd() {
    // The guard skips the -1 that xServerProcess returns, which kill would otherwise send to every
    // process it may signal.
    if (pid > 0) kill(pid, SIGCONT);
}

pid_t xServerProcess() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] != ':') return -1;
    // ":12.0" gives "12". For ":12", find returns npos and substr keeps the whole "12".
    const std::string number = std::string(display + 1).substr(0, std::string(display + 1).find('.'));
    std::ifstream lock("/tmp/.X" + number + "-lock");
    long pid = -1;
    // A missing file, non-numeric text, zero or a negative number all give -1.
    if (!(lock >> pid) || pid <= 0) return -1;
    return static_cast<pid_t>(pid);
}

std::chrono::milliseconds timed(const std::string& name, const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    std::cout << "[ bounded  ] " << name << ": " << took.count() << " ms" << std::endl;
    return took;
}

}  // namespace stall
