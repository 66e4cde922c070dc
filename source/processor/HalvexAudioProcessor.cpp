#include "processor/HalvexAudioProcessor.h"

#include "editor/HalvexAudioProcessorEditor.h"
#include "editor/WebViewPool.h"
#include "engine/HostTransport.h"
#include "processor/ParameterLayout.h"
#include "processor/StateBlockCheck.h"

#include <cmath>

namespace
{
constexpr int pumpPeriodMs = 16;
}

class HalvexAudioProcessor::AnalysisPump final : private juce::Timer
{
public:
    explicit AnalysisPump(HalvexAudioProcessor& processor) : owner(&processor) { startTimer(pumpPeriodMs); }
    ~AnalysisPump() override { stopTimer(); }

    // Returns once no tick runs; no later tick reaches the processor.
    void detach()
    {
        const std::lock_guard<std::mutex> lock(ownerLock);
        owner = nullptr;
    }

private:
    void timerCallback() override
    {
        const std::lock_guard<std::mutex> lock(ownerLock);
        if (owner != nullptr)
            owner->timerCallback();
    }

    std::mutex ownerLock;
    HalvexAudioProcessor* owner;
};

HalvexAudioProcessor::HalvexAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, tarn6::stateType, tarn6::createParameterLayout())
{
    tarn6::webViewPool::instanceStarted();
    for (size_t i = 0; i < parameterValues.size(); ++i)
        parameterValues[i] = apvts.getRawParameterValue(tarn6::ParamIDs::all[i]);

    pump = std::make_shared<AnalysisPump>(*this);
}

HalvexAudioProcessor::~HalvexAudioProcessor()
{
    pump->detach();
    // JUCE's timer thread may already have handed the pump's tick to the
    // message thread, which calls it without a lock: the pump is deleted
    // there, after that call. Without a message loop it goes here.
    if (!juce::MessageManager::existsAndIsCurrentThread())
        juce::MessageManager::callAsync([ending = std::move(pump)] {});
    // The last instance ends the idle web views (and their helper processes).
    tarn6::webViewPool::instanceEnded(*this);
}

const juce::String HalvexAudioProcessor::getName() const
{
    return "Tarn6";
}

void HalvexAudioProcessor::prepareToPlay(double sampleRate, int)
{
    const std::lock_guard<std::mutex> lock(analysisLock);
    // Hosts prepare again at the same rate for many reasons (Ardour after
    // every export): the session's analysis stays, what was captured before
    // is analysed, and frames start afresh with the next block.
    if (prepared && analyzer.sampleRate == tarn6::DriftAnalyzer::usableSampleRate(sampleRate))
    {
        analyseCaptured();
        analyzer.restartFrames();
        return;
    }
    // A new rate restarts the analysis here rather than at the next tick, so
    // the first blocks of a render that follows at once are analysed.
    analyzer.prepare(sampleRate);
    prepared = true;
}

void HalvexAudioProcessor::releaseResources() {}

void HalvexAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    midi.clear();

    const int numSamples = buffer.getNumSamples();
    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear(ch, 0, numSamples);

    // The transport first: each block is captured with its own.
    captureTransport();

    // Only the first two channels are analysed; the audio itself is untouched.
    const int numChannels = buffer.getNumChannels();
    if (numChannels > 0 && numSamples > 0)
        analyzer.pushSamples(buffer.getReadPointer(0), numChannels > 1 ? buffer.getReadPointer(1) : nullptr,
                             numSamples);

    // An offline render may run far faster than the timer, or with no timer
    // served at all: every block is analysed before the next one comes.
    if (isNonRealtime())
    {
        const std::lock_guard<std::mutex> lock(analysisLock);
        analyseCaptured();
    }
}

void HalvexAudioProcessor::captureTransport()
{
    auto* playHead = getPlayHead();
    if (playHead == nullptr)
        return;
    const auto position = playHead->getPosition();
    if (!position.hasValue())
        return;

    const double bpm = tarn6::hostTempo(position->getBpm().orFallback(120.0));

    const auto hostTime = position->getTimeInSeconds();
    const bool hasHostTime = hostTime.hasValue() && tarn6::isUsableHostTime(*hostTime);
    const double timeSec = hasHostTime ? tarn6::hostSongTime(*hostTime) : 0.0;

    int bar = 1;
    if (const auto barCount = position->getBarCount())
        bar = tarn6::barFromBarCount(*barCount);
    else if (const auto quarterNotes = position->getPpqPosition())
        bar = tarn6::barFromQuarterNotes(*quarterNotes);

    analyzer.transport.store(bpm, juce::jmax(1, bar), timeSec, hasHostTime, position->getIsPlaying());
}

double HalvexAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool HalvexAudioProcessor::acceptsMidi() const
{
    return false;
}

bool HalvexAudioProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorEditor* HalvexAudioProcessor::createEditor()
{
    return new HalvexAudioProcessorEditor(*this);
}

