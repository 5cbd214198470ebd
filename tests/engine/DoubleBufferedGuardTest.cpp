// The double-buffered list's own checks: an edit begun twice on one thread (the writer lock lets its own thread in
// again, so only the check stops the second copy from replacing the first), a commit without an edit, and a list
// destroyed while a reader holds it.

#include "engine/DoubleBufferedVector.h"
#include "support/ThreadGuardDeath.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace
{

using kestro::test::kAssertsKept;
using Lists = DoubleBufferedVector<int>;

struct MisuseCase
{
    const char* name;
    std::function<void()> call;
    const char* message; // assert()'s condition text

    friend void PrintTo(const MisuseCase& misuse, std::ostream* out) { *out << misuse.name; }
};

class DoubleBufferedDeathTest : public ::testing::TestWithParam<MisuseCase>
{
  protected:
    void SetUp() override { KESTRO_DEATH_TEST_NEEDS_ASSERTS(kAssertsKept); }
};

TEST_P(DoubleBufferedDeathTest, MisuseStops)
{
    EXPECT_DEATH(GetParam().call(), ::testing::HasSubstr(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(Checks, DoubleBufferedDeathTest,
                         ::testing::Values(MisuseCase{"NestedBeginEdit",
                                                      [] {
                                                          Lists lists;
                                                          lists.beginEdit().push_back(1);
                                                          lists.beginEdit().push_back(2);
                                                          lists.commit();
                                                      },
                                                      "beginEdit() nested on one thread"},
                                           MisuseCase{"CommitWithoutBeginEdit",
                                                      [] {
                                                          Lists lists;
                                                          lists.commit();
                                                      },
                                                      "commit() without beginEdit()"},
                                           MisuseCase{"DestroyedWhilePinned",
                                                      [] {
                                                          auto* lists = new Lists();
                                                          static_cast<void>(lists->pin());
                                                          delete lists;
                                                      },
                                                      "a double-buffered list is destroyed while pinned"}),
                         [](const ::testing::TestParamInfo<MisuseCase>& info) { return std::string(info.param.name); });

} // namespace
