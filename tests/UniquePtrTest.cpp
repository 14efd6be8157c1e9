/*
 * Checks a single-owner pointer whose copy construction and assignment move the object out of the
 * source. Tracked objects log their names as they are destroyed, so the tests can tell a handover,
 * which logs nothing, from a destruction. Reaching through an empty pointer must throw rather than
 * dereference null.
 */
#include "UniquePtr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Velarin {
namespace {

// Records its destruction in a shared log, so tests see what died and when.
struct Tracked {
    // The log is held by reference and written by the destructor, so it must outlive the object;
    // the tests declare it before their pointers.
    Tracked(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    virtual ~Tracked() { log.push_back(name); }
    std::vector<std::string>& log;
    std::string name;
};

using TrackedPtr = UniquePtr<Tracked>;

void expectEmpty(const TrackedPtr& pointer)
{
    EXPECT_EQ(pointer.get(), nullptr);
    try {
        pointer.operator->();
        // Without this line a call that returned normally would pass unnoticed.
        ADD_FAILURE() << "operator-> on an empty pointer did not throw";
    } catch (const NullPointerException& error) {
        EXPECT_STREQ(error.getFile(), ".\\src\\UniquePtr");
    }
    EXPECT_THROW(*pointer, NullPointerException);
}

TEST(UniquePtr, EmptyPointerDestroysNothingAndReleasesNull)
{
    TrackedPtr pointer;
    pointer.reset();
    EXPECT_EQ(pointer.release(), nullptr);
    expectEmpty(pointer);
}

TEST(UniquePtr, TransferAndAssignmentLeaveTheSourceEmpty)
{
    std::vector<std::string> log;
    TrackedPtr first(new Tracked(log, "a"));
    TrackedPtr second(first);
    expectEmpty(first);
    EXPECT_EQ(second->name, "a");

    TrackedPtr third;
    third = second;
    expectEmpty(second);
    EXPECT_EQ((*third).name, "a");
    EXPECT_TRUE(log.empty());
}

TEST(UniquePtr, AssignmentDestroysTheOldObjectBeforeHoldingTheNew)
{
    std::vector<std::string> log;
    TrackedPtr pointer(new Tracked(log, "old"));
    // The temporary dies at the end of this statement. That "new" is not logged shows the
    // assignment had already emptied it.
    pointer = TrackedPtr(new Tracked(log, "new"));
    EXPECT_EQ(log, std::vector<std::string>{"old"});
    EXPECT_EQ(pointer->name, "new");
    pointer.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"old", "new"}));
    expectEmpty(pointer);
}

TEST(UniquePtr, SelfAssignmentKeepsTheObject)
{
    std::vector<std::string> log;
    TrackedPtr pointer(new Tracked(log, "self"));
    TrackedPtr& alias = pointer;
    // Deleting the held object before taking the source's would destroy the very object being
    // kept, so the log must stay empty.
    pointer = alias;
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(pointer->name, "self");
}

TEST(UniquePtr, ReleaseHandsOwnershipToTheCaller)
{
    std::vector<std::string> log;
    Tracked* raw = nullptr;
    {
        TrackedPtr pointer(new Tracked(log, "kept"));
        raw = pointer.release();
        expectEmpty(pointer);
    }
    EXPECT_TRUE(log.empty());
    // The pointer left its scope empty and destroyed nothing, so the caller has to delete the
    // object.
    delete raw;
    EXPECT_EQ(log, std::vector<std::string>{"kept"});
}

TEST(UniquePtr, DestructorDestroysTheHeldObject)
{
    std::vector<std::string> log;
    { TrackedPtr pointer(new Tracked(log, "gone")); }
    EXPECT_EQ(log, std::vector<std::string>{"gone"});
}

} // namespace
} // namespace Velarin
