#include "EditorSupport.h"

#include <set>

namespace host
{
void runMessageLoopFor(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

ShownEditor::ShownEditor(juce::AudioPluginInstance& plugin, int x, int y)
    : editor(plugin.createEditorIfNeeded()),
      window(std::make_unique<juce::DocumentWindow>("Tarn6", juce::Colours::black, 0, true))
{
    if (editor == nullptr)
        return;
    window->setUsingNativeTitleBar(true);
    window->setContentNonOwned(editor.get(), true);
    window->setTopLeftPosition(x, y);
    window->setVisible(true);
}

ShownEditor::~ShownEditor()
{
    window->clearContentComponent();
    editor.reset();
    window.reset();
}

AudioThread::AudioThread(juce::AudioPluginInstance& plugin, int channels, int blockSize, Sizes sizes)
{
    thread = std::thread([this, &plugin, channels, blockSize, sizes] {
        const bool fixed = sizes == Sizes::fixed;
        juce::Random random(fixed ? 9 : 99);
        juce::MidiBuffer midi;
        while (running.load())
        {
            const int size = fixed ? blockSize : random.nextInt(blockSize + 1);
            if (size == 0)
            {
                juce::AudioBuffer<float> empty(channels, 0);
                plugin.processBlock(empty, midi);
            }
            else if (!passesRandomBlockThrough(plugin, channels, size, random))
            {
                ++changedCount;
            }
            ++blockCount;
            if (fixed)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

AudioThread::~AudioThread()
{
    stop();
}

void AudioThread::stop()
{
    running = false;
    if (thread.joinable())
        thread.join();
}

bool captureScreen(const juce::File& png)
{
    png.getParentDirectory().createDirectory();
    juce::ChildProcess import;
    if (!import.start(juce::StringArray { "import", "-window", "root", png.getFullPathName() }))
        return false;
    return import.waitForProcessToFinish(20000) && import.getExitCode() == 0 && png.existsAsFile();
}

int distinctColours(const juce::Image& image, juce::Rectangle<int> area)
{
    std::set<juce::uint32> colours;
    const auto clipped = area.getIntersection(image.getBounds());
    for (int y = clipped.getY(); y < clipped.getBottom(); y += 2)
        for (int x = clipped.getX(); x < clipped.getRight(); x += 2)
            colours.insert(image.getPixelAt(x, y).getARGB());
    return static_cast<int>(colours.size());
}
} // namespace host
