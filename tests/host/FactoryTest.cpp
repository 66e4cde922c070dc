// Reads the module's VST3 factory directly through the SDK interfaces, as a
// host's scanner does, and checks every class-info field.
#include "HostFixture.h"
#include "Vst3Module.h"

#include <gtest/gtest.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/vsttypes.h>

#if JUCE_LINUX
#include <dlfcn.h>

namespace
{
using namespace Steinberg;

// A TUID is a plain char array, so comparing two directly would compare addresses. Turning the 16
// bytes into 32 hex digits, in memory order, compares the contents and makes a mismatch readable.
std::string uidString(const TUID uid)
{
    // Room for 32 digits and the terminator. The last pass, i = 15, writes at offsets 30 to 32 and
    // just fits.
    char text[33] {};
    // Each pass writes two digits and a terminator, which the next pass overwrites. The uint8 cast
    // stops sign extension: on a signed char, byte 0xAB would otherwise format as FFFFFFAB and be
    // cut to "FF".
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02X", (unsigned) (uint8) uid[i]);
    return text;
}

// Packs four characters with the first in the top byte, so "Pelu" gives 0x50656C75. The array
// reference of length 5 rejects at compile time a literal that is not four characters plus its
// terminator.
constexpr uint32 fourCC(const char (&c)[5])
{
    return (uint32(uint8(c[0])) << 24) | (uint32(uint8(c[1])) << 16) | (uint32(uint8(c[2])) << 8) | uint32(uint8(c[3]));
}

struct ExpectedClass
{
    const char* category;
    TUID cid;
};

TEST(Factory, PublishesVendorAndTwoClassesWithFixedIdsAndTexts)
{
    host::Vst3Module module(host::bundle());
    ASSERT_NE(module.handle, nullptr) << dlerror();
    ASSERT_NE(module.factory, nullptr);

    PFactoryInfo info {};
    ASSERT_EQ(module.factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Pellu");
    EXPECT_STREQ(info.email, "");
    EXPECT_GT(std::strlen(info.url), 0u);
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);

    // Row order is part of the check, because row i is compared with the factory's class i. The
    // two IDs differ only in their second word.
    const ExpectedClass expected[] = {
        { "Audio Module Class", INLINE_UID(0xABCDEF01, 0x9182FAEB, fourCC("Pelu"), fourCC("Hlvx")) },
        { "Component Controller Class", INLINE_UID(0xABCDEF01, 0x1234ABCD, fourCC("Pelu"), fourCC("Hlvx")) },
    };
    // The framework also publishes its VST2-migration class after ours.
    ASSERT_EQ(module.factory->countClasses(), 3);

    IPluginFactory2* factory2 = nullptr;
    // A successful queryInterface adds a reference, which the release calls at the end of the test
    // give back.
    ASSERT_EQ(module.factory->queryInterface(IPluginFactory2_iid, (void**) &factory2), kResultOk);
    IPluginFactory3* factory3 = nullptr;
    ASSERT_EQ(module.factory->queryInterface(IPluginFactory3_iid, (void**) &factory3), kResultOk);

    // Only the first two classes have rows in the table. The third is looked at separately after
    // the loop.
    for (int32 i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(expected[i].category);
        PClassInfo2 c {};
        ASSERT_EQ(factory2->getClassInfo2(i, &c), kResultOk);
        EXPECT_EQ(uidString(c.cid), uidString(expected[i].cid));
        EXPECT_STREQ(c.category, expected[i].category);
        EXPECT_STREQ(c.name, "Tarn6");
        EXPECT_EQ(c.cardinality, PClassInfo::kManyInstances);
        EXPECT_EQ(c.classFlags, 0u);
        EXPECT_STREQ(c.subCategories, "Fx");
        EXPECT_STREQ(c.vendor, "Pellu");
        EXPECT_STREQ(c.version, "0.4.1");
        // The SDK bundled with the framework reports its own version here.
        EXPECT_STREQ(c.sdkVersion, kVstVersionString);

        // In this variant name, vendor and version are UTF-16, hence the conversions through
        // juce::String, while category and subCategories stay 8-bit and compare as C strings.
        PClassInfoW w {};
        ASSERT_EQ(factory3->getClassInfoUnicode(i, &w), kResultOk);
        EXPECT_EQ(uidString(w.cid), uidString(expected[i].cid));
        EXPECT_STREQ(w.category, expected[i].category);
        EXPECT_EQ(juce::String(juce::CharPointer_UTF16((const juce::CharPointer_UTF16::CharType*) w.name)), "Tarn6");
        EXPECT_EQ(juce::String(juce::CharPointer_UTF16((const juce::CharPointer_UTF16::CharType*) w.vendor)), "Pellu");
        EXPECT_EQ(juce::String(juce::CharPointer_UTF16((const juce::CharPointer_UTF16::CharType*) w.version)), "0.4.1");
        EXPECT_STREQ(w.subCategories, "Fx");
        EXPECT_EQ(w.cardinality, PClassInfo::kManyInstances);
    }
    // Index 2 is the last valid one, given the count of three asserted above. The base
    // getClassInfo is enough here because only the category is compared.
    PClassInfo compatibility {};
    ASSERT_EQ(module.factory->getClassInfo(2, &compatibility), kResultOk);
    EXPECT_STREQ(compatibility.category, "Plugin Compatibility Class");

    factory2->release();
    factory3->release();
}
} // namespace
#endif
