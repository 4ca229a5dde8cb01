/*
 * Builds the redacted copy of a trace by reading it line by line, deciding for each quoted field
 * whether its text stays, becomes a placeholder of the same character count, or is rebuilt around
 * kept markers, and then writing every line back. redactTrace drives this and keeps one RunState
 * per process id from its start line to its end line. That way a run's command id, its doctor flag
 * and the AXValue texts it read are at hand when that process's later lines are redacted.
 * redactField picks the rule by event and key and calls redactText, redactPath or redactFailure,
 * which share isCompared, placeholder and markerRanges.
 */
#include "tessary-replay/redact.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "main/fail.h"
#include "main/run.h"
#include "target/alert.h"
#include "target/script_window.h"
#include "text/unicode.h"
#include "trace/format.h"
#include "trace/reader.h"

namespace redact {
namespace {

// The one list of what the run compares whole, from the constants the run compares with.
constexpr std::array<std::string_view, 4> kCompared = {target::kAlertDescription, target::kOkTitle,
                                                       target::kScriptName, tessary::kBundleIdentifier};
// The markers the answer is checked for, each followed by the command id.
constexpr std::array<std::string_view, 2> kMarkers = {tessary::kBeginMarker, tessary::kEndMarker};

// Byte length of the longest compared text; it sets isCompared's size cut-off.
std::size_t longestCompared() {
    std::size_t longest = 0;
    for (const std::string_view text : kCompared) longest = std::max(longest, text.size());
    return longest;
}

// True only for a non-empty text that is canonically equal to one of kCompared. The size check
// comes first, so a long text costs no canonical comparison; the bound is computed once, on the
// first call.
bool isCompared(std::string_view text) {
    // Canonically equal texts differ in bytes by a bounded factor; a longer text equals none.
    static const std::size_t bound = 4 * longestCompared() + 16;
    if (text.empty() || text.size() > bound) return false;
    return std::any_of(kCompared.begin(), kCompared.end(), [&](std::string_view compared) { return text::equal(text, compared); });
}

// Tries the candidate letters in order and returns the first one that no compared text and no
// marker begins with (text::beginsWith), so a run of that letter can never be taken for either;
// for example, if some compared text began with 'x', 'y' would be tried next.
char chooseLetter() {
    for (const char letter : std::string_view("xyzqjkvwXYZQJKVW")) {
        const std::string_view single(&letter, 1);
        const auto beginsWithLetter = [&](std::string_view text) { return text::beginsWith(text, single); };
        if (std::none_of(kCompared.begin(), kCompared.end(), beginsWithLetter) &&
            std::none_of(kMarkers.begin(), kMarkers.end(), beginsWithLetter)) {
            return letter;
        }
    }
    return '\0';  // unreachable: the compared texts begin with a few letters only
}

// The characters of text between two of its character starts.
std::size_t charactersBetween(const std::vector<std::size_t>& starts, std::size_t from, std::size_t to) {
    // Both bounds come from a binary search in the sorted starts, so the result is the number of
    // character starts in [from, to); with starts {0,1,4,5}, from 1 and to 5, this gives 3 - 1 = 2
    // characters.
    const auto first = std::lower_bound(starts.begin(), starts.end(), from);
    const auto last = std::lower_bound(starts.begin(), starts.end(), to);
    return static_cast<std::size_t>(last - first);
}

// True only when `at` is a byte offset where a character begins, so a marker or an id edge that
// falls inside a multi-byte character is rejected.
bool isStart(const std::vector<std::size_t>& starts, std::size_t at) {
    return std::binary_search(starts.begin(), starts.end(), at);
}

// The byte ranges of `text` that hold a marker followed by the command id, whole characters, as
// the run finds them (the id compared canonically).
std::vector<std::pair<std::size_t, std::size_t>> markerRanges(std::string_view text, std::string_view commandId,
                                                              std::vector<std::size_t>& starts) {
    // Returns an empty list and leaves starts untouched when neither marker occurs at all, which
    // spares most texts the character scan; otherwise starts is filled for the caller, which
    // counts the characters between ranges with it.
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    bool any = false;
    for (const std::string_view marker : kMarkers) any = any || text.find(marker) != std::string_view::npos;
    if (!any) return ranges;
    starts = text::characterStarts(text);
    for (const std::string_view marker : kMarkers) {
        // Searching again from at + 1 also finds occurrences that overlap the previous one.
        for (std::size_t at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + 1)) {
            // A match that begins inside a character is not a marker as the run reads the text.
            if (!isStart(starts, at)) continue;
            const std::size_t id = at + marker.size();
            // Fast path: the id byte for byte, ending on a character boundary; for example, a
            // 5-byte marker at offset 10 followed by a 6-byte id gives the range [10, 21).
            if (text.substr(id).starts_with(commandId) && isStart(starts, id + commandId.size())) {
                ranges.emplace_back(at, id + commandId.size());
                continue;
            }
            // The id written in another canonically equivalent form: the run finds it all the same.
            const auto length = text::canonicalPrefixLength(text.substr(id), commandId);
            // canonicalPrefixLength gives the byte length of the stretch after the marker that
            // matches the id canonically, if there is one; the range is kept only when that
            // stretch ends on a character start.
            if (length && isStart(starts, id + *length)) ranges.emplace_back(at, id + *length);
        }
    }
    // Ranges are found one marker kind at a time, so they come out grouped; sorting by start puts
    // them in text order, which the single left-to-right pass of redactText relies on.
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

// What redactTrace keeps for one process from its start line on: the command id (its second arg,
// and only for runs that are not doctor), whether the tool is doctor, and the AXValue texts seen
// so far.
struct RunState {
    std::optional<std::string> commandId;
    bool doctor = false;
    // Every "AXValue" text the run read, as recorded: one of them is the alert's message that an
    // "unexpected alert" failure quotes.
    std::vector<std::string_view> values;
};

// The command id to keep inside texts, or nothing when there is no run or no id, in which case
// redactText keeps no marker.
std::optional<std::string_view> idOf(const RunState* run) {
    if (run == nullptr || !run->commandId) return std::nullopt;
    return std::string_view(*run->commandId);
}

// The failure line as the run over the redacted copy writes it: the alert's first 300 characters
// and the write's error follow their replacements; the tool's own sentences stay.
std::string redactFailure(std::string_view failure, const RunState* run) {
    // The two failure prefixes that get their own handling; any other failure line is returned
    // unchanged at the end.
    const std::string alert = std::string(tessary::kFailurePrefix) + std::string(tessary::kUnexpectedAlert);
    const std::string write = std::string(tessary::kFailurePrefix) + std::string(tessary::kCannotWriteResult);
    if (failure.size() > alert.size() && failure.starts_with(alert) && failure.ends_with('\n')) {
        // The quoted alert text between the prefix and the closing newline.
        const std::string_view shown = failure.substr(alert.size(), failure.size() - alert.size() - 1);
        if (run != nullptr) {
            // Searches the run's AXValue texts from the latest back for one whose first reported
            // characters are exactly the shown text. The full message is then redacted before it
            // is cut, so markers are judged on the whole message, as the run's own text was before
            // it was cut. The starts_with test is a cheap byte filter run before characters are
            // counted.
            for (auto value = run->values.rbegin(); value != run->values.rend(); ++value) {
                if (!value->starts_with(shown) || text::firstCharacters(*value, tessary::kReportedCharacters) != shown) continue;
                const std::string redacted = redactText(*value, idOf(run));
                return alert + std::string(text::firstCharacters(redacted, tessary::kReportedCharacters)) + "\n";
            }
        }
        // No recorded value matches, so the shown text itself is redacted.
        return alert + redactText(shown, idOf(run)) + "\n";
    }
    if (failure.size() > write.size() && failure.starts_with(write) && failure.ends_with('\n')) {
        const std::string_view error = failure.substr(write.size(), failure.size() - write.size() - 1);
        // A write's error never keeps markers: it is replaced whole by a placeholder of its
        // character count.
        return write + placeholder(text::characterCount(error)) + "\n";
    }
    return std::string(failure);
}

// The replacement of one quoted field of a line, or nothing when the field stays as it is.
std::optional<std::string> redactField(const trace::RecordedLine& line, const trace::Field& field, std::size_t argument,
                                       RunState* run) {
    const std::string_view event = line.event;
    const std::string_view key = field.key;
    const std::string_view value = field.value;
    // Returns nothing to keep the field, and otherwise its replacement; any event and key that is
    // not named below falls through to a full placeholder at the end.
    if (event == "get") {
        if (key == "attribute") return std::nullopt;
        if (key == "value") {
            const trace::Field* attribute = line.field("attribute");
            const std::string_view name = attribute != nullptr ? attribute->value : std::string_view();
            // Roles and subroles stay because the run decides on them.
            if (name == "AXRole" || name == "AXSubrole") return std::nullopt;
            // The raw value is remembered before redaction, so that redactFailure can later find
            // the full alert message behind a cut failure line.
            if (name == "AXValue" && run != nullptr) run->values.push_back(value);
            return redactText(value, idOf(run));
        }
    } else if (event == "press") {
        if (key == "action") return std::nullopt;
    } else if (event == "start") {
        if (key == "build") return std::nullopt;
        if (key == "arg") {
            // argument is the index of this arg among the line's args: 0 is the program's path,
            // redacted as a process path. For a run that is not doctor, 1 is the command id, kept,
            // and 2 is the result path, redacted as a plain path. A doctor run's later args fall
            // through to placeholders.
            if (argument == 0) return redactPath(value, true);
            if (run != nullptr && !run->doctor && argument == 1) return std::nullopt;
            if (run != nullptr && !run->doctor && argument == 2) return redactPath(value, false);
        }
    } else if (event == "applications") {
        // An entry of the applications line is kept only when it equals a compared text, such as
        // the bundle identifier.
        if (isCompared(value)) return std::nullopt;
    } else if (event == "write") {
        if (key == "path") return redactPath(value, false);
        if (key == "text") return redactText(value, idOf(run));
    } else if (event == "process") {
        if (key == "path") return redactPath(value, true);
    } else if (event == "lock-test") {
        if (key == "path") return redactPath(value, false);
    } else if (event == "end") {
        if (key == "failure") return redactFailure(value, run);
    }
    // The default for every other quoted field: a placeholder of the same character count.
    return placeholder(text::characterCount(value));
}

}  // namespace

// The static array seen as a span, so the span refers to storage that lives as long as the
// program.
std::span<const std::string_view> comparedTexts() { return kCompared; }

char placeholderLetter() {
    // Chosen on the first call and held in a static, so every placeholder in the process uses the
    // same letter.
    static const char letter = chooseLetter();
    return letter;
}

// The count is in characters, not bytes: a text of 3 multi-byte characters becomes 3 ASCII
// letters, so its byte size can shrink, which is why redactTrace rewrites a write's bytes= field.
std::string placeholder(std::size_t characters) { return std::string(characters, placeholderLetter()); }

std::string redactText(std::string_view text, std::optional<std::string_view> commandId) {
    // Empty texts and compared texts are returned as they are.
    if (text.empty() || isCompared(text)) return std::string(text);
    std::vector<std::size_t> starts;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    // Without a command id no marker is looked for; starts is filled only when markerRanges finds
    // a marker.
    if (commandId) ranges = markerRanges(text, *commandId, starts);
    // No kept range: the whole text becomes one placeholder.
    if (ranges.empty()) return placeholder(text::characterCount(text));
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (const auto& [from, to] : ranges) {
        // A range that lies wholly before what is already copied is skipped, and an overlapping
        // one is copied from where the last one ended; for ranges [2,10) and [5,14), the second
        // copies only bytes 10 to 14.
        if (to <= at) continue;
        const std::size_t keptFrom = std::max(from, at);
        // The gap before the range becomes a placeholder of its character count.
        out += placeholder(charactersBetween(starts, at, keptFrom));
        out.append(text.substr(keptFrom, to - keptFrom));
        at = to;
    }
    // The stretch after the last range, which is empty when that range reaches the text's end.
    out += placeholder(charactersBetween(starts, at, text.size()));
    return out;
}

std::string redactPath(std::string_view path, bool processPath) {
    std::string out;
    out.reserve(path.size());
    std::size_t from = 0;
    while (true) {
        const std::size_t slash = path.find('/', from);
        const bool last = slash == std::string_view::npos;
        const std::string_view component = path.substr(from, last ? std::string_view::npos : slash - from);
        // A component counts as a bundle only when something comes before ".app", so a bare ".app"
        // does not.
        const bool bundle = component.size() > 4 && component.ends_with(".app");
        // A process path keeps bundle names and its last component; every other component becomes
        // a placeholder of its length, and the empty one before a leading slash stays empty. For
        // example, "/ab/B.app/cd/D" as a process path keeps "B.app" and "D", and each two-letter
        // part becomes two placeholder letters.
        if (processPath && (last || bundle)) {
            out.append(component);
        } else {
            out += placeholder(text::characterCount(component));
        }
        if (last) break;
        out.push_back('/');
        from = slash + 1;
    }
    return out;
}

RedactedTrace redactTrace(std::string_view trace) {
    RedactedTrace result;
    std::string& out = result.text;
    out.reserve(trace.size());
    trace::DecodedValues decoded;
    std::unordered_map<std::int64_t, RunState> runs;
    std::vector<std::string> replaced;
    std::vector<bool> changed;
    // forEachLine calls back once per line; when it reports an error, the copy is cleared below.
    result.error = trace::forEachLine(trace, decoded, [&](const trace::RecordedLine& line) {
        RunState* run = nullptr;
        // A start line begins a fresh RunState for its pid, replacing any earlier one, and reads
        // the command id before any field is redacted, because redactField needs it for this same
        // line's args.
        if (line.event == "start") {
            run = &(runs[line.pid] = RunState{});
            const trace::Field* tool = line.field("tool");
            run->doctor = tool != nullptr && tool->value == "doctor";
            std::size_t argument = 0;
            for (const trace::Field& field : line.fields) {
                if (field.key != "arg") continue;
                if (argument == 1 && !run->doctor) run->commandId = std::string(field.value);
                ++argument;
            }
        } else if (const auto found = runs.find(line.pid); found != runs.end()) {
            run = &found->second;
        }
        // Each quoted field's replacement, where it changes; a line without one is copied as it is.
        replaced.resize(line.fields.size());
        changed.assign(line.fields.size(), false);
        bool any = false;
        std::size_t argument = 0;
        std::optional<std::size_t> textBytes;
        for (std::size_t i = 0; i < line.fields.size(); ++i) {
            const trace::Field& field = line.fields[i];
            // Unquoted fields are never replaced here.
            if (!field.quoted) continue;
            std::optional<std::string> value = redactField(line, field, argument, run);
            // The counter is raised after the call, so redactField sees this arg's own index.
            if (field.key == "arg") ++argument;
            // A replacement that equals the original does not count as a change.
            if (!value || *value == field.value) continue;
            replaced[i] = std::move(*value);
            changed[i] = true;
            any = true;
            ++result.replaced;
            // The redacted text's byte size, which the line's bytes= field takes on below.
            if (line.event == "write" && field.key == "text") textBytes = replaced[i].size();
        }
        if (!any) {
            // A line with no change is copied byte for byte.
            out.append(line.text);
            out.push_back('\n');
        } else {
            // "<ms> <pid> <event>" as written, then every field again.
            out.append(line.text.substr(0, static_cast<std::size_t>(line.event.data() - line.text.data()) + line.event.size()));
            for (std::size_t i = 0; i < line.fields.size(); ++i) {
                const trace::Field& field = line.fields[i];
                out.push_back(' ');
                out.append(field.key);
                out.push_back('=');
                if (field.quoted) {
                    trace::appendQuoted(out, changed[i] ? std::string_view(replaced[i]) : field.value);
                } else if (field.key == "bytes" && textBytes) {
                    trace::appendInteger(out, static_cast<std::int64_t>(*textBytes));
                } else {
                    out.append(field.value);
                }
            }
            out.push_back('\n');
        }
        // The end line closes the run, so a later line of the same pid has no run until its next
        // start.
        if (line.event == "end") runs.erase(line.pid);
    });
    // On error the partial copy and the count are dropped together.
    if (result.error) {
        result.text.clear();
        result.replaced = 0;
    }
    return result;
}

}  // namespace redact
