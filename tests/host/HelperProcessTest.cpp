// A DAW that crashes with the plug-in window open must not leave the web
// view's helper processes running on the user's machine.
#include "EditorSupport.h"
#include "ProcessTree.h"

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
using testsupport::descendantsOf;
using testsupport::stillRunning;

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
