// The LV2 build of the plug-in, loaded through JUCE's LV2 hosting (lilv
// inside) from the build tree: found by its URI, it shows what the VST3
// shows, passes audio through untouched and restores its saved values.
#include "HostFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
constexpr auto uri = "urn:pellu:tarn6";

std::unique_ptr<juce::AudioPluginInstance> createLv2Instance(juce::String& error)
{
    // JUCE's LV2 host reads ~/.lv2 before the folders it is given, and lilv
    // keeps the first copy of a URI: an empty home hides an installed copy.
    const juce::TemporaryFile emptyHome;
    emptyHome.getFile().createDirectory();
    const juce::String home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    setenv("HOME", emptyHome.getFile().getFullPathName().toRawUTF8(), 1);
    const juce::ScopeGuard restoreHome { [&] { setenv("HOME", home.toRawUTF8(), 1); } };

    juce::LV2PluginFormat format;
    const auto found = format.searchPathsForPlugins(juce::FileSearchPath(TARN6_LV2_FOLDER), true, false);
    if (!found.contains(uri))
    {
        error = juce::String(uri) + " not found in " + TARN6_LV2_FOLDER + ": " + found.joinIntoString(", ");
        return nullptr;
    }
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, uri);
    if (types.size() != 1)
    {
        error = "expected one description of " + juce::String(uri) + ", found " + juce::String(types.size());
        return nullptr;
    }
    return format.createInstanceFromDescription(*types[0], 48000.0, 512, error);
}

// The LV2 host lists parameters in its own order: find each by name.
juce::AudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName(128) == name)
            return p;
    return nullptr;
}

// The LV2 host shows numbers in its own way ("3" for the VST3's "3.0"):
// texts that are numbers are compared as numbers.
bool sameShownValue(const juce::String& a, const juce::String& b)
{
    const auto isNumber = [](const juce::String& t) { return t.isNotEmpty() && t.containsOnly("-+.0123456789"); };
    if (isNumber(a) && isNumber(b))
        return std::abs(a.getDoubleValue() - b.getDoubleValue()) < 1e-3;
    return a == b;
}

// An LV2 plug-in takes parameter changes, and reports its own, with the
// audio: run a block after changing them.
void processOneBlock(juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock(buffer, midi);
}

TEST(HostLv2, ShowsTheVst3sNameMakerBusesAndParameters)
{
    juce::String error;
    auto lv2 = createLv2Instance(error);
    ASSERT_NE(lv2, nullptr) << error;
    auto vst3 = host::createInstance();
    ASSERT_NE(vst3, nullptr);

    const auto description = lv2->getPluginDescription();
    EXPECT_EQ(description.name, "Tarn6");
    EXPECT_EQ(description.manufacturerName, "Pellu");
    EXPECT_EQ(description.pluginFormatName, "LV2");
    EXPECT_FALSE(description.isInstrument);
    EXPECT_EQ(lv2->getTotalNumInputChannels(), 2);
    EXPECT_EQ(lv2->getTotalNumOutputChannels(), 2);
    EXPECT_FALSE(lv2->acceptsMidi());
    EXPECT_EQ(lv2->getLatencySamples(), 0);

    // The nine parameters, each with the VST3's name and default value,
    // shown the same way at its default and at both ends of its range.
    const auto& lv2Params = lv2->getParameters();
    const auto& vst3Params = vst3->getParameters();
    ASSERT_GE(vst3Params.size(), 9);
    EXPECT_EQ(lv2Params.size(), 10) << "the nine and the host's bypass";
    for (int i = 0; i < 9; ++i)
    {
        auto* a = vst3Params[i];
        SCOPED_TRACE(a->getName(128));
        auto* b = parameterNamed(*lv2, a->getName(128));
        ASSERT_NE(b, nullptr);
        EXPECT_NEAR(b->getDefaultValue(), a->getDefaultValue(), 1e-6f);
        for (const auto value : { a->getDefaultValue(), 0.0f, 1.0f })
            EXPECT_TRUE(sameShownValue(b->getText(value, 64), a->getText(value, 64)))
                << b->getText(value, 64) << " against " << a->getText(value, 64) << " at " << value;
    }
}

TEST(HostLv2, PassesStereoBlocksThroughBitExact)
{
    juce::String error;
    auto lv2 = createLv2Instance(error);
    ASSERT_NE(lv2, nullptr) << error;
    lv2->prepareToPlay(48000.0, 512);
    juce::Random random(7);
    for (const auto size : { 512, 1, 64, 300, 512 })
        EXPECT_TRUE(host::passesRandomBlockThrough(*lv2, 2, size, random)) << size << " samples";
    lv2->releaseResources();
}

TEST(HostLv2, StateSavedThroughTheHostRestoresEveryValue)
{
    juce::String error;
    auto source = createLv2Instance(error);
    ASSERT_NE(source, nullptr) << error;
    auto vst3 = host::createInstance();
    ASSERT_NE(vst3, nullptr);
    source->prepareToPlay(48000.0, 512);
    const float normalised[] = { 0.6875f, 0.5f, 0.0f, 1.0f, 0.2f, 0.1f, 0.4f, 1.0f, 1.0f };
    juce::StringArray names, texts;
    for (int i = 0; i < 9; ++i)
    {
        names.add(vst3->getParameters()[i]->getName(128));
        auto* p = parameterNamed(*source, names[i]);
        ASSERT_NE(p, nullptr) << names[i];
        p->setValueNotifyingHost(normalised[i]);
        texts.add(p->getCurrentValueAsText());
    }
    processOneBlock(*source);

    juce::MemoryBlock state;
    source->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);

    auto restored = createLv2Instance(error);
    ASSERT_NE(restored, nullptr) << error;
    restored->prepareToPlay(48000.0, 512);
    restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    processOneBlock(*restored);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(parameterNamed(*restored, names[i])->getCurrentValueAsText(), texts[i]) << names[i];
    EXPECT_TRUE(sameShownValue(texts[0], "6.5")) << texts[0];
    source->releaseResources();
    restored->releaseResources();
}
} // namespace
