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

juce::StringArray shownValues(juce::AudioPluginInstance& plugin, const juce::StringArray& names)
{
    juce::StringArray texts;
    for (const auto& name : names)
        texts.add(parameterNamed(plugin, name)->getCurrentValueAsText());
    return texts;
}

// An LV2 instance prepared to play, beside a VST3 instance to hold it to,
// and the names of the nine parameters.
class HostLv2 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lv2 = createLv2Instance(error);
        ASSERT_NE(lv2, nullptr) << error;
        lv2->prepareToPlay(48000.0, 512);
        vst3 = host::createInstance();
        ASSERT_NE(vst3, nullptr);
        ASSERT_GE(vst3->getParameters().size(), 9);
        for (int i = 0; i < 9; ++i)
            names.add(vst3->getParameters()[i]->getName(128));
    }
    void TearDown() override
    {
        if (lv2 != nullptr)
            lv2->releaseResources();
    }

    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> lv2, vst3;
    juce::StringArray names;
};

TEST_F(HostLv2, ShowsTheVst3sNameMakerBusesAndParameters)
{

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
    EXPECT_EQ(lv2->getParameters().size(), 10) << "the nine and the host's bypass";
    for (int i = 0; i < 9; ++i)
    {
        auto* a = vst3->getParameters()[i];
        SCOPED_TRACE(names[i]);
        auto* b = parameterNamed(*lv2, names[i]);
        ASSERT_NE(b, nullptr);
        EXPECT_NEAR(b->getDefaultValue(), a->getDefaultValue(), 1e-6f);
        for (const auto value : { a->getDefaultValue(), 0.0f, 1.0f })
            EXPECT_TRUE(sameShownValue(b->getText(value, 64), a->getText(value, 64)))
                << b->getText(value, 64) << " against " << a->getText(value, 64) << " at " << value;
    }
}

TEST_F(HostLv2, PassesStereoBlocksThroughBitExact)
{
    juce::Random random(7);
    for (const auto size : { 512, 1, 64, 300, 512 })
        EXPECT_TRUE(host::passesRandomBlockThrough(*lv2, 2, size, random)) << size << " samples";
}

TEST_F(HostLv2, StateSavedThroughTheHostRestoresEveryValue)
{
    const float normalised[] = { 0.6875f, 0.5f, 0.0f, 1.0f, 0.2f, 0.1f, 0.4f, 1.0f, 1.0f };
    for (int i = 0; i < 9; ++i)
    {
        auto* p = parameterNamed(*lv2, names[i]);
        ASSERT_NE(p, nullptr) << names[i];
        p->setValueNotifyingHost(normalised[i]);
    }
    processOneBlock(*lv2);
    const auto texts = shownValues(*lv2, names);

    juce::MemoryBlock state;
    lv2->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);

    auto restored = createLv2Instance(error);
    ASSERT_NE(restored, nullptr) << error;
    restored->prepareToPlay(48000.0, 512);
    restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    processOneBlock(*restored);
    const auto restoredTexts = shownValues(*restored, names);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(restoredTexts[i], texts[i]) << names[i];
    EXPECT_TRUE(sameShownValue(texts[0], "6.5")) << texts[0];
    restored->releaseResources();
}

// Each format's host state carries the plug-in's own state block: the VST3
// as the component state in JUCE's XML, the LV2 as a string property in the
// LV2 state. A state saved by one format restores in the other once its
// block is moved across, as a host that swaps formats would move it.
const juce::String lv2StateKey = "<urn:pellu:tarn6:StateString> \"";

juce::String lv2StateString(const juce::MemoryBlock& hostState)
{
    return hostState.toString()
        .fromFirstOccurrenceOf(lv2StateKey, false, false)
        .upToFirstOccurrenceOf("\"", false, false);
}

juce::MemoryBlock withLv2StateString(const juce::MemoryBlock& hostState, const juce::String& encoded)
{
    const auto text = hostState.toString();
    const auto replaced = text.replace(lv2StateKey + lv2StateString(hostState) + "\"", lv2StateKey + encoded + "\"");
    return { replaced.toRawUTF8(), replaced.getNumBytesAsUTF8() + 1 };
}

juce::String vst3ComponentString(const juce::MemoryBlock& hostState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    auto* component = xml != nullptr ? xml->getChildByName("IComponent") : nullptr;
    return component != nullptr ? component->getAllSubText() : juce::String();
}

juce::MemoryBlock withVst3ComponentString(const juce::MemoryBlock& hostState, const juce::String& encoded)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    if (xml == nullptr)
        return {};
    if (auto* component = xml->getChildByName("IComponent"))
    {
        component->deleteAllTextElements();
        component->addTextElement(encoded);
    }
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary(*xml, result);
    return result;
}

TEST_F(HostLv2, AStateSavedByEitherFormatRestoresInTheOther)
{
    // VST3 to LV2.
    const float fromVst3[] = { 0.6875f, 0.5f, 0.0f, 1.0f, 0.2f, 0.1f, 0.4f, 1.0f, 1.0f };
    for (int i = 0; i < 9; ++i)
        vst3->getParameters()[i]->setValueNotifyingHost(fromVst3[i]);
    juce::MemoryBlock vst3State, lv2State;
    vst3->getStateInformation(vst3State);
    processOneBlock(*lv2);
    lv2->getStateInformation(lv2State);
    const auto block = vst3ComponentString(vst3State);
    ASSERT_TRUE(block.isNotEmpty());
    ASSERT_TRUE(lv2StateString(lv2State).isNotEmpty());
    const auto moved = withLv2StateString(lv2State, block);
    lv2->setStateInformation(moved.getData(), static_cast<int>(moved.getSize()));
    processOneBlock(*lv2);
    const auto vst3Texts = shownValues(*vst3, names);
    const auto lv2Texts = shownValues(*lv2, names);
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(sameShownValue(lv2Texts[i], vst3Texts[i]))
            << names[i] << ": " << lv2Texts[i] << " against " << vst3Texts[i];

    // LV2 to VST3: other values, set on the LV2.
    // On each parameter's steps, so that both hosts show the value the plug-in keeps.
    const float fromLv2[] = { 0.25f, 0.0f, 0.8f, 0.3f, 0.0f, 0.6f, 17.0f / 35.0f, 0.0f, 0.0f };
    for (int i = 0; i < 9; ++i)
        parameterNamed(*lv2, names[i])->setValueNotifyingHost(fromLv2[i]);
    processOneBlock(*lv2);
    lv2->getStateInformation(lv2State);
    const auto back = withVst3ComponentString(vst3State, lv2StateString(lv2State));
    ASSERT_GT(back.getSize(), 0u);
    vst3->setStateInformation(back.getData(), static_cast<int>(back.getSize()));
    const auto restoredTexts = shownValues(*vst3, names);
    const auto sourceTexts = shownValues(*lv2, names);
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(sameShownValue(sourceTexts[i], restoredTexts[i]))
            << names[i] << ": " << restoredTexts[i] << " against " << sourceTexts[i];
}
} // namespace
