/*
 * Checks which bus layouts the processor accepts, which fixed facts it reports to a host, and that
 * a block of noise comes back bit for bit in stereo and in mono. Each check builds its own
 * processor, so no layout or state carries over. The layout table only asks isBusesLayoutSupported
 * and changes nothing, whereas the audio test applies its layout, then prepares, then processes,
 * and needs that order.
 */
#include "processor/HalvexAudioProcessor.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{
using Set = juce::AudioChannelSet;

// One layout to ask about, with a single bus on each side. The name is free text for messages and
// is cut down to legal characters for the test name.
struct LayoutCase
{
    const char* name;
    Set in;
    Set out;
    bool supported;
};

class BusLayoutTest : public testing::TestWithParam<LayoutCase>
{
};

TEST_P(BusLayoutTest, AcceptsOnlyMatchingMonoOrStereo)
{
    const auto& c = GetParam();
    auto processorOwner = std::make_unique<HalvexAudioProcessor>();
    auto& processor = *processorOwner;
    juce::AudioProcessor::BusesLayout layout;
    // A disabled set still adds a bus to the list. That differs from having no input bus at all,
    // which has a test of its own below.
    layout.inputBuses.add(c.in);
    layout.outputBuses.add(c.out);
    EXPECT_EQ(processor.isBusesLayoutSupported(layout), c.supported) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, BusLayoutTest,
    testing::Values(LayoutCase { "stereo/stereo", Set::stereo(), Set::stereo(), true },
                    LayoutCase { "mono/mono", Set::mono(), Set::mono(), true },
                    LayoutCase { "mono/stereo", Set::mono(), Set::stereo(), false },
                    LayoutCase { "stereo/mono", Set::stereo(), Set::mono(), false },
                    LayoutCase { "disabled input/stereo", Set::disabled(), Set::stereo(), false },
                    LayoutCase { "5.1/5.1", Set::create5point1(), Set::create5point1(), false },
                    LayoutCase { "stereo/5.1", Set::stereo(), Set::create5point1(), false },
                    LayoutCase { "LCR/LCR", Set::createLCR(), Set::createLCR(), false },
                    LayoutCase { "disabled/disabled", Set::disabled(), Set::disabled(), false }),
    [](const auto& info) {
        // Slashes, spaces, dots and capitals are dropped, as gtest allows no punctuation in names.
        // The index keeps the result unique and never empty: "5.1/5.1" becomes "51515", and
        // "LCR/LCR" loses every character and becomes "7".
        return juce::String(info.param.name).retainCharacters("abcdefghijklmnopqrstuvwxyz0123456789").toStdString()
               + std::to_string(info.index);
    });

TEST(BusLayoutTest, LayoutWithoutInputBusIsRejected)
{
    auto processorOwner = std::make_unique<HalvexAudioProcessor>();
    auto& processor = *processorOwner;
    // The input list stays empty here, so code that reads the first input bus without checking
    // would have nothing to read.
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add(Set::stereo());
    EXPECT_FALSE(processor.isBusesLayoutSupported(layout));
}

TEST(BusLayoutTest, DefaultsToEnabledStereoBusesNamedInputAndOutput)
{
    auto processorOwner = std::make_unique<HalvexAudioProcessor>();
    auto& processor = *processorOwner;
    // The counts are asserted, not just expected, because getBus gives null for a missing bus and
    // the lines below dereference it.
    ASSERT_EQ(processor.getBusCount(true), 1);
    ASSERT_EQ(processor.getBusCount(false), 1);
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ(processor.getMainBusNumOutputChannels(), 2);
    EXPECT_TRUE(processor.getBus(true, 0)->isEnabled());
}

TEST(ProcessorIdentityTest, ReportsFixedHostFacts)
{
    auto processorOwner = std::make_unique<HalvexAudioProcessor>();
    auto& processor = *processorOwner;
    EXPECT_EQ(processor.getName(), "Tarn6");
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_FALSE(processor.supportsDoublePrecisionProcessing());
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), "Default");
    // Index 1 is past the only program and must give an empty name.
    EXPECT_EQ(processor.getProgramName(1), "");
    // No delay fits the pass-through test, where each output sample equals the input sample at the
    // same index.
    EXPECT_EQ(processor.getLatencySamples(), 0);
    EXPECT_EQ(processor.getBypassParameter(), nullptr);
}

TEST(ProcessorIdentityTest, PassesStereoAndMonoAudioThroughBitExact)
{
    for (int channels : { 2, 1 })
    {
        // A new processor for each channel count, so the mono pass does not inherit the stereo
        // layout or its prepared state.
        auto processorOwner = std::make_unique<HalvexAudioProcessor>();
        auto& processor = *processorOwner;
        const auto set = channels == 2 ? Set::stereo() : Set::mono();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        ASSERT_TRUE(processor.setBusesLayout(layout));
        processor.prepareToPlay(48000.0, 512);

        juce::AudioBuffer<float> buffer(channels, 512), original(channels, 512);
        juce::Random random(42);
        // nextFloat gives 0 up to just below 1, which is spread to -1 up to just below 1: 0.25
        // becomes -0.5.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 512; ++i)
                original.setSample(ch, i, random.nextFloat() * 2.0f - 1.0f);
        buffer.makeCopyOf(original);

        juce::MidiBuffer midi;
        // A note goes in so that the check below means something: the processor must empty the
        // MIDI buffer, as it says it produces no MIDI.
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 0);
        processor.processBlock(buffer, midi);

        EXPECT_TRUE(midi.isEmpty());
        for (int ch = 0; ch < channels; ++ch)
            EXPECT_EQ(0, std::memcmp(buffer.getReadPointer(ch), original.getReadPointer(ch), 512 * sizeof(float)))
                << "channel " << ch << " of " << channels;
    }
}
} // namespace
