// The native side of the web benchmark (bench/web_bench.sh), the same core
// code the page runs:
//   bench_web_peer write OUT.vid MB       the demo repeated to MB megabytes or more
//   bench_web_peer time FILE ROUNDS LOADS decoding every frame ROUNDS times (the
//                                        element's own CWebPlayer::DecodeAll) on the
//                                        fast paths and on the reference path alone,
//                                        and the player's load of the file LOADS times
// `time` prints one JSON line of milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/demo_repeated.h"
#include "platform/fast_paths.h"
#include "vid/load_messages.h"
#include "vid/movie.h"
#include "web/web_player.h"

namespace {

double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int Write(const char* path, uint64_t megabytes)
{
    const uint64_t demoBytes = DemoRepeated(1).size();
    const std::vector<uint8_t> bytes = DemoRepeated((megabytes << 20) / demoBytes + 1);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return out ? 0 : 1;
}

int Time(const std::string& path, uint32_t rounds, uint32_t loads)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Nothing plays here: the engine's services are never called.
    struct CNoView final : IWebView
    {
        void ShowPosition() override { }
        void SetPlaying(bool) override { }
    } view;
    CWebPlayer player({[] { return 0u; }, nullptr, nullptr}, view);
    const auto fill = [&bytes](uint8_t* into, uint32_t size, uint32_t& filled) {
        std::memcpy(into, bytes.data(), size);
        filled = size;
        return true;
    };
    if (!player.Load(uint32_t(bytes.size()), fill, FileNameFromPath(path))) {
        std::fprintf(stderr, "%s\n", player.Message().c_str());
        return 1;
    }
    auto start = std::chrono::steady_clock::now();
    const uint32_t sum = player.DecodeAll(rounds);
    const double decodeMs = MsSince(start);
    // The reference path alone, for comparison; its pictures must be the same.
    SetFastPaths(false);
    start = std::chrono::steady_clock::now();
    const uint32_t referenceSum = player.DecodeAll(rounds);
    const double referenceMs = MsSince(start);
    SetFastPaths(true);
    if (referenceSum != sum) {
        std::fprintf(stderr, "the reference path decoded other pictures\n");
        return 1;
    }

    std::string loadMs;
    for (uint32_t i = 0; i < loads; ++i) {
        CVidMovie movie;
        start = std::chrono::steady_clock::now();
        if (movie.Load(path.c_str()).Status != VidLoadStatus::Ok)
            return 1;
        loadMs += (i ? "," : "") + std::to_string(MsSince(start));
    }
    std::printf("{\"frames\":%u,\"decodeMs\":%f,\"referenceDecodeMs\":%f,\"checksum\":%u,\"loadMs\":[%s]}\n",
                player.FrameCount(), decodeMs, referenceMs, sum, loadMs.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "write" && argc == 4)
        return Write(argv[2], std::strtoull(argv[3], nullptr, 10));
    if (command == "time" && argc == 5)
        return Time(argv[2], uint32_t(std::strtoul(argv[3], nullptr, 10)),
                    uint32_t(std::strtoul(argv[4], nullptr, 10)));
    std::fprintf(stderr, "usage: bench_web_peer write OUT.vid MB | time FILE ROUNDS LOADS\n");
    return 1;
}
