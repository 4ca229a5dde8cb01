// The tool's entry point itself (main), over the fake desktop: a standard descriptor that the
// host left closed never reaches a file that the run opens; started under the name
// tessary-doctor, by its path or by its bare name, it is the doctor, whose permission answer is
// the run's own, and which outlives a host that stops reading or limits the file size.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string contentOf(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Runs the entry point with one standard descriptor closed; the other two on /dev/null.
int runWithClosed(int closed, bool trusted, const std::string& opened, const std::string& result) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    environment.push_back("TESSARY_TEST_OPENED_FILE=" + opened);
    environment.push_back(std::string("TESSARY_TEST_TRUSTED=") + (trusted ? "1" : "0"));
    std::vector<char*> environmentPointers;
    for (std::string& entry : environment) environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);
    std::vector<std::string> argv{TESSARY_OVER_FAKE, "1", result};
    std::vector<char*> argvPointers;
    for (std::string& argument : argv) argvPointers.push_back(argument.data());
    argvPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd) {
        if (fd == closed) {
            posix_spawn_file_actions_addclose(&actions, fd);
        } else {
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
        }
    }
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argvPointers[0], &actions, nullptr, argvPointers.data(), environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Entry, AClosedStandardDescriptorNeverReachesAFileOfTheRun) {
    struct Case {
        int closed;
        bool trusted;  // a complete exchange writes standard output, a failure standard error
        int status;
    };
    const Case cases[] = {{STDOUT_FILENO, true, 0}, {STDERR_FILENO, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("descriptor " + std::to_string(c.closed) + " closed");
        const std::filesystem::path directory = std::filesystem::temp_directory_path() /
                                                ("tessary-entry-" + std::to_string(getpid()) + "-" + std::to_string(c.closed));
        std::filesystem::create_directories(directory);
        const std::string opened = (directory / "opened").string();
        const std::string result = (directory / "result").string();
        EXPECT_EQ(runWithClosed(c.closed, c.trusted, opened, result), c.status);
        ASSERT_TRUE(std::filesystem::exists(opened)) << "the desktop opened no file";
        EXPECT_EQ(contentOf(opened), "");
        std::filesystem::remove_all(directory);
    }
}

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

// This process's environment with the fake desktop's two variables added.
std::vector<std::string> environmentFor(bool trusted, const std::filesystem::path& directory) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    environment.push_back("TESSARY_TEST_OPENED_FILE=" + (directory / "opened").string());
    environment.push_back(std::string("TESSARY_TEST_TRUSTED=") + (trusted ? "1" : "0"));
    return environment;
}

// Runs the entry point from the path `program` with these arguments, the trust answer of the
// fake desktop, and its standard output and error captured. Its argv[0] is `name`, else the
// path: a shell that found the program on PATH passes its bare name.
Ran runAs(const std::string& program, const std::vector<std::string>& arguments, bool trusted,
          const std::filesystem::path& directory, const std::string& name = "") {
    std::vector<std::string> environment = environmentFor(trusted, directory);
    std::vector<char*> environmentPointers;
    for (std::string& entry : environment) environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);
    std::vector<std::string> argv{name.empty() ? program : name};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argvPointers;
    for (std::string& argument : argv) argvPointers.push_back(argument.data());
    argvPointers.push_back(nullptr);

    const std::string out = (directory / "stdout").string();
    const std::string err = (directory / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argvPointers.data(), environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    Ran ran;
    if (failed != 0) return ran;
    int status = 0;
    waitpid(pid, &status, 0);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ran.out = contentOf(out);
    ran.err = contentOf(err);
    return ran;
}

// A scratch directory with the entry point under more names: tessary-doctor, a symbolic link as
// installed, and others that only begin or end like it.
struct Names {
    std::filesystem::path directory;
    std::string doctor;
    std::vector<std::string> others;
    Names() {
        directory = std::filesystem::temp_directory_path() / ("tessary-entry-names-" + std::to_string(getpid()));
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
        doctor = (directory / "tessary-doctor").string();
        std::filesystem::create_symlink(TESSARY_OVER_FAKE, doctor);
        for (const char* name : {"tessary-doctor-not", "my-tessary-doctor", "old-tessary-doctor"}) {
            others.push_back((directory / name).string());
            std::filesystem::create_symlink(TESSARY_OVER_FAKE, others.back());
        }
    }
    ~Names() { std::filesystem::remove_all(directory); }
};

std::string permissionLine(const std::string& report) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > 12 && line.substr(12).starts_with("permission: ")) return line;
    }
    return {};
}

