#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace tarn6
{
// One of the page's files: its name in the page's folder and its bytes.
struct PageFile
{
    juce::String name;
    const void* data;
    std::size_t size;
};

// The page's files as a folder of `cacheRoot`, named after their content, so
// that each version of the page gets a folder of its own. A folder already
// there is used when it holds exactly these bytes; one that does not (written
// in part, changed, a file replaced by a link) is replaced. A new folder is
// written under a temporary name, checked, then renamed into place, so that
// no other process ever finds it half written. Nothing when the folder cannot
// be made (a read-only or full disk): the page is then served from memory.
std::optional<juce::File> unpackPageFiles(const juce::File& cacheRoot, const std::vector<PageFile>& files);

// Where the page's folders live: Tarn6 in $XDG_CACHE_HOME, or in ~/.cache.
juce::File pageCacheRoot();
} // namespace tarn6
