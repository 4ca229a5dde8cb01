// The redacted copy of a trace (tessary-replay --redact): every text a user may not want to
// send replaced by a placeholder, and everything a run decides on kept, so that the copy replays
// with the same verdict and draws the same page.
//
// Kept as it is: the texts the run compares (comparedTexts), the roles and subroles, the answer's
// begin and end markers with the run's command id, the command id itself, every number, the
// event names and the fields' keys, the attribute and action names the run asked for, the
// program's version (build=) and the failure sentences of the tool. Every other text is replaced
// by a placeholder of the same length in characters (text::characterCount), one repeated letter.
// A path keeps its slashes, so its leading "/" and its number of components, with each component
// replaced; a process path (the doctor's process table, the program's own name) also keeps an
// application bundle's ".app" name and its last component, the executable's name. What a line
// records about a replaced text follows it: a write's bytes=, the failure line that quotes the
// alert's first 300 characters or the write's error.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace redact {

// The texts the run compares with what it reads, whole, from the run's own constants: a text of
// a trace equal to one of them (canonically, as the run compares) is kept.
std::span<const std::string_view> comparedTexts();

// The letter of every placeholder: one that no compared text and no marker begins with, so a
// placeholder of any length never equals a compared text nor begins with one.
char placeholderLetter();

// `characters` times the placeholder letter.
std::string placeholder(std::size_t characters);

// One text of a run: kept when equal to a compared text; otherwise its occurrences of the begin
// and end markers followed by `commandId` (whole characters) are kept where they stand and every
// stretch around them is replaced by a placeholder of its length. No command id: no marker.
std::string redactText(std::string_view text, std::optional<std::string_view> commandId);

// A path: its slashes kept, each component replaced; a process path keeps a component ending in
// ".app" and its last component.
std::string redactPath(std::string_view path, bool processPath);

struct RedactedTrace {
    std::string text;
    std::size_t replaced = 0;  // how many texts the copy holds changed
    // "trace line N: <what is wrong>" for the first line that cannot be read; then no text.
    std::optional<std::string> error;
};

// The redacted copy of a trace file's text, line for line.
RedactedTrace redactTrace(std::string_view trace);

}  // namespace redact
