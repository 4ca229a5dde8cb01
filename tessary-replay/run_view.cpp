/*
 * Turns the recorded lines of one scripted run into a RunView for reading. The start line gives
 * the process, version and arguments, an end line gives the status and failure, and the latest
 * finish of any line sets the run's length. readTree builds the element tree from get answers
 * first. stepOf then sorts each line between the start and the end into named steps, carrying its
 * Grouping state from line to line. splitAnswer cuts the alert's last poll into its own step and
 * timeStep times every step. readScreen then derives frames and click points, which the row check,
 * summarize and markStop all read, so these calls must keep their order.
 */
#include "tessary-replay/run_view.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "target/script_window.h"
#include "trace/format.h"

namespace page {
namespace {

constexpr std::string_view kAlertDescription = "\u8B66\u544A";  // 警告, as CorelDRAW describes its alerts
constexpr std::string_view kNotVisible = "is not visible in the Scripts inspector";
// Upper bound on the distinct element numbers timeStep records for one step; later elements are
// not listed.
constexpr std::size_t kElementsPerStep = 2000;
// Attribute answers kept per element when it is read again with another answer.
constexpr std::size_t kAnswersKept = 4;

// An absent field reads as an empty view, so callers cannot tell an absent field from an empty
// one.
std::string_view textOf(const trace::RecordedLine& line, std::string_view key) {
    const trace::Field* f = line.field(key);
    return f != nullptr ? f->value : std::string_view();
}

// "#42" gives 42. Text without a leading '#' or without a readable integer gives 0, so 0 means "no
// element" everywhere in this file.
std::int64_t elementIn(std::string_view text) {
    if (!text.starts_with('#')) return 0;
    return trace::integerOf(text.substr(1)).value_or(0);
}

// "[#3,#7]" gives {3, 7}. Text that is not bracketed gives an empty list, and so does "[]", where
// the loop never runs. An entry that elementIn reads as 0 is dropped rather than kept as a gap.
std::vector<std::int64_t> elementsIn(std::string_view text) {
    std::vector<std::int64_t> items;
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return items;
    std::size_t start = 1;
    while (start < text.size() - 1) {
        std::size_t comma = text.find(',', start);
        // The last entry has no comma after it and runs up to the closing bracket.
        if (comma == std::string::npos || comma > text.size() - 1) comma = text.size() - 1;
        if (const std::int64_t number = elementIn(std::string_view(text).substr(start, comma - start)); number != 0) {
            items.push_back(number);
        }
        start = comma + 1;
    }
    return items;
}

// "12.5,30" gives {12.5, 30}. The result is empty when there is no comma, when the comma comes
// first, or when trace::doubleOf cannot read either half.
std::optional<Spot> pairIn(std::string_view text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos || comma == 0) return std::nullopt;
    const std::string_view whole = text;
    const auto x = trace::doubleOf(whole.substr(0, comma));
    const auto y = trace::doubleOf(whole.substr(comma + 1));
    if (!x || !y) return std::nullopt;
    return Spot{*x, *y};
}

// Through millisecondsOf, an absent or unreadable "took" counts as 0 ms, so the line ends at its
// own timestamp.
double tookOf(const trace::RecordedLine& line) { return millisecondsOf(textOf(line, "took")); }

// Only the exact code "0" counts as answered; a line without a code does not.
bool answered(const trace::RecordedLine& line) { return textOf(line, "code") == "0"; }

// A get's answer as a person reads it.
std::string answerOf(const trace::RecordedLine& line) {
    std::string text;
    const std::string_view code = textOf(line, "code");
    if (code != "0") text = "code " + std::string(code) + ", ";
    const std::string_view kind = textOf(line, "kind");
    if (kind == "absent") return text + "no value";
    if (kind == "other") return text + "a value of another kind";
    if (const trace::Field* value = line.field("value")) return text + shownValue(*value);
    return text + "(no value written)";
}

bool isGet(const trace::RecordedLine& line, std::string_view attribute) {
    return line.event == "get" && textOf(line, "attribute") == attribute;
}

std::string number(double value) {
    std::string out;
    trace::appendDouble(out, value);
    return out;
}

std::string pointText(Spot p) { return number(p.x) + "," + number(p.y); }

// 3712.5 ms as "3.7 s", seconds with one decimal; below a tenth of a second 1.25 ms as "1.3 ms".
std::string secondsText(double milliseconds) {
    if (milliseconds < 100) return number(std::round(milliseconds * 10.0) / 10.0) + " ms";
    const double seconds = std::round(milliseconds / 100.0) / 10.0;
    return number(seconds) + " s";
}

// Only a count of exactly 1 takes the singular, so 0 gives "0 polls".
std::string plural(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Where the grouping of a run's lines into steps stands: what it has seen so far.
struct Grouping {
    // Element number of the application, taken from its application-element line, so that
    // AXWindows reads on the application can be told apart from other reads.
    std::int64_t application = 0;
    bool activated = false;
    bool pressed = false;
    // Number of clicks started so far: 1 is the row click and 2 is the Run click.
    int clicks = 0;
    // Whether the current click already has its mouse-down. A second down therefore starts a new
    // click.
    bool clickHasDown = false;
    // Name of the step the previous line went into. viewOf sets it after each stepOf call, and it
    // is empty before the first event line.
    std::string current;
};

// Clicks past the second are named "click 3", "click 4" and so on. inClick recognises all three
// forms.
std::string clickName(int click) {
    if (click == 1) return "row click";
    if (click == 2) return "Run click";
    return "click " + std::to_string(click);
}

bool inClick(const Grouping& at) {
    return at.current == "row click" || at.current == "Run click" || at.current.starts_with("click ");
}

std::string orCurrent(const Grouping& at, std::string_view event) { return at.current.empty() ? std::string(event) : at.current; }

// The step that this line belongs to, in the product's words. A line that starts nothing new
// stays in the step it follows.
std::string stepOf(Grouping& at, const trace::RecordedLine& line) {
    const std::string_view event = line.event;
    if (event == "run-lock") return "the lock";
    if (event == "trust") return "the permission";
    if (event == "applications" || event == "process-id" || event == "application-element") {
        if (event == "application-element") at.application = elementIn(textOf(line, "element"));
        return "binding to CorelDRAW";
    }
    if (event == "activate") {
        at.activated = true;
        return "activation";
    }
    if (event == "get") {
        const std::string_view attribute = textOf(line, "attribute");
        if (attribute == "AXFrontmost") return "frontmost";
        if (attribute == "AXSelected") return "selection";
        if (attribute == "AXWindows" && elementIn(textOf(line, "element")) == at.application) {
            if (!at.activated) return "open-alert check";
            if (at.pressed) return "re-check after OK";
            if (at.clicks >= 2 || at.current == "polls") return "polls";
            if (at.current == "rename and Escape") return "locate again";
            if (at.current == "locate" || at.current == "locate again") return at.current;
            return "locate";
        }
        // Position and size reads only count as geometry while locating or already in geometry.
        // Anywhere else they fall through to the generic get handling below.
        if ((attribute == "AXPosition" || attribute == "AXSize") &&
            (at.current == "locate" || at.current == "locate again" || at.current == "geometry")) {
            return "geometry";
        }
    }
    // After the write, the walk of the alert looks for its OK button.
    if (event == "get" || event == "retain") return at.current == "write" ? "OK press" : orCurrent(at, event);
    if (event == "press") {
        at.pressed = true;
        return "OK press";
    }
    // A click starts with its look at the point, or with its button press where no look came.
    if (event == "owner-at") {
        ++at.clicks;
        at.clickHasDown = false;
        return clickName(at.clicks);
    }
    // Key events of either kind always go to the rename and Escape step, whatever click is under
    // way.
    if (event == "create-event" || event == "post") {
        if (textOf(line, "kind") == "key") return "rename and Escape";
        // After an owner-at look has started click 1 without a down, the following down joins that
        // click. A down with no look before it, or a second down in the same click, counts a new
        // click. So look, down, down gives "row click", then "Run click".
        if (event == "create-event" && textOf(line, "type") == "down") {
            if (!inClick(at) || at.clickHasDown) ++at.clicks;
            at.clickHasDown = true;
        }
        // The max keeps an up or post that comes before any down named "row click" rather than
        // "click 0".
        return clickName(std::max(at.clicks, 1));
    }
    if (event == "write") return "write";
    return orCurrent(at, event);
}

// The value is returned as recorded only for an answered reading of kind "boolean". Any other
// reading gets a descriptive text in parentheses, which never equals "yes" or "no".
std::string yesNoAnswer(const trace::RecordedLine& line) {
    if (!answered(line)) return "no answer (" + answerOf(line) + ")";
    const std::string_view value = textOf(line, "value");
    if (textOf(line, "kind") != "boolean") return "no yes-or-no answer (" + answerOf(line) + ")";
    return std::string(value);
}

// The text of the first non-empty "AXValue" read after the alert's description in these lines.
std::optional<std::string> alertTextIn(std::span<const trace::RecordedLine> lines, const std::vector<std::size_t>& indices) {
    // Once an answered description matching kAlertDescription is seen, the flag stays set for the
    // rest of the lines. A value read before the description is therefore never taken.
    bool alert = false;
    for (const std::size_t i : indices) {
        const trace::RecordedLine& line = lines[i];
        if (isGet(line, "AXDescription") && answered(line) && textOf(line, "value") == kAlertDescription) alert = true;
        if (alert && isGet(line, "AXValue") && answered(line) && textOf(line, "kind") == "text" &&
            !textOf(line, "value").empty()) {
            // The field is present here because its text was just found non-empty. shownValue
            // keeps the quoting it was recorded with.
            return shownValue(*line.field("value"));
        }
    }
    return std::nullopt;
}

// Unlike alertTextIn, this accepts the description even when its get was not answered.
bool holdsAlert(std::span<const trace::RecordedLine> lines, const std::vector<std::size_t>& indices) {
    return std::any_of(indices.begin(), indices.end(), [&](std::size_t i) {
        return isGet(lines[i], "AXDescription") && textOf(lines[i], "value") == kAlertDescription;
    });
}

// An occupant other than the three known words is shown as written, in quotes.
std::string lookText(const Look& look) {
    if (look.occupant == "process") {
        return look.corelDraw ? "CorelDRAW (process " + std::to_string(look.pid) + ")"
                              : "another process (" + std::to_string(look.pid) + ")";
    }
    if (look.occupant == "nothing") return "nothing (no display there)";
    if (look.occupant == "unknown") return "cannot tell";
    return "\"" + look.occupant + "\"";
}

// Fills step.summary, and for some steps step.folded, from the step's name. It relies on timeStep
// having set the duration and on readScreen having filled view.screen. first() assumes the step
// has lines; the caller skips the check step, which has none, and every other step is created with
// at least one line.
void summarize(Step& step, std::span<const trace::RecordedLine> lines, const RunView& view) {
    const auto first = [&]() -> const trace::RecordedLine& { return lines[step.lines.front()]; };
    const auto count = [&](auto predicate) {
        return static_cast<std::size_t>(std::count_if(step.lines.begin(), step.lines.end(), [&](std::size_t i) { return predicate(lines[i]); }));
    };
    const auto last = [&](auto predicate) -> const trace::RecordedLine* {
        for (auto it = step.lines.rbegin(); it != step.lines.rend(); ++it) {
            if (predicate(lines[*it])) return &lines[*it];
        }
        return nullptr;
    };
    const std::string& name = step.name;
    if (name == "command line") {
        // Argument 0 is the program itself, so it is not counted. Exactly three entries mean a
        // program, a command id and a result path, and these two are shown quoted.
        step.summary = plural(view.arguments.size() > 0 ? view.arguments.size() - 1 : 0, "argument", "arguments");
        if (view.arguments.size() == 3) {
            trace::Field id{"arg", view.arguments[1], true};
            trace::Field path{"arg", view.arguments[2], true};
            step.summary += ": command id " + shownValue(id) + ", result path " + shownValue(path);
        }
    } else if (name == "the lock") {
        const std::string_view held = textOf(first(), "held");
        step.summary = held == "yes" ? "held after a wait of " + std::string(textOf(first(), "took")) + " ms"
                                     : "not held: the run went on unserialized";
    } else if (name == "the permission") {
        step.summary = textOf(first(), "trusted") == "yes" ? "trusted for accessibility" : "not trusted for accessibility";
    } else if (name == "binding to CorelDRAW") {
        const auto* found = last([](const trace::RecordedLine& l) { return l.event == "applications"; });
        // An "applications" line whose "found" list reads exactly "[]" means the target was not
        // running. Otherwise the pid comes from readTree's process-id line when one was seen.
        if (found != nullptr && textOf(*found, "found") == "[]") {
            step.summary = "CorelDRAW is not running";
        } else if (view.processId != 0) {
            step.summary = "CorelDRAW found, process " + std::to_string(view.processId);
        } else {
            step.summary = "CorelDRAW found";
        }
    } else if (name == "open-alert check") {
        const auto text = alertTextIn(lines, step.lines);
        step.summary = text                            ? "an alert is open: " + *text
                       : holdsAlert(lines, step.lines) ? "an alert window, no text in it"
                                                       : "no alert open";
    } else if (name == "activation") {
        const trace::Field* allowed = first().field("allowed");
        // A start line without an "allowed" field keeps this text. An unknown value is shown as
        // recorded.
        std::string answer = "not recorded (this trace's format has no answer)";
        if (allowed != nullptr) {
            answer = allowed->value == "yes"       ? "allowed"
                     : allowed->value == "no"      ? "refused"
                     : allowed->value == "unknown" ? "cannot tell"
                                                   : shownValue(*allowed);
        }
        step.summary = "CorelDRAW asked to come to the front; the answer: " + answer;
    } else if (name == "frontmost" || name == "selection") {
        // The last reading decides the answer, and the step folds once there are more than three
        // readings.
        const std::string attribute = name == "frontmost" ? "AXFrontmost" : "AXSelected";
        const std::size_t readings = count([&](const trace::RecordedLine& l) { return isGet(l, attribute); });
        const auto* final = last([&](const trace::RecordedLine& l) { return isGet(l, attribute); });
        step.summary = plural(readings, "reading", "readings") + ", " + secondsText(step.duration);
        if (final != nullptr) {
            std::string answer = yesNoAnswer(*final);
            // Once CorelDRAW has said "no", a reading that cannot tell counts as "no" too: the
            // summary says what the run took it for, and what the reading was.
            const bool saidNo = count([&](const trace::RecordedLine& l) {
                                    return isGet(l, attribute) && yesNoAnswer(l) == "no";
                                }) > 0;
            std::string counted;
            if (saidNo && answer != "yes" && answer != "no") {
                counted = " (the last reading: " + answer + ", which after a no counts as no)";
                answer = "no";
            }
            if (name == "frontmost") {
                step.summary += answer == "yes" ? ": CorelDRAW is in front" : answer == "no" ? ": CorelDRAW is not in front"
                                                                                             : ": " + answer;
            } else {
                step.summary += answer == "yes"  ? ": the row is selected"
                                : answer == "no" ? ": the row is not selected, the selection never came"
                                                 : ": " + answer;
            }
            step.summary += counted;
        }
        step.folded = readings > 3;
    } else if (name == "locate" || name == "locate again") {
        // Every get in the step is counted, whichever element it reads, and the step is always
        // folded.
        const std::size_t requests = count([](const trace::RecordedLine& l) { return l.event == "get"; });
        step.summary = plural(requests, "request", "requests");
        step.folded = true;
    } else if (name == "rename and Escape") {
        step.summary = "a rename was open in the row: Escape pressed";
        // Only the last create-event decides. With no create-event at all, the summary stays
        // "Escape pressed".
        if (const auto* created = last([](const trace::RecordedLine& l) { return l.event == "create-event"; });
            created != nullptr && textOf(*created, "created") != "yes") {
            step.summary = "a rename was open in the row: the Escape key could not be made";
        }
    } else if (name == "geometry") {
        std::string text;
        // The frames come from readScreen, in window, list, row order, so this summary is only
        // filled after readScreen has run.
        for (const ReadFrame& frame : view.screen.frames) {
            if (!text.empty()) text += "; ";
            text += frame.what + " " + number(frame.rect.x) + "," + number(frame.rect.y) + " size " + number(frame.rect.width) +
                    "\u00d7" + number(frame.rect.height);
        }
        // Only the last unanswered get is named, even when several failed.
        const auto* bad = last([](const trace::RecordedLine& l) { return l.event == "get" && !answered(l); });
        if (bad != nullptr) text += (text.empty() ? "" : "; ") + std::string("no answer to ") + std::string(textOf(*bad, "attribute"));
        step.summary = text.empty() ? "no frame read" : text;
    } else if (name == "row click" || name == "Run click" || name.starts_with("click ")) {
        // Only the last owner-at look in the click is shown.
        const auto* look = last([](const trace::RecordedLine& l) { return l.event == "owner-at"; });
        std::string text;
        if (look != nullptr) {
            Look seen;
            seen.occupant = textOf(*look, "occupant");
            seen.pid = trace::integerOf(textOf(*look, "pid")).value_or(0);
            seen.corelDraw = seen.occupant == "process" && seen.pid == view.processId;
            text = "at " + std::string(textOf(*look, "point")) + ": " + lookText(seen);
        }
        const std::size_t posted = count([](const trace::RecordedLine& l) { return l.event == "post"; });
        // A refused mouse event wins over the post count. Two posts (a down and an up) read as
        // clicked, none as not clicked, and any other count as partly clicked.
        const bool refused = count([](const trace::RecordedLine& l) {
                                 return l.event == "create-event" && textOf(l, "created") != "yes";
                             }) > 0;
        text += (text.empty() ? "" : ", ") +
                std::string(refused ? "a mouse event could not be made" : posted == 2 ? "clicked"
                                                                      : posted == 0   ? "not clicked"
                                                                                      : "partly clicked");
        step.summary = text;
    } else if (name == "polls") {
        // Every AXWindows get in the step counts as a poll.
        const std::size_t polls = count([&](const trace::RecordedLine& l) { return isGet(l, "AXWindows"); });
        step.summary = plural(polls, "poll", "polls") + ", " + secondsText(step.duration) + ", no alert";
        step.folded = true;
    } else if (name == "the answer") {
        const auto text = alertTextIn(lines, step.lines);
        step.summary = text ? "the alert's text: " + *text : "an alert without text";
    } else if (name == "write") {
        const trace::RecordedLine& write = first();
        trace::Field path{"path", textOf(write, "path"), true};
        step.summary = std::string(textOf(write, "bytes")) + " bytes to " + shownValue(path) + ": ";
        if (textOf(write, "outcome") == "ok") {
            step.summary += "written";
        } else {
            const trace::Field* error = write.field("error");
            step.summary += "error " + (error != nullptr ? shownValue(*error) : std::string("(none given)"));
        }
    } else if (name == "OK press") {
        // Only the last press line counts. Code 0 is success, -25204 is reported as a timeout, and
        // any other code is shown as it stands.
        const auto* press = last([](const trace::RecordedLine& l) { return l.event == "press"; });
        step.summary = press == nullptr                     ? "no OK button pressed"
                       : textOf(*press, "code") == "0"      ? "OK pressed"
                       : textOf(*press, "code") == "-25204" ? "the press timed out (code -25204)"
                                                            : "the press failed (code " + std::string(textOf(*press, "code")) + ")";
    } else if (name == "re-check after OK") {
        const std::size_t looks = count([&](const trace::RecordedLine& l) { return isGet(l, "AXWindows"); });
        // The closing of the alert is judged from the run's end status, not from the looks
        // themselves.
        step.summary = plural(looks, "look", "looks") + ", " + secondsText(step.duration) + ": " +
                       (view.status == 0 ? "the alert has closed" : "the alert still open");
        step.folded = looks > 3;
    } else {
        step.summary = plural(step.lines.size(), "line", "lines");
    }
}

// Example: lines at 100 ms taking 5 and at 120 ms taking 2 give start 100, end max(105, 122) =
// 122, and duration 22. Because end starts at start, the duration is never negative. Elements are
// kept once each, in first-seen order, up to kElementsPerStep.
void timeStep(Step& step, std::span<const trace::RecordedLine> lines) {
    if (step.lines.empty()) return;
    step.start = millisecondsOf(lines[step.lines.front()].milliseconds);
    double end = step.start;
    std::set<std::int64_t> seen;
    for (const std::size_t i : step.lines) {
        end = std::max(end, millisecondsOf(lines[i].milliseconds) + tookOf(lines[i]));
        const std::int64_t element = elementIn(textOf(lines[i], "element"));
        if (element != 0 && seen.size() < kElementsPerStep && seen.insert(element).second) step.elements.push_back(element);
    }
    step.duration = end - step.start;
}

// The polls step ends with the poll that found the answer (no wait after it): that poll is the
// step "the answer".
void splitAnswer(std::vector<Step>& steps, std::span<const trace::RecordedLine> lines) {
    for (std::size_t s = 0; s < steps.size(); ++s) {
        if (steps[s].name != "polls") continue;
        std::vector<std::size_t>& indices = steps[s].lines;
        std::size_t lastPoll = indices.size();
        for (std::size_t k = 0; k < indices.size(); ++k) {
            if (isGet(lines[indices[k]], "AXWindows")) lastPoll = k;
        }
        if (lastPoll == indices.size()) continue;
        // The tail is copied out because indices is cut down to lastPoll just below.
        const std::vector<std::size_t> tail(indices.begin() + static_cast<std::ptrdiff_t>(lastPoll), indices.end());
        const bool waited = std::any_of(tail.begin(), tail.end(), [&](std::size_t i) { return lines[i].event == "sleep"; });
        if (waited || !holdsAlert(lines, tail)) continue;
        Step answer;
        answer.name = "the answer";
        answer.lines = tail;
        indices.resize(lastPoll);
        // This is taken before the insert, since inserting may move the steps and leave the
        // indices reference dangling. A polls step left with no lines is removed.
        const bool empty = indices.empty();
        steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(s) + 1, std::move(answer));
        if (empty) steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(s));
        return;
    }
}

