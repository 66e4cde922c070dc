/*
 * Exercises saving and restoring the parameters through getStateInformation and
 * setStateInformation. A state is an XML tree with one PARAM child for each parameter, held in a
 * binary block of magic number, length, text and closing zero. blockFromXml lets the framework
 * frame well-formed XML, while rawBlock puts any header in front of any text for the damaged
 * cases. Results are mostly read back in the parameters' own units and compared with the defaults,
 * the range limits or the values held before the call.
 */
#include "processor/HalvexAudioProcessor.h"
#include "processor/ParameterLayout.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace
{
// Reads the atomic that the parameter tree keeps for this id, which holds the value in its own
// units and not in the 0 to 1 form. The id must exist, as the pointer is used without a check.
float plainValue(HalvexAudioProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue(id)->load();
}

// convertTo0to1 limits the value to the parameter's range and snaps it to a legal step, so what
// plainValue returns later can differ slightly from what was passed in.
void setPlain(HalvexAudioProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(plain));
}

// The values come in the order of ParamIDs::all, so two results can be compared directly, from one
// processor at two moments or from two processors.
std::vector<float> allValues(HalvexAudioProcessor& p)
{
    std::vector<float> v;
    for (auto* id : tarn6::ParamIDs::all)
        v.push_back(plainValue(p, id));
    return v;
}

// Text that does not parse gives an empty block and no failure here, so a mistake in a test's XML
// would quietly turn the load that follows into one that changes nothing.
juce::MemoryBlock blockFromXml(const juce::String& xmlText)
{
    juce::MemoryBlock block;
    const auto xml = juce::parseXML(xmlText);
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary(*xml, block);
    return block;
}

// Writes the header exactly as given, without comparing it with the text, so a test can claim a
// wrong magic number or a wrong length.
juce::MemoryBlock rawBlock(uint32_t magic, uint32_t length, const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt((int) magic);
    out.writeInt((int) length);
    out.write(text.data(), text.size());
    out.writeByte(0);
    return out.getMemoryBlock();
}

// Names just one of the nine parameters, so loading it also shows what happens to the eight left
// out.
const std::string validXml = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                             R"(<PARAMETERS><PARAM id="thresholdDb" value="7.0"/></PARAMETERS>)";

TEST(StateTest, FreshInstanceSavesDefaultsInTheFrameworkBlockLayout)
{
    auto processorOwner = std::make_unique<HalvexAudioProcessor>();
    auto& processor = *processorOwner;
    juce::MemoryBlock block;
    processor.getStateInformation(block);

    // Nine bytes are the frame alone: four of magic number, four of length and the closing zero.
    ASSERT_GT(block.getSize(), 9u);
    const auto* bytes = static_cast<const uint8_t*>(block.getData());
    // The magic number 0x21324356 is stored low byte first, so its last two hex digits lead.
    EXPECT_EQ(bytes[0], 0x56);
    EXPECT_EQ(bytes[1], 0x43);
    EXPECT_EQ(bytes[2], 0x32);
    EXPECT_EQ(bytes[3], 0x21);
    const auto length = juce::ByteOrder::littleEndianInt(bytes + 4);
    EXPECT_EQ(length, block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8((const char*) bytes + 8, (int) length);
    EXPECT_TRUE(text.startsWith("<?xml"));
    EXPECT_FALSE(text.containsChar('\n'));

    const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), (int) block.getSize());
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "PARAMETERS");
    ASSERT_EQ(xml->getNumChildElements(), 9);

    // A map makes the order of the children irrelevant. A repeated id would still be caught: nine
    // children would then fill fewer than nine entries.
    std::map<juce::String, double> values;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ(child->getTagName(), "PARAM");
        values[child->getStringAttribute("id")] = child->getDoubleAttribute("value");
    }
    const std::map<juce::String, double> expected { { "thresholdDb", 3.0 },     { "threshSub", 0.0 },
                                                    { "threshMud", 0.0 },       { "threshMid", 0.0 },
                                                    { "threshPres", 0.0 },      { "threshAir", 0.0 },
                                                    { "widthTolerance", 15.0 }, { "windowBars", 2.0 },
                                                    { "refMode", 0.0 } };
    EXPECT_EQ(values, expected);
}

