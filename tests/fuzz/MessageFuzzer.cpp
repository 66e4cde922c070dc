// Arbitrary engine states handed to the builder of the page's analysis
// message: any numbers in the snapshot, any texts in the flags, lists of any
// length up to the engine's limits, any revisions. The message must always be
// built, and whenever every number is finite its JSON must parse back to the
// same shape.
#include "editor/AnalyzerMessage.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
class Bytes
{
public:
    Bytes(const std::uint8_t* d, std::size_t n) : data(d), size(n) {}

    template <typename T>
    T take()
    {
        T value {};
        std::uint8_t raw[sizeof(T)] {};
        for (auto& b : raw)
            b = pos < size ? data[pos++] : 0;
        std::memcpy(&value, raw, sizeof(T));
        return value;
    }

    bool flag() { return (take<std::uint8_t>() & 1) != 0; }

    // Flag texts as the engine makes them: printable ASCII, with "±" and
    // quotes, backslashes and angle brackets among them.
    std::string text()
    {
        const auto length = take<std::uint8_t>() % 24;
        std::string s;
        for (int i = 0; i < length; ++i)
        {
            const auto b = take<std::uint8_t>();
            if (b >= 0xf0)
                s += "\xc2\xb1";
            else
                s.push_back(static_cast<char>(0x20 + b % 0x5f));
        }
        return s;
    }

    bool exhausted() const { return pos >= size; }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
};

bool finite(float v)
{
    return std::isfinite(v);
}

void check(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "message fuzzer: %s\n", what);
        std::abort();
    }
}

tarn6::DriftAnalyzer& engine()
{
    // The engine is large; one reused instance keeps the fuzzer fast.
    static auto* instance = new tarn6::DriftAnalyzer();
    return *instance;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Bytes in(data, size);
    auto& e = engine();
    e.history.clear();
    e.alerts.clear();

    bool allFinite = true;
    auto number = [&] {
        const auto v = in.take<float>();
        allFinite = allFinite && finite(v);
        return v;
    };

    auto& s = e.snapshot;
    s.hasBaseline = in.flag();
    s.baselineStartBar = in.take<int>();
    s.baselineEndBar = in.take<int>();
    s.baselineProgress = number();
    s.windowFill = number();
    s.bpm = number();
    s.bar = in.take<int>();
    s.timeSec = number();
    for (auto& band : s.bands)
    {
        band.levelDb = number();
        band.deltaDb = number();
        band.peakPosDb = number();
        band.peakNegDb = number();
    }
    s.stereo.correlation = number();
    s.stereo.widthDeltaPct = number();
    s.historyRevision = in.take<std::uint64_t>();
    s.alertsRevision = in.take<std::uint64_t>();

    const auto points = in.take<std::uint16_t>() % (tarn6::maxHistoryPoints + 1);
    for (std::size_t i = 0; i < points && !in.exhausted(); ++i)
    {
        tarn6::HistoryPoint p;
        for (auto& d : p.deltaDb)
            d = number();
        p.widthDeltaPct = number();
        p.timeSec = number();
        e.history.push_back(p);
    }
    const auto flags = in.take<std::uint16_t>() % (tarn6::maxCorrectionFlags + 1);
    for (std::size_t i = 0; i < flags && !in.exhausted(); ++i)
        e.alerts.push_back({ in.take<int>(), in.take<int>(), in.take<double>(), in.text(), in.text(), in.text() });

    juce::int64 history = in.take<juce::int64>();
    juce::int64 alerts = in.take<juce::int64>();
    const auto message = tarn6::buildAnalyzerMessage(e, history, alerts);
    check(message.isObject(), "no message object");
    check(message["bands"].size() == tarn6::numBands, "not five bands");
    check(history == static_cast<juce::int64>(s.historyRevision), "history revision not recorded");
    check(alerts == static_cast<juce::int64>(s.alertsRevision), "alerts revision not recorded");

    const auto json = juce::JSON::toString(message, true);
    if (allFinite && std::isfinite(s.bpm) && std::isfinite(s.timeSec))
    {
        const auto parsed = juce::JSON::parse(json);
        check(parsed.isObject(), "the JSON of a finite message does not parse");
        check(parsed["bands"].size() == tarn6::numBands, "parsed message lost its bands");
        if (message.hasProperty("alerts"))
            check(parsed["alerts"].size() == message["alerts"].size(), "parsed message lost flags");
    }
    return 0;
}
