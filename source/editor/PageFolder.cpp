#include "editor/PageFolder.h"

#include <cstdio>
#include <cstring>

namespace tarn6
{
namespace
{
// FNV-1a over every file's name, size and bytes: a new version of any file
// gives another folder name.
juce::String contentHash(const std::vector<PageFile>& files)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const auto add = [&hash](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i)
            hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    };
    for (const auto& file : files)
    {
        const auto* name = file.name.toRawUTF8();
        add(name, std::strlen(name) + 1);
        const auto size = static_cast<std::uint64_t>(file.size);
        add(&size, sizeof(size));
        add(file.data, file.size);
    }
    return juce::String::toHexString(static_cast<juce::int64>(hash)).paddedLeft('0', 16);
}

bool holdsFile(const juce::File& folder, const PageFile& file)
{
    const auto child = folder.getChildFile(file.name);
    if (child.isSymbolicLink() || !child.existsAsFile() || child.getSize() != static_cast<juce::int64>(file.size))
        return false;
    juce::MemoryBlock contents;
    return child.loadFileAsData(contents) && contents.getSize() == file.size
           && (file.size == 0 || std::memcmp(contents.getData(), file.data, file.size) == 0);
}

bool holdsExactly(const juce::File& folder, const std::vector<PageFile>& files)
{
    if (folder.isSymbolicLink() || !folder.isDirectory())
        return false;
    for (const auto& file : files)
        if (!holdsFile(folder, file))
            return false;
    return true;
}

// A name in `root` that no other process uses.
juce::File privateSibling(const juce::File& root, const juce::String& stem)
{
    return root.getChildFile("." + stem + "-" + juce::Uuid().toString());
}

bool renameFolder(const juce::File& from, const juce::File& to)
{
    return std::rename(from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}

void removeAnything(const juce::File& file)
{
    if (file.isDirectory() && !file.isSymbolicLink())
        file.deleteRecursively();
    else
        file.deleteFile();
}

// Folders of earlier versions, and what a writer that died left, once nothing
// has touched them for an hour: a host still running an earlier version
// whose folder goes is served from memory instead.
void removeOldFolders(const juce::File& root, const juce::File& current)
{
    const auto hourAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours(1);
    for (const auto& entry : juce::RangedDirectoryIterator(root, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto file = entry.getFile();
        const auto name = file.getFileName();
        if (file != current && (name.startsWith("page-") || name.startsWith(".page-"))
            && file.getLastModificationTime() < hourAgo)
            removeAnything(file);
    }
}
} // namespace

std::optional<juce::File> unpackPageFiles(const juce::File& cacheRoot, const std::vector<PageFile>& files)
{
    const auto name = "page-" + contentHash(files);
    const auto folder = cacheRoot.getChildFile(name);
    if (holdsExactly(folder, files))
        return folder;

    if (cacheRoot.createDirectory().failed())
        return std::nullopt;

    const auto written = privateSibling(cacheRoot, name + ".tmp");
    bool complete = written.createDirectory().wasOk();
    for (const auto& file : files)
        complete = complete && written.getChildFile(file.name).replaceWithData(file.data, file.size);
    // Read back: a full disk can cut a file short without an error.
    if (!complete || !holdsExactly(written, files))
    {
        written.deleteRecursively();
        return std::nullopt;
    }

    // Whatever holds the name (a damaged folder, a file, a link) moves aside
    // first, so that the rename below cannot merge into it; unless another
    // process has just put a good one there.
    if (holdsExactly(folder, files))
    {
        written.deleteRecursively();
        return folder;
    }
    if (folder.exists() || folder.isSymbolicLink())
    {
        const auto stale = privateSibling(cacheRoot, name + ".stale");
        if (renameFolder(folder, stale))
            removeAnything(stale);
    }

    if (renameFolder(written, folder))
    {
        removeOldFolders(cacheRoot, folder);
        return folder;
    }

    // Another process put its own there meanwhile.
    written.deleteRecursively();
    if (holdsExactly(folder, files))
        return folder;
    return std::nullopt;
}

juce::File pageCacheRoot()
{
    const auto xdgCache = juce::SystemStats::getEnvironmentVariable("XDG_CACHE_HOME", {});
    const auto base = juce::File::isAbsolutePath(xdgCache)
                          ? juce::File(xdgCache)
                          : juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".cache");
    return base.getChildFile("Tarn6");
}
} // namespace tarn6
