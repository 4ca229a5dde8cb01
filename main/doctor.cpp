/*
 * Gathers every precondition of a tessary run into an ordered list of Checks and prints them,
 * without clicking or activating anything. examine first works out this process's parent chain and
 * the outermost application bundle in it, which the permission, signature and in-front lines all
 * name. It then asks for the accessibility and input permissions, finds the running CorelDRAW,
 * binds a Run to it as a run would, and hands that Run to examineCorelDraw. examineCorelDraw stops
 * early, marking the dependent checks "cannot tell", as soon as one answer is missing. runDoctor
 * reads the command line, starts the trace, prints each Check through lineOf and turns any failing
 * one into exit status 1; in every branch the push order must stay that of kCheckNames.
 */
#include "main/doctor.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "ax/query.h"
#include "main/preconditions.h"
#include "main/run.h"
#include "main/version.h"
#include "target/alert.h"
#include "target/script_window.h"
#include "text/unicode.h"
#include "trace/format.h"
#include "trace/trace.h"
#include "trace/traced.h"

namespace doctor {
namespace {

// An answer that takes longer than this shows a busy CorelDRAW.
constexpr std::int64_t kBusyMicroseconds = 1000000;
// The alert text shown, in characters.
constexpr std::size_t kShownCharacters = 60;
// Parents looked up at most, from this process towards the first process.
constexpr int kAncestors = 32;

// The three builders fill Check in field order (verdict, name, found, remedy). Only a failing line
// carries a remedy, and lineOf prints the remedy for fail alone.
Check okLine(std::string name, std::string found) { return {Verdict::ok, std::move(name), std::move(found), {}}; }
Check failLine(std::string name, std::string found, std::string remedy) {
    return {Verdict::fail, std::move(name), std::move(found), std::move(remedy)};
}
Check unknownLine(std::string name, std::string found) {
    return {Verdict::cannotTell, std::move(name), std::move(found), {}};
}

// Formats a coordinate or size with the trace library's number writer; pointText joins two of them
// as "x,y".
std::string number(double value) {
    std::string out;
    trace::appendDouble(out, value);
    return out;
}
std::string pointText(platform::Point p) { return number(p.x) + "," + number(p.y); }
std::string quoted(std::string_view text) {
    std::string out;
    trace::appendQuoted(out, text);
    return out;
}

// One process on the way from this one to the first process.
struct Ancestor {
    std::int64_t pid = -1;
    std::string path;
};

// This process's parents, nearest first, as far as the process table tells; `ownPath` gets this
// process's own executable as the table names it.
std::vector<Ancestor> ancestors(std::int64_t own, std::string& ownPath) {
    // Walks up parentId links one process-table lookup at a time. It stops before a parent id of 1
    // or below, so the first process itself is never listed; it also stops after kAncestors (32)
    // steps or when a parent's entry cannot be read. ownPath is left as given when this process's
    // own entry is missing.
    std::vector<Ancestor> found;
    std::optional<platform::ProcessEntry> entry = traced::processEntry(own);
    if (entry) ownPath = entry->path;
    for (int step = 0; entry && entry->parentId > 1 && step < kAncestors; ++step) {
        const std::int64_t parent = entry->parentId;
        entry = traced::processEntry(parent);
        if (!entry) break;
        found.push_back({parent, entry->path});
    }
    return found;
}

// The application that macOS holds responsible for this process: the outermost parent that runs
// from an application bundle (a terminal, a host application), named by the bundle. Without one,
// each program is judged by itself.
struct Starter {
    std::int64_t pid = -1;
    std::string name;  // "Terminal.app"
};
std::optional<Starter> starterOf(const std::vector<Ancestor>& parents) {
    // Walks from the far end, so the outermost bundle wins over a nearer one. Example: in
    // "/Applications/Utilities/Terminal.app/Contents/MacOS/Terminal", find gives bundleEnd at
    // ".app/" and rfind finds the slash before "Terminal". The length bundleEnd + 4 - from then
    // keeps "Terminal.app" without the slash. Because find takes the first ".app/", a bundle
    // nested in another is named by the outer one.
    for (auto parent = parents.rbegin(); parent != parents.rend(); ++parent) {
        const std::size_t bundleEnd = parent->path.find(".app/");
        if (bundleEnd == std::string::npos) continue;
        const std::size_t slash = parent->path.rfind('/', bundleEnd);
        const std::size_t from = slash == std::string::npos ? 0 : slash + 1;
        return Starter{parent->pid, parent->path.substr(from, bundleEnd + 4 - from)};
    }
    return std::nullopt;
}

// Used for the in-front line: names the starter, else this program alone, adding its nearest
// parent when one was found.
std::string starterText(const std::optional<Starter>& starter, const std::vector<Ancestor>& parents) {
    if (starter) return starter->name + " (pid " + std::to_string(starter->pid) + ")";
    if (parents.empty()) return "this program itself";
    return "this program itself (no application among its parents; parent " + parents.front().path + ", pid " +
           std::to_string(parents.front().pid) + ")";
}

// This program as System Settings lists it: tessary, with the file the process table names.
std::string thisProgram(const std::string& ownPath) {
    // An empty ownPath, when the process table had no entry for this process, leaves just the
    // name.
    return "tessary" + (ownPath.empty() ? std::string() : " (" + ownPath + ")");
}

// The process that macOS most likely asks about for this one (its responsible process): the
// outermost application among the parents, else this program itself; and how to see it.
std::string askedAbout(const std::optional<Starter>& starter, const std::vector<Ancestor>& parents,
                       const std::string& ownPath) {
    std::string text;
    if (starter) {
        text = starter->name + " (pid " + std::to_string(starter->pid) + "), the outermost application among the parents";
    } else {
        text = thisProgram(ownPath) + " itself, no application being among its parents";
        if (!parents.empty()) text += " (parent " + parents.front().path + ", pid " + std::to_string(parents.front().pid) + ")";
    }
    return text +
           ", most likely; on macOS, to confirm, run log stream --predicate 'subsystem == \"com.apple.TCC\"' "
           "during a run: its request names the responsible process";
}

// The identifier that a grant of this program goes by: its signature's, else the build's.
std::string grantIdentifier(const platform::CodeSignature& signature) {
    // Falls back to the build's identifier when the signature names none.
    return signature.identifier.empty() ? std::string(tessary::identifier()) : signature.identifier;
}

// What to do for a missing grant: allow the process that macOS asks about; a grant that shows as
// on but no longer works belongs to another build, and is made anew.
std::string grantRemedy(const std::optional<Starter>& starter, const std::string& ownPath,
                        const platform::CodeSignature& signature) {
    // Used as the remedy of both the permission and the input lines. The tccutil reset is offered
    // only without a starter, since only then is this program's own grant the one asked about.
    std::string allow = "allow " + (starter ? starter->name : thisProgram(ownPath)) +
                        " in System Settings > Privacy & Security > Accessibility; if it shows as allowed already, "
                        "remove its entry and add it again";
    if (starter) return allow;
    return allow + ", or run tccutil reset Accessibility " + grantIdentifier(signature) + " and allow it again";
}

// What macOS ties an Accessibility grant of this program to, and whether the grant survives an
// update. Information only: a run goes ahead whatever the signature.
Check signatureCheck(const platform::CodeSignature& signature, const std::optional<Starter>& starter) {
    // Every known kind returns ok and the unknown kind returns cannot tell, so this check never
    // sets a failing status. The suffix in counts is added only when a starter application exists.
    const std::string identifier = "identifier " + grantIdentifier(signature);
    // While an application among the parents is the one asked about, its grant is the one
    // that counts, not this program's.
    const std::string counts =
        starter ? "; for now macOS asks about " + starter->name + ", whose grant is its own" : std::string();
    switch (signature.kind) {
        case platform::SignatureKind::certificate:
            if (!signature.team.empty()) {
                return okLine("signature", "Developer ID of team " + signature.team + ", " + identifier +
                                               ": an Accessibility grant survives an update signed the same way" + counts);
            }
            return okLine("signature", "a certificate without a team (self-signed), " + identifier +
                                           ": an Accessibility grant survives a rebuild signed with the same certificate" +
                                           counts);
        case platform::SignatureKind::adHoc:
            return okLine("signature", "ad-hoc, " + identifier +
                                           ": macOS ties an Accessibility grant to this build alone, so it does not "
                                           "survive an update (System Settings still shows it as on)" +
                                           counts);
        case platform::SignatureKind::unsignedCode:
            return okLine("signature", "unsigned: an Accessibility grant does not survive an update" + counts);
        case platform::SignatureKind::unknown: break;
    }
    return unknownLine("signature", "the platform does not say how this program is signed (it ties no grant to a signature)");
}

// Names a process by the last part of its executable path plus its pid: "/usr/bin/foo" with pid 42
// gives "foo (pid 42)", and an unreadable path gives "process 42".
std::string processName(std::int64_t pid) {
    const std::optional<platform::ProcessEntry> entry = traced::processEntry(pid);
    if (!entry || entry->path.empty()) return "process " + std::to_string(pid);
    const std::size_t slash = entry->path.rfind('/');
    return (slash == std::string::npos ? entry->path : entry->path.substr(slash + 1)) + " (pid " + std::to_string(pid) + ")";
}

// The look at one click point, as the run looks right before its click.
Check pointCheck(const tessary::Run& run, std::string name, std::string_view what, platform::Point point) {
    // Order matters here. An unknown owner yields cannot tell before clickGoesAhead is asked. Only
    // a refused click is then split into "no window" and "another process's window", and the
    // latter is named through processName.
    const platform::PointOwner owner = traced::ownerAt(point);
    const std::string at = std::string(what) + " " + pointText(point);
    if (owner.occupant == platform::Occupant::unknown) {
        return unknownLine(std::move(name), at + ": the platform cannot tell what lies there (a run clicks all the same)");
    }
    if (tessary::clickGoesAhead(run, owner)) return okLine(std::move(name), at + ": CorelDRAW");
    if (owner.occupant == platform::Occupant::nothing) {
        return failLine(std::move(name), at + ": no window lies there",
                        "move the Scripts inspector onto the screen, whole");
    }
    const std::string other = processName(owner.processId);
    return failLine(std::move(name), at + ": a window of " + other + " lies there",
                    "move the window of " + other + " off the Scripts inspector");
}

// Describes the lock for every state; the holder is named only when the system reports a positive
// pid.
std::string lockText(const platform::LockTest& lock) {
    switch (lock.state) {
        case platform::LockState::free: return "free (" + lock.path + (lock.reason.empty() ? "" : ", " + lock.reason) + ")";
        case platform::LockState::held:
            return "held by a running run (" +
                   (lock.holder > 0 ? processName(lock.holder) : std::string("the system does not say which process")) +
                   ", " + lock.path + "): a run started now waits for it";
        case platform::LockState::unusable:
            return "unusable: " + lock.path + ": " + lock.reason + "; a run would go on without it, unserialized";
        case platform::LockState::unknown: break;
    }
    return "the system does not say whether it is held (" + lock.path + (lock.reason.empty() ? "" : ": " + lock.reason) + ")";
}

Check lockCheck() {
    // Both free and held count as ok, since a held lock only makes a run wait. Only an unusable
    // lock fails, and its remedy gives the path to remove.
    const platform::LockTest lock = traced::testRunLock();
    switch (lock.state) {
        case platform::LockState::free:
        case platform::LockState::held: return okLine("lock", lockText(lock));
        case platform::LockState::unusable:
            return failLine("lock", lockText(lock), "remove " + lock.path + " (a run makes it again, for you alone)");
        case platform::LockState::unknown: break;
    }
    return unknownLine("lock", lockText(lock));
}

std::optional<Check> traceCheck() {
    // Returns nothing when TESSARY_TRACE is unset or empty, so no trace line is printed. A
    // relative path fails before trace::enabled is looked at.
    const char* path = std::getenv("TESSARY_TRACE");
    if (path == nullptr || path[0] == '\0') return std::nullopt;
    if (path[0] != '/') {
        return failLine("trace", "TESSARY_TRACE=" + std::string(path) + " is no absolute path: a run writes no trace",
                        "set TESSARY_TRACE to an absolute path");
    }
    // This doctor opened it exactly as a run opens it.
    // The trace holds the user's texts; its redacted copy is the one to send.
    if (trace::enabled) {
        // Relies on runDoctor calling trace::start before examine: trace::enabled then tells
        // whether that start took the path.
        return okLine("trace", "a run appends its trace to " + std::string(path) +
                                   "; to send it, tessary-replay --redact <copy> " + std::string(path) +
                                   " makes a copy without its private texts");
    }
    return failLine("trace",
                    "a run cannot write " + std::string(path) +
                        " (no such directory, a symbolic link, not a regular file, or not yours)",
                    "set TESSARY_TRACE to a file of yours in a directory you can write");
}

// The checks that need CorelDRAW, each "cannot tell" for the same reason.
void cannotTellAll(std::vector<Check>& checks, std::initializer_list<std::string_view> names, const std::string& why) {
    // Adds one cannot-tell line per name, all with the same reason, so the printed order holds
    // when an earlier step cannot answer.
    for (const std::string_view name : names) checks.push_back(unknownLine(std::string(name), why));
}

// Whether CorelDRAW is in front: one reading, no wait, since a run activates it itself. When it
// is not, a run asks for its activation, which macOS may refuse to an application that is not in
// front itself.
Check inFrontCheck(const tessary::Run& run, std::int64_t own, const std::vector<Ancestor>& parents,
                   const std::optional<Starter>& starter) {
    // front == true holds only when CorelDRAW answered and said yes; an unanswered attribute
    // leaves front empty and falls through. The starter counts as in front when the frontmost
    // process is this one or any listed parent, not only the outermost application.
    const std::optional<bool> front = ax::boolean(run.root, "AXFrontmost");
    if (front == true) return okLine("in-front", "CorelDRAW is in front");
    const std::int64_t frontmost = traced::frontmostProcess();
    bool starterInFront = frontmost == own;
    for (const Ancestor& parent : parents) starterInFront = starterInFront || parent.pid == frontmost;
    const std::string starting = "the application that starts the run, " + starterText(starter, parents);
    const std::string now = front == false ? "CorelDRAW is not in front now" : "CorelDRAW does not say whether it is in front";
    if (starterInFront) return okLine("in-front", now + "; " + starting + ", is: a run brings CorelDRAW to the front");
    // Reaching here gives cannot tell rather than fail, since activation from the background may
    // still succeed.
    const std::string inFront = frontmost > 0 ? processName(frontmost) : std::string("the platform does not say");
    return unknownLine("in-front", now + ", nor is " + starting + " (in front: " + inFront +
                                       "): macOS may refuse to bring CorelDRAW to the front from the background");
}

void examineCorelDraw(std::vector<Check>& checks, const tessary::Run& run, std::int64_t own,
                      const std::vector<Ancestor>& parents, const std::optional<Starter>& starter) {
    // The run's first question to CorelDRAW, timed: its window list.
    const std::int64_t asked = traced::monotonicMicroseconds();
    // One window-list request is timed with a monotonic clock and shown in milliseconds with one
    // decimal: took = 12345 gives 12345 / 1000 = 12 and 345 / 100 = 3, so "12.3 ms".
    const platform::AttributeResult first = traced::copyAttributeValue(run.root, "AXWindows");
    const std::int64_t took = traced::monotonicMicroseconds() - asked;
    const std::string time = std::to_string(took / 1000) + "." + std::to_string(took % 1000 / 100) + " ms";
    // Counts as an answer only with a success code and a value that holds an element list.
    const bool answered = first.code == platform::kSuccess && std::holds_alternative<platform::ElementList>(first.value);
    if (!answered) {
        const std::string why = first.code == platform::kApiDisabled
                                    ? "no accessibility permission (code " + std::to_string(first.code) + ")"
                                    : "CorelDRAW did not answer its window list (code " + std::to_string(first.code) + ")";
        // A disabled-API code means the permission is missing, which the permission line already
        // reports. So answering becomes cannot tell instead of a second failure; any other code
        // fails and shows the wait time.
        if (first.code == platform::kApiDisabled) {
            checks.push_back(unknownLine("answering", why));
        } else {
            checks.push_back(failLine("answering", why + " after " + time,
                                      "wait until CorelDRAW is idle and close its dialogs, or restart it"));
        }
        // The names follow kCheckNames from alert to rename, so the printed order holds when
        // CorelDRAW gives no answer.
        cannotTellAll(checks, {"alert", "inspector", "row-in-view", "row-point", "run-point", "in-front", "rename"}, why);
        return;
    }
    // An answer slower than kBusyMicroseconds (one second) is still ok and is only marked busy.
    checks.push_back(okLine("answering", "first answer after " + time + (took > kBusyMicroseconds ? ": busy" : "")));

    if (const std::optional<target::AlertMatch> alert = target::alertText(run.root)) {
        // The alert text is cut to kShownCharacters characters, and " ..." is appended when the
        // cut text is shorter than the whole.
        checks.push_back(failLine("alert",
                                  "an alert is open: \"\u8B66\u544A\" " +
                                      quoted(text::firstCharacters(alert->text, kShownCharacters)) +
                                      (text::firstCharacters(alert->text, kShownCharacters).size() < alert->text.size() ? " ..." : ""),
                                  "close the alert in CorelDRAW (its OK button)"));
    } else {
        checks.push_back(okLine("alert", "no alert open"));
    }

    const std::optional<target::ScriptWindowMatch> tuple = target::findScriptWindow(run.root);
    if (!tuple) {
        checks.push_back(failLine("inspector", "RelayTransportProbe is not visible in the Scripts inspector",
                                  "open the Scripts inspector in CorelDRAW and show RelayTransportProbe in its list"));
        // Without the inspector there are no click points. in-front needs only the application
        // element, so it is still asked, placed between the cannot-tell lines to keep the order.
        cannotTellAll(checks, {"row-in-view", "row-point", "run-point"}, "no Scripts inspector found");
        checks.push_back(inFrontCheck(run, own, parents, starter));
        cannotTellAll(checks, {"rename"}, "no Scripts inspector found");
        return;
    }
    checks.push_back(okLine("inspector", "found its window, its script list and the row of RelayTransportProbe"));

    // geometry gives the row's and Run button's click points and the list's frame. An empty result
    // means some position or size had no answer.
    const std::optional<tessary::Geometry> located = tessary::geometry(tuple);
    if (!located) {
        checks.push_back(failLine("row-in-view", "cannot locate the script row and Run button (a position or size has no answer)",
                                  "wait until CorelDRAW is idle, or restart it"));
        cannotTellAll(checks, {"row-point", "run-point"}, "no click points");
    } else {
        const tessary::Frame& list = located->list;
        const std::string where = "the row's click point " + pointText(located->points.row) + ", the list's view " +
                                  pointText(list.position) + " " + number(list.size.width) + "x" + number(list.size.height);
        // Tests the row's click point against the list's frame. A row scrolled out of view fails
        // here, yet both click points are still looked at below.
        if (tessary::inside(located->points.row, list)) {
            checks.push_back(okLine("row-in-view", where + ": inside"));
        } else {
            checks.push_back(failLine("row-in-view", where + ": outside",
                                      "scroll the Scripts inspector's list until RelayTransportProbe shows whole"));
        }
        checks.push_back(pointCheck(run, "row-point", "at the row's click point", located->points.row));
        checks.push_back(pointCheck(run, "run-point", "at the Run point", located->points.runButton));
    }
    checks.push_back(inFrontCheck(run, own, parents, starter));
    // Both outcomes are ok; an open rename only changes what a run does first.
    if (tessary::isRenaming(tuple->row)) {
        checks.push_back(okLine("rename", "a rename is open in the row: a run presses Escape first"));
    } else {
        checks.push_back(okLine("rename", "no rename open in the row"));
    }
}

}  // namespace

// The parent chain, starter and signature are read once before any check, because the permission,
// input, signature and in-front lines all share them.
std::vector<Check> examine() {
    std::vector<Check> checks;
    const std::int64_t own = traced::ownProcessId();
    std::string ownPath;
    const std::vector<Ancestor> parents = ancestors(own, ownPath);
    const std::optional<Starter> starter = starterOf(parents);
    const platform::CodeSignature signature = platform::codeSignature();

    const bool trusted = traced::isProcessTrusted();
    const std::string grant = grantRemedy(starter, ownPath, signature);
    const std::string decidedFor = askedAbout(starter, parents, ownPath);
    if (trusted) {
        checks.push_back(okLine("permission", "accessibility allowed; the system decides for " + decidedFor));
    } else {
        checks.push_back(failLine("permission", "accessibility not allowed; the system decides for " + decidedFor, grant));
    }
    if (traced::mayPostEvents()) {
        checks.push_back(okLine("input", "posting events allowed"));
    } else {
        checks.push_back(failLine("input", "posting events not allowed", grant));
    }
    checks.push_back(signatureCheck(signature, starter));

    // instances is taken before running is moved into bindFirst. For example, two instances print
    // "2 instances; a run binds pid" with the pid bindFirst chose.
    std::vector<platform::Application> running = traced::runningApplications(tessary::kBundleIdentifier);
    const std::size_t instances = running.size();
    if (running.empty()) {
        checks.push_back(failLine("running", "CorelDRAW is not running", "start CorelDRAW 2022"));
        // Without CorelDRAW, each check that needs it becomes cannot tell with one shared reason,
        // in kCheckNames order.
        cannotTellAll(checks,
                      {"answering", "alert", "inspector", "row-in-view", "row-point", "run-point", "in-front", "rename"},
                      "CorelDRAW is not running");
    } else {
        tessary::Run run;
        tessary::bindFirst(run, std::move(running));
        checks.push_back(okLine("running", std::to_string(instances) + (instances == 1 ? " instance" : " instances") +
                                               "; a run binds pid " + std::to_string(run.processId)));
        examineCorelDraw(checks, run, own, parents, starter);
    }
    // lock and trace are checked whatever CorelDRAW's state, so they always end the list.
    checks.push_back(lockCheck());
    if (std::optional<Check> trace = traceCheck()) checks.push_back(std::move(*trace));
    return checks;
}

}  // namespace doctor

