// The trace reader on any input: it never crashes, hangs or allocates beyond the input's size,
// and what it reads is stable: every line it accepts reads again, from its own text, to the same
// values, and a quoted value written again by the writer reads back to the same bytes. The
// redactor (tessary-replay --redact) on the same input: it refuses what the reader refuses, with
// the same line, and what it writes reads back, line for line with the same events.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tessary-replay/redact.h"
#include "tests/fuzz/violation.h"
#include "trace/format.h"
#include "trace/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const trace::ReadTrace read = trace::readTrace(text);
    const redact::RedactedTrace copy = redact::redactTrace(text);
    if (read.error) {
        fuzz::require(read.lines.empty(), "a trace that cannot be read yields no lines");
        fuzz::require(read.error->starts_with("trace line "), "a reading error names its line");
        fuzz::require(copy.error == read.error && copy.text.empty(), "the redactor refuses what the reader refuses",
                      {*read.error, copy.error.value_or("")});
        return 0;
    }
    fuzz::require(!copy.error, "the redactor reads what the reader reads", {copy.error.value_or("")});
    const trace::ReadTrace redacted = trace::readTrace(copy.text);
    fuzz::require(!redacted.error, "a redacted copy reads back", {copy.text, redacted.error.value_or("")});
    fuzz::require(redacted.lines.size() == read.lines.size(), "a redacted copy has the trace's lines", {copy.text});
    for (std::size_t i = 0; i < read.lines.size(); ++i) {
        fuzz::require(redacted.lines[i].event == read.lines[i].event && redacted.lines[i].pid == read.lines[i].pid,
                      "a redacted line keeps its event and process", {read.lines[i].text, redacted.lines[i].text});
    }
    for (const trace::RecordedLine& line : read.lines) {
        std::string error;
        const auto again = trace::readLine(line.text, error);
        fuzz::require(again.has_value(), "an accepted line reads again from its own text");
        fuzz::require(again->fields.size() == line.fields.size(), "a line reads again to the same fields");
        for (std::size_t i = 0; i < line.fields.size(); ++i) {
            fuzz::require(again->fields[i].value == line.fields[i].value, "a field reads again to the same value");
            if (!line.fields[i].quoted) continue;
            std::string written;
            trace::appendQuoted(written, line.fields[i].value);
            const std::string rewritten = "0.000 1 applications bundle=" + written + " found=[] took=0.000";
            const auto back = trace::readLine(rewritten, error);
            fuzz::require(back && back->fields.size() == 3 && back->fields[0].value == line.fields[i].value,
                          "a quoted value written again reads back to the same bytes", {line.fields[i].value, rewritten, error});
        }
    }
    return 0;
}
