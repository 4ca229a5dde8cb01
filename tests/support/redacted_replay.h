// The redacted copy of a trace checked against its original: tessary-replay --redact writes the
// copy, and the copy replays with the original's verdict.
#pragma once

#include <string>
#include <vector>

namespace support {

// What a replay report says of each run, without the texts that a redacted copy replaces:
// "run 4389: as recorded: 164 events, status 0", "run 4390: line 106:",
// "run 4391: recorded status 0"; and the first line of a refusal up to its trace line.
std::vector<std::string> verdictsOf(const std::string& report);

struct ReplayReport {
    int status = -1;
    std::string report;  // standard output, then standard error
};

// tessary-replay (`binary`) with these arguments.
ReplayReport replayWith(const std::string& binary, const std::vector<std::string>& arguments);

// Replays the redacted `copy` and compares it with the replay of its trace: `trace`'s report, or a
// redacting run's (whose first line, "redacted: ...", is passed over). Empty when the copy replays
// with the same verdicts and status; otherwise what differs.
std::string copyReplaysAs(const std::string& binary, const std::string& copy, const ReplayReport& trace);

// Redacts `trace` into `copy` with tessary-replay --redact and replays the copy. Empty when the
// redacting run reports exactly what a plain replay of the trace reports after its one more
// line, and the copy replays with the trace's verdicts and status; otherwise what differs. A trace
// that the replay refuses must leave no copy.
std::string redactedCopyDiffers(const std::string& binary, const std::string& trace, const std::string& copy);

}  // namespace support