bool HalvexAudioProcessor::hasEditor() const
{
    return true;
}

int HalvexAudioProcessor::getNumPrograms()
{
    return 1;
}

int HalvexAudioProcessor::getCurrentProgram()
{
    return 0;
}

void HalvexAudioProcessor::setCurrentProgram(int) {}

const juce::String HalvexAudioProcessor::getProgramName(int index)
{
    // JUCE's VST3 client publishes a one-entry program list for the single
    // program; validators and hosts expect every listed program to be named.
    return index == 0 ? juce::String("Default") : juce::String();
}

void HalvexAudioProcessor::changeProgramName(int, const juce::String&) {}

void HalvexAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void HalvexAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // A host handing over no data at all must not reach the parser.
    if (data == nullptr || sizeInBytes <= 0)
        return;

    // A damaged block must never reach the framework's XML parser.
    if (!tarn6::isSafeStateBlock(data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase(tarn6::stateType))
        return;

    auto restored = juce::ValueTree::fromXml(*xml);
    if (!restored.hasType(tarn6::stateType))
    {
        // A root in another letter case is accepted; keep the saved type stable.
        juce::ValueTree renamed(tarn6::stateType);
        renamed.copyPropertiesAndChildrenFrom(restored, nullptr);
        restored = renamed;
    }

    sanitiseRestoredValues(restored);
    apvts.replaceState(restored);
}

void HalvexAudioProcessor::sanitiseRestoredValues(juce::ValueTree& restored) const
{
    // The parameters only write their value back into the tree when it
    // changes, so the tree must already hold exactly what they will take from
    // it; otherwise the next save would not give back the values restored.
    juce::StringArray seen;
    for (int i = restored.getNumChildren(); --i >= 0;)
    {
        auto child = restored.getChild(i);
        const auto id = child.getProperty("id").toString();
        auto* parameter = apvts.getParameter(id);
        if (parameter == nullptr)
            continue;

        // The framework uses the last entry of an id; earlier ones are stale.
        if (seen.contains(id))
        {
            restored.removeChild(i, nullptr);
            continue;
        }
        seen.add(id);

        const auto& value = child.getProperty("value");
        if (value.isVoid())
            continue;
        // A damaged project can hold "nan": the entry is dropped and the
        // parameter falls back to its default, as if the entry were missing.
        const double plain = static_cast<double>(value);
        if (!std::isfinite(plain))
        {
            restored.removeChild(i, nullptr);
            continue;
        }
        // Out of range or off the step: store the legal value it becomes, in
        // a fresh entry (XML with a repeated attribute leaves two "value"
        // properties behind, of which the parameter and the saver would each
        // see a different one).
        juce::ValueTree clean(child.getType());
        clean.setProperty("id", id, nullptr);
        clean.setProperty("value", parameter->convertFrom0to1(parameter->convertTo0to1(static_cast<float>(plain))),
                          nullptr);
        restored.removeChild(i, nullptr);
        restored.addChild(clean, i, nullptr);
    }
}

bool HalvexAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

void HalvexAudioProcessor::timerCallback()
{
    const std::lock_guard<std::mutex> lock(analysisLock);
    analyseCaptured();
}

void HalvexAudioProcessor::analyseCaptured()
{
    // Analyse what the audio thread captured since the last call, then
    // refresh the snapshot from the current parameters and transport (also
    // while no audio arrives).
    const auto settings = currentSettings();
    analyzer.processPendingFrames(settings, juce::Time::getMillisecondCounterHiRes() / 1000.0);
    analyzer.evaluate(settings, false);
}

tarn6::AnalysisSettings HalvexAudioProcessor::currentSettings() const
{
    const auto load = [this](size_t index) -> std::optional<float> {
        if (const auto* value = parameterValues[index])
            return value->load();
        return std::nullopt;
    };

    // Handles are in layout order: threshold, five overrides, width, window, mode.
    tarn6::ParameterValues values;
    values.thresholdDb = load(0);
    for (size_t b = 0; b < values.bandOverride.size(); ++b)
        values.bandOverride[b] = load(1 + b);
    values.widthTolerance = load(6);
    values.windowBarsIndex = load(7);
    values.refModeIndex = load(8);
    return tarn6::settingsFromParameters(values);
}

void HalvexAudioProcessor::requestBaseline()
{
    const std::lock_guard<std::mutex> lock(analysisLock);
    analyzer.requestBaseline();
}

void HalvexAudioProcessor::resetAlerts()
{
    const std::lock_guard<std::mutex> lock(analysisLock);
    analyzer.resetAlerts();
}

juce::String HalvexAudioProcessor::buildTriageReport() const
{
    const auto report =
        withAnalyzer([this](const tarn6::DriftAnalyzer& engine) { return engine.buildReport(currentSettings()); });
    return juce::String::fromUTF8(report.data(), static_cast<int>(report.size()));
}

// Called by the plug-in client once per plug-in instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new HalvexAudioProcessor();
}
