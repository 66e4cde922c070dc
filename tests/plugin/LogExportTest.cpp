// Writing the exported triage report.
#include "editor/LogExport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace
{
// Reads the raw bytes with no text conversion, so line ends and a byte-order mark stay visible to
// the tests. A file that cannot be read gives an empty block.
juce::MemoryBlock bytesOf(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return block;
}

// Gives each test an empty folder of its own. TemporaryFile serves only to find an unused name;
// SetUp makes a folder there and TearDown deletes it with everything inside.
class ReportFile : public ::testing::Test
{
protected:
    juce::TemporaryFile folder;
    juce::File dir;

    void SetUp() override
    {
        dir = folder.getFile();
        ASSERT_TRUE(dir.createDirectory());
    }

    void TearDown() override { dir.deleteRecursively(); }
};

TEST_F(ReportFile, WritesUtf8WithCrLfAndNoByteOrderMark)
{
    const auto target = dir.getChildFile("log.txt");
    // Mixes the three kinds of line end: a lone \n becomes \r\n, an existing \r\n is not doubled,
    // and a lone \r is left as it is. The bytes c2 b1 are one non-ASCII character in UTF-8.
    ASSERT_TRUE(tarn6::writeReportFile(target, juce::String::fromUTF8("one\ntwo \xc2\xb1\r\nthree\rfour\n")));
    const auto bytes = bytesOf(target);
    EXPECT_EQ(bytes.toString(), juce::String::fromUTF8("one\r\ntwo \xc2\xb1\r\nthree\rfour\r\n"));
    ASSERT_GE(bytes.getSize(), 3u);
    EXPECT_NE(static_cast<unsigned char>(bytes[0]), 0xef); // no UTF-8 byte-order mark
}

TEST_F(ReportFile, ReplacesAnExistingFileWholeAndLeavesNoTemporaryBehind)
{
    const auto target = dir.getChildFile("log.txt");
    // The old content is over 3000 bytes and the new only 5, so any remainder of the old file
    // would show.
    ASSERT_TRUE(target.replaceWithText(juce::String::repeatedString("old report line\n", 200)));
    ASSERT_TRUE(tarn6::writeReportFile(target, "new\n"));
    EXPECT_EQ(bytesOf(target).toString(), "new\r\n");
    // The first check counts visible entries and the second looks for names that start with a dot,
    // so a leftover temporary file is found either way.
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ(dir.findChildFiles(juce::File::findFiles, false, ".*").size(), 0);
}

TEST_F(ReportFile, FailsWithoutTouchingTheTargetWhenItCannotBeReplaced)
{
    // A folder of that name cannot be replaced by a file; what is inside stays.
    const auto target = dir.getChildFile("log.txt");
    ASSERT_TRUE(target.createDirectory());
    ASSERT_TRUE(target.getChildFile("keep").replaceWithText("kept"));
    EXPECT_FALSE(tarn6::writeReportFile(target, "report\n"));
    EXPECT_TRUE(target.isDirectory());
    EXPECT_EQ(target.getChildFile("keep").loadFileAsString(), "kept");
    EXPECT_EQ(dir.findChildFiles(juce::File::findFiles, false, ".*").size(), 0);
}

TEST_F(ReportFile, FailsInAFolderThatCannotBeWritten)
{
    // A plain file as the parent folder: not writable even for root.
    const auto notAFolder = dir.getChildFile("plain");
    ASSERT_TRUE(notAFolder.replaceWithText("x"));
    EXPECT_FALSE(tarn6::writeReportFile(notAFolder.getChildFile("log.txt"), "report\n"));
    EXPECT_EQ(notAFolder.loadFileAsString(), "x");
}

TEST_F(ReportFile, FailsOnAFullDiskInsteadOfSavingATruncatedReport)
{
    // A file-size limit makes writes past 4 KiB fail as a full disk would.
    const auto target = dir.getChildFile("log.txt");
    ASSERT_TRUE(target.replaceWithText("previous report"));

    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ ends the process by default. When it is ignored, the write past the limit returns an
    // error, which is what the test needs.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so the process may raise it again without special rights.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    // The text is about 100 KB, far past the 4096 bytes allowed. The result is only stored here,
    // because the limit holds for every file this process writes; it is checked after the limit
    // and the handler are restored.
    const bool written = tarn6::writeReportFile(target, juce::String::repeatedString("flag line\n", 10000));

    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(target.loadFileAsString(), "previous report");
    EXPECT_EQ(dir.findChildFiles(juce::File::findFiles, false, ".*").size(), 0);
}

TEST(ExportFileName, UsesTheLocalTimeOfTheClick)
{
    // Month 2 is March and appears as 03, and 14:05:09 becomes 140509. The last argument makes the
    // time local.
    const juce::Time clicked(2025, 2, 7, 14, 5, 9, 0, true); // months count from 0
    EXPECT_EQ(tarn6::exportFileName(clicked), "Tarn6_TriageLog_2025-03-07_140509.txt");
}
} // namespace
