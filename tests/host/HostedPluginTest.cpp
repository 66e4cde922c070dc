// The module as a DAW drives it: scanned, instantiated, processed and saved.
#include "HostFixture.h"

#include <gtest/gtest.h>

namespace
{
// Listed in the plug-in's own index order, with the bypass last. The loops below that run to 9
// rely on this to reach every parameter but the bypass.
const char* const expectedParameterNames[] = {
    "Global EQ Threshold",     "SUB Threshold Override",
    "MUD Threshold Override",  "MID Threshold Override",
    "PRES Threshold Override", "AIR Threshold Override",
    "Stereo Width Tolerance",  "Window (Bars)",
    "Reference Mode",          "Bypass",
};

TEST(HostScan, SeesOneEffectNamedTarn6ByPellu)
{
    juce::String error;
    auto d = host::scanSingleDescription(error);
    ASSERT_NE(d, nullptr) << error;
    EXPECT_EQ(d->name, "Tarn6");
    EXPECT_EQ(d->descriptiveName, "Tarn6");
    EXPECT_EQ(d->manufacturerName, "Pellu");
    EXPECT_EQ(d->version, "0.4.1");
    EXPECT_EQ(d->category, "Fx");
    EXPECT_EQ(d->pluginFormatName, "VST3");
    EXPECT_FALSE(d->isInstrument);
}

TEST(HostInstance, ListsNineParametersThenBypass)
{
    auto plugin = host::createInstance();
    ASSERT_NE(plugin, nullptr);
    const auto& params = plugin->getParameters();
    // Has to be an ASSERT: with more parameters than names, the loop below would read past the end
    // of the table.
    ASSERT_EQ(params.size(), (int) std::size(expectedParameterNames));
    for (int i = 0; i < params.size(); ++i)
        EXPECT_EQ(params[i]->getName(128), expectedParameterNames[i]) << "index " << i;
    // Compares pointers, so the last parameter must be the very object the host treats as bypass,
    // not just one with that name.
    EXPECT_EQ(params.getLast(), plugin->getBypassParameter());

    EXPECT_EQ(plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ(plugin->getTotalNumOutputChannels(), 2);
    EXPECT_FALSE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());
    EXPECT_EQ(plugin->getTailLengthSeconds(), 0.0);
    EXPECT_EQ(plugin->getLatencySamples(), 0);
}

TEST(HostInstance, ShowsDefaultValuesAsHostText)
{
    auto plugin = host::createInstance();
    ASSERT_NE(plugin, nullptr);
    // The strings must match exactly, including the decimals: "3" would fail where "3.0" is
    // expected. Units are not part of the text but come from the label, so the first parameter
    // reads "3.0" with "dB" beside it.
    const char* const texts[] = { "3.0", "0.0", "0.0", "0.0", "0.0", "0.0", "15", "4 Bars", "Tonal Tilt" };
    const char* const labels[] = { "dB", "dB", "dB", "dB", "dB", "dB", "%", "", "" };
    for (int i = 0; i < 9; ++i)
    {
        auto* p = plugin->getParameters()[i];
        EXPECT_EQ(p->getCurrentValueAsText(), texts[i]) << "index " << i;
        EXPECT_EQ(p->getLabel(), labels[i]) << "index " << i;
    }
}

struct LayoutCase
{
    const char* name;
    juce::AudioChannelSet in, out;
    bool supported;
};

TEST(HostInstance, NegotiatesOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    const LayoutCase cases[] = {
        { "stereo", Set::stereo(), Set::stereo(), true },
        { "mono", Set::mono(), Set::mono(), true },
        { "mono to stereo", Set::mono(), Set::stereo(), false },
        { "stereo to mono", Set::stereo(), Set::mono(), false },
        { "5.1", Set::create5point1(), Set::create5point1(), false },
    };
    auto plugin = host::createInstance();
    ASSERT_NE(plugin, nullptr);
    // This only asks and never applies a layout, so the instance needs no releaseResources between
    // rows and the order of the rows does not matter.
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(plugin->checkBusesLayoutSupported(layout), c.supported) << c.name;
    }
}

// Expects an inactive plug-in, since it sets the layout first, and leaves it inactive on success
// so that the next call can do the same. A failed ASSERT returns from this function only, and the
// caller's loop goes on with its next case.
void expectBitExactPassThrough(juce::AudioPluginInstance& plugin, int channels, double rate, int blockSize)
{
    juce::AudioProcessor::BusesLayout layout;
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    ASSERT_TRUE(plugin.setBusesLayout(layout));
    plugin.prepareToPlay(rate, blockSize);

    // The seed follows from the shape, for example 2512 for two channels of 512 samples, so a
    // failing case gets the same noise on every run.
    juce::Random random(channels * 1000 + blockSize);
    for (int block = 0; block < 40; ++block)
        ASSERT_TRUE(host::passesRandomBlockThrough(plugin, channels, blockSize, random))
            << channels << " channels, block " << block;
    plugin.releaseResources();
}

TEST(HostInstance, PassesStereoAndMonoBlocksThroughBitExact)
{
    struct RunCase
    {
        int channels;
        double rate;
        int blockSize;
    };
    // The cases switch one instance between stereo and mono and between very different sizes,
    // including a single sample and 37, which is no power of two.
    const RunCase cases[] = {
        { 2, 48000.0, 512 }, { 1, 48000.0, 512 }, { 2, 44100.0, 1 }, { 2, 96000.0, 4096 }, { 1, 22050.0, 37 }
    };
    auto plugin = host::createInstance();
    ASSERT_NE(plugin, nullptr);
    for (const auto& c : cases)
        expectBitExactPassThrough(*plugin, c.channels, c.rate, c.blockSize);
}

TEST(HostInstance, StateSavedThroughTheHostRestoresEveryValue)
{
    auto source = host::createInstance();
    ASSERT_NE(source, nullptr);
    // One normalised value, from 0 to 1, for each parameter but the bypass. The first is shown as
    // 6.5 instead of its default 3.0, so a restore that did nothing would be noticed.
    const float normalised[] = { 0.6875f, 0.5f, 0.0f, 1.0f, 0.2f, 0.1f, 0.4f, 1.0f, 1.0f };
    for (int i = 0; i < 9; ++i)
        source->getParameters()[i]->setValueNotifyingHost(normalised[i]);

    juce::MemoryBlock state;
    source->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);

    // A second, untouched instance starts from the defaults, so the source's values can reach it
    // only through the saved state.
    auto restored = host::createInstance();
    ASSERT_NE(restored, nullptr);
    restored->setStateInformation(state.getData(), (int) state.getSize());
    for (int i = 0; i < 9; ++i)
    {
        auto* p = restored->getParameters()[i];
        EXPECT_EQ(p->getCurrentValueAsText(), source->getParameters()[i]->getCurrentValueAsText()) << "index " << i;
        // Compared with what the source reports rather than with the table above, because a
        // parameter may move a value it is given to its nearest step. The tolerance allows for
        // float rounding on the way through the state.
        EXPECT_NEAR(p->getValue(), source->getParameters()[i]->getValue(), 1e-6f) << "index " << i;
    }
}
} // namespace
