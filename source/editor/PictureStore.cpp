/*
 * Takes a picture's PNG on the message thread in base64 parts and turns it into a file of the
 * page's folder on a worker thread. takePart gathers the decoded parts in `received`, with the
 * pending name, count and next index deciding which part may follow; the last part gives a copy of
 * the bytes to a pool of one thread. The job there runs storePicture, which compares the size in
 * the name with the PNG itself before it touches the disk, and posts the outcome back. The pending
 * fields are never read by the job, so they need no lock.
 */
#include "editor/PictureStore.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tarn6
{
namespace
{
// No display needs more; it also bounds what one picture may hold in memory.
constexpr int largestSide = 16384;
constexpr std::int64_t largestPicture = 256ll * 1024 * 1024;
constexpr int mostParts = 4096;

// The checksum that ends every PNG chunk, computed with one table lookup a byte; the register
// starts as all ones and is inverted at the end.
std::uint32_t crc32(const unsigned char* data, std::size_t size)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t {};
        for (std::uint32_t n = 0; n < 256; ++n)
        {
            auto c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i)
        c = table[(c ^ data[i]) & 0xffu] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

std::uint32_t bigEndian(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

// A PNG holds 4 bytes a pixel at most (8-bit RGBA) before compression, and
// deflate adds little to incompressible data; the rest is room for chunks.
std::int64_t largestPngFor(int width, int height)
{
    // Four bytes a pixel plus one filter byte a row. For 1280x700 that is 3584700 bytes, and the
    // allowance comes to 3706246; at 16384x16384 the cap of 256 MiB applies instead.
    const auto raw = std::int64_t(width) * height * 4 + height;
    return std::min(largestPicture, raw + raw / 64 + 64 * 1024);
}

void removeOldestBeyondKept(const juce::File& folder, const PictureKind& kind)
{
    std::vector<juce::File> pictures;
    const auto pattern = juce::String(kind.prefix) + "*.png";
    // The wildcard is looser than the naming rule, so pictureSize decides: a file with another
    // name is neither counted nor deleted.
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, pattern, juce::File::findFiles))
        if (pictureSize(kind, entry.getFile().getFileName()))
            pictures.push_back(entry.getFile());
    const auto kept = static_cast<std::size_t>(kind.kept);
    if (pictures.size() <= kept)
        return;
    // Newest first, so that everything from index `kept` on is what has to go.
    std::sort(pictures.begin(), pictures.end(), [](const juce::File& a, const juce::File& b) {
        return a.getLastModificationTime() > b.getLastModificationTime();
    });
    for (auto i = kept; i < pictures.size(); ++i)
        pictures[i].deleteFile();
}
} // namespace

std::optional<std::pair<int, int>> pictureSize(const PictureKind& kind, const juce::String& name)
{
    if (!name.startsWith(kind.prefix) || !name.endsWith(".png"))
        return std::nullopt;
    auto from = static_cast<int>(std::strlen(kind.prefix));
    if (kind.keyed)
    {
        // In "decoration-0a1b2c3d-1280x700.png" the key starts at 11, the dash stands at 19 and
        // the size starts at 20. A name that ends too early yields a shorter key and is refused.
        const auto key = name.substring(from, from + 8);
        if (key.length() != 8 || !key.containsOnly("0123456789abcdef") || name[from + 8] != '-')
            return std::nullopt;
        from += 9;
    }
    const auto size = name.substring(from, name.length() - 4);
    const auto width = size.upToFirstOccurrenceOf("x", false, false);
    const auto height = size.fromFirstOccurrenceOf("x", false, false);
    // Refusing a leading zero rules out a size of 0 and gives each size one spelling; five digits
    // always fit an int. A second "x" lands in the height and fails here, as does a path
    // separator, so an accepted name stays inside the folder it is joined to.
    const auto plainNumber = [](const juce::String& s) {
        return s.isNotEmpty() && s.length() <= 5 && s.containsOnly("0123456789") && !s.startsWithChar('0');
    };
    if (!size.containsChar('x') || !plainNumber(width) || !plainNumber(height))
        return std::nullopt;
    const auto w = width.getIntValue();
    const auto h = height.getIntValue();
    if (w > largestSide || h > largestSide)
        return std::nullopt;
    return std::make_pair(w, h);
}