// Builds view.tree over the whole trace, independently of the steps, and also picks up the
// application element and the process id.
void readTree(RunView& view, std::span<const trace::RecordedLine> lines) {
    std::set<std::int64_t> placed;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const trace::RecordedLine& line = lines[i];
        if (line.event == "application-element") {
            view.application = elementIn(textOf(line, "element"));
            // The application is marked as placed, so a later child list that names it never gives
            // it a parent.
            view.tree[view.application];
            placed.insert(view.application);
            continue;
        }
        if (line.event == "process-id") view.processId = trace::integerOf(textOf(line, "pid")).value_or(0);
        if (line.event != "get") continue;
        const std::int64_t element = elementIn(textOf(line, "element"));
        const std::string_view attribute = textOf(line, "attribute");
        Node& node = view.tree[element];
        // Each child list is kept as a reading with its line number and time. A child gets the
        // reading's element as parent only the first time any list names it.
        if ((attribute == "AXChildren" || attribute == "AXWindows") && textOf(line, "kind") == "list") {
            Reading reading{line.number, std::string(line.milliseconds), elementsIn(textOf(line, "value"))};
            for (const std::int64_t child : reading.children) {
                // An element is placed where it first arrived; a number named again is not moved.
                if (placed.insert(child).second) view.tree[child].parent = element;
            }
            view.tree[element].readings.push_back(std::move(reading));
            continue;
        }
        // A single element given as an answer is placed under the element it was read from, again
        // only if it is not yet placed.
        if (textOf(line, "kind") == "element") {
            const std::int64_t child = elementIn(textOf(line, "value"));
            if (child != 0 && placed.insert(child).second) view.tree[child].parent = element;
        }
        // Answers to one attribute are kept as one text joined by '\x1f'. answerOf never returns
        // empty text, so an empty entry means nothing is kept yet. An answer the kept text already
        // ends with is not added again. Example: answers A, B, B, C, D, E keep "A\x1fB\x1fC\x1fD",
        // then one "\x1f…". After that marker nothing more is added.
        const std::string answer = answerOf(line);
        std::string& kept = node.attributes[std::string(attribute)];
        if (kept.empty()) {
            kept = answer;
        } else if (!kept.ends_with(answer)) {
            const std::size_t later = static_cast<std::size_t>(std::count(kept.begin(), kept.end(), '\x1f'));
            if (later + 1 < kAnswersKept) {
                kept += '\x1f' + answer;
            } else if (!kept.ends_with("\x1f…")) {
                kept += "\x1f…";
            }
        }
    }
}

