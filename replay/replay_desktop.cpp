/*
 * Answers every platform seam call from one recorded run instead of from the desktop. Each seam
 * function below writes its request as the trace writer would, and `take` compares it with the
 * request part of the next recorded event; on a match the cursor moves on and the recorded line
 * supplies the answer, otherwise `Diverged` is thrown. One static `State` holds the events, the
 * cursor and the single parsed line, so `serve` must run before any call, and a line returned by
 * `take` or `next` stays valid only until another event is read. Elements, applications and events
 * are heap references carrying the numbers the trace gave them.
 */
#include "replay/replay_desktop.h"

#include <cstdlib>

#include "platform/platform.h"
#include "trace/format.h"

namespace replay {
namespace {

// `at` is the index of the next event not yet asked for; `read` is the index whose text currently
// sits parsed in `line` and `decoded`; `written` collects the texts the run asked to write.
struct State {
    std::span<const RecordedEvent> events;
    std::size_t at = 0;
    // The one event read from its text, at `read` in `events`: a run of a large tree has half a
    // million events, and each is read only when the run reaches it.
    trace::RecordedLine line;
    // The largest size_t is never a valid index, so it marks "nothing parsed" and forces the first
    // `lineAt` to read.
    std::size_t read = static_cast<std::size_t>(-1);
    trace::DecodedValues decoded;
    std::vector<std::string> written;
};

// A function-local static: every seam call in the process shares this one cursor, and `serve`
// resets it.
State& state() {
    static State s;
    return s;
}

// The references the run holds carry the numbers that the trace gave them.
struct ElementRef {
    std::int64_t number;
};
struct ApplicationRef {
    std::int64_t number;
};
struct EventRef {
    std::int64_t number;
    // Kept from creation so that `postEvent` can repeat the event's fields in its own request, as
    // the writer did.
    std::string description;  // "kind=mouse type=down point=110,160 button=left"
};

// These helpers use the trace's own formatting so that an asked request compares equal, character
// for character, with the recorded one.
std::string quotedText(std::string_view text) {
    std::string out;
    trace::appendQuoted(out, text);
    return out;
}

std::string number(std::int64_t value) {
    std::string out;
    trace::appendInteger(out, value);
    return out;
}

std::string pointText(platform::Point p) {
    std::string out;
    trace::appendDouble(out, p.x);
    out.push_back(',');
    trace::appendDouble(out, p.y);
    return out;
}

// The request part of a recorded line as written: its event, then the fields of these keys that
// it holds, in the order given (the writer's order).
std::string requestOf(const trace::RecordedLine& line, std::initializer_list<std::string_view> keys) {
    // Fields missing from the line are skipped and quoted ones are quoted again. For a line
    // "process-id application=3 pid=812" with keys {"application"} the result is "process-id
    // application=3"; answer fields never take part in the comparison.
    std::string out(line.event);
    for (const std::string_view key : keys) {
        const trace::Field* f = line.field(key);
        if (f == nullptr) continue;
        out.append(" ").append(key).append("=").append(f->quoted ? quotedText(f->value) : f->value);
    }
    return out;
}

// The next recorded event, when it is the call asked (`asked`, as it would be written, compared
// with the recorded request part of these keys).
// The event at `index`, read from its text.
const trace::RecordedLine& lineAt(std::size_t index) {
    State& s = state();
    // Asking again for the cached index returns it without parsing; any other index overwrites
    // `line` and `decoded`, invalidating references handed out earlier.
    if (s.read != index) {
        const RecordedEvent& event = s.events[index];
        s.decoded.clear();
        std::string error;
        // The file was read before the run began; a text that does not read now is no event.
        if (!trace::readLineInto(event.text, s.line, s.decoded, error)) {
            // Clearing `read` keeps a half-filled line from being served as cached by the next
            // call.
            s.read = static_cast<std::size_t>(-1);
            throw Diverged{{event.number, std::string(event.text), "a line that reads: " + error}};
        }
        // The number comes from the event, since the line's text does not carry it.
        s.line.number = event.number;
        s.read = index;
    }
    return s.line;
}

const trace::RecordedLine& take(const std::string& asked, std::initializer_list<std::string_view> keys) {
    State& s = state();
    if (s.at >= s.events.size()) throw Diverged{{0, "(nothing more)", asked}};
    const trace::RecordedLine& line = lineAt(s.at);
    // An "end" event matches no call. The cursor advances only on a match, so after a throw `at`
    // still points at the offending event.
    if (line.event == "end" || requestOf(line, keys) != asked) throw Diverged{{line.number, eventText(line), asked}};
    ++s.at;
    return line;
}

// A recorded answer that the run needs and the trace does not hold in a readable form.
[[noreturn]] void unreadable(const trace::RecordedLine& line, std::string_view what) {
    throw Diverged{{line.number, eventText(line), "an answer with " + std::string(what)}};
}

// A missing key is unreadable; the value is a view into the cached line, valid only while that
// line stays parsed.
std::string_view valueOf(const trace::RecordedLine& line, std::string_view key) {
    const trace::Field* f = line.field(key);
    if (f == nullptr) unreadable(line, "a field " + std::string(key));
    return f->value;
}

std::int64_t integerIn(const trace::RecordedLine& line, std::string_view key) {
    const auto value = trace::integerOf(valueOf(line, key));
    if (!value) unreadable(line, "a number in " + std::string(key));
    return *value;
}

// Only "yes" and "no" are accepted; any other spelling is unreadable.
bool yesIn(const trace::RecordedLine& line, std::string_view key) {
    const std::string_view value = valueOf(line, key);
    if (value != "yes" && value != "no") unreadable(line, "yes or no in " + std::string(key));
    return value == "yes";
}

std::int64_t elementNumber(const trace::RecordedLine& line, std::string_view text) {
    // "#12" gives 12; "12" without the hash is unreadable.
    const auto value = text.starts_with('#') ? trace::integerOf(text.substr(1)) : std::nullopt;
    if (!value) unreadable(line, "an element number");
    return *value;
}

// Each call allocates a fresh reference; `releaseElement` below deletes it as the same type.
platform::Element elementFor(std::int64_t number) { return platform::Element(new ElementRef{number}); }

std::int64_t numberOf(const platform::Element& element) {
    // A null element counts as number 0 and is written "#0".
    return element ? static_cast<const ElementRef*>(element.get())->number : 0;
}

std::string elementText(const platform::Element& element) { return "#" + number(numberOf(element)); }

// "[#4,#5]", "[1,2]": the items, as written.
std::vector<std::string_view> listItems(const trace::RecordedLine& line, std::string_view text) {
    // "[]" yields no items, since the loop never runs on an empty inner part; "[#4,#5]" yields
    // "#4" and "#5", as views into `text`.
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') unreadable(line, "a list");
    std::vector<std::string_view> items;
    const std::string_view inner(text.data() + 1, text.size() - 2);
    std::size_t start = 0;
    while (start < inner.size()) {
        const std::size_t comma = inner.find(',', start);
        items.emplace_back(inner.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return items;
}

std::pair<double, double> pairIn(const trace::RecordedLine& line, std::string_view text) {
    // Splits at the first comma: "110,160" gives 110 and 160; either half that does not read as a
    // number is unreadable.
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) unreadable(line, "a pair of numbers");
    const std::string_view whole = text;
    const auto first = trace::doubleOf(whole.substr(0, comma));
    const auto second = trace::doubleOf(whole.substr(comma + 1));
    if (!first || !second) unreadable(line, "a pair of numbers");
    return {*first, *second};
}

platform::Value answerOf(const trace::RecordedLine& line) {
    // "absent" and "other" need no value field; every other kind requires one. Point and size
    // share the pair reading below.
    const std::string_view kind = valueOf(line, "kind");
    if (kind == "absent") return platform::Absent{};
    if (kind == "other") return platform::OtherValue{};
    const std::string_view value = valueOf(line, "value");
    if (kind == "text") return std::string(value);
    if (kind == "boolean") return yesIn(line, "value");
    if (kind == "element") return elementFor(elementNumber(line, value));
    if (kind == "list") {
        platform::ElementList list;
        for (const std::string_view item : listItems(line, value)) list.push_back(elementFor(elementNumber(line, item)));
        return list;
    }
    const auto [first, second] = pairIn(line, value);
    if (kind == "point") return platform::Point{first, second};
    if (kind == "size") return platform::Size{first, second};
    unreadable(line, "a known kind");
}

// The recorded code is narrowed to 32 bits.
std::int32_t codeIn(const trace::RecordedLine& line) { return static_cast<std::int32_t>(integerIn(line, "code")); }

// Any type other than leftMouseDown is written "up", and the button is always written left.
std::string mouseDescription(platform::MouseEventType type, platform::Point position) {
    return std::string("kind=mouse type=") + (type == platform::MouseEventType::leftMouseDown ? "down" : "up") +
           " point=" + pointText(position) + " button=left";
}

std::string keyDescription(std::uint16_t key, bool down) {
    return "kind=key key=" + number(key) + " down=" + (down ? "yes" : "no");
}

// "created=no" gives no event; "yes" also requires the recorded event number.
std::optional<platform::Event> created(const trace::RecordedLine& line, std::string description) {
    if (!yesIn(line, "created")) return std::nullopt;
    return platform::Event(new EventRef{integerIn(line, "event"), std::move(description)});
}

}  // namespace

// Resets the cursor and the parsed-line cache as well, so a second run starts from its first
// event.
void serve(std::span<const RecordedEvent> events) {
    State& s = state();
    s.events = events;
    s.at = 0;
    s.read = static_cast<std::size_t>(-1);
    s.decoded.clear();
    s.written.clear();
}

std::size_t remaining() { return state().events.size() - state().at; }

const trace::RecordedLine& next() { return lineAt(state().at); }

// Drops everything up to the second space, so "T P get element=#4" gives "get element=#4"; a text
// with fewer than two spaces is returned whole.
std::string eventText(const trace::RecordedLine& line) {
    // The line as written, from its event name on: after the time and the process id.
    const std::size_t first = line.text.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.text.find(' ', first + 1);
    return std::string(second == std::string_view::npos ? line.text : line.text.substr(second + 1));
}

const std::vector<std::string>& written() { return state().written; }

}  // namespace replay

namespace platform {

using replay::take;

// Each release deletes the reference as the type this file created it with.
void releaseElement(void* reference) noexcept { delete static_cast<replay::ElementRef*>(reference); }
void releaseApplication(void* reference) noexcept { delete static_cast<replay::ApplicationRef*>(reference); }
void releaseEvent(void* reference) noexcept { delete static_cast<replay::EventRef*>(reference); }

// With no keys, only the event name "trust" is compared.
bool isProcessTrusted() { return replay::yesIn(take("trust", {}), "trusted"); }

std::vector<Application> runningApplications(std::string_view bundleIdentifier) {
    const auto& line = take("applications bundle=" + replay::quotedText(bundleIdentifier), {"bundle"});
    std::vector<Application> found;
    // Application numbers in "found" are plain integers, without the "#" that elements carry.
    for (const std::string_view item : replay::listItems(line, replay::valueOf(line, "found"))) {
        const auto value = trace::integerOf(item);
        if (!value) replay::unreadable(line, "application numbers");
        found.emplace_back(new replay::ApplicationRef{*value});
    }
    return found;
}

namespace {
// A null application is asked for as number 0.
std::int64_t applicationNumber(const Application& application) {
    return application ? static_cast<const replay::ApplicationRef*>(application.get())->number : 0;
}
}  // namespace

std::int64_t processIdentifier(const Application& application) {
    const auto& line = take("process-id application=" + replay::number(applicationNumber(application)), {"application"});
    return replay::integerIn(line, "pid");
}

Activation activate(const Application& application) {
    const auto& line = take("activate application=" + replay::number(applicationNumber(application)), {"application"});
    // A version-2 trace did not write the answer.
    const trace::Field* allowed = line.field("allowed");
    // A missing field or "unknown" gives unknown; any other value must be yes or no.
    if (allowed == nullptr || allowed->value == "unknown") return Activation::unknown;
    return replay::yesIn(line, "allowed") ? Activation::allowed : Activation::refused;
}

PointOwner ownerAt(Point point) {
    const auto& line = take("owner-at point=" + replay::pointText(point), {"point"});
    const std::string_view occupant = replay::valueOf(line, "occupant");
    // Only a process occupant carries a pid; "nothing" and "unknown" answer -1.
    if (occupant == "process") return {Occupant::process, replay::integerIn(line, "pid")};
    if (occupant == "nothing") return {Occupant::nothing, -1};
    if (occupant == "unknown") return {Occupant::unknown, -1};
    replay::unreadable(line, "a known occupant");
}

bool holdRunLock() { return replay::yesIn(take("run-lock", {}), "held"); }

Element createApplicationElement(std::int64_t processId) {
    const auto& line = take("application-element pid=" + replay::number(processId), {"pid"});
    return replay::elementFor(replay::elementNumber(line, replay::valueOf(line, "element")));
}

// The retained element is a new reference with the same number, independent of the original's
// lifetime.
Element retainElement(const Element& element) {
    take("retain element=" + replay::elementText(element), {"element"});
    return replay::elementFor(replay::numberOf(element));
}

AttributeResult copyAttributeValue(const Element& element, std::string_view attribute) {
    const auto& line =
        take("get element=" + replay::elementText(element) + " attribute=" + replay::quotedText(attribute), {"element", "attribute"});
    AttributeResult result;
    result.code = replay::codeIn(line);
    result.value = replay::answerOf(line);
    return result;
}

std::int32_t performAction(const Element& element, std::string_view action) {
    const auto& line =
        take("press element=" + replay::elementText(element) + " action=" + replay::quotedText(action), {"element", "action"});
    return replay::codeIn(line);
}

std::optional<Event> createMouseEvent(MouseEventType type, Point position, MouseButton) {
    std::string description = replay::mouseDescription(type, position);
    // The key list covers mouse and key fields alike; `requestOf` skips whichever the line lacks,
    // so one list serves both kinds of event.
    const auto& line = take("create-event " + description, {"kind", "type", "point", "button", "key", "down"});
    return replay::created(line, std::move(description));
}

std::optional<Event> createKeyboardEvent(std::uint16_t virtualKey, bool keyDown) {
    std::string description = replay::keyDescription(virtualKey, keyDown);
    const auto& line = take("create-event " + description, {"kind", "type", "point", "button", "key", "down"});
    return replay::created(line, std::move(description));
}

void postEvent(const Event& event) {
    // A null event is asked for as event 0 with no description.
    const auto* posted = static_cast<const replay::EventRef*>(event.get());
    take("post event=" + replay::number(posted != nullptr ? posted->number : 0) + " " +
             (posted != nullptr ? posted->description : std::string()),
         {"event", "kind", "type", "point", "button", "key", "down"});
}

// Nothing waits: the sleep is only compared with the recording.
void sleepMicroseconds(std::uint32_t microseconds) { take("sleep us=" + replay::number(microseconds), {"us"}); }

// No file is touched: the text is kept in `written`, and the recorded outcome decides the answer,
// "ok" meaning success and anything else returning the recorded error text.
std::optional<std::string> writeFileAtomically(const std::string& path, std::string_view text) {
    const auto& line = take("write path=" + replay::quotedText(path) + " bytes=" + replay::number(static_cast<std::int64_t>(text.size())) +
                                " text=" + replay::quotedText(text),
                            {"path", "bytes", "text"});
    replay::state().written.emplace_back(text);
    if (replay::valueOf(line, "outcome") == "ok") return std::nullopt;
    return std::string(replay::valueOf(line, "error"));
}

bool mayPostEvents() { return replay::yesIn(take("post-access", {}), "allowed"); }

std::int64_t frontmostProcess() { return replay::integerIn(take("frontmost", {}), "pid"); }

std::int64_t ownProcessId() { return replay::integerIn(take("own-pid", {}), "pid"); }

std::optional<ProcessEntry> processEntry(std::int64_t processId) {
    const auto& line = take("process pid=" + replay::number(processId), {"pid"});
    // "found=no" gives no entry; "yes" requires both the parent and the path fields.
    if (!replay::yesIn(line, "found")) return std::nullopt;
    return ProcessEntry{replay::integerIn(line, "parent"), std::string(replay::valueOf(line, "path"))};
}

LockTest testRunLock() {
    const auto& line = take("lock-test", {});
    LockTest test;
    test.path = replay::valueOf(line, "path");
    const std::string_view state = replay::valueOf(line, "state");
    // Every state, free included, also requires the holder and reason fields below.
    if (state == "free") {
        test.state = LockState::free;
    } else if (state == "held") {
        test.state = LockState::held;
    } else if (state == "unusable") {
        test.state = LockState::unusable;
    } else if (state == "unknown") {
        test.state = LockState::unknown;
    } else {
        replay::unreadable(line, "a known lock state");
    }
    test.holder = replay::integerIn(line, "holder");
    test.reason = replay::valueOf(line, "reason");
    return test;
}

// The clock is the recorded one, so time in the run advances only as the trace says.
std::int64_t monotonicMicroseconds() { return replay::integerIn(take("clock", {}), "us"); }

// A trace does not hold the recorded program's signature, and the replay is another program:
// it does not say.
CodeSignature codeSignature() { return {}; }

}  // namespace platform
