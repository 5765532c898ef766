#pragma once
// Temporary folders of test processes: quenlo-test-PID and quenlo-test-PID-N
// in the system's temporary folder, each removed by its process when done.
// A process that crashed can't remove its own, so the first folder that a
// process makes is made after removing those whose process is gone (and a
// CTest clean-up test, test_folders, does the same after the tests).
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

inline constexpr const char kTestFolderPrefix[] = "quenlo-test-";

// Removes the test folders whose process has ended.
inline void RemoveFoldersOfEndedTests()
{
    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error)
        return;
    const std::string prefix = kTestFolderPrefix;
    for (auto entry = std::filesystem::directory_iterator(temporary, error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string rest = name.substr(prefix.size());
        const size_t digits = rest.find_first_not_of("0123456789");
        if (digits == 0 || rest.empty() || digits > 9)
            continue;
        const pid_t pid = pid_t(std::stol(rest.substr(0, digits)));
        std::error_code ignored;
        if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH)
            std::filesystem::remove_all(entry->path(), ignored);
    }
}

// The folder quenlo-test-PID, followed by `suffix`, made if need be.
inline std::filesystem::path TestFolder(const std::string& suffix = {})
{
    static const bool cleaned = (RemoveFoldersOfEndedTests(), true);
    (void)cleaned;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / (kTestFolderPrefix + std::to_string(::getpid()) + suffix);
    std::filesystem::create_directories(folder);
    return folder;
}