// Walks up the parents and returns the ancestor directly under the application. Example: row 40
// with parent 30, 30 with parent 20, and 20 with the application 10 as parent gives 20. An element
// not in the tree, a parent of 0, or a loop caught by seen gives 0.
std::int64_t topOf(const RunView& view, std::int64_t element) {
    std::set<std::int64_t> seen;
    while (element != 0 && seen.insert(element).second) {
        const auto found = view.tree.find(element);
        if (found == view.tree.end() || found->second.parent == 0) return 0;
        if (found->second.parent == view.application) return element;
        element = found->second.parent;
    }
    return 0;
}

void readScreen(RunView& view, std::span<const trace::RecordedLine> lines) {
    // The geometry's reads, in the run's order: the row's position and size, the list's
    // position, the window's position and size, the list's size.
    std::vector<const trace::RecordedLine*> reads;
    const Step* locate = nullptr;
    // Reads come from the first geometry step only. locate ends as the last locate step before
    // that geometry, or the last one overall when there is no geometry.
    for (const Step& step : view.steps) {
        if (step.name == "geometry" && reads.empty()) {
            for (const std::size_t i : step.lines) reads.push_back(&lines[i]);
        }
        if ((step.name == "locate" || step.name == "locate again") && reads.empty()) locate = &step;
    }
    // Reads are taken by position in the order above: 0 is the row, 2 the list and 3 the window. A
    // missing read gives 0.
    const auto elementOfRead = [&](std::size_t k) { return k < reads.size() ? elementIn(textOf(*reads[k], "element")) : 0; };
    view.row = elementOfRead(0);
    view.list = elementOfRead(2);
    view.window = elementOfRead(3);
    // Before any read: the locate ends by keeping the list and the row, then walks the row.
    if (locate != nullptr && (view.row == 0 || view.list == 0)) {
        const std::vector<std::size_t>& indices = locate->lines;
        // Searches backward for three retains in a row where the second and third name the same
        // element. The first of them is taken as the list and the second as the row, and only
        // values still 0 are filled.
        for (std::size_t k = indices.size(); k >= 3; --k) {
            const auto& a = lines[indices[k - 3]];
            const auto& b = lines[indices[k - 2]];
            const auto& c = lines[indices[k - 1]];
            if (a.event == "retain" && b.event == "retain" && c.event == "retain" && textOf(b, "element") == textOf(c, "element")) {
                if (view.list == 0) view.list = elementIn(textOf(a, "element"));
                if (view.row == 0) view.row = elementIn(textOf(b, "element"));
                break;
            }
        }
    }
    // Without a window read, the window is found by climbing the tree from the list, or from the
    // row when there is no list.
    if (view.window == 0) view.window = topOf(view, view.list != 0 ? view.list : view.row);

    std::map<std::int64_t, Spot> positions;
    std::map<std::int64_t, Spot> sizes;
    // Only answered reads whose value parses as a pair and whose kind matches the attribute are
    // kept. A later read of the same element replaces an earlier one.
    for (const trace::RecordedLine* read : reads) {
        if (!answered(*read)) continue;
        const auto pair = pairIn(textOf(*read, "value"));
        if (!pair) continue;
        const std::int64_t element = elementIn(textOf(*read, "element"));
        if (isGet(*read, "AXPosition") && textOf(*read, "kind") == "point") positions[element] = *pair;
        if (isGet(*read, "AXSize") && textOf(*read, "kind") == "size") sizes[element] = *pair;
    }
    // A frame needs both a position and a size for the same non-zero element.
    const auto frameOf = [&](std::int64_t element) -> std::optional<Rect> {
        const auto p = positions.find(element);
        const auto s = sizes.find(element);
        if (element == 0 || p == positions.end() || s == sizes.end()) return std::nullopt;
        return Rect{p->second.x, p->second.y, s->second.x, s->second.y};
    };
    for (const auto& [element, what] : {std::pair{view.window, "window"}, std::pair{view.list, "list"}, std::pair{view.row, "row"}}) {
        if (const auto rect = frameOf(element)) view.screen.frames.push_back({element, what, *rect});
    }
    // Both click points come from the run's own target functions, fed with the frames read from
    // the trace.
    if (const auto row = frameOf(view.row)) {
        const platform::Point p = target::rowClickPoint({row->x, row->y}, {row->width, row->height});
        view.screen.rowPoint = Spot{p.x, p.y};
    }
    const auto listPosition = positions.find(view.list);
    const auto windowPosition = positions.find(view.window);
    const auto windowSize = sizes.find(view.window);
    // The Run point needs the list's position and the window's position and size. The list's size
    // is not used.
    if (view.list != 0 && view.window != 0 && listPosition != positions.end() && windowPosition != positions.end() &&
        windowSize != sizes.end()) {
        const platform::Point p = target::runButtonPoint({listPosition->second.x, listPosition->second.y},
                                                         {windowPosition->second.x, windowPosition->second.y},
                                                         {windowSize->second.x, windowSize->second.y});
        view.screen.runPoint = Spot{p.x, p.y};
    }
    view.screen.list = frameOf(view.list);
    if (view.screen.rowPoint && view.screen.list) {
        // The run's own check: left and top edges belong to the list's frame, right and bottom
        // edges do not; a coordinate that is not a number lies nowhere.
        const Spot p = *view.screen.rowPoint;
        const Rect& f = *view.screen.list;
        // Example: a list at x 100 with width 200 contains x 100 but not x 300. A NaN coordinate
        // fails every comparison and so lies outside.
        view.screen.rowInside = p.x >= f.x && p.x < f.x + f.width && p.y >= f.y && p.y < f.y + f.height;
    }
    for (const trace::RecordedLine& line : lines) {
        if (line.event != "owner-at") continue;
        Look look;
        // An unreadable point becomes NaN, NaN rather than dropping the look.
        look.point = pairIn(textOf(line, "point")).value_or(Spot{NAN, NAN});
        look.occupant = textOf(line, "occupant");
        look.pid = trace::integerOf(textOf(line, "pid")).value_or(0);
        // A pid matches the target only when a non-zero process id was recorded.
        look.corelDraw = look.occupant == "process" && look.pid == view.processId && view.processId != 0;
        look.line = line.number;
        view.screen.looks.push_back(look);
    }
}

