#pragma once

#include <juce_core/juce_core.h>

#include <set>
#include <vector>

// The machine's processes as /proc shows them, for tests that check which
// helper processes a host or a plug-in started and left behind.
namespace testsupport
{
struct ProcessInfo
{
    int pid = 0;
    int parent = 0;
    bool zombie = false;
};

inline std::vector<ProcessInfo> allProcesses()
{
    std::vector<ProcessInfo> result;
    for (const auto& entry : juce::File("/proc").findChildFiles(juce::File::findDirectories, false))
    {
        const int pid = entry.getFileName().getIntValue();
        if (pid <= 0)
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, so read after
        // the last closing parenthesis.
        const auto stat = entry.getChildFile("stat").loadFileAsString();
        const auto rest = stat.fromLastOccurrenceOf(")", false, false).trim();
        if (rest.isEmpty())
            continue;
        result.push_back({ pid, rest.fromFirstOccurrenceOf(" ", false, false).getIntValue(), rest[0] == 'Z' });
    }
    return result;
}

inline std::set<int> childrenOf(int parent)
{
    std::set<int> children;
    for (const auto& p : allProcesses())
        if (p.parent == parent)
            children.insert(p.pid);
    return children;
}

inline std::set<int> descendantsOf(int root)
{
    std::set<int> found { root };
    bool grew = true;
    while (grew)
    {
        grew = false;
        for (const auto& p : allProcesses())
            if (found.count(p.parent) != 0 && found.insert(p.pid).second)
                grew = true;
    }
    found.erase(root);
    return found;
}

// Those of `pids` still running (zombies count as ended).
inline std::set<int> stillRunning(const std::set<int>& pids)
{
    std::set<int> running;
    for (const auto& p : allProcesses())
        if (pids.count(p.pid) != 0 && !p.zombie)
            running.insert(p.pid);
    return running;
}
} // namespace testsupport
