// The wear pictures the page hands over, kept in the page's folder: stored
// whole and atomically, in parts sent in order, never when they are not a
// whole PNG of the size their name gives, and no more than a few of them.
#include "editor/PictureStore.h"
#include "FolderEntries.h"
#include "MessagePump.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

namespace
{
// A real PNG of the size, as an encoder writes it (its chunks' checksums right).
juce::MemoryBlock pngOf(int width, int height)
{
    // The same size gives the same bytes on each call. Colours wrap at 256: x = 40 gives 280, kept
    // as 24. Alpha varies with x + y, so the picture has transparency too.
    juce::Image image(juce::Image::ARGB, width, height, true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt(x, y,
                             juce::Colour::fromRGBA(juce::uint8(x * 7), juce::uint8(y * 13), 40, juce::uint8(x + y)));
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    // A copy cut to the bytes written, without the stream's spare room, so its size is the file's
    // size.
    return out.getMemoryBlock();
}

// The outcome of one part, waited for as the page does (the last part's
// comes once the picture is written, through the message loop).
bool take(tarn6::PictureStore& store, const juce::String& name, int part, int parts, const juce::String& base64)
{
    // Stays empty until the store answers, which keeps "not answered yet" apart from "refused". A
    // part answered at once skips the loop; otherwise messages are pumped in steps of 5 ms, for
    // about ten seconds at most.
    std::optional<bool> outcome;
    store.takePart(name, part, parts, base64, [&outcome](bool taken) { outcome = taken; });
    for (int waited = 0; !outcome && waited < 10000; waited += 5)
        testsupport::pumpMessages(5);
    EXPECT_TRUE(outcome.has_value()) << "no outcome for part " << part << " of " << name;
    // No answer counts as a refusal, after the failure above has been recorded.
    return outcome.value_or(false);
}

juce::String base64Of(const void* data, std::size_t size)
{
    return juce::Base64::toBase64(data, size);
}

// A file that can't be read gives an empty block, which differs from any real picture.
juce::MemoryBlock contents(const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    return data;
}

using testsupport::entriesOf;

class PictureStore : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.createDirectory().wasOk()); }
    void TearDown() override { folder.deleteRecursively(); }

    // Hands the bytes over as the page does, in parts of `partSize` bytes.
    bool handOver(const juce::String& name, const juce::MemoryBlock& png, std::size_t partSize)
    {
        // Rounds up so that the rest gets a part of its own: 700 bytes in parts of 300 give 999 /
        // 300 = 3 parts, and exactly 600 bytes give 899 / 300 = 2.
        const auto parts = static_cast<int>((png.getSize() + partSize - 1) / partSize);
        bool taken = true;
        // Stops at the first part refused, and that refusal is the result.
        for (int part = 0; part < parts && taken; ++part)
        {
            const auto from = static_cast<std::size_t>(part) * partSize;
            // The last part is only what remains: with 700 bytes, part 2 starts at 600 and takes
            // min(300, 100) = 100.
            taken = take(
                store, name, part, parts,
                base64Of(static_cast<const char*>(png.getData()) + from, std::min(partSize, png.getSize() - from)));
        }
        return taken;
    }

    const juce::File folder = juce::File::createTempFile("wear-noise-store-test");
    // Declared after `folder`, which it is built from. It is constructed before `SetUp` creates
    // the directory, so the path must be enough for its constructor.
    tarn6::PictureStore store { folder, tarn6::wearNoisePictures };
};

TEST_F(PictureStore, StoresAWholePictureSentInOneOrManyParts)
{
    // 40 x 22 pixels are 3520 bytes even uncompressed, so a part of 1 MiB takes the whole file at
    // once; 300 bytes make the second picture go in pieces.
    for (const auto& [width, height, partSize] :
         { std::tuple { 40, 22, std::size_t(1 << 20) }, std::tuple { 64, 35, std::size_t(300) } })
    {
        const auto png = pngOf(width, height);
        const auto name = "wear-noise-" + juce::String(width) + "x" + juce::String(height) + ".png";
        ASSERT_TRUE(handOver(name, png, partSize)) << name;
        // The stored file must be the very bytes sent, not the picture encoded again.
        EXPECT_EQ(contents(folder.getChildFile(name)), png) << name;
    }
    // Nothing but the pictures: no temporary file left.
    EXPECT_EQ(entriesOf(folder), juce::StringArray("wear-noise-40x22.png", "wear-noise-64x35.png"));
}

