/*
 * Decides whether a saved state block may go on to the framework's XML parser. isSafeStateBlock
 * reads the header, checks the text's UTF-8 and then hands it to PlainXmlScanner, which moves one
 * position forward through it and keeps a stack of open elements. It accepts a single root with
 * balanced tags and quoted attributes. Comments, CDATA and DOCTYPE are refused, because a name or
 * a slash must follow each opening bracket.
 */
#include "processor/StateBlockCheck.h"

#include <juce_core/juce_core.h>

#include <string_view>
#include <vector>

namespace tarn6
{
namespace
{
// Bytes from 0x80 up belong to multi-byte characters and are accepted undecoded; isStrictUtf8 has
// run over the text before.
bool isNameStart(char c)
{
    return juce::CharacterFunctions::isLetter(c) || c == '_' || c == ':' || (static_cast<unsigned char>(c) >= 0x80);
}

bool isNameChar(char c)
{
    return isNameStart(c) || juce::CharacterFunctions::isDigit(c) || c == '-' || c == '.';
}

// Strict UTF-8: every lead byte followed by exactly its continuation bytes.
// (The framework's own check lets broken sequences through.)
bool isStrictUtf8(const char* text, int length)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (int i = 0; i < length;)
    {
        const unsigned char lead = bytes[i];
        // Counts the continuation bytes the lead calls for: 0xe2 needs two, so i then moves on by
        // three. A stray continuation byte, 0xc0, 0xc1 or anything above 0xf4 cannot lead and
        // fails.
        int extra = 0;
        if (lead < 0x80)
            extra = 0;
        else if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
            extra = 2;
        else if (lead >= 0xf0 && lead <= 0xf4)
            extra = 3;
        else
            return false;
        // The length is tested before the byte is read, so a character cut off by the end fails
        // without reading past it.
        for (int k = 1; k <= extra; ++k)
            if (i + k >= length || (bytes[i + k] & 0xc0) != 0x80)
                return false;
        i += 1 + extra;
    }
    return true;
}

class PlainXmlScanner
{
public:
    explicit PlainXmlScanner(std::string_view textToScan) : text(textToScan) {}

    bool isPlain()
    {
        skipWhitespace();
        if (text.substr(pos, 5) == "<?xml")
        {
            const auto end = text.find("?>", pos);
            if (end == std::string_view::npos)
                return false;
            pos = end + 2;
        }
        // Names of elements not yet closed, innermost last, as views into the text. For
        // <a><b/></a> only a is pushed; its closing tag empties the stack and the text passes.
        std::vector<std::string_view> open;
        bool sawRoot = false;
        while (pos < text.size() && text[pos] != '\0')
        {
            if (text[pos] != '<')
            {
                ++pos; // character data
                continue;
            }
            ++pos;
            if (at('/'))
            {
                ++pos;
                const auto name = readName();
                skipWhitespace();
                if (name.empty() || open.empty() || open.back() != name || !at('>'))
                    return false;
                open.pop_back();
                ++pos;
                continue;
            }
            const auto name = readName();
            // An empty stack after a root has been seen means a second root, which is refused.
            if (name.empty() || (open.empty() && sawRoot))
                return false;
            sawRoot = true;
            if (!readAttributes())
                return false;
            if (at('/'))
            {
                ++pos;
                if (!at('>'))
                    return false;
                ++pos;
            }
            else if (at('>'))
            {
                ++pos;
                open.push_back(name);
            }
            else
            {
                return false;
            }
        }
        return sawRoot && open.empty();
    }

private:
    bool at(char c) const { return pos < text.size() && text[pos] == c; }

    void skipWhitespace()
    {
        while (pos < text.size() && juce::CharacterFunctions::isWhitespace(text[pos]))
            ++pos;
    }

    std::string_view readName()
    {
        const auto start = pos;
        if (pos >= text.size() || !isNameStart(text[pos]))
            return {};
        while (pos < text.size() && isNameChar(text[pos]))
            ++pos;
        return text.substr(start, pos - start);
    }

    // On success pos rests on the slash or closing bracket, which isPlain then consumes.
    bool readAttributes()
    {
        for (;;)
        {
            const auto before = pos;
            skipWhitespace();
            if (at('/') || at('>'))
                return true;
            // An unmoved pos means no whitespace came before the attribute, so a="1"b="2" is
            // refused.
            if (pos == before || readName().empty())
                return false;
            skipWhitespace();
            if (!at('='))
                return false;
            ++pos;
            skipWhitespace();
            if (!at('"') && !at('\''))
                return false;
            const char quote = text[pos++];
            // The other kind of quote may appear inside the value, but a raw opening bracket may
            // not.
            while (pos < text.size() && text[pos] != quote)
                if (text[pos++] == '<')
                    return false;
            if (pos >= text.size())
                return false;
            ++pos;
        }
    }

    std::string_view text;
    size_t pos = 0;
};
} // namespace

bool isSafeStateBlock(const void* data, int sizeInBytes)
{
    // The layout the framework reads: magic, length, then the text, cut to
    // the bytes present.
    constexpr juce::uint32 magic = 0x21324356;
    // JUCE's getXmlFromBinary gives no XML for a block this short or with another magic, so there
    // is no text to check.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != magic)
        return true;
    const auto* bytes = static_cast<const char*>(data);
    const auto length = static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (length <= 0)
        return true;
    // A block of 108 bytes that declares 200 has its 100 text bytes checked; one that declares 50
    // has only those 50 checked.
    const int textBytes = juce::jmin(sizeInBytes - 8, length);
    if (!isStrictUtf8(bytes + 8, textBytes))
        return false;
    return PlainXmlScanner(std::string_view(bytes + 8, static_cast<size_t>(textBytes))).isPlain();
}
} // namespace tarn6
