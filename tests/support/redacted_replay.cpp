/*
 * Runs tessary-replay as a child process and compares what a redacted copy of a trace replays to
 * with what the trace itself replays to. replayWith starts every child and collects its status and
 * combined output. redactedCopyDiffers replays the trace plainly and with --redact and checks that
 * the two reports agree. It then hands over to copyReplaysAs, which compares only the verdicts
 * verdictsOf extracts, since the copy's replaced texts may differ.
 */
#include "support/redacted_replay.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

extern char** environ;

namespace support {
namespace {

std::string contentOf(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text;
}

}  // namespace

// A line matching either pattern keeps only its matched prefix, so texts after it drop out; other
// lines starting with run or tessary-replay: are kept whole, and all remaining lines are dropped.
std::vector<std::string> verdictsOf(const std::string& report) {
    static const std::regex run(
        R"(^(run -?[0-9]+: (tessary-doctor )?(as recorded: [0-9]+ events, status [0-9]+|line [0-9]+:|recorded status -?[0-9]+)))");
    static const std::regex refusal(R"(^tessary-replay: trace line [0-9]+:)");
    std::vector<std::string> verdicts;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, run) || std::regex_search(line, match, refusal)) {
            verdicts.push_back(match.str(0));
        } else if (line.starts_with("run ") || line.starts_with("tessary-replay:")) {
            verdicts.push_back(line);
        }
    }
    return verdicts;
}

ReplayReport replayWith(const std::string& binary, const std::vector<std::string>& arguments) {
    char name[] = "/tmp/tessary-redacted-replay-XXXXXX";
    const int fd = mkstemp(name);
    ReplayReport result;
    // Without a scratch file the result stays at status -1 with an empty report.
    if (fd < 0) return result;
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both streams go to one open file, so their output shares it in the order it was written.
    posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fd, STDERR_FILENO);
    pid_t pid = -1;
    int status = -1;
    // posix_spawn does not search PATH, so binary must be a path; a failed spawn leaves status at
    // -1, reported as -1 like a child ended by a signal.
    if (posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fd);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.report = contentOf(name);
    unlink(name);
    return result;
}

std::string redactedCopyDiffers(const std::string& binary, const std::string& trace, const std::string& copy) {
    // Removed first, so a copy left by an earlier run cannot pass for one this run wrote.
    std::filesystem::remove(copy);
    const ReplayReport original = replayWith(binary, {trace});
    const ReplayReport redacting = replayWith(binary, {"--redact", copy, trace});
    // Status 2 is taken as a refusal: redacting must refuse with the identical report and write no
    // copy.
    if (original.status == 2) {
        if (redacting.status != 2 || redacting.report != original.report) {
            return "the refused trace is reported otherwise when redacted:\n" + redacting.report;
        }
        return std::filesystem::exists(copy) ? "a refused trace left a redacted copy" : "";
    }
    const std::string said = "written to " + copy + "\n";
    const std::size_t first = redacting.report.find('\n');
    // Up to and including the first newline, or the whole report when there is none.
    const std::string firstLine = redacting.report.substr(0, first == std::string::npos ? first : first + 1);
    if (!firstLine.starts_with("redacted: ") || !firstLine.ends_with(" texts replaced, " + said)) {
        return "the redacting run does not say so first:\n" + redacting.report;
    }
    if (redacting.status != original.status || redacting.report.substr(firstLine.size()) != original.report) {
        return "the redacting run replays otherwise than a plain replay:\n" + redacting.report + "\nnot\n" + original.report;
    }
    return copyReplaysAs(binary, copy, original);
}

std::string copyReplaysAs(const std::string& binary, const std::string& copy, const ReplayReport& trace) {
    std::string report = trace.report;
    // A redacting run's report has one extra first line, dropped so the rest lines up with a plain
    // replay.
    if (report.starts_with("redacted: ")) report.erase(0, report.find('\n') + 1);
    const ReplayReport copied = replayWith(binary, {copy});
    if (copied.status != trace.status || verdictsOf(copied.report) != verdictsOf(report)) {
        return "the redacted copy replays to\n" + joined(verdictsOf(copied.report)) + "with status " +
               std::to_string(copied.status) + ", the trace to\n" + joined(verdictsOf(report)) + "with status " +
               std::to_string(trace.status) + "\n" + copied.report;
    }
    return "";
}

}  // namespace support
