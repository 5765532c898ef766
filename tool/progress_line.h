#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

// One line on standard error, when it is a terminal, redrawn, for the whole run:
// "[#########           ]  123/456 frames  27%", and for several movies
// "[#########           ] movie 2/5  123/456 frames  27%", where the bar and
// the percentage count the whole batch.
class CProgressLine
{
public:
    // `quiet` (--quiet): never shown.
    CProgressLine(size_t movies, bool quiet) : m_movies(movies), m_shown(!quiet && isatty(STDERR_FILENO) == 1) { }

    void Show(size_t movie, uint32_t done, uint32_t total, bool force)
    {
        if (!m_shown)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - m_last < std::chrono::milliseconds(100))
            return;
        m_last = now;
        constexpr uint32_t kWidth = 30;
        const uint64_t share = total != 0 ? uint64_t(done) * 100 / total : 100;
        const uint32_t percent = uint32_t((movie * 100 + share) / m_movies);
        const uint32_t filled = percent * kWidth / 100;
        const std::string which =
            m_movies > 1 ? " movie " + std::to_string(movie + 1) + "/" + std::to_string(m_movies) + " " : "";
        std::fprintf(stderr, "\r[%s%s]%s %5u/%u frames %3u%%", std::string(filled, '#').c_str(),
                     std::string(kWidth - filled, ' ').c_str(), which.c_str(), done, total, percent);
        std::fflush(stderr);
    }
    void End()
    {
        if (m_shown)
            std::fputc('\n', stderr);
    }

private:
    size_t m_movies;
    bool m_shown;
    std::chrono::steady_clock::time_point m_last {};
};
