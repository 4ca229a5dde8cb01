// The redacted copy of a trace (tessary-replay --redact): runs over desktops that hold a canary
// wherever a user's text can stand (the answer's payload, window descriptions, other rows, the
// result path, the doctor's process paths) leave none of its bytes in the copy, keep what the run
// decides on, replay alike, and redact to themselves; no placeholder can pass for a compared text.
//
// The canary is made of non-ASCII bytes only, none of which a kept text holds (checked below), so
// each of its bytes can be looked for in the whole copy; the placeholder letter is ASCII.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "main/doctor.h"
#include "main/run.h"
#include "support/child_run.h"
#include "support/desktops.h"
#include "support/redacted_replay.h"
#include "tessary-replay/redact.h"
#include "text/unicode.h"
#include "trace/reader.h"

namespace {

const std::string kCanary = "\u0416\u0429\u042E\U0001F424";  // ЖЩЮ🐤
const std::string kCommandId = "cmd-7";

std::string byteText(char byte) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned char>(byte));
    return hex;
}

void expectNoByteOfTheCanary(const std::string& copy) {
    for (const char byte : kCanary) EXPECT_EQ(copy.find(byte), std::string::npos) << "byte " << byteText(byte) << " left in\n"
                                                                                  << copy;
}

std::string redacted(const std::string& trace) {
    const redact::RedactedTrace copy = redact::redactTrace(trace);
    EXPECT_FALSE(copy.error) << copy.error.value_or("");
    return copy.text;
}

// The trace of one tessary run over `desktop`, traced into a file of its own.
std::string tracedRun(fake::Desktop desktop, const std::vector<std::string>& arguments, Outcome& outcome) {
    const std::string trace = scratchDirectory() + "/canary.trace";
    outcome = runTessary(std::move(desktop), arguments, [&] { setenv("TESSARY_TRACE", trace.c_str(), 1); });
    return trace;
}

// The quoted values of one key on the lines of one event, as read.
std::vector<std::string> valuesOf(const std::string& trace, std::string_view event, std::string_view key) {
    std::vector<std::string> values;
    const trace::ReadTrace read = trace::readTrace(std::string_view(trace));
    EXPECT_FALSE(read.error) << read.error.value_or("");
    for (const trace::RecordedLine& line : read.lines) {
        if (line.event != event) continue;
        for (const trace::Field& field : line.fields) {
            if (field.key == key) values.emplace_back(field.value);
        }
    }
    return values;
}

TEST(RedactedCopy, TheCanaryIsMadeOfBytesNoKeptTextHolds) {
    std::string kept(tessary::kBeginMarker);
    kept += std::string(tessary::kEndMarker) + kCommandId + "AXRowAXWindowAXStaticText";
    for (const std::string_view text : redact::comparedTexts()) kept += text;
    for (const char byte : kCanary) {
        EXPECT_GE(static_cast<unsigned char>(byte), 0x80);
        EXPECT_EQ(kept.find(byte), std::string::npos) << byteText(byte);
    }
}

