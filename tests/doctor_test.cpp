// tessary-doctor over the fake desktop: each precondition broken alone fails its own line and no
// other; the doctor changes nothing (no input, no activation, no press, no lock, no file but its
// trace); and its trace replays with tessary-replay.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "main/doctor.h"
#include "main/version.h"
#include "support/child_run.h"
#include "support/desktops.h"
#include "support/doctor_lines.h"
#include "support/redacted_replay.h"

// Runs the doctor entry point in a child process over a scripted fake desktop, then checks what it
// printed, its exit status, the fake's record of calls, what its directory holds afterwards, and
// whether its trace replays. readyDesktop builds a baseline on which every line is ok, and each
// case changes one thing in it. runDoctor points the child's working directory, TMPDIR and
// TESSARY_TRACE at a fresh scratch directory, so any file the doctor writes shows up in
// DoctorRun::files. replay spawns the replay binary on a trace and, in its plain form, also checks
// that a redacted copy replays alike. environ is declared for posix_spawn, which passes the test's
// own environment on to the replay binary.
extern char** environ;

namespace {

using fake::node;
using platform::Point;
using platform::Size;

// The doctor's own pid. readyDesktop makes it a child of kTerminalPid, so the parent chain the
// doctor walks is 900, then 800, then 1.
constexpr std::int64_t kOwnPid = 900;
// The starting application's pid. Its path lies inside an .app bundle, which makes it the
// outermost application among the doctor's parents in the baseline.
constexpr std::int64_t kTerminalPid = 800;
// A third process that is no parent of the doctor; cases put it in front, over a click point, or
// as the lock's holder, and it is named by its entry's path.
constexpr std::int64_t kOtherPid = 777;

// A CorelDRAW ready for a run, in front, started from Terminal; a Safari that the cases may put
// in the way.
fake::Desktop readyDesktop() {
    fake::Desktop desktop = corelDesktop("");
    // kCorelPid comes from the support desktops; being frontmost is what keeps the in-front line
    // ok in the baseline.
    desktop.frontmost = kCorelPid;
    desktop.ownProcessId = kOwnPid;
    // Each entry maps a pid to its parent pid and its executable path. The starter lines are
    // derived from these entries only, walking parents up from ownProcessId.
    desktop.processes = {
        {kOwnPid, {kTerminalPid, "/usr/local/bin/tessary-doctor"}},
        {kTerminalPid, {1, "/System/Applications/Utilities/Terminal.app/Contents/MacOS/Terminal"}},
        {kOtherPid, {1, "/Applications/Safari.app/Contents/MacOS/Safari"}},
    };
    // A free lock with holder -1 and an empty reason gives "lock: free (path)" with nothing after
    // the path; a non-empty reason such as "not made yet" is added after a comma.
    desktop.lock = {platform::LockState::free, -1, "/tmp/tessary-501.lock", ""};
    return desktop;
}

// Builds the relay's script row at x 50 and the given y, 200 by 20. The expected lines put its
// click point at 110,y+10, e.g. y 150 gives 110,160, so cases move only y against the list's view.
// Entries of `more` are inserted one at a time at the front, ahead of the default position and
// size; the unanswered-position case expects its failing AXPosition to be the one answered.
fake::Node rowAt(double y, fake::Attributes more = {}) {
    fake::Attributes attributes{{"AXPosition", Point{50, y}}, {"AXSize", Size{200, 20}}};
    for (auto& attribute : more) attributes.insert(attributes.begin(), std::move(attribute));
    return node("row", "AXRow", std::move(attributes),
                {node("name", "AXStaticText", {{"AXValue", std::string("RelayTransportProbe")}})});
}

// Swaps every window of the first application for one inspector window holding `rows`, so anything
// else in its window list is dropped; the rest of the desktop stays as readyDesktop made it.
fake::Desktop withInspectorRows(std::vector<fake::Node> rows) {
    fake::Desktop desktop = readyDesktop();
    desktop.applications.front().windows.clear();
    desktop.applications.front().windows.push_back(inspectorWindow(std::move(rows)));
    return desktop;
}

struct DoctorRun {
    // The child's exit status, stdout, stderr, recorded fake calls, fake clock and count of
    // elements still live, as runInChild hands them back.
    Outcome outcome;
    std::vector<std::string> files;  // what the doctor's directory holds afterwards
    std::string trace;               // the trace file's path
};

// Runs the doctor in a child over `desktop`, with its working and temporary directory a fresh
// one and its trace there, then replays the trace with tessary-replay.
DoctorRun runDoctor(fake::Desktop desktop, const std::function<void()>& prepare = {},
                    std::vector<std::string> arguments = {}) {
    DoctorRun run;
    // A fresh directory per run, so an empty files list proves that this run wrote nothing, and a
    // one-entry list proves that it wrote only its trace.
    const std::string directory = scratchDirectory();
    run.trace = directory + "/doctor.trace";
    // The lambda runs in the child and captures by reference; run.trace is set beforehand so the
    // child sees the path. A failed chdir returns 99, a status that no test expects, so it shows
    // up as a mismatch.
    run.outcome = runInChild([&] {
        // The fake must be installed before the doctor makes its first platform call, which
        // happens inside doctor::runDoctor below.
        fake::install(std::move(desktop));
        if (chdir(directory.c_str()) != 0) return 99;
        // Temporary files also land in the scratch directory, so a lock or temporary file the
        // doctor made there would appear in files.
        setenv("TMPDIR", directory.c_str(), 1);
        // Set before prepare, so a case's prepare can override it, as the trace-path test does
        // with a relative path or a missing folder.
        setenv("TESSARY_TRACE", run.trace.c_str(), 1);
        // Runs in the child after the environment is set, e.g. to hook the fake's first request
        // with a delay.
        if (prepare) prepare();
        // argc leaves out the trailing null; with arguments {"--help"} the vector holds three
        // pointers and argc is 2.
        std::vector<const char*> argv{"tessary-doctor"};
        // The c_str pointers stay valid because `arguments` outlives the call.
        for (const std::string& argument : arguments) argv.push_back(argument.c_str());
        argv.push_back(nullptr);
        return doctor::runDoctor(static_cast<int>(argv.size() - 1), argv.data());
    });
    // Read in the parent after the child has finished, so it reflects everything the doctor left
    // behind.
    run.files = listDirectory(directory);
    return run;
}

// tessary-replay's verdict on a trace: its exit status and what it printed; without a page, its
// redacted copy is checked to replay alike.
std::pair<int, std::string> replay(const std::string& trace, const std::string& page = "") {
    // Each call gets its own scratch directory, so reports of several replays in one test do not
    // mix.
    const std::string report = scratchDirectory() + "/replay";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Stdout creates or truncates the report file.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Stderr opens the same file without O_CREAT, so it relies on the open before it having made
    // the file. O_APPEND makes its writes go to the end instead of overwriting stdout's output at
    // offset zero.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, report.c_str(), O_WRONLY | O_APPEND, 0600);
    const char* copied = std::getenv("TESSARY_REPLAY_BINARY");
    // A non-empty TESSARY_REPLAY_BINARY overrides the built-in TESSARY_REPLAY path; an empty value
    // counts as unset.
    std::string binary = copied != nullptr && *copied != '\0' ? copied : TESSARY_REPLAY;
    // posix_spawn takes an array of non-const char*, so the arguments are held in mutable strings
    // whose data() gives char*.
    std::string path = trace;
    std::string html = "--html";
    std::string pagePath = page;
    // The plain form is `binary trace`; with a page it becomes `binary --html page trace`. In both
    // forms the slots left null keep the array terminated.
    char* argv[] = {binary.data(), path.data(), nullptr, nullptr, nullptr};
    if (!page.empty()) {
        argv[1] = html.data();
        argv[2] = pagePath.data();
        argv[3] = path.data();
    }
    pid_t pid = -1;
    int status = -1;
    // posix_spawn, unlike posix_spawnp, does no PATH search, so the binary must be a path. If the
    // spawn fails, waitpid is skipped and status stays -1, which does not read as a normal exit,
    // so the returned status is -1.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    // Its redacted copy replays with the same verdict.
    if (page.empty()) {
        // An empty result is the pass; anything else is reported with the trace's path. Only calls
        // without a page make this check, so every plain replay in these tests also covers
        // redaction.
        EXPECT_EQ(support::redactedCopyDiffers(binary, trace, report + ".redacted.trace"), "") << trace;
    }
    // Both streams come back from the one report file; a file that cannot be read gives an empty
    // report.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(report).value_or("")};
}

const std::vector<std::string> kCorelDrawChecks = {"answering", "alert", "inspector", "row-in-view",
                                                   "row-point", "run-point", "in-front", "rename"};

TEST(Doctor, AReadyDesktopIsOkOnEveryLineInTheRunsOrder) {
    // The baseline: every line is ok, the exit status is 0, and nothing goes to stderr.
    const DoctorRun run = runDoctor(readyDesktop());
    EXPECT_EQ(run.outcome.status, 0) << run.outcome.out;
    EXPECT_EQ(run.outcome.err, "");
    const std::string trace = run.trace;
    // The lines come in the order of a run's checks. Each verdict is padded to 12 columns ("ok"
    // plus ten spaces, "fail" plus eight, "cannot tell" plus one), which the other tests rely on
    // when they cut a line's name at offset 12.
    EXPECT_EQ(linesOf(run.outcome.out),
              (std::vector<std::string>{
                  "ok          permission: accessibility allowed; the system decides for Terminal.app (pid 800), the outermost "
                  "application among the parents, most likely; on macOS, to confirm, run log stream --predicate 'subsystem == "
                  "\"com.apple.TCC\"' during a run: its request names the responsible process",
                  "ok          input: posting events allowed",
                  "ok          signature: Developer ID of team ABCDE12345, identifier com.tessary.tessary: an Accessibility "
                  "grant survives an update signed the same way; for now macOS asks about Terminal.app, whose grant is its own",
                  "ok          running: 1 instance; a run binds pid 4242",
                  "ok          answering: first answer after 0.0 ms",
                  "ok          alert: no alert open",
                  "ok          inspector: found its window, its script list and the row of RelayTransportProbe",
                  "ok          row-in-view: the row's click point 110,160, the list's view 50,120 240x300: inside",
                  "ok          row-point: at the row's click point 110,160: CorelDRAW",
                  "ok          run-point: at the Run point 66,486: CorelDRAW",
                  "ok          in-front: CorelDRAW is in front",
                  "ok          rename: no rename open in the row",
                  "ok          lock: free (/tmp/tessary-501.lock)",
                  "ok          trace: a run appends its trace to " + trace + "; to send it, tessary-replay --redact <copy> " +
                      trace + " makes a copy without its private texts",
              }));
    // Every accessibility element the doctor obtained has been let go by the time it exits.
    EXPECT_EQ(run.outcome.liveElements, 0);
}

// Each precondition broken alone: its line fails (or, for what is information only, cannot
// tell), the lines that cannot be asked without it cannot tell, and every other line is ok.
TEST(Doctor, EachPreconditionBrokenAloneFailsExactlyItsOwnLine) {
    // One broken precondition. notOk lists only the lines that differ from ok, and line is
    // compared whole against the doctor's line of the same name.
    struct Case {
        const char* what;
        std::function<fake::Desktop()> desktop;
        std::function<void()> prepare;
        std::map<std::string, std::string> notOk;  // name -> verdict; every other line is ok
        std::string line;                          // the line of the broken precondition, whole
    };
    // An alert placed first in the window list, ahead of the inspector. Its text holds a newline,
    // which the expected line shows escaped as \n.
    const auto alertOpen = [] {
        fake::Desktop desktop = readyDesktop();
        desktop.applications.front().windows.insert(desktop.applications.front().windows.begin(),
                                                    alertWindow("alert", "TALVO_RELAY_BEGIN_7\nleft over"));
        return desktop;
    };
    // An alert's text of `length` characters: the relay's begin marker, then digits.
    const auto alertOf = [](std::size_t length) {
        // Each character after the marker is '0' plus its index modulo 10. The marker is 18
        // characters long, so the digits run 8, 9, 0, 1 and so on, as the expected lines show.
        return [length] {
            std::string text = "TALVO_RELAY_BEGIN_";
            while (text.size() < length) text.push_back(static_cast<char>('0' + text.size() % 10));
            fake::Desktop desktop = readyDesktop();
            desktop.applications.front().windows.insert(desktop.applications.front().windows.begin(),
                                                        alertWindow("alert", text));
            return desktop;
        };
    };
    // Worked geometry: another process's window at 100,150 of 50x20 covers the row's click point
    // 110,160; one at 60,480 of 20x20 covers the Run point 66,486; a 300x480 display leaves the
    // Run point's y 486 off the screen, so nothing lies there.
    const Case cases[] = {
        {"no accessibility permission",
         [] { auto d = readyDesktop(); d.trusted = false; return d; },
         {},
         {{"permission", "fail"}},
         "fail        permission: accessibility not allowed; the system decides for Terminal.app (pid 800), the outermost "
         "application among the parents, most likely; on macOS, to confirm, run log stream --predicate 'subsystem == "
         "\"com.apple.TCC\"' during a run: its request names the responsible process -- what to do: allow Terminal.app "
         "in System Settings > Privacy & Security > Accessibility; if it shows as allowed already, remove its entry and add "
         "it again"},
        {"no event posting",
         [] { auto d = readyDesktop(); d.mayPostEvents = false; return d; },
         {},
         {{"input", "fail"}},
         "fail        input: posting events not allowed -- what to do: allow Terminal.app in System Settings > Privacy & "
         "Security > Accessibility; if it shows as allowed already, remove its entry and add it again"},
        {"CorelDRAW not running",
         [] { auto d = readyDesktop(); d.applications.clear(); return d; },
         {},
         {{"running", "fail"}, {"answering", "cannot tell"}, {"alert", "cannot tell"}, {"inspector", "cannot tell"}, {"row-in-view", "cannot tell"}, {"row-point", "cannot tell"}, {"run-point", "cannot tell"}, {"in-front", "cannot tell"}, {"rename", "cannot tell"}},
         "fail        running: CorelDRAW is not running -- what to do: start CorelDRAW 2022"},
        {"CorelDRAW not answering",
         [] {
             auto d = readyDesktop();
             // Only the window list fails, with kCannotComplete. The application is running but
             // not answering, so every check that asks through it cannot tell, while permission,
             // input, lock and trace stay ok.
             d.applications.front().attributes = {{"AXWindows", fake::Failing{platform::kCannotComplete, {}}}};
             return d;
         },
         {},
         {{"answering", "fail"}, {"alert", "cannot tell"}, {"inspector", "cannot tell"}, {"row-in-view", "cannot tell"}, {"row-point", "cannot tell"}, {"run-point", "cannot tell"}, {"in-front", "cannot tell"}, {"rename", "cannot tell"}},
         "fail        answering: CorelDRAW did not answer its window list (code -25204) after 0.0 ms -- what to do: wait "
         "until CorelDRAW is idle and close its dialogs, or restart it"},
        {"no accessibility permission at the window list",
         [] {
             auto d = readyDesktop();
             // kApiDisabled at the window list makes answering cannot tell, not fail. trusted is
             // still true, so the permission line stays ok; no line fails, and the expected status
             // is 0.
             d.applications.front().attributes = {{"AXWindows", fake::Failing{platform::kApiDisabled, {}}}};
             return d;
         },
         {},
         {{"answering", "cannot tell"}, {"alert", "cannot tell"}, {"inspector", "cannot tell"}, {"row-in-view", "cannot tell"}, {"row-point", "cannot tell"}, {"run-point", "cannot tell"}, {"in-front", "cannot tell"}, {"rename", "cannot tell"}},
         "cannot tell answering: no accessibility permission (code -25211)"},
        {"an alert open", alertOpen, {}, {{"alert", "fail"}},
         "fail        alert: an alert is open: \"警告\" \"TALVO_RELAY_BEGIN_7\\nleft over\" -- what to do: close the alert "
         "in CorelDRAW (its OK button)"},
        {"an alert whose text is as long as is shown", alertOf(60), {}, {{"alert", "fail"}},
         "fail        alert: an alert is open: \"警告\" \"TALVO_RELAY_BEGIN_890123456789012345678901234567890123456789\" -- "
         "what to do: close the alert in CorelDRAW (its OK button)"},
        {"an alert whose text is longer than is shown", alertOf(95), {}, {{"alert", "fail"}},
         "fail        alert: an alert is open: \"警告\" \"TALVO_RELAY_BEGIN_890123456789012345678901234567890123456789\" ... "
         "-- what to do: close the alert in CorelDRAW (its OK button)"},
        {"no relay script row",
         [] {
             std::vector<fake::Node> rows;
             // Only another script's row: the inspector is found but the relay's row is not, so
             // the checks that need the row cannot tell. In-front and alert do not depend on the
             // row and stay ok.
             rows.push_back(scriptRow("row-other", "OtherScript", 130));
             return withInspectorRows(std::move(rows));
         },
         {},
         {{"inspector", "fail"}, {"row-in-view", "cannot tell"}, {"row-point", "cannot tell"}, {"run-point", "cannot tell"}, {"rename", "cannot tell"}},
         "fail        inspector: RelayTransportProbe is not visible in the Scripts inspector -- what to do: open the "
         "Scripts inspector in CorelDRAW and show RelayTransportProbe in its list"},
        {"the row out of view",
         [] {
             std::vector<fake::Node> rows;
             // rowAt(430) gives click point 110,440, below the view 50,120 240x300, whose bottom
             // is at 120+300 = 420.
             rows.push_back(rowAt(430));
             return withInspectorRows(std::move(rows));
         },
         {},
         {{"row-in-view", "fail"}},
         "fail        row-in-view: the row's click point 110,440, the list's view 50,120 240x300: outside -- what to do: "
         "scroll the Scripts inspector's list until RelayTransportProbe shows whole"},
        {"the row's click point on the list's bottom edge",
         [] {
             std::vector<fake::Node> rows;
             // rowAt(410) gives click point 110,420, exactly on the bottom edge at 420, and the
             // expected verdict is outside: the bottom edge itself is not in view.
             rows.push_back(rowAt(410));
             return withInspectorRows(std::move(rows));
         },
         {},
         {{"row-in-view", "fail"}},
         "fail        row-in-view: the row's click point 110,420, the list's view 50,120 240x300: outside -- what to do: "
         "scroll the Scripts inspector's list until RelayTransportProbe shows whole"},
        {"the row's position unanswered",
         [] {
             std::vector<fake::Node> rows;
             // The row's position has no answer, so neither the row nor Run can be located.
             // row-in-view fails, and the two point checks that would use those locations cannot
             // tell.
             rows.push_back(rowAt(150, {{"AXPosition", fake::Failing{platform::kCannotComplete, {}}}}));
             return withInspectorRows(std::move(rows));
         },
         {},
         {{"row-in-view", "fail"}, {"row-point", "cannot tell"}, {"run-point", "cannot tell"}},
         "fail        row-in-view: cannot locate the script row and Run button (a position or size has no answer) -- what "
         "to do: wait until CorelDRAW is idle, or restart it"},
        {"another window over the row",
         [] { auto d = readyDesktop(); d.frontWindows = {{kOtherPid, {100, 150}, {50, 20}}}; return d; },
         {},
         {{"row-point", "fail"}},
         "fail        row-point: at the row's click point 110,160: a window of Safari (pid 777) lies there -- what to do: "
         "move the window of Safari (pid 777) off the Scripts inspector"},
        {"another window over Run",
         [] { auto d = readyDesktop(); d.frontWindows = {{kOtherPid, {60, 480}, {20, 20}}}; return d; },
         {},
         {{"run-point", "fail"}},
         "fail        run-point: at the Run point 66,486: a window of Safari (pid 777) lies there -- what to do: move the "
         "window of Safari (pid 777) off the Scripts inspector"},
        {"the Run point off the display",
         [] { auto d = readyDesktop(); d.display = {300, 480}; return d; },
         {},
         {{"run-point", "fail"}},
         "fail        run-point: at the Run point 66,486: no window lies there -- what to do: move the Scripts inspector "
         "onto the screen, whole"},
        {"the looks cannot tell",
         [] { auto d = readyDesktop(); d.ownerUnknown = true; return d; },
         {},
         {{"row-point", "cannot tell"}, {"run-point", "cannot tell"}},
         "cannot tell row-point: at the row's click point 110,160: the platform cannot tell what lies there (a run clicks "
         "all the same)"},
        {"neither CorelDRAW nor the starting application in front",
         [] { auto d = readyDesktop(); d.frontmost = kOtherPid; return d; },
         {},
         {{"in-front", "cannot tell"}},
         "cannot tell in-front: CorelDRAW is not in front now, nor is the application that starts the run, Terminal.app "
         "(pid 800) (in front: Safari (pid 777)): macOS may refuse to bring CorelDRAW to the front from the background"},
        {"the lock unusable",
         [] {
             auto d = readyDesktop();
             // An unusable lock fails its line because a run would go on unserialized; the reason
             // is printed after the path.
             d.lock = {platform::LockState::unusable, -1, "/tmp/tessary-501.lock", "it is a symbolic link"};
             return d;
         },
         {},
         {{"lock", "fail"}},
         "fail        lock: unusable: /tmp/tessary-501.lock: it is a symbolic link; a run would go on without it, "
         "unserialized -- what to do: remove /tmp/tessary-501.lock (a run makes it again, for you alone)"},
        {"the lock's state unknown",
         [] {
             auto d = readyDesktop();
             // An unknown lock state is not a failure: the line cannot tell and carries the reason
             // in parentheses.
             d.lock = {platform::LockState::unknown, -1, "/tmp/tessary-501.lock", "/proc/locks cannot be read"};
             return d;
         },
         {},
         {{"lock", "cannot tell"}},
         "cannot tell lock: the system does not say whether it is held (/tmp/tessary-501.lock: /proc/locks cannot be "
         "read)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case runs in its own child with its own scratch directory, so one case's trace or
        // files do not reach the next.
        const DoctorRun run = runDoctor(c.desktop(), c.prepare);
        std::map<std::string, std::string> expected;
        // Every check name starts as ok and the case's exceptions override it. The whole map is
        // compared, so an unexpected non-ok line fails the case too.
        for (const std::string_view name : doctor::kCheckNames) expected[std::string(name)] = "ok";
        for (const auto& [name, verdict] : c.notOk) expected[name] = verdict;
        EXPECT_EQ(verdicts(run.outcome.out), expected) << run.outcome.out;
        // The name is cut from the expected line itself: from column 12, after the padded verdict,
        // up to the first ": ". For "fail        alert: ..." that gives "alert".
        EXPECT_EQ(lineNamed(run.outcome.out, c.line.substr(12, c.line.find(": ") - 12)), c.line);
        bool fails = false;
        // The status is 1 only when some line fails; lines that cannot tell on their own leave it
        // at 0.
        for (const auto& [name, verdict] : c.notOk) fails = fails || verdict == "fail";
        EXPECT_EQ(run.outcome.status, fails ? 1 : 0);
        EXPECT_EQ(run.outcome.err, "");
        EXPECT_EQ(run.outcome.liveElements, 0);
        // A trace must replay with status 0 whatever the doctor found, broken preconditions
        // included.
        const auto [replayStatus, replayed] = replay(run.trace);
        EXPECT_EQ(replayStatus, 0) << replayed;
    }
}

// What is information only keeps its line ok: a busy CorelDRAW, CorelDRAW behind the starting
// application, two instances, a rename open, a lock held by a running run.
TEST(Doctor, WhatARunGetsPastIsSaidOnAnOkLine) {
    struct Case {
        const char* what;
        std::function<fake::Desktop()> desktop;
        std::function<void()> prepare;
        std::string line;
    };
    // The busy cases delay the first request in the fake: 1500000 µs prints as 1500.0 ms with ":
    // busy", exactly 1000000 as 1000.0 ms without it, and 1000100 as 1000.1 ms with it. Busy
    // therefore starts strictly above 1000.0 ms, and no delay turns the line from ok.
    const Case cases[] = {
        {"a busy CorelDRAW", readyDesktop, [] { fake::beforeRequest(1, [] { platform::sleepMicroseconds(1500000); }); },
         "ok          answering: first answer after 1500.0 ms: busy"},
        {"an answer after exactly the busy time", readyDesktop,
         [] { fake::beforeRequest(1, [] { platform::sleepMicroseconds(1000000); }); },
         "ok          answering: first answer after 1000.0 ms"},
        {"an answer just after the busy time", readyDesktop,
         [] { fake::beforeRequest(1, [] { platform::sleepMicroseconds(1000100); }); },
         "ok          answering: first answer after 1000.1 ms: busy"},
        {"the doctor itself in front",
         [] { auto d = readyDesktop(); d.frontmost = kOwnPid; return d; },
         {},
         "ok          in-front: CorelDRAW is not in front now; the application that starts the run, Terminal.app (pid 800), "
         "is: a run brings CorelDRAW to the front"},
        {"CorelDRAW not saying whether it is in front, the starting application in front",
         [] {
             auto d = readyDesktop();
             d.frontmost = kTerminalPid;
             // The frontmost question fails while the starting application is in front, and the
             // line still says a run brings the target forward.
             d.applications.front().attributes = {{"AXFrontmost", fake::Failing{platform::kCannotComplete, {}}}};
             return d;
         },
         {},
         "ok          in-front: CorelDRAW does not say whether it is in front; the application that starts the run, "
         "Terminal.app (pid 800), is: a run brings CorelDRAW to the front"},
        {"the starting application in front",
         [] { auto d = readyDesktop(); d.frontmost = kTerminalPid; return d; },
         {},
         "ok          in-front: CorelDRAW is not in front now; the application that starts the run, Terminal.app (pid 800), "
         "is: a run brings CorelDRAW to the front"},
        {"two instances",
         [] {
             auto d = readyDesktop();
             // A second entry of the same bundle. The line counts two instances and still names
             // 4242 as the pid a run binds.
             d.applications.push_back({kCorelBundle, 4343, {}, {}});
             return d;
         },
         {},
         "ok          running: 2 instances; a run binds pid 4242"},
        {"a rename open",
         [] {
             std::vector<fake::Node> rows;
             // A text field inside the row is reported as an open rename; a run presses Escape
             // first, so the line stays ok.
             rows.push_back(scriptRow("row", "RelayTransportProbe", 150, {node("rename", "AXTextField")}));
             return withInspectorRows(std::move(rows));
         },
         {},
         "ok          rename: a rename is open in the row: a run presses Escape first"},
        {"the lock held",
         [] {
             auto d = readyDesktop();
             // The holder is named through its process entry's path and pid.
             d.lock = {platform::LockState::held, kOtherPid, "/tmp/tessary-501.lock", ""};
             return d;
         },
         {},
         "ok          lock: held by a running run (Safari (pid 777), /tmp/tessary-501.lock): a run started now waits for "
         "it"},
        {"the lock held by a process the system does not name",
         [] {
             auto d = readyDesktop();
             // Holder -1: the line says the system does not name the process.
             d.lock = {platform::LockState::held, -1, "/tmp/tessary-501.lock", ""};
             return d;
         },
         {},
         "ok          lock: held by a running run (the system does not say which process, /tmp/tessary-501.lock): a run "
         "started now waits for it"},
        {"the lock held by a process that has no entry in the process table",
         [] {
             auto d = readyDesktop();
             // A holder pid that has no process entry is shown only by number, as "process 555".
             d.lock = {platform::LockState::held, 555, "/tmp/tessary-501.lock", ""};
             return d;
         },
         {},
         "ok          lock: held by a running run (process 555, /tmp/tessary-501.lock): a run started now waits for it"},
        {"the lock free, its file not made yet",
         [] {
             auto d = readyDesktop();
             // The reason "not made yet" appears after the path, and the line is still ok.
             d.lock = {platform::LockState::free, -1, "/tmp/tessary-501.lock", "not made yet"};
             return d;
         },
         {},
         "ok          lock: free (/tmp/tessary-501.lock, not made yet)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DoctorRun run = runDoctor(c.desktop(), c.prepare);
        // None of these situations fails or leaves a line unable to tell; each only changes the
        // wording of its one line.
        EXPECT_EQ(run.outcome.status, 0) << run.outcome.out;
        // The same column-12 cut as in the failing cases: "ok          lock: ..." gives "lock".
        const std::string name = c.line.substr(12, c.line.find(": ") - 12);
        EXPECT_EQ(lineNamed(run.outcome.out, name), c.line);
        for (const auto& [check, verdict] : verdicts(run.outcome.out)) EXPECT_EQ(verdict, "ok") << check;
    }
}

// The doctor changes nothing: whatever it finds, the fake desktop records no event created or
// posted, no activation, no press, no lock taken and no sleep, and the doctor's directory (its
// working and temporary directory) holds its trace and nothing else.
TEST(Doctor, ChangesNothing) {
    const std::vector<std::function<fake::Desktop()>> desktops = {
        readyDesktop,
        [] {
            // An alert open and another process in front, both things a run would act on.
            fake::Desktop d = readyDesktop();
            d.applications.front().windows.insert(d.applications.front().windows.begin(), alertWindow("alert", "hello"));
            d.frontmost = kOtherPid;
            return d;
        },
        // The starting application in front: a run would ask for CorelDRAW's activation, the
        // doctor only says so.
        [] {
            fake::Desktop d = readyDesktop();
            // The starting application is in front, so a run would activate the target; the doctor
            // must only report that.
            d.frontmost = kTerminalPid;
            return d;
        },
        [] {
            // Several things at once: the row out of view at 430, a rename open with focus in its
            // field, frontmost set to a pid with no process entry, and the lock held by another
            // process.
            std::vector<fake::Node> rows;
            rows.push_back(scriptRow("row", "RelayTransportProbe", 430, {node("rename", "AXTextField")}));
            fake::Desktop d = withInspectorRows(std::move(rows));
            d.focus = "rename";
            d.frontmost = 0;
            d.lock = {platform::LockState::held, kOtherPid, "/tmp/tessary-501.lock", ""};
            return d;
        },
    };
    for (std::size_t i = 0; i < desktops.size(); ++i) {
        SCOPED_TRACE("desktop " + std::to_string(i));
        const DoctorRun run = runDoctor(desktops[i]());
        // Any recorded call of these kinds would be an input, an activation, a press, a lock taken
        // or a wait. The doctor records none of them, whatever it finds.
        EXPECT_EQ(recordOf(run.outcome, {"create", "post", "activate", "press", "lock", "sleep", "release"}),
                  std::vector<std::string>{});
        // Testing the lock is the one lock-related call allowed, and it happens exactly once.
        EXPECT_EQ(recordOf(run.outcome, {"lock-test"}), std::vector<std::string>{"lock-test"});
        // Only its trace is left: no lock file and no temporary file in the directory that TMPDIR
        // points to.
        EXPECT_EQ(run.files, std::vector<std::string>{"doctor.trace"});
        // The fake clock did not move, so nothing slept or waited on a timeout.
        EXPECT_EQ(run.outcome.clock, 0) << "the doctor waited";
        EXPECT_EQ(run.outcome.liveElements, 0);
        const auto [replayStatus, replayed] = replay(run.trace);
        EXPECT_EQ(replayStatus, 0) << replayed;
        // The replayed report names the doctor's recording, so the trace replays as the doctor's
        // own and not as a run's.
        EXPECT_NE(replayed.find("tessary-doctor as recorded"), std::string::npos) << replayed;
    }
}

// The trace replays through the doctor's own code: a trace whose answers were changed is left
// where the doctor asks something else, and the replayed report follows the recorded answers.
TEST(Doctor, ItsTraceReplaysAndLeavesAChangedRecordingWhereItDiverges) {
    const DoctorRun run = runDoctor(readyDesktop());
    const std::string trace = readFile(run.trace).value_or("");
    // The trace holds a start line with the format version, the build, the tool and each argument;
    // the leading space and trailing newline pin it to one whole event.
    ASSERT_NE(trace.find(" start version=5 build=\"" + tessary::build() + "\" tool=doctor argc=1 arg=\"tessary-doctor\"\n"),
              std::string::npos)
        << trace;
    // The row's click point moved 300 points down: the replayed doctor looks elsewhere.
    std::string changed = trace;
    // The row's recorded position 50,150 gives click point 110,160. Changing it to 50,450 moves
    // the click point 300 down to 110,460, which the replayed doctor then asks about, unlike the
    // recording.
    const std::string from = "kind=point value=50,150";
    ASSERT_NE(changed.find(from), std::string::npos);
    // Only the first occurrence is replaced.
    changed.replace(changed.find(from), from.size(), "kind=point value=50,450");
    const std::string path = scratchDirectory() + "/changed.trace";
    {
        // The scope closes the stream, so the file is complete before replay reads it.
        std::ofstream file(path, std::ios::binary);
        file << changed;
    }
    // Drawn as a page, with the replay's verdict on it.
    const std::string page = scratchDirectory() + "/page.html";
    // The unchanged trace drawn as a page. A page replay skips the redaction check, which the
    // plain replays already make.
    const auto [drawn, drawnReport] = replay(run.trace, page);
    EXPECT_EQ(drawn, 0) << drawnReport;
    EXPECT_NE(readFile(page).value_or("").find("tessary-doctor as recorded"), std::string::npos);

    const auto [status, report] = replay(path);
    // Status 1: the replay stops where the doctor's question no longer matches the recording, and
    // the report names that question.
    EXPECT_EQ(status, 1) << report;
    EXPECT_NE(report.find("asked owner-at point=110,460"), std::string::npos) << report;
}

TEST(Doctor, UsageAndHelp) {
    // --help exits 0 and prints usage on stdout, and asks the fake nothing.
    const DoctorRun help = runDoctor(readyDesktop(), {}, {"--help"});
    EXPECT_EQ(help.outcome.status, 0);
    EXPECT_TRUE(help.outcome.out.starts_with("usage: tessary-doctor [--help]\n")) << help.outcome.out;
    EXPECT_EQ(help.outcome.err, "");
    EXPECT_EQ(help.outcome.record, std::vector<std::string>{});
    // TESSARY_TRACE is set by runDoctor, yet no file appears.
    EXPECT_EQ(help.files, std::vector<std::string>{}) << "--help writes no trace, TESSARY_TRACE set or not";
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"42"}, {"--help", "x"}, {"--quiet"}, {""}}) {
        const DoctorRun wrong = runDoctor(readyDesktop(), {}, arguments);
        EXPECT_EQ(wrong.outcome.status, 2);
        EXPECT_EQ(wrong.outcome.out, "");
        // The usage goes to stderr behind the program name, and stdout stays empty.
        EXPECT_EQ(wrong.outcome.err, "tessary-doctor: usage: tessary-doctor [--help]\n");
        EXPECT_EQ(wrong.outcome.record, std::vector<std::string>{}) << "a usage error asks nothing";
        EXPECT_EQ(wrong.files, std::vector<std::string>{}) << "a usage error writes no trace";
    }
}