bool isWholePng(const void* data, std::size_t size, int width, int height)
{
    static constexpr unsigned char signature[] { 137, 80, 78, 71, 13, 10, 26, 10 };
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The least a PNG can take: 8 bytes of signature, 25 of header chunk and 12 of empty end
    // chunk.
    if (size < 8 + 25 + 12 || std::memcmp(bytes, signature, 8) != 0)
        return false;
    for (std::size_t at = 8; at + 12 <= size;)
    {
        const auto length = bigEndian(bytes + at);
        // The loop condition keeps this subtraction from wrapping, and comparing this way avoids
        // adding an untested length to the offset.
        if (length > size - at - 12)
            return false;
        const auto* kind = bytes + at + 4;
        // The checksum covers the chunk's type and data but not its length field, hence the 4
        // added.
        if (bigEndian(bytes + at + 8 + length) != crc32(kind, length + 4))
            return false;
        if (at == 8
            && (std::memcmp(kind, "IHDR", 4) != 0 || length != 13 || bigEndian(kind + 4) != std::uint32_t(width)
                || bigEndian(kind + 8) != std::uint32_t(height)))
            return false;
        at += 12 + length;
        if (std::memcmp(kind, "IEND", 4) == 0)
            return at == size;
    }
    return false;
}

bool storePicture(const juce::File& folder, const PictureKind& kind, const juce::String& name, const void* data,
                  std::size_t size)
{
    const auto pixels = pictureSize(kind, name);
    if (!pixels || !isWholePng(data, size, pixels->first, pixels->second) || !folder.isDirectory())
        return false;

    const auto target = folder.getChildFile(name);
    // In the same folder, so that the rename stays within one file system; the leading dot keeps
    // the name from matching the pattern that removeOldestBeyondKept counts.
    const auto written = folder.getChildFile("." + name + ".tmp-" + juce::Uuid().toString());
    // Read back: a full disk can cut a file short without an error.
    juce::MemoryBlock check;
    // The order matters: the rename comes last and runs only when the bytes read back are the
    // same, so a failure before it leaves an earlier picture of this name untouched.
    if (!written.replaceWithData(data, size) || !written.loadFileAsData(check) || check.getSize() != size
        || std::memcmp(check.getData(), data, size) != 0
        || std::rename(written.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        written.deleteFile();
        return false;
    }
    removeOldestBeyondKept(folder, kind);
    return true;
}

PictureStore::PictureStore(juce::File pageFolder, PictureKind pictures) : folder(std::move(pageFolder)), kind(pictures)
{
}

PictureStore::~PictureStore()
{
    // A picture handed over is written still (a pool's end would drop a job
    // not yet started); it takes a disk's write of some megabytes at most.
    for (int waited = 0; writer != nullptr && writer->getNumJobs() > 0 && waited < 5000; ++waited)
        juce::Thread::sleep(1);
    // The pool goes before the flag is cleared; an outcome posted but not yet delivered then finds
    // `alive` false and `done` is not called.
    writer.reset();
    *alive = false;
}

void PictureStore::takePart(const juce::String& name, int part, int parts, const juce::String& base64, Done done)
{
    const auto pixels = pictureSize(kind, name);
    const auto refuse = [this, &done] {
        drop();
        done(false);
    };
    if (!pixels || parts < 1 || parts > mostParts || part < 0 || part >= parts)
        return refuse();
    if (part == 0)
    {
        drop();
        pendingName = name;
        pendingParts = parts;
    }
    else if (name != pendingName || parts != pendingParts || part != nextPart)
        return refuse();

    // Each part is decoded by itself and appended, so the total is tested after every part and not
    // only at the end.
    if (!juce::Base64::convertFromBase64(received, base64)
        || static_cast<std::int64_t>(received.getDataSize()) > largestPngFor(pixels->first, pixels->second))
        return refuse();
    nextPart = part + 1;
    if (nextPart < parts)
        return done(true);

    if (writer == nullptr)
        writer = std::make_unique<juce::ThreadPool>(
            juce::ThreadPoolOptions {}.withThreadName("Tarn6 page pictures").withNumberOfThreads(1));
    // The job owns copies of all it uses and never touches `this`, which lets drop() empty
    // `received` right after. With one thread, this store's pictures are written in the order they
    // were completed.
    writer->addJob(
        [target = folder, kind = kind, name, bytes = received.getMemoryBlock(), alive = alive, done = std::move(done)] {
            const auto stored = storePicture(target, kind, name, bytes.getData(), bytes.getSize());
            juce::MessageManager::callAsync([alive, done, stored] {
                if (*alive)
                    done(stored);
            });
        });
    drop();
}

// An empty pending name equals no valid one, so after this only a part 0 is accepted.
void PictureStore::drop()
{
    pendingName = {};
    pendingParts = 0;
    nextPart = 0;
    received.reset();
}
} // namespace tarn6
