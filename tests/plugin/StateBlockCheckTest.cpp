/*
 * Checks isSafeStateBlock, first by itself on a table of texts and then through the processor's
 * setStateInformation. framed wraps each text in the binary layout of a saved state, so the check
 * sees what a host would hand back. A result of false means the text must not reach the
 * framework's XML parser; true covers well-formed states as well as blocks the framework turns
 * away before parsing.
 */
#include "processor/StateBlockCheck.h"
#include "processor/HalvexAudioProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// Writes the magic number, the byte length, the text and a zero byte, with both integers low byte
// first. The length leaves out the closing zero, so a block is text.size() + 9 bytes long.
juce::MemoryBlock framed(const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);
    out.writeInt(static_cast<int>(text.size()));
    out.write(text.data(), text.size());
    out.writeByte(0);
    return out.getMemoryBlock();
}

const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

struct BlockCase
{
    const char* name;
    std::string text;
    bool safe;
};

// Texts that made the framework's parser read out of bounds or loop forever
// (found by fuzzing), next to the shapes real saved states have.
TEST(StateBlockCheck, LetsPlainStatesThroughAndStopsWhatBreaksTheParser)
{
    const BlockCase cases[] = {
        { "saved state", declaration + R"(<PARAMETERS><PARAM id="thresholdDb" value="7.0"/></PARAMETERS>)", true },
        { "no declaration", R"(<PARAMETERS><PARAM id='a' value="&lt;1&gt;"/></PARAMETERS>)", true },
        { "nested and spaced", declaration + "<A x = \"1\" >\n <B/> text <C></C></A>\n", true },
        { "empty root", declaration + "<PARAMETERS/>", true },
        { "attribute without a name", declaration + "<PARAMETERS><Po0\"4<?xmlTF-8\"?>TDRS", false },
        { "invalid UTF-8", declaration + "<PARAMETERS a=\"\xff\xff\xff\"/>", false },
        { "lead bytes without continuations", declaration + "<P a=\"\xe8\xe8\xe8\xe8\"/>", false },
        { "UTF-8 text",
          declaration
              + "<P a=\"Gr\xc3\xbc\xc3\x9f"
                "e \xe2\x82\xac\"/>",
          true },
        { "unclosed root", declaration + "<PARAMETERS><PARAM id=\"x\"/>", false },
        { "mismatched close", declaration + "<A><B></A></B>", false },
        { "two roots", declaration + "<A/><B/>", false },
        { "comment", declaration + "<A><!-- c --></A>", false },
        { "doctype", "<!DOCTYPE x><A/>", false },
        { "unterminated value", declaration + "<A b=\"1/>", false },
        { "less-than inside a value", declaration + "<A b=\"<\"/>", false },
        { "no element at all", declaration + "just text", false },
    };
    for (const auto& c : cases)
    {
        const auto block = framed(c.text);
        EXPECT_EQ(tarn6::isSafeStateBlock(block.getData(), (int) block.getSize()), c.safe) << c.name;
    }
}

TEST(StateBlockCheck, BlocksTheFrameworkRefusesAnywayCountAsSafe)
{
    const char shortBlock[] = "VC2!";
    // Four bytes cannot hold the eight of magic and length. The null pointer comes with a size of
    // 100 so that the pointer itself has to be checked, not just the size.
    EXPECT_TRUE(tarn6::isSafeStateBlock(shortBlock, 4));
    EXPECT_TRUE(tarn6::isSafeStateBlock(nullptr, 100));
    auto wrongMagic = framed("\xff\xff");
    // Inside a proper frame this invalid UTF-8 would have to be stopped. With the first magic byte
    // spoiled, the block is refused before its text is looked at, so the text no longer matters.
    static_cast<char*>(wrongMagic.getData())[0] = 'X';
    EXPECT_TRUE(tarn6::isSafeStateBlock(wrongMagic.getData(), (int) wrongMagic.getSize()));
}

TEST(StateBlockCheck, ProcessorIgnoresABlockThatWouldHangTheParser)
{
    auto p = std::make_unique<HalvexAudioProcessor>();
    juce::MemoryBlock before;
    p->getStateInformation(before);
    // The same text as the table's row for an attribute without a name.
    const auto block = framed(declaration + "<PARAMETERS><Po0\"4<?xmlTF-8\"?>TDRS");
    p->setStateInformation(block.getData(), (int) block.getSize()); // returns at once, changes nothing
    juce::MemoryBlock after;
    p->getStateInformation(after);
    EXPECT_EQ(before, after);
}
} // namespace
