// The redactor of tessary-replay --redact on its own: the trace file read, its redacted copy made
// and written through the product's atomic write, best of three; prints "<microseconds> <texts
// replaced>" for bench/replay_speed.
//
// usage: tessary_bench_redact <trace-file> <copy>
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/posix/write_file.h"
#include "tessary-replay/redact.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tessary_bench_redact <trace-file> <copy>\n");
        return 2;
    }
    long long best = -1;
    std::size_t replaced = 0;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        std::string text;
        if (std::FILE* file = std::fopen(argv[1], "rb")) {
            std::fseek(file, 0, SEEK_END);
            text.resize(static_cast<std::size_t>(std::ftell(file)));
            std::fseek(file, 0, SEEK_SET);
            text.resize(std::fread(text.data(), 1, text.size(), file));
            std::fclose(file);
        }
        const redact::RedactedTrace copy = redact::redactTrace(text);
        if (copy.error || platform::posix::writeFileAtomically(argv[2], copy.text)) {
            std::fprintf(stderr, "tessary_bench_redact: %s\n", copy.error.value_or("cannot write the copy").c_str());
            return 1;
        }
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        if (best < 0 || took < best) best = took;
        replaced = copy.replaced;
    }
    std::printf("%lld %zu\n", best, replaced);
    return 0;
}