struct BadHandOver
{
    const char* what;
    // Hands something over to the store; true when the store took it all.
    std::function<bool(tarn6::PictureStore& store, const juce::MemoryBlock& png)> apply;
};

class BadWearNoise : public PictureStore, public ::testing::WithParamInterface<BadHandOver>
{
};

// Takes its own copy, so the good picture stays as it was for the comparison at the end of the
// test.
juce::MemoryBlock changed(juce::MemoryBlock png, const std::function<void(juce::MemoryBlock&)>& change)
{
    change(png);
    return png;
}

bool inOnePart(tarn6::PictureStore& store, const juce::String& name, const juce::MemoryBlock& png)
{
    return take(store, name, 0, 1, base64Of(png.getData(), png.getSize()));
}

TEST_P(BadWearNoise, IsNotStoredAndLeavesTheStoredOneInPlace)
{
    const auto good = pngOf(40, 22);
    // A good picture goes in first under the name most cases use, so a refused one that had
    // overwritten or deleted it would be noticed.
    ASSERT_TRUE(inOnePart(store, "wear-noise-40x22.png", good));

    // The same store gets the bad picture, so what it keeps from the good one must not help the
    // bad one through.
    EXPECT_FALSE(GetParam().apply(store, good));
    EXPECT_EQ(entriesOf(folder), juce::StringArray("wear-noise-40x22.png"));
    EXPECT_EQ(contents(folder.getChildFile("wear-noise-40x22.png")), good);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadWearNoise,
    ::testing::Values(
        BadHandOver { "a file cut short",
                      [](auto& store, const auto& png) {
                          // The end chunk is 12 bytes long, so losing 20 also takes the last 8
                          // bytes of the chunk before it.
                          return inOnePart(store, "wear-noise-40x22.png",
                                           juce::MemoryBlock(png.getData(), png.getSize() - 20));
                      } },
        BadHandOver { "a byte changed",
                      [](auto& store, const auto& png) {
                          // One bit in the middle is flipped and the length stays the same, so the
                          // size can't give it away.
                          return inOnePart(store, "wear-noise-40x22.png", changed(png, [](auto& bytes) {
                                               bytes[bytes.getSize() / 2] = char(bytes[bytes.getSize() / 2] ^ 1);
                                           }));
                      } },
        BadHandOver { "bytes after the end chunk",
                      [](auto& store, const auto& png) {
                          // The picture itself is complete here; only the 4 bytes behind its end
                          // are wrong.
                          return inOnePart(store, "wear-noise-40x22.png",
                                           changed(png, [](auto& bytes) { bytes.append("tail", 4); }));
                      } },
        BadHandOver {
            "another size than its name's",
            [](auto&& store, const auto&) { return inOnePart(store, "wear-noise-40x22.png", pngOf(41, 22)); } },
        BadHandOver {
            "not a PNG",
            [](auto& store, const auto&) { return take(store, "wear-noise-40x22.png", 0, 1, base64Of("<html>", 6)); } },
        BadHandOver { "not base64",
                      [](auto& store, const auto&) { return take(store, "wear-noise-40x22.png", 0, 1, "@@@@"); } },
        BadHandOver { "a part missing",
                      [](auto& store, const auto& png) {
                          // Parts 0 and 2 of 3 together hold the complete file, so the gap in the
                          // numbers is the only reason to refuse. With `&&` the second part is
                          // sent only if the first was taken, and a refusal of either gives false.
                          const auto half = png.getSize() / 2;
                          const auto* bytes = static_cast<const char*>(png.getData());
                          return take(store, "wear-noise-40x22.png", 0, 3, base64Of(bytes, half))
                                 && take(store, "wear-noise-40x22.png", 2, 3,
                                         base64Of(bytes + half, png.getSize() - half));
                      } },
        BadHandOver { "parts of two pictures mixed",
                      [](auto& store, const auto& png) {
                          // The halves again join to a good file, but the second comes under
                          // another picture's name.
                          const auto half = png.getSize() / 2;
                          const auto* bytes = static_cast<const char*>(png.getData());
                          return take(store, "wear-noise-40x22.png", 0, 2, base64Of(bytes, half))
                                 && take(store, "wear-noise-41x22.png", 1, 2,
                                         base64Of(bytes + half, png.getSize() - half));
                      } },
        BadHandOver { "far more bytes than its size can hold",
                      [](auto& store, const auto&) {
                          // A 4 x 4 picture has 64 bytes of pixels, against 262144 sent. This is
                          // part 0 of 2, so the refusal has to come at once and not when the
                          // picture is complete.
                          const juce::MemoryBlock junk(256 * 1024, true);
                          return take(store, "wear-noise-4x4.png", 0, 2, base64Of(junk.getData(), junk.getSize()));
                      } },
        BadHandOver { "a name out of the folder",
                      [](auto& store, const auto& png) { return inOnePart(store, "../wear-noise-40x22.png", png); } },
        BadHandOver { "a part number out of range",
                      [](auto& store, const auto& png) {
                          // Parts count from 0, so a picture of one part has only part 0.
                          return take(store, "wear-noise-40x22.png", 1, 1, base64Of(png.getData(), png.getSize()));
                      } }),
    [](const auto& info) {
        // Capitals and digits are dropped as well: "not a PNG" becomes "nota" and "not base64"
        // becomes "notbase". A new case must stay unique after this.
        return juce::String(info.param.what).retainCharacters("abcdefghijklmnopqrstuvwxyz").toStdString();
    });

