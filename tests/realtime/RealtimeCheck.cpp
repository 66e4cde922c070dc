/*
 * Turns the counters and raw backtraces kept by the C interposer into values a test can print and
 * compare. Tallies come straight from its atomic counters, while callSites() copies its table of
 * records and resolves each frame to a name, and describeViolations() prints that copy. The table
 * is read without the recorder's lock, so read it once the audio threads have stopped. Resolving
 * names allocates and may start a process, which would itself be counted inside an AudioRegion.
 */
#include "RealtimeCheck.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdio>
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
    // Drops the record count to zero, so old entries are overwritten later; CallSite values
    // already returned own their strings and stay valid.
    tarn6_rt_reset();
}

namespace
{
// "module(mangled+0x1f) [0x...]" with the mangled name made readable, and
// "module(+0x1f) [0x...]" (a function the module does not export) named from
// the module's symbol table by addr2line.
std::string readableFrame(const char* line)
{
    std::string text(line);
    const auto open = text.find('(');
    // A search starting at npos finds nothing, so one missing delimiter carries through to the
    // single check below.
    const auto plus = text.find('+', open);
    const auto close = text.find(')', plus);
    if (open == std::string::npos || plus == std::string::npos || close == std::string::npos)
        return text;
    // System libraries carry only their exported names; a guess from those
    // would mislead.
    const bool systemLibrary = text.rfind("/lib", 0) == 0 || text.rfind("/usr/lib", 0) == 0;
    if (plus == open + 1 && systemLibrary)
        return text;
    if (plus == open + 1)
    {
        // For "module(+0x1f)" this passes 0x1f, the offset inside the module, which addr2line
        // looks up in that file.
        const std::string command = "addr2line -f -C -e '" + text.substr(0, open) + "' "
                                    + text.substr(plus + 1, close - plus - 1) + " 2>/dev/null";
        std::string name;
        if (FILE* pipe = popen(command.c_str(), "r"))
        {
            char buffer[1024];
            // With -f the function name is the first line; the source position after it is not
            // read.
            if (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
                name = buffer;
            pclose(pipe);
        }
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
            name.pop_back();
        if (name.empty() || name == "??")
            return text;
        return text.substr(0, open + 1) + name + ", " + text.substr(plus);
    }
    const std::string mangled = text.substr(open + 1, plus - open - 1);
    int status = 0;
    // Plain C names such as pthread_mutex_lock fail to demangle and keep their original text.
    char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    if (status != 0 || demangled == nullptr)
        return text;
    std::string result = text.substr(0, open + 1) + demangled + text.substr(plus);
    std::free(demangled);
    return result;
}
} // namespace

std::vector<CallSite> callSites()
{
    const tarn6_rt_violation* first = nullptr;
    const int n = tarn6_rt_recorded(&first);
    std::vector<CallSite> sites;
    for (int i = 0; i < n; ++i)
    {
        const auto& v = first[i];
        CallSite site { static_cast<Kind>(v.kind), v.function, v.occurrences, {} };
        // Dropping frame 0 puts the replacement at frames[0] and its caller at frames[1], the
        // index juceWrapperCall() tests.
        char** symbols = backtrace_symbols(v.frames, v.depth);
        // Frame 0 is the recorder itself.
        for (int f = 1; f < v.depth; ++f)
            site.frames.push_back(symbols != nullptr ? readableFrame(symbols[f]) : std::string("?"));
        std::free(symbols);
        sites.push_back(std::move(site));
    }
    return sites;
}

bool allCallSitesRecorded()
{
    const tarn6_rt_violation* first = nullptr;
    // A full table counts as incomplete, even if exactly the maximum was seen, because later sites
    // leave no record.
    return tarn6_rt_recorded(&first) < TARN6_RT_MAX_RECORDED;
}

std::string describeViolations()
{
    std::ostringstream out;
    int i = 0;
    for (const auto& site : callSites())
    {
        out << "#" << ++i << " " << kindName(site.kind) << ": " << site.function << ", " << site.occurrences
            << (site.occurrences == 1 ? " time" : " times") << "\n";
        for (const auto& frame : site.frames)
            out << "    " << frame << "\n";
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
