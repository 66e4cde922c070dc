// The page's files unpacked into the user's cache folder, which the web view's
// helper serves them from: written once per version, never used half written
// or changed, and nothing at all where no folder can be made.
#include "editor/PageFolder.h"
#include "FolderEntries.h"
#include "editor/WebResources.h"

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

namespace
{
using tarn6::PageFile;

// The bytes above 0x7f put non-ASCII text into the page, so a writer that converted the text
// instead of copying its bytes would fail the comparison.
const std::string indexHtml = "<!doctype html><meta charset=\"utf-8\"><p>Pellu \xe2\x9c\x93</p>";
const std::string appJs = "export const answer = 42;\n";
// The length is given because the literal holds zero bytes: 8 signature bytes, 4 length bytes and
// 4 type letters make 16. Without it the string would end at the first zero, after 8 bytes.
const std::string portrait { "\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16 };

// The entries point into `script` and the constants above and own nothing, so `script` must
// outlive their use. A temporary passed here lives until the end of the full expression, which
// covers a call that unpacks or compares the files at once.
std::vector<PageFile> pageFiles(const std::string& script = appJs)
{
    return { { "index.html", indexHtml.data(), indexHtml.size() },
             { "app.js", script.data(), script.size() },
             { "portrait.png", portrait.data(), portrait.size() } };
}

// Reads the file as raw bytes and takes the length from the block, so zero bytes inside a picture
// are kept.
std::string contents(const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    return std::string(static_cast<const char*>(data.getData()), data.getSize());
}

// Checks only the files listed; extra entries in the folder go unnoticed, which is why tests also
// compare `entriesOf`. A failed ASSERT leaves this function but not the test that called it.
void expectHolds(const juce::File& folder, const std::vector<PageFile>& files)
{
    for (const auto& file : files)
    {
        const auto child = folder.getChildFile(file.name);
        // Asked separately, because `existsAsFile` and reading both follow a link: one to a file
        // with the right bytes would pass the other checks.
        EXPECT_FALSE(child.isSymbolicLink()) << file.name;
        ASSERT_TRUE(child.existsAsFile()) << file.name;
        EXPECT_EQ(contents(child), std::string(static_cast<const char*>(file.data), file.size)) << file.name;
    }
}

using testsupport::entriesOf;

class PageFolder : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(scratch.createDirectory().wasOk()); }
    // Runs after a failed ASSERT too, so no test leaves its folder behind.
    void TearDown() override { scratch.deleteRecursively(); }

    // `createTempFile` only picks an unused name; `SetUp` makes the directory.
    const juce::File scratch = juce::File::createTempFile("page-folder-test");
    // Neither this folder nor its parent `cache` exists at the start, so unpacking has to create
    // both.
    const juce::File root = scratch.getChildFile("cache").getChildFile("Tarn6");
};

TEST_F(PageFolder, IsWrittenOnceAndThenUsedAsItIs)
{
    const auto folder = tarn6::unpackPageFiles(root, pageFiles());
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->getParentDirectory(), root);
    EXPECT_TRUE(folder->getFileName().startsWith("page-"));
    expectHolds(*folder, pageFiles());
    // Nothing else is left beside it: no temporary folder.
    EXPECT_EQ(entriesOf(root), juce::StringArray(folder->getFileName()));

    // Found again as it is: not written anew.
    const auto earlier = juce::Time::getCurrentTime() - juce::RelativeTime::minutes(10);
    // A file written anew would carry the current time, so a time ten minutes back shows whether
    // the second call wrote it again.
    for (const auto& file : pageFiles())
        ASSERT_TRUE(folder->getChildFile(file.name).setLastModificationTime(earlier));
    EXPECT_EQ(tarn6::unpackPageFiles(root, pageFiles()), folder);
    // Compared in whole seconds, as setting a file's time may drop the milliseconds: 5999 and 5000
    // both give 5.
    for (const auto& file : pageFiles())
        EXPECT_EQ(folder->getChildFile(file.name).getLastModificationTime().toMilliseconds() / 1000,
                  earlier.toMilliseconds() / 1000)
            << file.name;
}

