// A DAW that crashes with the plug-in window open must not leave the web
// view's helper processes running on the user's machine.
#include "EditorSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
struct ProcessInfo
{
    int pid = 0;
    int parent = 0;
    char state = '?';
};

std::vector<ProcessInfo> allProcesses()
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
        result.push_back(
            { pid, rest.fromFirstOccurrenceOf(" ", false, false).getIntValue(), rest[0] == 'Z' ? 'Z' : 'R' });
    }
    return result;
}

std::set<int> descendantsOf(int root)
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

std::set<int> stillRunning(const std::set<int>& pids)
{
    std::set<int> running;
    for (const auto& p : allProcesses())
        if (pids.count(p.pid) != 0 && p.state != 'Z')
            running.insert(p.pid);
    return running;
}

void reapOrphans()
{
    while (waitpid(-1, nullptr, WNOHANG) > 0)
    {
    }
}

TEST(HelperProcess, EndsWhenTheHostIsKilledWithTheWindowOpen)
{
    // Orphans of the killed host come to this process, which reaps them.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

    // The host gets a temp folder of its own, to see what a crash leaves there.
    const auto tempFolder = juce::File::createTempFile("host-temp");
    ASSERT_TRUE(tempFolder.createDirectory());
    std::vector<std::string> environment { "TMPDIR=" + tempFolder.getFullPathName().toStdString() };
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0)
            environment.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const auto self = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
    const int host = fork();
    ASSERT_GE(host, 0);
    if (host == 0)
    {
        execle(self.getFullPathName().toRawUTF8(), self.getFullPathName().toRawUTF8(), "--hold-editor", nullptr,
               envp.data());
        _exit(127);
    }

    // Wait until the web view runs: the helper and WebKit's own processes.
    std::set<int> helpers;
    for (int i = 0; i < 150 && helpers.size() < 3; ++i)
    {
        juce::Thread::sleep(100);
        helpers = descendantsOf(host);
    }
    juce::Thread::sleep(1500);
    helpers = descendantsOf(host);
    ASSERT_FALSE(helpers.empty()) << "the editor started no helper process";

    kill(host, SIGKILL);
    waitpid(host, nullptr, 0);

    std::set<int> left = stillRunning(helpers);
    for (int i = 0; i < 100 && !left.empty(); ++i)
    {
        juce::Thread::sleep(100);
        reapOrphans();
        left = stillRunning(helpers);
    }

    juce::String names;
    for (const int pid : left)
    {
        names << juce::File("/proc/" + juce::String(pid) + "/cmdline").loadFileAsString() << " ";
        kill(pid, SIGKILL);
    }
    reapOrphans();
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_TRUE(left.empty()) << left.size() << " of " << helpers.size()
                              << " helper processes outlived the host: " << names;

    // The helper executable extracted for the web view went as soon as it ran.
    const auto litter =
        tempFolder.findChildFiles(juce::File::findFilesAndDirectories, false, "*juce_linux_subprocess*");
    EXPECT_TRUE(litter.isEmpty()) << litter.size() << " extracted helper file(s) left in the temp folder, e.g. "
                                  << litter.getFirst().getFileName();
    tempFolder.deleteRecursively();
}
} // namespace
