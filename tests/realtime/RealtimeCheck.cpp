#include "RealtimeCheck.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace realtime
{
const char* kindName(Kind kind)
{
    switch (kind)
    {
    case Kind::allocation:
        return "allocation";
    case Kind::deallocation:
        return "release";
    case Kind::lock:
        return "lock";
    case Kind::blockingCall:
        return "blocking call";
    }
    return "?";
}

unsigned long long Tally::total() const
{
    unsigned long long sum = 0;
    for (auto c : counts)
        sum += c;
    return sum;
}

Tally tally()
{
    Tally t;
    for (int k = 0; k < tarn6_rt_kind_count; ++k)
        t.counts[static_cast<size_t>(k)] = tarn6_rt_count(static_cast<tarn6_rt_kind>(k));
    return t;
}

void reset()
{
    tarn6_rt_reset();
}

namespace
{
// "module(mangled+0x1f) [0x...]" with the mangled name made readable.
std::string readableFrame(const char* line)
{
    std::string text(line);
    const auto open = text.find('(');
    const auto plus = text.find('+', open);
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1)
        return text;
    const std::string mangled = text.substr(open + 1, plus - open - 1);
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    if (status != 0 || demangled == nullptr)
        return text;
    std::string result = text.substr(0, open + 1) + demangled + text.substr(plus);
    std::free(demangled);
    return result;
}
} // namespace

std::string describeViolations()
{
    const tarn6_rt_violation* first = nullptr;
    const int n = tarn6_rt_recorded(&first);
    std::ostringstream out;
    for (int i = 0; i < n; ++i)
    {
        const auto& v = first[i];
        out << "#" << i + 1 << " " << kindName(static_cast<Kind>(v.kind)) << ": " << v.function << "\n";
        char** symbols = backtrace_symbols(v.frames, v.depth);
        // Frame 0 is the recorder itself.
        for (int f = 1; f < v.depth; ++f)
            out << "    " << (symbols != nullptr ? readableFrame(symbols[f]) : std::string("?")) << "\n";
        std::free(symbols);
    }
    return out.str();
}

bool recorded(const char* function)
{
    const tarn6_rt_violation* first = nullptr;
    const int n = tarn6_rt_recorded(&first);
    for (int i = 0; i < n; ++i)
        if (std::strcmp(first[i].function, function) == 0)
            return true;
    return false;
}
} // namespace realtime