TEST(StateTest, RoundTripRestoresEveryValueExactly)
{
    auto sourceOwner = std::make_unique<HalvexAudioProcessor>();
    auto& source = *sourceOwner;
    // All but threshSub differ from their defaults, so a restore that did nothing could not pass.
    const std::pair<const char*, float> settings[] = { { "thresholdDb", 6.3f },     { "threshSub", 0.0f },
                                                       { "threshMud", 4.5f },       { "threshMid", 9.0f },
                                                       { "threshPres", 1.0f },      { "threshAir", 0.9f },
                                                       { "widthTolerance", 27.0f }, { "windowBars", 4.0f },
                                                       { "refMode", 1.0f } };
    for (auto [id, v] : settings)
        setPlain(source, id, v);

    juce::MemoryBlock block;
    source.getStateInformation(block);

    auto restoredOwner = std::make_unique<HalvexAudioProcessor>();

    auto& restored = *restoredOwner;
    restored.setStateInformation(block.getData(), (int) block.getSize());
    // The two processors must agree exactly, because the saved text has to bring back the same
    // float. The values asked for are compared within a tolerance, since setting them goes through
    // the 0 to 1 form and back.
    EXPECT_EQ(allValues(restored), allValues(source));
    for (auto [id, v] : settings)
        EXPECT_NEAR(plainValue(restored, id), v, 1e-6f) << id;
}

TEST(StateTest, MissingChildFallsBackToDefault)
{
    auto processorOwner = std::make_unique<HalvexAudioProcessor>();
    auto& processor = *processorOwner;
    // Both values are moved off their defaults first. thresholdDb must then take 7 from the block,
    // while widthTolerance, which the block does not name, must go back to 15 and not stay at 33.
    setPlain(processor, "widthTolerance", 33.0f);
    setPlain(processor, "thresholdDb", 5.0f);
    const auto block = blockFromXml(validXml);
    processor.setStateInformation(block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ(plainValue(processor, "thresholdDb"), 7.0f);
    EXPECT_FLOAT_EQ(plainValue(processor, "widthTolerance"), 15.0f);
    EXPECT_FLOAT_EQ(plainValue(processor, "windowBars"), 2.0f);
}

TEST(StateTest, OutOfRangeValuesAreClampedAndSnapped)
{
    auto processorOwner = std::make_unique<HalvexAudioProcessor>();
    auto& processor = *processorOwner;
    // Values past a limit stop at it: 12 becomes 9, -3 becomes 0, 2 becomes 5 and index 9 becomes
    // 4. Values between steps go to the nearest one: 4.56 becomes 4.6 and 0.7 becomes 1.
    const auto block = blockFromXml(R"(<PARAMETERS>
        <PARAM id="thresholdDb" value="12.0"/><PARAM id="threshSub" value="-3"/>
        <PARAM id="threshMud" value="4.56"/><PARAM id="widthTolerance" value="2"/>
        <PARAM id="windowBars" value="9"/><PARAM id="refMode" value="0.7"/></PARAMETERS>)");
    processor.setStateInformation(block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ(plainValue(processor, "thresholdDb"), 9.0f);
    EXPECT_FLOAT_EQ(plainValue(processor, "threshSub"), 0.0f);
    EXPECT_NEAR(plainValue(processor, "threshMud"), 4.6f, 1e-5f);
    EXPECT_FLOAT_EQ(plainValue(processor, "widthTolerance"), 5.0f);
    EXPECT_FLOAT_EQ(plainValue(processor, "windowBars"), 4.0f);
    EXPECT_FLOAT_EQ(plainValue(processor, "refMode"), 1.0f);
}

TEST(StateTest, BadBlocksChangeNothing)
{
    // Well-formed XML with a known parameter in it, so the root's name is the only reason to
    // refuse it.
    const std::string otherRoot = R"(<?xml version="1.0"?><SETTINGS><PARAM id="thresholdDb" value="7"/></SETTINGS>)";
    struct BadCase
    {
        const char* name;
        juce::MemoryBlock block;
    };
    // The second row cuts this good block to eight bytes, which leaves a complete header with no
    // text behind it.
    const auto valid = rawBlock(0x21324356, (uint32_t) validXml.size(), validXml);
    const BadCase cases[] = {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock(valid.getData(), 8) },
        { "wrong magic", rawBlock(0x12345678, (uint32_t) validXml.size(), validXml) },
        { "length zero", rawBlock(0x21324356, 0, validXml) },
        { "malformed xml", rawBlock(0x21324356, 30, "<PARAMETERS><PARAM id=\"thr") },
        { "other root", rawBlock(0x21324356, (uint32_t) otherRoot.size(), otherRoot) },
        { "not xml", rawBlock(0x21324356, 5, "hello") },
    };

    for (const auto& c : cases)
    {
        auto processorOwner = std::make_unique<HalvexAudioProcessor>();
        auto& processor = *processorOwner;
        // Neither value is the default or the one in the blocks, so a reset to defaults would be
        // noticed as well as a load.
        setPlain(processor, "thresholdDb", 4.2f);
        setPlain(processor, "windowBars", 3.0f);
        const auto before = allValues(processor);
        processor.setStateInformation(c.block.getData(), (int) c.block.getSize());
        EXPECT_EQ(allValues(processor), before) << c.name;
    }
}

TEST(StateTest, NullDataChangesNothing)
{
    auto processorOwner = std::make_unique<HalvexAudioProcessor>();
    auto& processor = *processorOwner;
    setPlain(processor, "thresholdDb", 4.2f);
    processor.setStateInformation(nullptr, 0);
    // The size claims data that the null pointer does not have, so checking for a size of 0 would
    // not be enough.
    processor.setStateInformation(nullptr, 100);
    EXPECT_NEAR(plainValue(processor, "thresholdDb"), 4.2f, 1e-6f);
}

TEST(StateTest, LowerCaseRootIsAcceptedAndSavedBackInCanonicalForm)
{
    auto processorOwner = std::make_unique<HalvexAudioProcessor>();
    auto& processor = *processorOwner;
    // Only the root is in lower case; the child's tag keeps its usual spelling.
    const std::string lower = R"(<parameters><PARAM id="thresholdDb" value="8.0"/></parameters>)";
    const auto block = rawBlock(0x21324356, (uint32_t) lower.size(), lower);
    processor.setStateInformation(block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ(plainValue(processor, "thresholdDb"), 8.0f);

    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), (int) saved.getSize());
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "PARAMETERS");
}