// The application that macOS holds responsible is the outermost one among the parents, looked
// for up the whole chain, and named by the outermost bundle of its path (a helper application
// inside another is part of it); without one the doctor names its own, direct parent. The
// permission line says whom the system decides for; the in-front line names the starter and
// counts any of the parents in front as the starter in front.
TEST(Doctor, TheStarterIsTheOutermostApplicationAmongAllTheParents) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::int64_t, platform::ProcessEntry>> processes;
        std::int64_t frontmost;
        std::string decidesFor;  // the permission line from "decides for " up to ", most likely"
        std::string line;        // the in-front line
    };
    // A shell whose parent is the starting application, used to put a non-application between the
    // doctor and it.
    const platform::ProcessEntry shell{kTerminalPid, "/bin/zsh"};
    const platform::ProcessEntry terminal{1, "/System/Applications/Utilities/Terminal.app/Contents/MacOS/Terminal"};
    const std::string terminalDecides = "Terminal.app (pid 800), the outermost application among the parents";
    // Worked chain for "the nearer application in front": 900, then 860 (an inner .app), then 800,
    // then 1. The outermost application, 800, is named, yet 860 in front counts as the starter in
    // front. In the helper case the named bundle is the outermost .app in the path, so a helper
    // .app nested inside another is named by the outer one.
    const Case cases[] = {
        {"an application two levels up",
         {{kOwnPid, {850, "/usr/local/bin/tessary-doctor"}}, {850, shell}, {kTerminalPid, terminal}},
         kOtherPid,
         terminalDecides,
         "cannot tell in-front: CorelDRAW is not in front now, nor is the application that starts the run, Terminal.app "
         "(pid 800) (in front: Safari (pid 777)): macOS may refuse to bring CorelDRAW to the front from the background"},
        {"two applications among the parents",
         {{kOwnPid, {860, "/usr/local/bin/tessary-doctor"}},
          {860, {850, "/Applications/iTerm.app/Contents/MacOS/iTerm2"}},
          {850, {kTerminalPid, "/bin/zsh"}},
          {kTerminalPid, terminal}},
         kOtherPid,
         terminalDecides,
         "cannot tell in-front: CorelDRAW is not in front now, nor is the application that starts the run, Terminal.app "
         "(pid 800) (in front: Safari (pid 777)): macOS may refuse to bring CorelDRAW to the front from the background"},
        {"the nearer application in front",
         {{kOwnPid, {860, "/usr/local/bin/tessary-doctor"}},
          {860, {kTerminalPid, "/Applications/iTerm.app/Contents/MacOS/iTerm2"}},
          {kTerminalPid, terminal}},
         860,
         terminalDecides,
         "ok          in-front: CorelDRAW is not in front now; the application that starts the run, Terminal.app (pid 800), "
         "is: a run brings CorelDRAW to the front"},
        {"a helper application inside an application",
         {{kOwnPid, {850, "/usr/local/bin/tessary-doctor"}},
          {850, {870, "/bin/zsh"}},
          {870, {1, "/Applications/Visual Studio Code.app/Contents/Frameworks/Code Helper.app/Contents/MacOS/Code Helper"}}},
         kOtherPid,
         "Visual Studio Code.app (pid 870), the outermost application among the parents",
         "cannot tell in-front: CorelDRAW is not in front now, nor is the application that starts the run, Visual Studio "
         "Code.app (pid 870) (in front: Safari (pid 777)): macOS may refuse to bring CorelDRAW to the front from the "
         "background"},
        {"no application among the parents",
         {{kOwnPid, {850, "/usr/local/bin/tessary-doctor"}}, {850, {840, "/bin/zsh"}}, {840, {1, "/usr/sbin/sshd"}}},
         kOtherPid,
         "tessary (/usr/local/bin/tessary-doctor) itself, no application being among its parents (parent /bin/zsh, pid 850)",
         "cannot tell in-front: CorelDRAW is not in front now, nor is the application that starts the run, this program "
         "itself (no application among its parents; parent /bin/zsh, pid 850) (in front: Safari (pid 777)): macOS "
         "may refuse to bring CorelDRAW to the front from the background"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake::Desktop desktop = readyDesktop();
        // Replaces the whole process table, so only the case's chain is walked.
        desktop.processes = c.processes;
        // The other process is added back so the in-front line can name what is in front.
        desktop.processes.push_back({kOtherPid, {1, "/Applications/Safari.app/Contents/MacOS/Safari"}});
        desktop.frontmost = c.frontmost;
        const DoctorRun run = runDoctor(std::move(desktop));
        EXPECT_EQ(lineNamed(run.outcome.out, "permission"),
                  "ok          permission: accessibility allowed; the system decides for " + c.decidesFor +
                      ", most likely; on macOS, to confirm, run log stream --predicate 'subsystem == \"com.apple.TCC\"' "
                      "during a run: its request names the responsible process")
            << run.outcome.out;
        EXPECT_EQ(lineNamed(run.outcome.out, "in-front"), c.line) << run.outcome.out;
    }
}