// Sets stopped and stopReading on the one step where the run stopped. It reads step summaries and
// the row check, so it runs after summarize.
void markStop(RunView& view, std::span<const trace::RecordedLine> lines) {
    if (view.steps.empty()) return;
    // With no end line, the last step is blamed and the message names the trace's last line.
    if (!view.ended) {
        Step& last = view.steps.back();
        last.stopped = true;
        last.stopReading = "the trace ends at line " + std::to_string(lines.back().number) +
                           " without an end line: the run was cut short (killed?) there";
        return;
    }
    // Only an end status of 1 marks a stop; any other status marks nothing.
    if (view.status != 1) return;
    // The line just before the end line. When the run ended, lines holds at least two lines, so
    // this is never the end line itself.
    const std::size_t lastEvent = lines.size() >= 2 ? lines.size() - 2 : 0;
    // rowInside is compared with false, so this only applies when the check was made and found the
    // point outside the list. Then the inserted check step is the stop, and its summary is the
    // reading.
    if (view.failure && view.failure->find(kNotVisible) != std::string::npos && view.screen.rowInside == false) {
        for (Step& step : view.steps) {
            if (step.name != "row inside its list") continue;
            step.stopped = true;
            step.stopReading = step.summary;
            return;
        }
    }
    for (Step& step : view.steps) {
        if (std::find(step.lines.begin(), step.lines.end(), lastEvent) == step.lines.end()) continue;
        step.stopped = true;
        const trace::RecordedLine& line = lines[lastEvent];
        // Index 0 is the start line, reached when nothing lies between the start and the end.
        if (lastEvent == 0) {
            step.stopReading = "the command line";
        } else {
            // The reading drops the line text's first two space-separated words. A text with fewer
            // than two spaces is kept whole.
            const std::size_t first = line.text.find(' ');
            const std::size_t second = first == std::string::npos ? first : line.text.find(' ', first + 1);
            step.stopReading = "line " + std::to_string(line.number) + ": " +
                               std::string(second == std::string::npos ? line.text : line.text.substr(second + 1));
        }
        return;
    }
}

}  // namespace

