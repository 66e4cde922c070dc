// The built Tarn6.vst3 loaded through JUCE's VST3 hosting code, as a DAW loads
// it. The checked region is the module's own IAudioProcessor::process: JUCE's
// VST3 wrapper and the plug-in's processBlock inside it, nothing of the host.
//
// JUCE's wrapper itself takes locks there (the processor's callback lock on
// every block, the parameter listeners' locks for each parameter change the
// host sends with the audio) and, once per new audio thread, has the dynamic
// loader allocate its thread-local storage. Those are allowed by name and
// call site; anything else, from the wrapper or the plug-in, fails.
#include "HostSession.h"
#include "RealtimeCheck.h"

#include <gtest/gtest.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
using session::describe;
using session::pumpMessages;

using Steinberg::tresult;
using Steinberg::Vst::IAudioProcessor;
using Steinberg::Vst::ProcessData;

std::unique_ptr<juce::AudioPluginInstance> loadModule(double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, juce::File(TARN6_VST3_BUNDLE).getFullPathName());
    if (found.size() != 1)
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription(*found[0], sampleRate, blockSize, error);
}

// The module's process() entry, wrapped: its slot in the module's own table of
// virtual functions is pointed at a function that marks the audio region and
// calls the original. Every caller, JUCE's host code included, goes through it.
using ProcessFunction = tresult (*)(IAudioProcessor*, ProcessData&);
std::atomic<ProcessFunction> originalProcess { nullptr };

tresult markedProcess(IAudioProcessor* self, ProcessData& data)
{
    realtime::AudioRegion region;
    return originalProcess.load()(self, data);
}

// The slot of a virtual function, from its member pointer (Itanium C++ ABI:
// one plus the byte offset into the table).
size_t processSlot()
{
    auto member = &IAudioProcessor::process;
    struct
    {
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    } representation;
    static_assert(sizeof(member) == sizeof(representation));
    std::memcpy(&representation, &member, sizeof(member));
    return (representation.pointer - 1) / sizeof(void*);
}

bool wrapProcess(IAudioProcessor* processor)
{
    auto** table = *reinterpret_cast<void***>(processor);
    void** slot = table + processSlot();
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    auto* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(slot) & ~(page - 1));
    if (mprotect(start, page, PROT_READ | PROT_WRITE) != 0)
        return false;
    originalProcess = reinterpret_cast<ProcessFunction>(*slot);
    *slot = reinterpret_cast<void*>(&markedProcess);
    mprotect(start, page, PROT_READ);
    return true;
}

IAudioProcessor* moduleProcessor(juce::AudioPluginInstance& instance)
{
    struct FindComponent : juce::ExtensionsVisitor
    {
        void visitVST3Client(const VST3Client& client) override
        {
            component = static_cast<Steinberg::Vst::IComponent*>(client.getIComponentPtr());
        }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    instance.getExtensions(visitor);
    auto* component = visitor.component;
    void* processor = nullptr;
    if (component == nullptr || component->queryInterface(IAudioProcessor::iid, &processor) != Steinberg::kResultOk)
        return nullptr;
    // The module keeps the object alive; the extra reference is not needed.
    static_cast<IAudioProcessor*>(processor)->release();
    return static_cast<IAudioProcessor*>(processor);
}

// What JUCE's own VST3 wrapper does on the audio thread around processBlock,
// each checked by where it is called from. Everything else is a finding.
const char* juceWrapperCall(const realtime::CallSite& site)
{
    const auto calledFrom = [&site](const char* name) {
        return site.frames.size() > 1 && site.frames[1].find(name) != std::string::npos;
    };
    const auto onStack = [&site](const char* name) {
        for (const auto& frame : site.frames)
            if (frame.find(name) != std::string::npos)
                return true;
        return false;
    };
    if (site.kind == realtime::Kind::lock && site.function == "pthread_mutex_lock")
    {
        // The processor's callback lock, held around every processBlock.
        if (calledFrom("juce::JuceVST3Component::processAudio"))
            return "callback lock";
        // A parameter change from the host's process data, passed to the
        // parameter's listeners under their locks.
        if (onStack("juce::setValueAndNotifyIfChanged")
            && (calledFrom("juce::AudioProcessorParameter::sendValueChangedMessageToListeners")
                || calledFrom("juce::AudioProcessorValueTreeState::ParameterAdapter::parameterValueChanged")))
            return "parameter listener lock";
    }
    // The dynamic loader sets up the module's thread-local storage the first
    // time a new thread touches it (the wrapper's thread_local flag for
    // parameter changes): once per audio thread.
    if (site.kind == realtime::Kind::allocation && site.occurrences == 1 && onStack("__tls_get_addr")
        && onStack("juce::setValueAndNotifyIfChanged"))
        return "thread-local storage of a new thread";
    return nullptr;
}

// Drives the module at each rate, with its window open or not, and checks that
// nothing but JUCE's wrapper calls happened inside process().
void runHosted(const std::vector<double>& rates, bool withWindow)
{
    auto instance = loadModule(48000.0, 8192);
    ASSERT_NE(instance, nullptr);
    auto* processor = moduleProcessor(*instance);
    ASSERT_NE(processor, nullptr);
    ASSERT_TRUE(wrapProcess(processor));

    std::uint32_t seed = 11;
    for (const double rate : rates)
    {
        SCOPED_TRACE(juce::String(rate) + " Hz" + (withWindow ? ", window open" : ""));
        instance->prepareToPlay(rate, 8192);

        std::unique_ptr<juce::AudioProcessorEditor> editor;
        if (withWindow)
        {
            editor.reset(instance->createEditorIfNeeded());
            ASSERT_NE(editor, nullptr);
            editor->addToDesktop(0);
            editor->setVisible(true);
            pumpMessages(1500);
        }

        // The host's message thread: its loop (the plug-in's timers run
        // there) and state saved and restored now and then. Automation
        // reaches the module with the audio, in process().
        int step = 0;
        session::Options options;
        options.sampleRate = rate;
        options.seed = seed++;
        options.markProcessBlock = false;
        const auto result = session::run(*instance, options, [&] {
            if (++step % 40 == 20)
            {
                juce::MemoryBlock state;
                instance->getStateInformation(state);
                instance->setStateInformation(state.getData(), (int) state.getSize());
            }
            pumpMessages(5);
            return true;
        });
        editor.reset();
        pumpMessages(100);
        instance->releaseResources();

        EXPECT_GT(result.blocks, 1000);
        EXPECT_EQ(result.changedBlocks, 0);
        EXPECT_TRUE(realtime::allCallSitesRecorded()) << describe(result.tally);
        for (const auto& site : realtime::callSites())
            EXPECT_NE(juceWrapperCall(site), nullptr) << "not one of JUCE's wrapper calls:\n" << describe(result.tally);
        // The callback lock was seen: the check does reach inside the module.
        EXPECT_GE(result.tally[realtime::Kind::lock], (unsigned long long) result.blocks);
    }
}

TEST(HostedModule, NothingButJuceWrapperCallsInsideProcess)
{
    runHosted({ 44100.0, 48000.0, 96000.0 }, false);
}

// With the window open, each parameter change the host sends with the audio
// also reaches whatever listens to the parameters. The editor must not: a
// listener of JUCE's parameter attachments posts a message to the message
// thread from the audio thread (a lock, a write to wake the loop, and now and
// then a larger message queue).
TEST(HostedModule, NothingButJuceWrapperCallsInsideProcessWhileTheWindowIsOpen)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (CTest runs this program inside xvfb-run)";
    runHosted({ 48000.0 }, true);
}
} // namespace
