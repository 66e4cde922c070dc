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

void ShownEditor::setWindowVisible(bool visible)
{
    window->setVisible(visible);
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

juce::Optional<juce::AudioPlayHead::PositionInfo> RollingPlayHead::getPosition() const
{
    PositionInfo info;
    const auto position = samplePosition.load();
    const double seconds = static_cast<double>(position) / rate;
    info.setBpm(tempo);
    info.setTimeInSamples(position);
    info.setTimeInSeconds(seconds);
    info.setPpqPosition(seconds * tempo / 60.0);
    info.setIsPlaying(playing.load());
    return info;
}

SongPlayer::SongPlayer(juce::AudioPluginInstance& pluginToPlay, const juce::AudioBuffer<float>& song, double sampleRate,
                       double bpm)
    : plugin(pluginToPlay), playHead(sampleRate, bpm)
{
    plugin.setPlayHead(&playHead);
    thread = std::thread([this, &song, sampleRate] {
        constexpr int block = 512;
        const auto blockMs = 1000.0 * block / sampleRate;
        const int length = song.getNumSamples() - song.getNumSamples() % block;
        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        for (juce::int64 n = 0; running.load() && length > 0; ++n)
        {
            const auto pos = static_cast<int>((n * block) % length);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom(ch, 0, song, ch % song.getNumChannels(), pos, block);
            playHead.samplePosition = pos;
            plugin.processBlock(buffer, midi);

            const auto wait = start + static_cast<double>(n + 1) * blockMs - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(static_cast<juce::int64>(wait * 1000.0)));
        }
    });
}

SongPlayer::~SongPlayer()
{
    stop();
    plugin.setPlayHead(nullptr);
}

void SongPlayer::stop()
{
    running = false;
    if (thread.joinable())
        thread.join();
    playHead.playing = false;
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
