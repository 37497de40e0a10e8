// Throughput of the telegram cutter on a long capture, and on one long
// unfinished telegram fed in small blocks (which must not slow down as it
// grows).
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "links/frame_assembly.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Each call builds a fresh cutter and feeds it consecutive slices of the stream. The last slice is
// shorter when the size is not a multiple of block. The result counts the telegrams that Feed
// returns.
double FeedInBlocks(const std::string& stream, std::size_t block, std::size_t& telegrams) {
    const auto t0 = std::chrono::steady_clock::now();
    TUsbPlainCutter cutter;
    telegrams = 0;
    for (std::size_t i = 0; i < stream.size(); i += block) {
        telegrams += cutter.Feed(std::string_view(stream).substr(i, block)).size();
    }
    return Seconds(t0);
}

}  // namespace

int main() {
    std::string telegram = "/ISK5\\2M550T-1012\r\n\r\n1-3:0.2.8(50)\r\n";
    for (int i = 0; i < 25; ++i) telegram += "1-0:1.8.1(001234.567*kWh)\r\n";
    telegram += "!ABCD\r\n";
    std::string capture;
    while (capture.size() < (64u << 20)) capture += telegram;

    for (const std::size_t block : {std::size_t{4096}, std::size_t{65536}}) {
        std::size_t n = 0;
        const double s = FeedInBlocks(capture, block, n);
        std::printf("cutter, %zu MiB capture, %zu-byte blocks: %zu telegrams, %.1f MiB/s\n",
                    capture.size() >> 20, block, n, (capture.size() / 1048576.0) / s);
    }

    // A '/' followed by 64 MiB of 'x' and no '!' keeps one telegram open for the whole run. If the
    // throughput stays close to the capture's, the per-block cost is not growing with the held
    // length.
    std::string endless = "/";
    endless.append(64u << 20, 'x');
    std::size_t n = 0;
    const double s = FeedInBlocks(endless, 4096, n);
    std::printf("cutter, 64 MiB unfinished telegram, 4096-byte blocks: %.1f MiB/s\n",
                (endless.size() / 1048576.0) / s);
    return 0;
}