// One way to spoil an unpacked folder. `apply` gets `scratch` as well, for damage that needs
// something outside the folder. `what` also becomes the test's name, so its lower-case letters
// must differ from those of the other cases.
struct Damage
{
    const char* what;
    std::function<void(const juce::File& folder, const juce::File& scratch)> apply;
};

class DamagedPageFolder : public PageFolder, public ::testing::WithParamInterface<Damage>
{
};

TEST_P(DamagedPageFolder, IsReplacedBeforeUse)
{
    const auto folder = tarn6::unpackPageFiles(root, pageFiles());
    ASSERT_TRUE(folder.has_value());
    // An ASSERT that fails inside `apply` ends only the lambda; the failure is recorded and the
    // checks below still run.
    GetParam().apply(*folder, scratch);

    // The repaired folder must come back under the same path; an empty result would compare
    // unequal too.
    EXPECT_EQ(tarn6::unpackPageFiles(root, pageFiles()), folder);
    // `expectHolds` looks only at the children for links, so a link in place of the folder itself
    // has to be ruled out here.
    EXPECT_FALSE(folder->isSymbolicLink());
    expectHolds(*folder, pageFiles());
    EXPECT_EQ(entriesOf(root), juce::StringArray(folder->getFileName()));
    // What lay outside the folder is untouched.
    if (scratch.getChildFile("outside").exists())
    {
        // Present only in the two link cases. Had the unpacking written through the link, this
        // file would now hold the script.
        EXPECT_EQ(contents(scratch.getChildFile("outside").getChildFile("app.js")), "changed");
    }
}

// Returns nothing because ASSERT needs a void function. The text must differ from `appJs`, or
// writing through a link would not show.
void writeOutside(const juce::File& scratch, const std::string& text)
{
    const auto outside = scratch.getChildFile("outside");
    ASSERT_TRUE(outside.createDirectory().wasOk());
    ASSERT_TRUE(outside.getChildFile("app.js").replaceWithText(text));
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedPageFolder,
    ::testing::Values(Damage { "a file cut short",
                               [](const juce::File& folder, const juce::File&) {
                                   // 6 bytes are left of the 26 in `appJs`.
                                   ASSERT_TRUE(folder.getChildFile("app.js").replaceWithText("export"));
                               } },
                      Damage { "a file changed, its size kept",
                               [](const juce::File& folder, const juce::File&) {
                                   auto changed = appJs;
                                   changed[7] = 'X';
                                   ASSERT_TRUE(folder.getChildFile("app.js").replaceWithText(changed));
                               } },
                      Damage { "a file missing",
                               [](const juce::File& folder, const juce::File&) {
                                   ASSERT_TRUE(folder.getChildFile("portrait.png").deleteFile());
                               } },
                      Damage { "a file a folder",
                               [](const juce::File& folder, const juce::File&) {
                                   // The name has to be free before a directory can take it.
                                   // Something still exists under it afterwards, so a check for
                                   // mere existence would accept it.
                                   ASSERT_TRUE(folder.getChildFile("index.html").deleteFile());
                                   ASSERT_TRUE(folder.getChildFile("index.html").createDirectory().wasOk());
                               } },
                      Damage { "a file a link out of the folder",
                               [](const juce::File& folder, const juce::File& scratch) {
                                   writeOutside(scratch, "changed");
                                   ASSERT_TRUE(folder.getChildFile("app.js").deleteFile());
                                   // The file the call is made on is the target; the argument is
                                   // where the link is put.
                                   ASSERT_TRUE(
                                       scratch.getChildFile("outside").getChildFile("app.js").createSymbolicLink(
                                           folder.getChildFile("app.js"), true));
                               } },
                      Damage { "the folder a file",
                               [](const juce::File& folder, const juce::File&) {
                                   ASSERT_TRUE(folder.deleteRecursively());
                                   ASSERT_TRUE(folder.replaceWithText("not a folder"));
                               } },
                      Damage { "the folder a link to another one",
                               [](const juce::File& folder, const juce::File& scratch) {
                                   writeOutside(scratch, "changed");
                                   ASSERT_TRUE(folder.deleteRecursively());
                                   // The whole folder now leads to `outside`, which holds an
                                   // `app.js` but neither of the other two files.
                                   ASSERT_TRUE(scratch.getChildFile("outside").createSymbolicLink(folder, true));
                               } }),
    [](const auto& info) {
        // Test names may not hold spaces or commas, so only lower-case letters stay: "a file cut
        // short" becomes "afilecutshort".
        return juce::String(info.param.what).retainCharacters("abcdefghijklmnopqrstuvwxyz").toStdString();
    });

