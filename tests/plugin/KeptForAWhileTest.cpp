#include "editor/KeptForAWhile.h"

#include "MessagePump.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
// Counts how many of its kind are alive, to see when a holder lets one go.
struct Counted
{
    static inline int alive = 0;
    Counted() { ++alive; }
    ~Counted() { --alive; }
};

using Holder = tarn6::KeptForAWhile<Counted, 2>;

struct KeptForAWhileTest : ::testing::Test
{
    void SetUp() override { Counted::alive = 0; }
};

TEST_F(KeptForAWhileTest, HandsBackWhatWasKeptWhileItsTimeLasts)
{
    Holder holder;
    auto original = std::make_unique<Counted>();
    auto* address = original.get();
    holder.keep(std::move(original), 2000);
    testsupport::pumpMessages(100);

    auto taken = holder.take();
    EXPECT_EQ(taken.get(), address);
    EXPECT_FALSE(holder.holdsOne());
    EXPECT_EQ(holder.take(), nullptr) << "one object was handed out twice";

    // Taken means no longer timed: it stays with its taker.
    testsupport::pumpMessages(2200);
    EXPECT_EQ(Counted::alive, 1);
}

TEST_F(KeptForAWhileTest, DestroysWhatWasKeptWhenTheTimeIsUpOrTheHolderGoes)
{
    {
        Holder holder;
        holder.keep(std::make_unique<Counted>(), 50);
        testsupport::pumpMessages(400);
        EXPECT_EQ(Counted::alive, 0);
        EXPECT_EQ(holder.take(), nullptr);

        holder.keep(std::make_unique<Counted>(), 60000);
        holder.keep(std::make_unique<Counted>(), 60000);
        EXPECT_EQ(Counted::alive, 1) << "a second object kept must replace the first";
    }
    EXPECT_EQ(Counted::alive, 0);
}

TEST_F(KeptForAWhileTest, KeepingOneMoreThanTheLimitDestroysTheOneKeptLongest)
{
    std::array<Holder, 4> holders;
    for (auto& holder : holders)
        holder.keep(std::make_unique<Counted>(), 60000);
    EXPECT_EQ(Counted::alive, 2);
    EXPECT_FALSE(holders[0].holdsOne());
    EXPECT_FALSE(holders[1].holdsOne());
    EXPECT_TRUE(holders[2].holdsOne());
    EXPECT_TRUE(holders[3].holdsOne());

    // A holder that gave its object back no longer counts: the next one
    // kept leaves the other holder's object alone.
    auto taken = holders[2].take();
    holders[0].keep(std::make_unique<Counted>(), 60000);
    EXPECT_TRUE(holders[3].holdsOne());
    EXPECT_TRUE(holders[0].holdsOne());
    EXPECT_EQ(Counted::alive, 3);
}
} // namespace