// A complete exchange: the answer's payload, a window's description, another row's text and the
// result path hold the canary.
TEST(RedactedCopy, OfACompleteExchangeHoldsNoByteOfTheCanaryAndKeepsWhatTheRunDecidesOn) {
    std::vector<fake::Node> rows;
    rows.push_back(scriptRow("row-other", "Quarterly " + kCanary, 130));
    rows.push_back(scriptRow("row", "RelayTransportProbe", 150));
    std::vector<fake::Node> windows;
    windows.push_back(fake::node("document", "AXWindow",
                                 {{"AXDescription", "Budget " + kCanary + ".cdr"}, {"AXTitle", "Budget " + kCanary + ".cdr"}}));
    windows.push_back(inspectorWindow(std::move(rows)));
    const std::string directory = scratchDirectory() + "/" + kCanary;
    std::filesystem::create_directories(directory);
    const std::string resultPath = directory + "/answer " + kCanary;
    Outcome outcome;
    const std::string tracePath = tracedRun(corelDesktopWith(std::move(windows), relayAnswer(kCommandId, "secret: " + kCanary + "\n" + kCanary)),
                                            {kCommandId, resultPath}, outcome);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::string trace = readFile(tracePath).value_or("");
    // The run read every place of the canary.
    ASSERT_NE(trace.find("\"Budget " + kCanary), std::string::npos) << trace;
    ASSERT_NE(trace.find("\"Quarterly " + kCanary), std::string::npos) << trace;
    ASSERT_NE(trace.find("secret: " + kCanary), std::string::npos) << trace;

    const std::string copy = redacted(trace);
    expectNoByteOfTheCanary(copy);
    // The markers with the command id, the command id, the compared texts stay.
    const std::string begin = std::string(tessary::kBeginMarker) + kCommandId;
    const std::string end = std::string(tessary::kEndMarker) + kCommandId;
    EXPECT_EQ(valuesOf(copy, "start", "arg").at(1), kCommandId);
    const std::vector<std::string> written = valuesOf(copy, "write", "text");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written[0].starts_with(begin + redact::placeholderLetter())) << written[0];
    EXPECT_TRUE(written[0].ends_with(redact::placeholderLetter() + end)) << written[0];
    EXPECT_EQ(text::characterCount(written[0]), text::characterCount(relayAnswer(kCommandId, "secret: " + kCanary + "\n" + kCanary)));
    EXPECT_NE(copy.find("value=\"RelayTransportProbe\""), std::string::npos);
    EXPECT_NE(copy.find("value=\"\u8B66\u544A\""), std::string::npos);
    EXPECT_NE(copy.find("value=\"AXRow\""), std::string::npos);
    // The write's byte count follows its text; the result path keeps its "/" and its components.
    const std::vector<std::string> bytes = [&] {
        std::vector<std::string> found;
        for (const trace::RecordedLine& line : trace::readTrace(std::string_view(copy)).lines) {
            if (line.event == "write") found.emplace_back(line.field("bytes")->value);
        }
        return found;
    }();
    ASSERT_EQ(bytes.size(), 1u);
    EXPECT_EQ(bytes[0], std::to_string(written[0].size()));
    const std::string path = valuesOf(copy, "start", "arg").at(2);
    EXPECT_EQ(valuesOf(copy, "write", "path").at(0), path);
    EXPECT_TRUE(path.starts_with("/")) << path;
    EXPECT_EQ(std::count(path.begin(), path.end(), '/'), std::count(resultPath.begin(), resultPath.end(), '/'));
    EXPECT_EQ(text::characterCount(path), text::characterCount(resultPath));
    // Line for line: the same events, each with the same bare values but the byte count.
    const trace::ReadTrace before = trace::readTrace(std::string_view(trace));
    const trace::ReadTrace after = trace::readTrace(std::string_view(copy));
    ASSERT_EQ(before.lines.size(), after.lines.size());
    for (std::size_t i = 0; i < before.lines.size(); ++i) {
        const trace::RecordedLine& a = before.lines[i];
        const trace::RecordedLine& b = after.lines[i];
        ASSERT_EQ(a.event, b.event);
        ASSERT_EQ(a.fields.size(), b.fields.size());
        for (std::size_t f = 0; f < a.fields.size(); ++f) {
            EXPECT_EQ(a.fields[f].key, b.fields[f].key);
            if (!a.fields[f].quoted && a.fields[f].key != "bytes") {
                EXPECT_EQ(a.fields[f].value, b.fields[f].value) << a.text;
            }
            if (a.fields[f].quoted) {
                EXPECT_EQ(text::characterCount(a.fields[f].value), text::characterCount(b.fields[f].value)) << a.text;
            }
        }
    }
    // Redacted again: the same file, with nothing more to replace.
    const redact::RedactedTrace again = redact::redactTrace(copy);
    EXPECT_EQ(again.text, copy);
    EXPECT_EQ(again.replaced, 0u);
    // It replays as the trace does.
    EXPECT_EQ(support::redactedCopyDiffers(TESSARY_REPLAY, tracePath, tracePath + ".redacted"), "");
}

