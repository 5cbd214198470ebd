/*
 * Checks lists that are read through a pin while a writer prepares a copy and publishes it with
 * commit(). The same tests run for the vector and the list variant. Shared pointers serve as
 * elements because their use count shows when an old list is really freed. An edit always runs
 * from beginEdit() to commit(), and what happens to the replaced list depends on whether a reader
 * holds it and on which thread.
 */
#include "engine/DoubleBufferedList.h"
#include "engine/DoubleBufferedVector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace
{

using Token = std::shared_ptr<int>;

// Empty on purpose: the parameter only selects the container under test, which the tests reach as
// TypeParam.
template <class T> class DoubleBufferedTest : public ::testing::Test
{
};

using Kinds = ::testing::Types<DoubleBufferedVector<Token>, DoubleBufferedList<Token>>;
TYPED_TEST_SUITE(DoubleBufferedTest, Kinds);

TYPED_TEST(DoubleBufferedTest, ReadersSeeThePublishedListUntilTheCommitAndClearShowsTheEmptyList)
{
    TypeParam lists;
    const Token first = std::make_shared<int>(1);
    lists.beginEdit().push_back(first);
    lists.commit();

    {
        typename TypeParam::Reader before(lists);
        auto& edit = lists.beginEdit();
        ASSERT_EQ(edit.size(), 1u) << "an edit starts from what a reader sees";
        edit.push_back(std::make_shared<int>(2));
        EXPECT_EQ(before.list().size(), 1u) << "the edit copy is not visible before the commit";
        // Committing from the thread that holds `before` must not wait for itself.
        lists.commit();
        EXPECT_EQ(before.list().size(), 1u) << "a pinned list stays intact after a commit";
        EXPECT_EQ(*before.list().front(), 1);
    }
    {
        typename TypeParam::Reader after(lists);
        EXPECT_EQ(after.list().size(), 2u);
    }

    // Takes effect for new readers without a commit, and clearCount() stays at 1 until the next
    // commit, however often clear() is called.
    lists.clear();
    lists.clear(); // a second clear before the commit changes nothing
    EXPECT_EQ(lists.clearCount(), 1);
    {
        typename TypeParam::Reader cleared(lists);
        EXPECT_TRUE(cleared.list().empty());
    }
    EXPECT_TRUE(lists.beginEdit().empty()) << "the edit after a clear starts empty";
    lists.commit();
    EXPECT_EQ(lists.clearCount(), 0) << "the commit lowers the clear count";
    typename TypeParam::Reader last(lists);
    EXPECT_TRUE(last.list().empty());
}

TYPED_TEST(DoubleBufferedTest, CommitOnAnotherThreadWaitsUntilTheReaderLeavesBeforeFreeingTheOldList)
{
    TypeParam lists;
    Token token = std::make_shared<int>(7);
    lists.beginEdit().push_back(token);
    lists.commit();
    // One count for the local token and one for the copy in the published list; a drop to 1 later
    // means that list is gone.
    ASSERT_EQ(token.use_count(), 2);

    std::atomic<bool> committed{false};
    // Pinned by hand rather than with a Reader, because the test chooses the moment of unpin().
    // The plain pointer adds nothing to the use count.
    const int* pinned = &*lists.pin()->front();
    std::thread writer([&] {
        lists.beginEdit().clear();
        lists.commit();
        committed = true;
    });
    // Gives the writer time to reach its wait. If the writer is slower, the checks below still
    // pass, so a slow machine causes no false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(committed.load()) << "the commit returned while a reader was inside";
    EXPECT_EQ(token.use_count(), 2) << "the old list was freed under its reader";
    EXPECT_EQ(*pinned, 7);
    // Must come before join(): the writer's commit waits for this pin, and joining first would
    // hang forever.
    lists.unpin();
    writer.join();
    EXPECT_TRUE(committed.load());
    EXPECT_EQ(token.use_count(), 1) << "the old list is freed once the reader left";
}

// A commit cannot wait for a pin held by its own thread, as that would never end. It publishes the
// new list and sets the old one aside instead.
TYPED_TEST(DoubleBufferedTest, ListReplacedWhileItsOwnThreadReadsItIsFreedAtALaterCommit)
{
    TypeParam lists;
    Token token = std::make_shared<int>(3);
    lists.beginEdit().push_back(token);
    lists.commit();
    {
        typename TypeParam::Reader reader(lists); // as inside a node's own process()
        lists.beginEdit().clear();
        lists.commit();
        EXPECT_EQ(token.use_count(), 2) << "kept aside, not freed, while this thread reads it";
        EXPECT_EQ(reader.list().front().get(), token.get());
    }
    // The reader leaving does not free the list; that takes another commit, even one whose edit
    // changes nothing.
    EXPECT_EQ(token.use_count(), 2);
    lists.beginEdit();
    lists.commit();
    EXPECT_EQ(token.use_count(), 1) << "the next commit without readers frees what was kept aside";
}

} // namespace
