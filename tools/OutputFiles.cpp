#include "OutputFiles.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarn6::triage
{
namespace
{
// Read once before any thread starts: umask can only be read by setting it.
const mode_t processUmask = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}();

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string systemError(const std::string& what)
{
    return what + " (" + std::strerror(errno) + ")";
}

// Paths of temporary files being written right now, for the signal handler.
// A slot goes free -> filling -> ready; the handler only reads ready slots,
// so it never sees half a path, and it never allocates.
enum SlotState : int
{
    slotFree,
    slotFilling,
    slotReady
};
struct TempSlot
{
    std::atomic<int> state { slotFree };
    char path[PATH_MAX + 32] {};
};
std::array<TempSlot, 64> tempSlots;

int claimTempSlot(const std::string& path)
{
    if (path.size() >= sizeof(TempSlot::path))
        return -1;
    for (size_t i = 0; i < tempSlots.size(); ++i)
    {
        int expected = slotFree;
        if (!tempSlots[i].state.compare_exchange_strong(expected, slotFilling))
            continue;
        std::memcpy(tempSlots[i].path, path.c_str(), path.size() + 1);
        tempSlots[i].state.store(slotReady, std::memory_order_release);
        return static_cast<int>(i);
    }
    return -1; // more writers than slots: still written safely, only not removed on a signal
}

void releaseTempSlot(int index)
{
    if (index >= 0)
        tempSlots[static_cast<size_t>(index)].state.store(slotFree, std::memory_order_release);
}

extern "C" void removeTempFilesAndExit(int signal)
{
    for (auto& slot : tempSlots)
        if (slot.state.load(std::memory_order_acquire) == slotReady)
            ::unlink(slot.path);
    if (signal == SIGXFSZ)
        ::_exit(128 + signal); // its default action would also dump core
    // Die by the signal itself, so that a shell running the tool in a loop
    // sees the interruption and stops (it is blocked here, and lands on return).
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

bool writeAll(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}
} // namespace

FileKey fileKeyOf(const std::string& path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) == 0)
        return FileKey { info.st_dev, info.st_ino, {} };
    if (::stat(folderOf(path).c_str(), &info) == 0)
        return FileKey { info.st_dev, info.st_ino, nameOf(path) };
    const auto full = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path)).getFullPathName();
    return FileKey { 0, 0, full.toStdString() };
}

std::string checkOutputPlan(const std::vector<NamedPath>& inputs, const std::vector<NamedPath>& outputs)
{
    std::vector<std::pair<const NamedPath*, FileKey>> inputKeys, outputKeys;
    for (const auto& input : inputs)
        inputKeys.emplace_back(&input, fileKeyOf(input.path));

    for (const auto& output : outputs)
    {
        const auto key = fileKeyOf(output.path);
        for (const auto& [input, inputKey] : inputKeys)
            if (key == inputKey)
                return "refusing to write " + output.role + " " + output.path + ": it is the " + input->role + " "
                       + input->path;
        for (const auto& [other, otherKey] : outputKeys)
            if (key == otherKey)
                return "refusing to write " + output.role + " " + output.path + ": " + other->role + " " + other->path
                       + " names the same file";
        outputKeys.emplace_back(&output, key);
    }
    return {};
}

std::string writeFileAtomically(const std::string& path, const void* data, std::size_t size)
{
    // Replace the file a link points to, not the link.
    std::string target = path;
    struct stat existing
    {
    };
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists)
    {
        if (S_ISDIR(existing.st_mode))
            return "cannot write " + path + ": it is a directory";
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) != nullptr)
            target = resolved;
    }

    std::string temp = folderOf(target) + "/." + nameOf(target) + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return systemError("cannot write " + path + ": no new file can be made in " + folderOf(target));
    const int slot = claimTempSlot(temp);

    auto fail = [&](const std::string& message) {
        ::close(fd);
        ::unlink(temp.c_str());
        releaseTempSlot(slot);
        return message;
    };

    const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~processUmask);
    if (::fchmod(fd, mode) != 0)
        return fail(systemError("cannot write " + path + ": setting the permissions failed"));
    if (!writeAll(fd, data, size) || ::fsync(fd) != 0)
        return fail(systemError("cannot write " + path));
    if (::close(fd) != 0)
    {
        ::unlink(temp.c_str());
        releaseTempSlot(slot);
        return systemError("cannot write " + path);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0)
    {
        const std::string message = systemError("cannot write " + path + ": replacing the file failed");
        ::unlink(temp.c_str());
        releaseTempSlot(slot);
        return message;
    }
    releaseTempSlot(slot);
    return {};
}

void removeTemporaryFilesOnSignals()
{
    struct sigaction action
    {
    };
    action.sa_handler = removeTempFilesAndExit;
    sigemptyset(&action.sa_mask);
    for (const int signal : { SIGINT, SIGTERM, SIGHUP, SIGXFSZ })
    {
        // A signal ignored by whoever started us (nohup, a shell trap) stays ignored.
        struct sigaction previous
        {
        };
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}
} // namespace tarn6::triage
