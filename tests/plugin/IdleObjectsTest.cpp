/*
 * Tests a pool that keeps objects for reuse, each marked with the owner it last served, and picks
 * which one a new taker gets. Objects go in through keep and come out through take, which also
 * tells whom the object served before. They are destroyed when the limit is passed, when their
 * time runs out, or with the pool itself. A shared count of living objects shows when that
 * happens, and expiry needs the message loop to be pumped.
 */
#include "editor/IdleObjects.h"

#include "MessagePump.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
// Counts how many of its kind are alive, to see when the pool lets one go.
struct Counted
{
    static inline int alive = 0;
    // Only this constructor adds to the count, so objects are made through it and handed on by
    // unique_ptr, never copied.
    explicit Counted(int idIn) : id(idIn) { ++alive; }
    ~Counted() { --alive; }
    int id;
};

using Pool = tarn6::IdleObjects<Counted>;
using Accept = Pool::Accept;

struct IdleObjectsTest : ::testing::Test
{
    // The count is static and outlives a test, so each test starts it from zero.
    void SetUp() override { Counted::alive = 0; }
};

// Owners are addresses; these stand for three plug-in instances.
int instanceA, instanceB, instanceC;

// An object to put in the pool before the take. A null owner means that it has served nobody yet.
struct Kept
{
    int id;
    const void* owner;
};

// One take from a prepared pool. An empty expectedId means that nothing may be handed out, and
// then both served flags must be false.
struct TakeCase
{
    const char* name;
    std::vector<Kept> kept; // the longest kept first
    const void* taker;
    Accept accept;
    std::optional<int> expectedId;
    bool servedThisOwner;
    bool servedAnother;
};

const TakeCase takeCases[] = {
    { "its own, though others were kept longer",
      { { 1, nullptr }, { 2, &instanceB }, { 3, &instanceA } },
      &instanceA,
      Accept::any,
      3,
      true,
      false },
    { "one that served nobody before another's",
      { { 1, &instanceB }, { 2, nullptr } },
      &instanceA,
      Accept::any,
      2,
      false,
      false },
    { "another's, the one kept longest",
      { { 1, &instanceB }, { 2, &instanceC } },
      &instanceA,
      Accept::any,
      1,
      false,
      true },
    { "not another's when only its own or an unused one will do",
      { { 1, &instanceB } },
      &instanceA,
      Accept::ownOrUnused,
      std::nullopt,
      false,
      false },
    { "an unused one when only its own or an unused one will do",
      { { 1, &instanceB }, { 2, nullptr } },
      &instanceA,
      Accept::ownOrUnused,
      2,
      false,
      false },
    { "nothing from an empty pool", {}, &instanceA, Accept::any, std::nullopt, false, false },
};

TEST_F(IdleObjectsTest, TakesItsOwnThenAnUnusedOneThenTheOneKeptLongest)
{
    for (const auto& c : takeCases)
    {
        SCOPED_TRACE(c.name);
        // The limit of 4 is above the three objects of the longest row and the time is far longer
        // than a row takes, so only the choice made by take decides the result.
        Pool pool(4, 60000);
        for (const auto& k : c.kept)
            pool.keep(std::make_unique<Counted>(k.id), k.owner);

        auto taken = pool.take(c.taker, c.accept);
        // Once this holds, a non-null object implies that expectedId has a value, so it can be
        // dereferenced below.
        ASSERT_EQ(taken.object != nullptr, c.expectedId.has_value());
        if (taken.object != nullptr)
        {
            EXPECT_EQ(taken.object->id, *c.expectedId);
            // Kept inside the branch because size() is unsigned: for the empty row, 0 - 1 would
            // wrap round.
            EXPECT_EQ(pool.size(), c.kept.size() - 1) << "a taken object is still counted";
        }
        EXPECT_EQ(taken.servedThisOwner, c.servedThisOwner);
        EXPECT_EQ(taken.servedAnother, c.servedAnother);
    }
}

TEST_F(IdleObjectsTest, AnOwnerThatIsGoneLeavesWhatItUsedToAnyone)
{
    Pool pool(2, 60000);
    pool.keep(std::make_unique<Counted>(1), &instanceA);
    // The object stays in the pool but no longer matches its old owner's address. It does not
    // become unused either, which is why ownOrUnused finds nothing below.
    pool.ownerGone(&instanceA);
    EXPECT_FALSE(pool.holdsOneFor(&instanceA));

    // A new owner at the same address is not mistaken for the old one.
    EXPECT_EQ(pool.take(&instanceA, Accept::ownOrUnused).object, nullptr);
    auto taken = pool.take(&instanceA, Accept::any);
    ASSERT_NE(taken.object, nullptr);
    EXPECT_FALSE(taken.servedThisOwner);
    EXPECT_TRUE(taken.servedAnother) << "its page would show the instance that is gone";
}

TEST_F(IdleObjectsTest, KeepsAtMostTheLimitAndDestroysTheOneKeptLongest)
{
    Pool pool(2, 60000);
    pool.keep(std::make_unique<Counted>(1), &instanceA);
    pool.keep(std::make_unique<Counted>(2), &instanceB);
    // The third object passes the limit of 2, and number 1 has to go at once, without any messages
    // being pumped.
    pool.keep(std::make_unique<Counted>(3), &instanceC);
    EXPECT_EQ(Counted::alive, 2);
    EXPECT_FALSE(pool.holdsOneFor(&instanceA));
    EXPECT_TRUE(pool.holdsOneFor(&instanceB));
    EXPECT_TRUE(pool.holdsOneFor(&instanceC));
}

TEST_F(IdleObjectsTest, OlderOnesGoWhenTheirTimeIsUpButTheNewestStaysReady)
{
    {
        Pool pool(2, 50);
        pool.keep(std::make_unique<Counted>(1), &instanceA);
        pool.keep(std::make_unique<Counted>(2), &instanceB);
        // By now both objects are well past their time of 50, yet only the older one may be gone.
        testsupport::pumpMessages(400);
        EXPECT_EQ(Counted::alive, 1);
        EXPECT_TRUE(pool.holdsOneFor(&instanceB));

        // Taken means no longer timed: it stays with its taker.
        auto taken = pool.take(&instanceB);
        testsupport::pumpMessages(200);
        EXPECT_EQ(Counted::alive, 1);
    }
    EXPECT_EQ(Counted::alive, 0);

    {
        // The time is too long to run out here, so only the pool's destructor can bring the count
        // back to zero.
        Pool pool(2, 60000);
        pool.keep(std::make_unique<Counted>(1), nullptr);
        pool.keep(std::make_unique<Counted>(2), nullptr);
    }
    EXPECT_EQ(Counted::alive, 0) << "the pool's end must end what it keeps";
}
} // namespace
