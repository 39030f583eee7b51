// The C library may refuse to register the runtime's fork handlers: that
// takeoff fails, and a later one registers them. Its own program, so that the
// first registration of the process is the one refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "libmm/libmm_keeper.h"
#include "platform/fork.h"
#include "testkit.h"

namespace {

TEST(ForkRegistration, ATakeoffAfterARefusedRegistrationRegistersAgainAndAForkHoldsTheLocks) {
  platform_fork_test_refuse(1);
  EXPECT_EQ(platform_unit_takeoff(), 0);
  EXPECT_EQ(platform_unit_is_cruising(), 0);
  testkit_units units{TESTKIT_SPINE};
  ASSERT_TRUE(units.ok());
  ASSERT_EQ(testkit_run_child([] { return platform_unit_fct_is_main_thread() == 1 ? 0 : 1; }, 20000), 0);
  // The ranks taken, and nothing past them nor past the room given.
  constexpr platform_fork_rank unwritten = platform_fork_rank::count;
  platform_fork_rank ranks[platform_fork_rank_count + 1];
  std::fill(std::begin(ranks), std::end(ranks), unwritten);
  const int count = platform_fork_test_taken(ranks, platform_fork_rank_count);
  ASSERT_GT(count, 2);
  ASSERT_LT(count, platform_fork_rank_count);
  EXPECT_EQ(std::count(std::begin(ranks) + count, std::end(ranks), unwritten), platform_fork_rank_count + 1 - count);
  platform_fork_rank two[3] = {unwritten, unwritten, unwritten};
  EXPECT_EQ(platform_fork_test_taken(two, 2), count);
  EXPECT_EQ(std::vector<platform_fork_rank>(two, two + 3),
            (std::vector<platform_fork_rank>{platform_fork_rank::rootclass, platform_fork_rank::random, unwritten}));
  std::vector<platform_fork_rank> spine = {platform_fork_rank::rootclass, platform_fork_rank::random,
                                           platform_fork_rank::callthrd, platform_fork_rank::callmem,
                                           platform_fork_rank::libmm};
  if (libmm_keeper_takes(size_t{1} << 30)) {
    spine.insert(spine.end(), {platform_fork_rank::libmm_keeper, platform_fork_rank::libmm_arena});
  }
  spine.push_back(platform_fork_rank::platform);
  EXPECT_EQ(std::vector<platform_fork_rank>(ranks, ranks + std::min(count, platform_fork_rank_count)), spine);
}

}  // namespace
