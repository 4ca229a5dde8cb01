// Peers that never answer, for the tests of bounded waits: a socket that listens and never
// accepts, a process held stopped, the X server of the display in use, and the time that a piece
// of work took.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace stall {

// A socket at `path` that listens and never accepts. With `full`, one connection already waits
// in its queue, which holds only that one, so that connecting to it blocks. Closed and removed
// when it ends.
struct SilentListener {
    std::string path;
    int listener = -1;
    int waiting = -1;

    SilentListener(std::string socketPath, bool full);
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
};

// Whether a connection to the socket at `path` would have to wait: a non-blocking connect says
// so at once. When the queue has room, that connection takes a place in it.
bool queueFull(const std::string& path);

// A display number of the test's own, from 900 to 999, for as long as it lives. The number's
// abstract address, @/tmp/.X11-unix/X<n> (the one Xlib tries first), is bound here: the kernel
// lets one socket on the machine hold it and frees it when the process ends, so no other test and
// no other suite takes the number meanwhile, and nothing is left behind. A number whose socket
// file or lock file an X server keeps in /tmp is passed over. With `listening`, the abstract
// socket listens (and queues connections that nobody accepts); without, a connection to it is
// refused at once, as where nothing listens. `takeTheRest`, when given, takes whatever else of
// the number the test needs (a port) and says whether it could; when it cannot, the next number
// is tried. `number` is -1 when none is free.
struct DisplayClaim {
    int number = -1;
    int socket = -1;

    explicit DisplayClaim(bool listening, const std::function<bool(int)>& takeTheRest = {});
    ~DisplayClaim();
    DisplayClaim(const DisplayClaim&) = delete;
    DisplayClaim& operator=(const DisplayClaim&) = delete;
};

// Holds a process stopped (SIGSTOP) for as long as it lives; SIGCONT when it ends.
struct Stopped {
    pid_t pid;
    explicit Stopped(pid_t process);
    ~Stopped();
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;
};

// Resumes (SIGCONT) a process when it ends, whoever stopped it meanwhile: a test that lets
// another process stop the X server still resumes it on every path, a failed assertion included.
struct ResumedAtEnd {
    pid_t pid;
    ~ResumedAtEnd();
};

// The process of the X server of $DISPLAY (":N" or ":N.S"), from the lock file that the server
// keeps, /tmp/.XN-lock; -1 when it cannot be read.
pid_t xServerProcess();

// How long the work took. Prints "[ bounded  ] <name>: <milliseconds> ms", so that a test's
// log shows each bounded wait it measured.
std::chrono::milliseconds timed(const std::string& name, const std::function<void()>& work);

}  // namespace stall