// An absent, unreadable, infinite or NaN time counts as 0.
double millisecondsOf(std::string_view text) {
    const auto value = trace::doubleOf(text);
    if (!value || !std::isfinite(*value)) return 0;
    return *value;
}

// Unquoted fields are returned verbatim. Quoted ones are re-quoted through trace::appendQuoted.
std::string shownValue(const trace::Field& field) {
    if (!field.quoted) return std::string(field.value);
    std::string out;
    trace::appendQuoted(out, field.value);
    return out;
}

// An empty trace gives a default view with no steps.
RunView viewOf(std::span<const trace::RecordedLine> lines) {
    RunView view;
    if (lines.empty()) return view;
    const trace::RecordedLine& start = lines.front();
    view.pid = start.pid;
    view.version = textOf(start, "version");
    // Arguments keep the order of the start line's "arg" fields.
    for (const trace::Field& field : start.fields) {
        if (field.key == "arg") view.arguments.emplace_back(field.value);
    }
    const std::size_t last = lines.size() - 1;
    // A lone line is never taken as an end line, even when its event is "end".
    if (lines.size() > 1 && lines.back().event == "end") {
        view.ended = true;
        if (const auto status = trace::integerOf(textOf(lines.back(), "status"))) view.status = static_cast<int>(*status);
        if (const trace::Field* failure = lines.back().field("failure")) view.failure = failure->value;
    }
    for (const trace::RecordedLine& line : lines) {
        // The run's length is the latest finish, timestamp plus took, over every line, end line
        // included.
        view.duration = std::max(view.duration, millisecondsOf(line.milliseconds) + tookOf(line));
    }
    readTree(view, lines);

    Step command;
    command.name = "command line";
    command.lines.push_back(0);
    view.steps.push_back(command);
    Grouping grouping;
    const std::size_t events = view.ended ? last : lines.size();
    // The end line is left out of the steps. A line joins the last step when its name matches;
    // otherwise it starts a new step, so a name that comes back after another step forms a second
    // step of that name.
    for (std::size_t i = 1; i < events; ++i) {
        const std::string name = stepOf(grouping, lines[i]);
        grouping.current = name;
        if (view.steps.back().name != name) {
            Step step;
            step.name = name;
            view.steps.push_back(std::move(step));
        }
        view.steps.back().lines.push_back(i);
    }
    splitAnswer(view.steps, lines);
    for (Step& step : view.steps) timeStep(step, lines);
    readScreen(view, lines);
    // The check of the row's click point against its list's frame follows the geometry.
    if (view.screen.rowInside) {
        const auto geometry = std::find_if(view.steps.begin(), view.steps.end(), [](const Step& s) { return s.name == "geometry"; });
        if (geometry != view.steps.end()) {
            Step check;
            check.name = "row inside its list";
            check.check = true;
            // The check has no lines and no duration of its own. It starts where the geometry
            // ends, and its summary is written here, which is why summarize skips steps marked as
            // checks.
            check.start = geometry->start + geometry->duration;
            const Spot p = *view.screen.rowPoint;
            const Rect& f = *view.screen.list;
            check.summary = "the row's click point " + pointText(p) + (*view.screen.rowInside ? " lies inside" : " lies outside") +
                            " the list's frame (x " + number(f.x) + " to " + number(f.x + f.width) + ", y " + number(f.y) +
                            " to " + number(f.y + f.height) + ")";
            check.elements = {view.row, view.list};
            view.steps.insert(geometry + 1, std::move(check));
        }
    }
    for (Step& step : view.steps) {
        if (!step.check) summarize(step, lines, view);
    }
    markStop(view, lines);
    return view;
}

}  // namespace page