TEST(WearNoiseName, GivesThePixelSizeOfItsOwnNamesOnly)
{
    EXPECT_EQ(tarn6::pictureSize(tarn6::wearNoisePictures, "wear-noise-1280x700.png"), std::make_pair(1280, 700));
    EXPECT_EQ(tarn6::pictureSize(tarn6::wearNoisePictures, "wear-noise-2560x1400.png"), std::make_pair(2560, 1400));
    // Nearly each name breaks one rule: the ending, a missing height or width, a leading zero, a
    // third number, a width too large, a minus sign, a path in front. The last two are no picture
    // names at all.
    for (const auto* name : { "wear-noise-1280x700.jpg", "wear-noise-1280.png", "wear-noise-x700.png",
                              "wear-noise-01280x700.png", "wear-noise-1280x700x2.png", "wear-noise-99999x700.png",
                              "wear-noise--1x700.png", "/wear-noise-1280x700.png", "app.js", "" })
        EXPECT_FALSE(tarn6::pictureSize(tarn6::wearNoisePictures, name).has_value()) << name;
}

TEST(DecorationName, GivesThePixelSizeOfItsOwnNamesOnly)
{
    const auto& kind = tarn6::decorationPictures;
    EXPECT_EQ(tarn6::pictureSize(kind, "decoration-0a1b2c3d-1280x700.png"), std::make_pair(1280, 700));
    // The part after "decoration-" must be eight lower-case hex digits and a dash: the first name
    // has seven digits, the second has capitals, the third lacks the dash.
    for (const auto* name :
         { "decoration-0a1b2c3-1280x700.png", "decoration-0A1B2C3D-1280x700.png", "decoration-0a1b2c3d1280x700.png",
           "decoration-0a1b2c3d-01280x700.png", "decoration-../../x-10x10.png", "decoration-0a1b2c3d-1280x700.jpg",
           "wear-noise-1280x700.png", "decoration-" })
        EXPECT_FALSE(tarn6::pictureSize(kind, name).has_value()) << name;
    // The kinds exclude each other in both directions, which lets two stores share one folder.
    EXPECT_FALSE(tarn6::pictureSize(tarn6::wearNoisePictures, "decoration-0a1b2c3d-1280x700.png").has_value());
}