// An unexpected alert longer than the 300 characters the failure shows, the canary in its text:
// the failure line shows the placeholder's first 300 characters, as the replay of the copy does.
TEST(RedactedCopy, OfAnUnexpectedAlertCutsThePlaceholderWhereTheFailureCutTheText) {
    std::string answer;
    for (int i = 0; i < 100; ++i) answer += kCanary;  // 400 characters
    Outcome outcome;
    const std::string tracePath = tracedRun(corelDesktop(answer), {kCommandId, scratchDirectory() + "/result"}, outcome);
    ASSERT_EQ(outcome.status, 1);
    const std::string copy = redacted(readFile(tracePath).value_or(""));
    expectNoByteOfTheCanary(copy);
    EXPECT_EQ(valuesOf(copy, "end", "failure").at(0),
              "TESSARY: " + std::string(tessary::kUnexpectedAlert) + redact::placeholder(300) + "\n");
    EXPECT_EQ(redact::redactTrace(copy).text, copy);
    EXPECT_EQ(support::redactedCopyDiffers(TESSARY_REPLAY, tracePath, tracePath + ".redacted"), "");
}

// A result path that cannot be written: the write's error is replaced, and the failure line that
// quotes it follows.
TEST(RedactedCopy, OfAFailedWriteReplacesTheErrorInTheWriteAndInTheFailure) {
    Outcome outcome;
    const std::string tracePath =
        tracedRun(corelDesktop(relayAnswer(kCommandId)), {kCommandId, scratchDirectory() + "/" + kCanary + "/missing/result"}, outcome);
    ASSERT_EQ(outcome.status, 1);
    const std::string copy = redacted(readFile(tracePath).value_or(""));
    expectNoByteOfTheCanary(copy);
    const std::string error = valuesOf(copy, "write", "error").at(0);
    EXPECT_EQ(error, redact::placeholder(error.size()));
    EXPECT_EQ(valuesOf(copy, "end", "failure").at(0), "TESSARY: " + std::string(tessary::kCannotWriteResult) + error + "\n");
    EXPECT_EQ(support::redactedCopyDiffers(TESSARY_REPLAY, tracePath, tracePath + ".redacted"), "");
}

// A doctor's run: the process paths keep the bundle's ".app" name and the executable's name, every
// other component is replaced; the lock file's path keeps its components.
TEST(RedactedCopy, OfADoctorRunKeepsTheBundleAndExecutableNamesOfItsProcessPaths) {
    fake::Desktop desktop = corelDesktop("");
    desktop.frontmost = kCorelPid;
    desktop.ownProcessId = 900;
    desktop.processes = {
        {900, {800, "/Users/" + kCanary + "/bin/tessary-doctor"}},
        {800, {1, "/Users/" + kCanary + "/Applications/Terminal.app/Contents/MacOS/Terminal"}},
    };
    desktop.lock = {platform::LockState::free, -1, "/Users/" + kCanary + "/tessary-501.lock", "not made yet " + kCanary};
    const std::string trace = scratchDirectory() + "/doctor.trace";
    const Outcome outcome = runInChild([&] {
        fake::install(std::move(desktop));
        setenv("TESSARY_TRACE", trace.c_str(), 1);
        const char* argv[] = {"tessary-doctor", nullptr};
        return doctor::runDoctor(1, argv);
    });
    ASSERT_EQ(outcome.status, 0) << outcome.out;
    const std::string copy = redacted(readFile(trace).value_or(""));
    expectNoByteOfTheCanary(copy);
    const std::string user = redact::placeholder(text::characterCount(kCanary));
    const std::vector<std::string> paths = valuesOf(copy, "process", "path");
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/xxxxx/" + user + "/xxx/tessary-doctor"), paths.end()) << copy;
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/xxxxx/" + user + "/xxxxxxxxxxxx/Terminal.app/xxxxxxxx/xxxxx/Terminal"),
              paths.end())
        << copy;
    EXPECT_EQ(valuesOf(copy, "lock-test", "path").at(0), "/xxxxx/" + user + "/xxxxxxxxxxxxxxxx");
    EXPECT_EQ(redact::redactTrace(copy).text, copy);
    EXPECT_EQ(support::redactedCopyDiffers(TESSARY_REPLAY, trace, trace + ".redacted"), "");
}

