/*
 * Pins down the parameters a host sees: their order, names, ranges, defaults and the text shown
 * for a value. Two tables hold the expected figures, and each test looks the parameters up by ID
 * in a new processor and compares them with the rows. Values travel in two forms, plain and
 * normalised to 0..1, and several checks convert between them. A change to the parameter layout
 * therefore has to be matched here.
 */
#include "processor/HalvexAudioProcessor.h"
#include "processor/ParameterLayout.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{
// Expected facts of one float parameter, in plain units. The default text carries no unit, since
// the host gets that separately as the label.
struct FloatCase
{
    const char* id;
    const char* name;
    float min, max, step, def;
    const char* label;
    const char* defaultText;
};

const FloatCase floatCases[] = {
    { "thresholdDb", "Global EQ Threshold", 1.0f, 9.0f, 0.1f, 3.0f, "dB", "3.0" },
    { "threshSub", "SUB Threshold Override", 0.0f, 9.0f, 0.1f, 0.0f, "dB", "0.0" },
    { "threshMud", "MUD Threshold Override", 0.0f, 9.0f, 0.1f, 0.0f, "dB", "0.0" },
    { "threshMid", "MID Threshold Override", 0.0f, 9.0f, 0.1f, 0.0f, "dB", "0.0" },
    { "threshPres", "PRES Threshold Override", 0.0f, 9.0f, 0.1f, 0.0f, "dB", "0.0" },
    { "threshAir", "AIR Threshold Override", 0.0f, 9.0f, 0.1f, 0.0f, "dB", "0.0" },
    { "widthTolerance", "Stereo Width Tolerance", 5.0f, 40.0f, 1.0f, 15.0f, "%", "15" },
};

// Expected facts of one choice parameter. The default is an index into the choices, not a value: 2
// in windowBars means "4 Bars".
struct ChoiceCase
{
    const char* id;
    const char* name;
    juce::StringArray choices;
    int def;
};

const ChoiceCase choiceCases[] = {
    { "windowBars", "Window (Bars)", { "1 Bar", "2 Bars", "4 Bars", "8 Bars", "16 Bars" }, 2 },
    { "refMode", "Reference Mode", { "Tonal Tilt", "Absolute dB" }, 0 },
};

TEST(ParameterTest, HostSeesNineParametersInLayoutOrder)
{
    auto processorOwner = std::make_unique<HalvexAudioProcessor>();
    auto& processor = *processorOwner;
    const auto& params = processor.getParameters();
    // Asserted first, because the loop below indexes both the parameter list and the ID table up
    // to 8.
    ASSERT_EQ(params.size(), 9);
    for (int i = 0; i < 9; ++i)
    {
        // The list holds base class pointers that offer no ID, so each is cast to the class that
        // does. The order is compared too: moving a parameter in the layout without moving it in
        // ParamIDs::all fails here.
        auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*>(params[i]);
        ASSERT_NE(withId, nullptr);
        EXPECT_EQ(withId->getParameterID(), tarn6::ParamIDs::all[i]) << "index " << i;
    }
}

TEST(ParameterTest, FloatParametersHaveTheirRangesDefaultsAndText)
{
    auto processorOwner = std::make_unique<HalvexAudioProcessor>();
    auto& processor = *processorOwner;
    for (const auto& c : floatCases)
    {
        SCOPED_TRACE(c.id);
        // An unknown ID gives null and so does a parameter of another type, so the one assertion
        // below covers both.
        auto* p = dynamic_cast<juce::AudioParameterFloat*>(processor.apvts.getParameter(c.id));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getName(100), c.name);
        EXPECT_EQ(p->getLabel(), c.label);
        EXPECT_FLOAT_EQ(p->range.start, c.min);
        EXPECT_FLOAT_EQ(p->range.end, c.max);
        EXPECT_FLOAT_EQ(p->range.interval, c.step);
        // A skew of 1 makes the mapping linear: for thresholdDb, 3.0 lies at (3 - 1) / (9 - 1) =
        // 0.25.
        EXPECT_FLOAT_EQ(p->range.skew, 1.0f);
        EXPECT_FALSE(p->range.symmetricSkew);
        EXPECT_FLOAT_EQ(p->get(), c.def);
        // getDefaultValue is called through the base class because AudioParameterFloat does not
        // make it public. It returns the normalised default, 0.25 for thresholdDb, which has to
        // convert back to 3.0.
        EXPECT_FLOAT_EQ(p->convertFrom0to1(static_cast<juce::AudioProcessorParameter*>(p)->getDefaultValue()), c.def);
        EXPECT_EQ(p->getCurrentValueAsText(), c.defaultText);
        EXPECT_EQ(p->getVersionHint(), 1);
        EXPECT_TRUE(p->isAutomatable());
        EXPECT_FALSE(p->isMetaParameter());
        EXPECT_FALSE(p->isOrientationInverted());
        EXPECT_EQ(p->getCategory(), juce::AudioProcessorParameter::genericParameter);
    }
}

TEST(ParameterTest, ChoiceParametersHaveTheirChoicesAndDefaults)
{
    auto processorOwner = std::make_unique<HalvexAudioProcessor>();
    auto& processor = *processorOwner;
    for (const auto& c : choiceCases)
    {
        SCOPED_TRACE(c.id);
        auto* p = dynamic_cast<juce::AudioParameterChoice*>(processor.apvts.getParameter(c.id));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getName(100), c.name);
        EXPECT_EQ(p->getLabel(), "");
        EXPECT_EQ(p->choices, c.choices);
        EXPECT_EQ(p->getIndex(), c.def);
        EXPECT_EQ(p->getCurrentValueAsText(), c.choices[c.def]);
        EXPECT_EQ(p->getVersionHint(), 1);
        EXPECT_TRUE(p->isAutomatable());
        EXPECT_EQ(p->getCategory(), juce::AudioProcessorParameter::genericParameter);
    }
}

TEST(ParameterTest, HostTextFollowsTheStep)
{
    auto processorOwner = std::make_unique<HalvexAudioProcessor>();
    auto& processor = *processorOwner;
    // For choice parameters the plain value is the index, so 4.0 in windowBars stands for the
    // fifth entry, "16 Bars".
    struct TextCase
    {
        const char* id;
        float plain;
        const char* text;
    };
    const TextCase cases[] = {
        { "thresholdDb", 4.5f, "4.5" },     { "thresholdDb", 9.0f, "9.0" },  { "threshAir", 0.9f, "0.9" },
        { "widthTolerance", 40.0f, "40" },  { "widthTolerance", 5.0f, "5" }, { "windowBars", 4.0f, "16 Bars" },
        { "refMode", 1.0f, "Absolute dB" },
    };
    for (const auto& c : cases)
    {
        auto* p = processor.apvts.getParameter(c.id);
        // The value goes from plain to normalised and back to text, as in a host, so rounding on
        // the way must not show: 0.9 in threshAir is about 0.1 normalised and must still read
        // "0.9". The length of 1024 leaves the text uncut.
        EXPECT_EQ(p->getText(p->convertTo0to1(c.plain), 1024), c.text) << c.id << " = " << c.plain;
    }
}
} // namespace