// A store of the decoration takes its own names only, and its bound leaves
// the wear pictures beside it alone.
TEST_F(PictureStore, DecorationIsKeptApartFromTheWear)
{
    tarn6::PictureStore decoration(folder, tarn6::decorationPictures);
    ASSERT_TRUE(inOnePart(store, "wear-noise-10x10.png", pngOf(10, 10)));
    // Both pictures are good PNGs of the size named, so only the kind of name can be the reason
    // for refusing them.
    EXPECT_FALSE(inOnePart(decoration, "wear-noise-12x10.png", pngOf(12, 10)));
    EXPECT_FALSE(inOnePart(store, "decoration-0a1b2c3d-12x10.png", pngOf(12, 10)));
    const auto now = juce::Time::getCurrentTime();
    // Runs to `kept` inclusive, one more than may stay, so the last round already pushes out the
    // 10 pixel wide one.
    for (int i = 0; i <= tarn6::decorationPictures.kept; ++i)
    {
        const auto name = "decoration-0a1b2c3d-" + juce::String(10 + i) + "x10.png";
        ASSERT_TRUE(inOnePart(decoration, name, pngOf(10 + i, 10)));
        // Set back after each store, because writing stamps the current time. The first is 100
        // minutes old and each later one a minute younger, so the order of age is certain.
        ASSERT_TRUE(folder.getChildFile(name).setLastModificationTime(now - juce::RelativeTime::minutes(100 - i)));
    }
    // Other hex digits, yet it counts towards the same bound: the 11 pixel wide one goes for it.
    ASSERT_TRUE(inOnePart(decoration, "decoration-ffffffff-9x10.png", pngOf(9, 10)));
    const auto entries = entriesOf(folder);
    // The decorations up to their bound, and the one wear picture, which is not counted among
    // them.
    EXPECT_EQ(entries.size(), tarn6::decorationPictures.kept + 1);
    EXPECT_TRUE(entries.contains("wear-noise-10x10.png"));
    EXPECT_TRUE(entries.contains("decoration-ffffffff-9x10.png"));
    EXPECT_FALSE(entries.contains("decoration-0a1b2c3d-10x10.png")); // the oldest two went
    EXPECT_FALSE(entries.contains("decoration-0a1b2c3d-11x10.png"));
}

TEST_F(PictureStore, KeepsOnlyTheNewestFew)
{
    // Written a minute apart, the oldest first.
    const auto now = juce::Time::getCurrentTime();
    // Fills the store exactly to its bound, so nothing is dropped yet.
    for (int i = 0; i < tarn6::wearNoisePictures.kept; ++i)
    {
        const auto name = "wear-noise-" + juce::String(10 + i) + "x10.png";
        ASSERT_TRUE(inOnePart(store, name, pngOf(10 + i, 10)));
        // Ages run from 10 minutes downwards. Left alone, files written this quickly could share
        // one time, and which is oldest would be unclear.
        ASSERT_TRUE(folder.getChildFile(name).setLastModificationTime(now - juce::RelativeTime::minutes(10 - i)));
    }
    ASSERT_TRUE(inOnePart(store, "wear-noise-20x10.png", pngOf(20, 10)));
    // The list fits a bound of 4: widths 10 to 13 fill it, then 20 pushes out 10. If `kept`
    // changes, the list has to change too.
    EXPECT_EQ(entriesOf(folder), juce::StringArray("wear-noise-11x10.png", "wear-noise-12x10.png",
                                                   "wear-noise-13x10.png", "wear-noise-20x10.png"));
}

TEST_F(PictureStore, GoneWhileWritingFinishesThePictureAndAnswersNoOne)
{
    const auto png = pngOf(64, 35);
    // Lives outside the block, so an answer that came after the store's end would still have a
    // variable to set.
    bool answered = false;
    {
        tarn6::PictureStore ending(folder, tarn6::wearNoisePictures);
        // The only part is also the last, so the store has all it needs to write. The block then
        // ends before any message is pumped.
        ending.takePart("wear-noise-64x35.png", 0, 1, base64Of(png.getData(), png.getSize()),
                        [&answered](bool) { answered = true; });
    }
    // Gives an answer still waiting in the message queue the chance to arrive; without it the next
    // check would prove nothing.
    testsupport::pumpMessages(100);
    EXPECT_FALSE(answered);
    EXPECT_EQ(contents(folder.getChildFile("wear-noise-64x35.png")), png);
    EXPECT_EQ(entriesOf(folder), juce::StringArray("wear-noise-64x35.png"));
}

TEST_F(PictureStore, NothingWhereTheFolderCannotBeWritten)
{
    // The subfolder was never made, and the store must not make it: the count at the end would
    // include it.
    tarn6::PictureStore gone(folder.getChildFile("gone"), tarn6::wearNoisePictures);
    EXPECT_FALSE(inOnePart(gone, "wear-noise-40x22.png", pngOf(40, 22)));
    if (geteuid() != 0)
    {
        ASSERT_TRUE(folder.setReadOnly(true));
        EXPECT_FALSE(inOnePart(store, "wear-noise-40x22.png", pngOf(40, 22)));
        // Restored before the entries are counted and `TearDown` deletes the folder.
        folder.setReadOnly(false);
    }
    EXPECT_EQ(entriesOf(folder).size(), 0);
}
} // namespace