TEST_F(PageFolder, AnotherVersionGetsAFolderOfItsOwnAndOldFoldersGo)
{
    // The two scripts differ in one digit and have the same length, so sizes alone could not tell
    // these versions apart.
    const auto first = tarn6::unpackPageFiles(root, pageFiles("export const answer = 1;\n"));
    const auto second = tarn6::unpackPageFiles(root, pageFiles("export const answer = 2;\n"));
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(first, second);
    expectHolds(*first, pageFiles("export const answer = 1;\n"));

    // A folder nothing touched for two hours (an earlier version's, or one a
    // writer that died left) goes when a new version is written; the recent
    // ones stay.
    const auto dead = root.getChildFile(".page-0123456789abcdef.tmp-dead");
    // `create` makes the missing parent folder as well. The file has to be there before the
    // folder's time is set back, since adding an entry would renew that time.
    ASSERT_TRUE(dead.getChildFile("app.js").create().wasOk());
    for (const auto& old : { *first, dead })
        ASSERT_TRUE(old.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::hours(2)));
    // The default script makes this a third version, so there is something to write and the
    // clearing takes place.
    const auto third = tarn6::unpackPageFiles(root, pageFiles());
    ASSERT_TRUE(third.has_value());
    EXPECT_FALSE(first->exists());
    EXPECT_FALSE(dead.exists());
    EXPECT_TRUE(second->isDirectory());
    expectHolds(*third, pageFiles());
}

TEST_F(PageFolder, NothingWhereNoFolderCanBeMade)
{
    // Under a plain file no folder can be made, not even by root.
    const auto blocked = scratch.getChildFile("file");
    ASSERT_TRUE(blocked.replaceWithText("in the way"));
    EXPECT_FALSE(tarn6::unpackPageFiles(blocked.getChildFile("Tarn6"), pageFiles()).has_value());

    // Root may write in a read-only folder, so the refusal can be seen only as another user.
    if (geteuid() != 0)
    {
        ASSERT_TRUE(root.createDirectory().wasOk());
        ASSERT_TRUE(root.setReadOnly(true));
        EXPECT_FALSE(tarn6::unpackPageFiles(root, pageFiles()).has_value());
        EXPECT_EQ(entriesOf(root).size(), 0);
        // Made writable again so that `TearDown` can remove anything a failed check left inside.
        root.setReadOnly(false);
    }
}

TEST_F(PageFolder, HoldsThePagesOwnFiles)
{
    const auto folder = tarn6::unpackPageFiles(root, tarn6::embeddedPageFiles());
    ASSERT_TRUE(folder.has_value());
    const auto webui = juce::File(TARN6_SOURCE_DIR).getChildFile("webui");
    // Arrays are compared position by position, so a file added to the page has to be listed here
    // at its sorted place.
    const juce::StringArray names { "app.css", "app.js", "index.html", "pellu_tarn6_alert.png",
                                    "pellu_tarn6_idle.png" };
    EXPECT_EQ(entriesOf(*folder), names);
    // Compares with the sources on disk, so an embedded copy that is out of date fails here.
    for (const auto& name : names)
        EXPECT_EQ(contents(folder->getChildFile(name)), contents(webui.getChildFile(name))) << name;
}
} // namespace