// No placeholder equals or begins with a text the run compares, whatever its length, also one
// character shorter or longer than that text; and a text one character longer or shorter than a
// compared text, or with a marker cut short, is replaced by such a placeholder.
TEST(Placeholder, NeverPassesForAComparedText) {
    std::vector<std::string> compared(redact::comparedTexts().begin(), redact::comparedTexts().end());
    std::vector<std::string> markers;
    for (const std::string id : {"cmd-7", "x", "", "\u00E9t\u00E9"}) {
        markers.push_back(std::string(tessary::kBeginMarker) + id);
        markers.push_back(std::string(tessary::kEndMarker) + id);
    }
    const std::string letter(1, redact::placeholderLetter());
    for (const bool marker : {false, true}) {
        for (const std::string& text : marker ? markers : compared) {
            SCOPED_TRACE(text);
            const std::size_t length = text::characterCount(text);
            for (const std::size_t characters : {length - 1, length, length + 1}) {
                const std::string placeholder = redact::placeholder(characters);
                EXPECT_EQ(text::characterCount(placeholder), characters);
                EXPECT_FALSE(text::equal(placeholder, text));
                EXPECT_FALSE(text::beginsWith(placeholder, text));
            }
            const std::string shorter(text::firstCharacters(text, length - 1));
            for (const std::string& near : {text + letter, text + "a", shorter, shorter + "\u00E9", letter + text}) {
                const std::string id = marker ? text.substr(text.rfind('_') + 1) : "cmd-7";
                const std::string copy = redact::redactText(near, id);
                EXPECT_EQ(text::characterCount(copy), text::characterCount(near)) << near;
                EXPECT_EQ(text::equal(copy, text), text::equal(near, text)) << near;
                if (marker) {
                    // A marker is looked for at the start and anywhere: the copy holds it where
                    // the text did, and nowhere else.
                    EXPECT_EQ(text::beginsWith(copy, text), text::beginsWith(near, text)) << near;
                    EXPECT_EQ(text::contains(copy, text), text::contains(near, text)) << near;
                } else if (!text::equal(near, text)) {
                    EXPECT_FALSE(text::beginsWith(copy, text)) << near;
                }
            }
        }
    }
    // The compared texts themselves stay, also in another canonically equal form.
    for (const std::string_view text : redact::comparedTexts()) EXPECT_EQ(redact::redactText(text, std::nullopt), text);
    EXPECT_EQ(redact::redactText("O\u212A", std::nullopt), "O\u212A");
}

// The markers stay only whole and followed by the run's command id, on character boundaries, as
// the run finds them; the command id is compared as the run compares it.
TEST(Placeholder, TheMarkersStayWhereTheRunWouldFindThem) {
    struct Case {
        std::string text;
        std::string id;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"TALVO_RELAY_BEGIN_7\nsecret\nTALVO_RELAY_END_7", "7", "TALVO_RELAY_BEGIN_7xxxxxxxxTALVO_RELAY_END_7"},
        {"ab TALVO_RELAY_END_7 cd", "7", "xxxTALVO_RELAY_END_7xxx"},
        {"TALVO_RELAY_BEGIN_8 other", "7", "xxxxxxxxxxxxxxxxxxxxxxxxx"},
        // The id's last character takes an accent in the text: not the id, as the run reads it.
        {"TALVO_RELAY_BEGIN_7\u0301", "7", "xxxxxxxxxxxxxxxxxxx"},
        // The id written decomposed in the text, composed in the argument: the run finds it.
        {"TALVO_RELAY_BEGIN_e\u0301!", "\u00E9", "TALVO_RELAY_BEGIN_e\u0301x"},
        {"\u8B66\u544A", "7", "\u8B66\u544A"},
        {"\u8B66\u544A!", "7", "xxx"},
        {"", "7", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(redact::redactText(c.text, c.id), c.expected) << c.text;
        EXPECT_EQ(redact::redactText(c.expected, c.id), c.expected) << c.text;
    }
}

TEST(RedactedCopy, OfAnUnreadableTraceIsNone) {
    const redact::RedactedTrace copy = redact::redactTrace("0.000 1 start version=5 argc=1 arg=\"a\"\n0.100 1 get element=#1\n");
    EXPECT_EQ(copy.error.value_or(""), "trace line 2: expected attribute= at the end of the line");
    EXPECT_EQ(copy.text, "");
}

}  // namespace