// Where a run would write no trace, the trace line fails and says why, and the doctor, which
// opens its trace as a run does, writes none either.
TEST(Doctor, ATraceThatARunCannotWriteFailsItsLine) {
    struct Case {
        const char* what;
        std::string trace;
        std::string line;
    };
    // A missing folder and a relative path, each failing the trace line with its own reason and
    // remedy.
    const Case cases[] = {
        {"a folder that does not exist", "/nonexistent-tessary-folder/doctor.trace",
         "fail        trace: a run cannot write /nonexistent-tessary-folder/doctor.trace (no such directory, a symbolic "
         "link, not a regular file, or not yours) -- what to do: set TESSARY_TRACE to a file of yours in a directory you "
         "can write"},
        {"a relative path", "doctor.trace",
         "fail        trace: TESSARY_TRACE=doctor.trace is no absolute path: a run writes no trace -- what to do: set "
         "TESSARY_TRACE to an absolute path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string trace = c.trace;
        // prepare runs after runDoctor has set TESSARY_TRACE, so this value is the one the doctor
        // sees.
        const DoctorRun run = runDoctor(readyDesktop(), [&] { setenv("TESSARY_TRACE", trace.c_str(), 1); });
        // Only the trace line fails, and that alone makes the status 1.
        EXPECT_EQ(run.outcome.status, 1) << run.outcome.out;
        EXPECT_EQ(lineNamed(run.outcome.out, "trace"), c.line) << run.outcome.out;
        std::map<std::string, std::string> expected;
        for (const std::string_view name : doctor::kCheckNames) expected[std::string(name)] = "ok";
        expected["trace"] = "fail";
        EXPECT_EQ(verdicts(run.outcome.out), expected) << run.outcome.out;
        // With the relative path the doctor works in the scratch directory, so a trace it wrote
        // would appear in files.
        EXPECT_EQ(run.files, std::vector<std::string>{}) << "the doctor, working in this directory, wrote a trace";
    }
}

// A lock file not made yet is still not made after the doctor, and the next doctor says so again.
TEST(Doctor, ALockFileNotMadeYetIsNotMadeByTheDoctor) {
    const std::string directory = scratchDirectory();
    // The lock's path lies in its own scratch directory, so a lock file made by the doctor would
    // appear in the listing below.
    const std::string path = directory + "/tessary-501.lock";
    // A second run sees the same state: the first run left the file unmade.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        fake::Desktop desktop = readyDesktop();
        desktop.lock = {platform::LockState::free, -1, path, "not made yet"};
        const DoctorRun doctor = runDoctor(std::move(desktop));
        EXPECT_EQ(lineNamed(doctor.outcome.out, "lock"), "ok          lock: free (" + path + ", not made yet)");
        // No lock was taken; only the lock test was recorded.
        EXPECT_EQ(recordOf(doctor.outcome, {"lock"}), std::vector<std::string>{});
        EXPECT_EQ(listDirectory(directory), std::vector<std::string>{});
    }
}

