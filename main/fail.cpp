#include "main/fail.h"

#include <cstdio>
#include <string>

#include "trace/trace.h"

namespace tessary {

void fail(std::string_view message) {
    std::string line(kFailurePrefix);
    line.append(message);
    line.push_back('\n');
    // fwrite, not fputs: a NUL inside the message must not cut the line short.
    // A closed standard error loses the line, not the failure: the exit status still says it.
    (void)std::fwrite(line.data(), 1, line.size(), stderr);
    (void)std::fflush(stderr);
    trace::noteFailure(line);
    throw Failure{};
}

}  // namespace tessary