TEST(StateTest, LengthFieldPastTheEndIsCutToTheBlock)
{
    auto processorOwner = std::make_unique<HalvexAudioProcessor>();
    auto& processor = *processorOwner;
    // The length claims 1048576 bytes, far more than the block holds. The text itself is complete,
    // so reading as far as the block goes still yields the value 7.
    const auto block = rawBlock(0x21324356, 1u << 20, validXml);
    processor.setStateInformation(block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ(plainValue(processor, "thresholdDb"), 7.0f);
}
} // namespace

// A damaged project can carry any text as a value. Whatever it says, every
// parameter must end up a finite value inside its range.
TEST(StateTest, NonNumericAndNonFiniteValuesEndUpFiniteAndInRange)
{
    // 1e39 fits in a double but is beyond the largest float, about 3.4e38, so it can turn infinite
    // only when it is narrowed. The last two texts hold no number at all.
    for (const char* text : { "nan", "-nan", "inf", "-inf", "1e39", "-1e39", "abc", "" })
    {
        // Adds the text to each failure message, as the same checks run for every one of them.
        SCOPED_TRACE(text);
        auto p = std::make_unique<HalvexAudioProcessor>();
        juce::String xml = R"(<?xml version="1.0" encoding="UTF-8"?><PARAMETERS>)";
        for (auto* id : tarn6::ParamIDs::all)
            xml << "<PARAM id=\"" << id << "\" value=\"" << text << "\"/>";
        xml << "</PARAMETERS>";
        const auto block = blockFromXml(xml);
        // blockFromXml returns an empty block if the XML does not parse. Without this check the
        // untouched defaults would pass everything below.
        ASSERT_GT(block.getSize(), 0u);
        p->setStateInformation(block.getData(), (int) block.getSize());

        // Checked first in the 0 to 1 form and then by id in the parameter's own units, where the
        // limits differ from one parameter to the next.
        for (auto* parameter : p->getParameters())
        {
            const float value = parameter->getValue();
            EXPECT_TRUE(std::isfinite(value) && value >= 0.0f && value <= 1.0f)
                << parameter->getName(64) << " holds " << value;
        }
        for (auto* id : tarn6::ParamIDs::all)
        {
            auto* parameter = p->apvts.getParameter(id);
            const float plain = plainValue(*p, id);
            EXPECT_TRUE(std::isfinite(plain)) << id;
            EXPECT_GE(plain, parameter->getNormalisableRange().start) << id;
            EXPECT_LE(plain, parameter->getNormalisableRange().end) << id;
        }
        // currentSettings derives its own values from the parameters, so these are checked as
        // well.
        const auto settings = p->currentSettings();
        EXPECT_TRUE(std::isfinite(settings.globalThresholdDb));
        EXPECT_TRUE(std::isfinite(settings.widthTolerancePct));
    }
}
