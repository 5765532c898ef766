#pragma once
// Counting wake-ups: how often the threads of this process went to sleep of
// their own accord (voluntary context switches, from /proc), to check that
// something idle rests. A bound over a few seconds, not a timing.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// The threads of this process but the test's own, by id. One thread is
// started and ended first: ThreadSanitizer starts its helper with the first.
inline std::vector<std::string> OtherThreads()
{
    std::thread([] {}).join();
    std::vector<std::string> ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() != std::to_string(::gettid()))
            ids.push_back(task.path().filename());
    }
    return ids;
}

// Times the threads of this process have given up the processor of their
// own accord (each a wake-up of a thread that went to sleep again), but
// those in `apart` (a sanitizer's, those left by other tests).
inline uint64_t WakeUps(const std::vector<std::string>& apart)
{
    uint64_t total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (std::find(apart.begin(), apart.end(), task.path().filename()) != apart.end())
            continue;
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += std::stoull(line.substr(line.find(':') + 1));
        }
    }
    return total;
}
