#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace tarn6
{
// The pictures of the page's wear overlay (its grain, grime and marks drawn
// once for one pixel size), kept in the page's folder so that the web view's
// helper serves them with the page's files, and they go with that version's
// folder. The page draws a picture once and hands its PNG bytes over in
// parts, base64 encoded; the whole is checked and then written under a
// temporary name and renamed into place, on a thread of the store's own, so
// that the page never finds one half written and the message thread does not
// wait for the disk. At most `keptPictures` are kept: a new one replaces the
// one written longest ago.
//
// The same store keeps the page's baked decoration (each element's background
// and inset shadows drawn once for its look, drawing ratio and size), as a
// kind of pictures of its own, named and bounded apart from the wear.
struct PictureKind
{
    const char* prefix;
    bool keyed; // the prefix is followed by 8 hex digits of the page's key for the look, and "-"
    int kept;
};
inline constexpr PictureKind wearNoisePictures { "wear-noise-", false, 4 };
inline constexpr PictureKind decorationPictures { "decoration-", true, 64 };

class WearNoiseStore
{
public:
    static constexpr int keptPictures = wearNoisePictures.kept;
    using Done = std::function<void(bool)>;

    explicit WearNoiseStore(juce::File pageFolder, PictureKind kind = wearNoisePictures);
    // Waits for a picture handed over to be written.
    ~WearNoiseStore();

    // Part `part` of `parts` (from 0, in order) of the picture `name`; `done`
    // gets the outcome on the message thread: at once for a part before the
    // last, for the last once the picture is written (not while the store is
    // gone). A part 0 starts the picture anew, dropping any other unfinished
    // one. False for a part out of order, a bad name or part, a picture too
    // large for its size, or a last part that leaves no whole PNG of the
    // name's size or cannot be written; the unfinished picture is dropped then.
    void takePart(const juce::String& name, int part, int parts, const juce::String& base64, Done done);

private:
    void drop();

    juce::File folder;
    PictureKind kind;
    juce::String pendingName;
    int pendingParts = 0;
    int nextPart = 0;
    juce::MemoryOutputStream received;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<juce::ThreadPool> writer; // made for the first picture
};

// The pixel size that a picture's name of the kind gives
// ("wear-noise-1280x700.png", "decoration-0a1b2c3d-1280x700.png"); nothing
// for any other name.
std::optional<std::pair<int, int>> pictureSize(const PictureKind& kind, const juce::String& name);
inline std::optional<std::pair<int, int>> wearNoiseSize(const juce::String& name)
{
    return pictureSize(wearNoisePictures, name);
}

// A whole PNG of that size: its signature, a header of the size first, every
// chunk's checksum right and the end chunk last, at the end of the bytes.
bool isWholePng(const void* data, std::size_t size, int width, int height);

// Writes a picture of the kind into the folder under its name, atomically,
// after checking it; then removes the oldest of the kind beyond its `kept`.
bool storePicture(const juce::File& folder, const PictureKind& kind, const juce::String& name, const void* data,
                  std::size_t size);
inline bool storeWearNoisePicture(const juce::File& folder, const juce::String& name, const void* data,
                                  std::size_t size)
{
    return storePicture(folder, wearNoisePictures, name, data, size);
}
} // namespace tarn6