// The trace line of the lock's test holds what the test found, each field its own: the path, the
// state, the holder and the reason.
TEST(Doctor, TheLockTestsTraceLineHoldsWhatTheTestFound) {
    struct Case {
        platform::LockTest lock;
        std::string line;  // from the event's name up to its time
    };
    // One case for each lock state, with a holder and a reason where the state has them. Every
    // field is written quoted or plain, even when it is empty or -1.
    const Case cases[] = {
        {{platform::LockState::free, -1, "/tmp/tessary-501.lock", "not made yet"},
         "lock-test path=\"/tmp/tessary-501.lock\" state=free holder=-1 reason=\"not made yet\""},
        {{platform::LockState::held, kOtherPid, "/tmp/tessary-501.lock", ""},
         "lock-test path=\"/tmp/tessary-501.lock\" state=held holder=777 reason=\"\""},
        {{platform::LockState::unusable, -1, "/tmp/tessary-501.lock", "it is a symbolic link"},
         "lock-test path=\"/tmp/tessary-501.lock\" state=unusable holder=-1 reason=\"it is a symbolic link\""},
        {{platform::LockState::unknown, -1, "/tmp/tessary-501.lock", "/proc/locks cannot be read"},
         "lock-test path=\"/tmp/tessary-501.lock\" state=unknown holder=-1 reason=\"/proc/locks cannot be read\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        fake::Desktop desktop = readyDesktop();
        desktop.lock = c.lock;
        const DoctorRun run = runDoctor(std::move(desktop));
        std::vector<std::string> found;
        for (const std::string& line : linesOf(readFile(run.trace).value_or(""))) {
            // Lines without a lock-test event are skipped; exactly one such line is expected.
            const std::size_t event = line.find(" lock-test ");
            if (event == std::string::npos) continue;
            // Keeps the text from after the space before the event's name up to the last " took=",
            // so the event's timing is left out.
            found.push_back(line.substr(event + 1, line.rfind(" took=") - event - 1));
        }
        EXPECT_EQ(found, std::vector<std::string>{c.line});
    }
}

// --version prints the doctor's name, version and commit, asks nothing and writes no trace.
TEST(Doctor, Version) {
    const DoctorRun version = runDoctor(readyDesktop(), {}, {"--version"});
    EXPECT_EQ(version.outcome.status, 0);
    // The output is the program name, a space, the build string and a newline; nothing is asked
    // and no trace is written.
    EXPECT_EQ(version.outcome.out, "tessary-doctor " + tessary::build() + "\n");
    EXPECT_EQ(version.outcome.err, "");
    EXPECT_EQ(version.outcome.record, std::vector<std::string>{});
    EXPECT_EQ(version.files, std::vector<std::string>{});
}

// The signature line names what macOS ties a grant to and whether it survives an update; it is
// information, never a failure. Started by no application, the doctor says macOS asks about
// tessary itself, and a missing grant's remedy names the identifier to reset.
TEST(Doctor, TheSignatureAndWhomMacosAsks) {
    using platform::SignatureKind;
    const std::string id = "com.tessary.tessary";
    struct Case {
        const char* what;
        platform::CodeSignature signature;
        std::string verdict;
        std::string found;  // the signature line after its name
    };
    const Case cases[] = {
        {"Developer ID", {SignatureKind::certificate, id, "ABCDE12345"}, "ok", "Developer ID of team ABCDE12345, identifier " + id + ": an Accessibility grant survives an update signed the same way"},
        {"self-signed", {SignatureKind::certificate, "org.example.tessary", ""}, "ok",
         "a certificate without a team (self-signed), identifier org.example.tessary: an Accessibility grant survives a "
         "rebuild signed with the same certificate"},
        {"ad-hoc", {SignatureKind::adHoc, id, ""}, "ok", "ad-hoc, identifier " + id + ": macOS ties an Accessibility grant to this build alone, so it does not survive an "
                                                                                      "update (System Settings still shows it as on)"},
        {"unsigned", {SignatureKind::unsignedCode, "", ""}, "ok", "unsigned: an Accessibility grant does not survive an update"},
        {"the platform does not say", {}, "cannot tell", "the platform does not say how this program is signed (it ties no grant to a signature)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every signature is checked both with the starting application among the parents and
        // without one.
        for (const bool fromTerminal : {true, false}) {
            SCOPED_TRACE(fromTerminal ? "started from Terminal" : "started by a service");
            fake::Desktop desktop = readyDesktop();
            desktop.signature = c.signature;
            // Permission is denied so its remedy appears; that also makes the status 1 in every
            // case.
            desktop.trusted = false;
            // processes[0] is the doctor's own entry in readyDesktop; with parent 1 no application
            // is left among its parents.
            if (!fromTerminal) desktop.processes[0].second.parentId = 1;
            const DoctorRun run = runDoctor(std::move(desktop));
            EXPECT_EQ(verdicts(run.outcome.out).at("signature"), c.verdict);
            // The suffix about whom macOS asks is expected only when started from the starting
            // application and the signature's kind is not unknown.
            const std::string counts = fromTerminal && c.signature.kind != SignatureKind::unknown
                                           ? "; for now macOS asks about Terminal.app, whose grant is its own"
                                           : "";
            EXPECT_EQ(lineNamed(run.outcome.out, "signature").substr(12), "signature: " + c.found + counts);
            const std::string permission = lineNamed(run.outcome.out, "permission");
            // The remedy is everything after " -- what to do: ", which is 16 characters long.
            const std::string remedy = permission.substr(permission.find(" -- what to do: ") + 16);
            if (fromTerminal) {
                EXPECT_NE(permission.find("decides for Terminal.app (pid 800), the outermost application among the parents, "
                                          "most likely"),
                          std::string::npos)
                    << permission;
                EXPECT_EQ(remedy,
                          "allow Terminal.app in System Settings > Privacy & Security > Accessibility; if it shows "
                          "as allowed already, remove its entry and add it again");
            } else {
                EXPECT_NE(permission.find("decides for tessary (/usr/local/bin/tessary-doctor) itself, no application being "
                                          "among its parents, most likely"),
                          std::string::npos)
                    << permission;
                // The signature's identifier, else the build's.
                const std::string reset = c.signature.identifier.empty() ? std::string(tessary::identifier())
                                                                         : c.signature.identifier;
                // Without an application among the parents, the remedy names the program by path
                // and adds a tccutil reset of the signature's identifier; the unsigned case has no
                // identifier, so the build's own is used.
                EXPECT_EQ(remedy,
                          "allow tessary (/usr/local/bin/tessary-doctor) in System Settings > Privacy & Security > "
                          "Accessibility; if it shows as allowed already, remove its entry and add it again, or "
                          "run tccutil reset Accessibility " +
                              reset + " and allow it again");
            }
            EXPECT_NE(permission.find("to confirm, run log stream --predicate 'subsystem == \"com.apple.TCC\"' during a "
                                      "run: its request names the responsible process"),
                      std::string::npos)
                << permission;
            // The signature line never fails, so the status comes from the permission line alone.
            EXPECT_EQ(run.outcome.status, 1) << "the permission fails, not the signature";
        }
    }
}

}  // namespace
