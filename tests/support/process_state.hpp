#pragma once

// What a running child is doing, as /proc shows it.

#include <chrono>
#include <cstdint>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pecksim::testing {

// The fields of a /proc stat line after the command name, which may hold
// blanks: the state first, utime and stime the 12th and 13th.
inline std::vector<std::string> stat_fields(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::vector<std::string> fields;
    auto name_end = line.rfind(')');
    if (name_end == std::string::npos) {
        return fields;
    }
    std::istringstream rest(line.substr(name_end + 1));
    for (std::string f; rest >> f;) {
        fields.push_back(f);
    }
    return fields;
}

struct cpu_use {
    bool all_sleeping = false; // every thread of it sleeps
    std::uint64_t ticks = 0;   // processor time it has used, user and system, in clock ticks
};

inline cpu_use cpu_use_of(int pid) {
    const auto proc = "/proc/" + std::to_string(pid);
    auto whole = stat_fields(proc + "/stat");
    DIR* tasks = opendir((proc + "/task").c_str());
    if (whole.size() < 13 || tasks == nullptr) {
        if (tasks != nullptr) {
            closedir(tasks);
        }
        return {};
    }
    cpu_use use{true, std::stoull(whole[11]) + std::stoull(whole[12])};
    while (dirent* e = readdir(tasks)) {
        if (e->d_name[0] != '.') {
            auto fields = stat_fields(proc + "/task/" + e->d_name + "/stat");
            // A thread that ended while the folder was read has no line left.
            use.all_sleeping = use.all_sleeping && (fields.empty() || fields[0] == "S");
        }
    }
    closedir(tasks);
    return use;
}

// Whether `pid` comes to use no processor time at all: every thread asleep and
// not a tick spent, look after look, for half a second of looks in a row. A
// thread at work is seen running or spends ticks. Gives up after `limit_s`
// seconds, as long as a loaded machine may take to get there.
inline bool becomes_idle(int pid, int limit_s = 600) {
    constexpr int looks = 50;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
    cpu_use first;
    int quiet = 0;
    while (quiet < looks) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        auto now = cpu_use_of(pid);
        if (!now.all_sleeping || (quiet > 0 && now.ticks != first.ticks)) {
            quiet = 0;
        } else {
            first = quiet == 0 ? now : first;
            ++quiet;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace pecksim::testing