// The doctor and a run cannot disagree about the permission: the doctor is the same executable
// started under another name, so it asks the same process's question of the same desktop. For
// each trust answer, the doctor's permission line and the run's outcome say the same.
TEST(Entry, TheDoctorsPermissionIsTheRunsOwn) {
    const Names names;
    EXPECT_TRUE(std::filesystem::equivalent(names.doctor, TESSARY_OVER_FAKE)) << "the doctor is the same file";
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "trusted" : "not trusted");
        const Ran doctor = runAs(names.doctor, {}, trusted, names.directory);
        const std::string line = permissionLine(doctor.out);
        ASSERT_FALSE(line.empty()) << doctor.out << doctor.err;
        EXPECT_EQ(doctor.err, "");
        const std::string result = (names.directory / "result").string();
        const Ran run = runAs(TESSARY_OVER_FAKE, {"1", result}, trusted, names.directory);
        if (trusted) {
            EXPECT_TRUE(line.starts_with("ok          permission: ")) << line;
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, result + "\n");
        } else {
            EXPECT_TRUE(line.starts_with("fail        permission: ")) << line;
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "TESSARY: macOS accessibility permission is missing\n");
        }
        std::filesystem::remove(result);
    }
}

// Under the name tessary-doctor, started by its path or by its bare name as a shell passes it,
// --version prints the doctor's name, version and commit; under every other name the program is
// tessary, whose command line has no options: --version is a usage error there, with tessary's
// own message, whatever the program's name.
TEST(Entry, OnlyTheNameTessaryDoctorMakesTheDoctor) {
    const Names names;
    for (const std::string& name : {names.doctor, std::string("tessary-doctor")}) {
        SCOPED_TRACE("started as " + name);
        const Ran version = runAs(names.doctor, {"--version"}, true, names.directory, name);
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.err, "");
        EXPECT_TRUE(std::regex_match(version.out, std::regex("tessary-doctor [0-9]+\\.[0-9]+\\.[0-9]+ \\(([0-9a-f]{4,}|unknown)\\)\n")))
            << version.out;
    }
    const std::string usage = "TESSARY: usage: tessary <command-id> <absolute-result-path>\n";
    std::vector<std::string> programs{TESSARY_OVER_FAKE};
    programs.insert(programs.end(), names.others.begin(), names.others.end());
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        for (const std::vector<std::string>& arguments :
             std::vector<std::vector<std::string>>{{"--version"}, {"--help"}, {}}) {
            const Ran ran = runAs(program, arguments, true, names.directory);
            EXPECT_EQ(ran.status, 1);
            EXPECT_EQ(ran.out, "");
            EXPECT_EQ(ran.err, usage);
        }
    }
}

// How a host leaves the doctor's standard output.
enum class Output {
    file,           // a file
    readerGone,     // a pipe whose reader has closed it
    fileSizeLimit,  // a file, with a file-size limit (ulimit -f) of a few bytes
};

struct Ended {
    bool exited = false;
    int status = -1;  // the exit status, or the signal that ended it
};

// Runs the doctor (the path `doctor`) with its standard output as `output` leaves it, from a
// host that leaves SIGPIPE and SIGXFSZ at their default, as a shell does.
Ended runDoctorTo(Output output, const std::string& doctor, const std::vector<std::string>& arguments,
                  const std::filesystem::path& directory) {
    std::vector<std::string> environment = environmentFor(true, directory);
    std::vector<char*> environmentPointers;
    for (std::string& entry : environment) environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);
    std::vector<std::string> argv{doctor};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argvPointers;
    for (std::string& argument : argv) argvPointers.push_back(argument.data());
    argvPointers.push_back(nullptr);

    int out = -1;
    if (output == Output::readerGone) {
        int ends[2];
        if (pipe(ends) != 0) return {};
        close(ends[0]);
        out = ends[1];
    } else {
        out = open((directory / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0) return {};
    }
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        std::signal(SIGXFSZ, SIG_DFL);
        if (output == Output::fileSizeLimit) {
            struct rlimit limit {};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 8;
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        dup2(null, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execve(argvPointers[0], argvPointers.data(), environmentPointers.data());
        _exit(127);
    }
    close(out);
    close(null);
    Ended ended;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return ended;
    ended.exited = WIFEXITED(status);
    ended.status = ended.exited ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status)
                                                                            : -1;
    return ended;
}

// A host that stops reading the doctor's output, or limits the size of the file it writes to,
// changes nothing of its outcome: the write fails quietly, and the doctor ends with the status
// its checks give (or 0 for --version), as with a file it can write whole; it never dies of
// SIGPIPE or SIGXFSZ.
TEST(Entry, TheDoctorEndsWithItsStatusWhateverBecomesOfItsOutput) {
    const Names names;
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{{}, {"--version"}}) {
        SCOPED_TRACE(arguments.empty() ? "the checks" : "--version");
        const Ended whole = runDoctorTo(Output::file, names.doctor, arguments, names.directory);
        ASSERT_TRUE(whole.exited) << "signal " << whole.status;
        ASSERT_GT(contentOf((names.directory / "stdout").string()).size(), 8u) << "an output longer than the limit below";
        if (!arguments.empty()) {
            EXPECT_EQ(whole.status, 0);
        }
        for (const Output output : {Output::readerGone, Output::fileSizeLimit}) {
            SCOPED_TRACE(output == Output::readerGone ? "its reader gone" : "a file-size limit");
            const Ended ended = runDoctorTo(output, names.doctor, arguments, names.directory);
            EXPECT_TRUE(ended.exited) << "ended by signal " << ended.status;
            EXPECT_EQ(ended.status, whole.status);
        }
    }
}

}  // namespace