namespace doctor {

// The verdict word is padded to 12 columns so that names line up, as in "fail        alert: ... --
// what to do: ...". Only fail lines get the remedy.
std::string lineOf(const Check& check) {
    std::string line;
    switch (check.verdict) {
        case Verdict::ok: line = "ok          "; break;
        case Verdict::fail: line = "fail        "; break;
        case Verdict::cannotTell: line = "cannot tell "; break;
    }
    line += check.name + ": " + check.found;
    if (check.verdict == Verdict::fail) line += " -- what to do: " + check.remedy;
    return line;
}

int runDoctor(int argc, const char* const* argv) {
    // --help and --version are recognised only as the single argument. Any other argument count
    // beyond the program name is a usage error with status 2.
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        // A closed standard output loses the text, not the exit status (as for every write below).
        (void)std::printf("%s\n", std::string(kUsage).c_str());
        (void)std::printf("Checks every precondition of a tessary run, clicks nothing; one line per check.\n");
        (void)std::printf("Exit status 0 when no check fails, 1 when one does, 2 for a usage error. See tessary-doctor(1).\n");
        (void)std::printf("tessary-doctor --version prints its version.\n");
        (void)std::fflush(stdout);
        return 0;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        (void)std::printf("tessary-doctor %s\n", tessary::build().c_str());
        (void)std::fflush(stdout);
        return 0;
    }
    if (argc != 1) {
        (void)std::fprintf(stderr, "tessary-doctor: %s\n", std::string(kUsage).c_str());
        (void)std::fflush(stderr);
        return 2;
    }
    // Tracing starts only on the checks path, after the arguments are handled, so --help,
    // --version and usage errors write no trace.
    trace::start(argc, argv, tessary::build(), "doctor");
    int status = 0;
    {
        // All checks are made before the first is printed. A cannot-tell line leaves the status at
        // 0; only a fail sets 1.
        const std::vector<Check> checks = examine();
        for (const Check& check : checks) {
            const std::string line = lineOf(check) + "\n";
            (void)std::fwrite(line.data(), 1, line.size(), stdout);
            if (check.verdict == Verdict::fail) status = 1;
        }
        (void)std::fflush(stdout);
    }
    // finish is given the same status that runDoctor returns.
    trace::finish(status);
    return status;
}

}  // namespace doctor
