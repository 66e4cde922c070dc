#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace tarn6
{
// Pictures the page draws once and keeps in its folder, so that the web
// view's helper serves them with the page's files and they go with that
// version's folder: the wear overlay (its grain, grime and marks for one pixel
// size) and the baked decoration (each element's background and inset
// shadows for its look, drawing ratio and size), each kind named and bounded
// apart. The page hands a picture's PNG bytes over in parts, base64 encoded;
// the whole is checked and then written under a temporary name and renamed
// into place, on a thread of the store's own, so that the page never finds
// one half written and the message thread does not wait for the disk. At
// most the kind's `kept` are kept: a new one replaces the one written longest
// ago.
struct PictureKind
{
    const char* prefix;
    bool keyed; // the prefix is followed by 8 hex digits of the page's key for the look, and "-"
    int kept;
};
inline constexpr PictureKind wearNoisePictures { "wear-noise-", false, 4 };
inline constexpr PictureKind decorationPictures { "decoration-", true, 64 };

class PictureStore
{
public:
    using Done = std::function<void(bool)>;

    PictureStore(juce::File pageFolder, PictureKind kind);
    // Waits for a picture handed over to be written.
    ~PictureStore();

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

// A whole PNG of that size: its signature, a header of the size first, every
// chunk's checksum right and the end chunk last, at the end of the bytes.
bool isWholePng(const void* data, std::size_t size, int width, int height);

// Writes a picture of the kind into the folder under its name, atomically,
// after checking it; then removes the oldest of the kind beyond its `kept`.
bool storePicture(const juce::File& folder, const PictureKind& kind, const juce::String& name, const void* data,
                  std::size_t size);
} // namespace tarn6
