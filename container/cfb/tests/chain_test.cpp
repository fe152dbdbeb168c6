// The chain walk on a table held in memory: where a chain stops and why,
// ownership shared by the chains of one table, the stream walk's looser
// rules, and a failed link read that leaves the chain to be walked again.
#include "container/cfb/chain.h"

#include <gtest/gtest.h>

#include <map>

#include "container/cfb/format.h"

namespace cfb {
namespace {

using format::kEndOfChain;
using format::kFreeSect;

class MemoryTable final : public ChainTable {
 public:
  MemoryTable(uint32_t limit, std::map<uint32_t, uint32_t> links)
      : limit_(limit), links_(std::move(links)) {}

  uint32_t limit() const override { return limit_; }
  HRESULT Next(uint32_t sector, uint32_t* next) override {
    if (fail_reads > 0) {
      --fail_reads;
      return STG_E_READFAULT;
    }
    *next = links_.at(sector);
    return S_OK;
  }
  bool Owned(uint32_t sector) const override { return owned_.Contains(sector); }
  void Own(uint32_t sector) override { owned_.Insert(sector); }

  int fail_reads = 0;

 private:
  uint32_t limit_;
  std::map<uint32_t, uint32_t> links_;
  SectorSet owned_;
};

TEST(ChainTest, StopsAtTheFirstBrokenLinkAndSaysWhy) {
  struct Case {
    const char* name;
    std::map<uint32_t, uint32_t> links;  // from sector 0
    size_t taken;                        // sectors before the walk stops
    const char* detail;                  // nullptr: the chain ends soundly
  };
  const Case cases[] = {
      {"Sound", {{0, 1}, {1, 2}, {2, kEndOfChain}}, 3, nullptr},
      {"FreeSector", {{0, 1}, {1, kFreeSect}}, 2, "a chain runs into a free sector"},
      {"OutsideTheTable", {{0, 1}, {1, 9}}, 2, "a chain leaves the file (sector 0x9)"},
      {"LoopsBack", {{0, 1}, {1, 2}, {2, 1}}, 3, "chains loop or overlap at sector 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryTable table(4, c.links);
    Chain chain(table, 0);
    // Reading ahead stops quietly at the fault and keeps it.
    chain.WalkAhead(10);
    EXPECT_EQ(chain.sectors().size(), c.taken);
    // A sector whose outgoing link is sound is reached; the last one's link
    // is the fault.
    if (c.taken >= 2) {
      EXPECT_EQ(chain.Reach(c.taken - 2), S_OK);
    }
    const HRESULT last = chain.Reach(c.taken - 1);
    if (c.detail == nullptr) {
      EXPECT_EQ(last, S_OK);
      EXPECT_TRUE(chain.ended());
    } else {
      EXPECT_EQ(last, STG_E_DOCFILECORRUPT);
      EXPECT_EQ(FailureDetail(last), c.detail);
      EXPECT_EQ(chain.WalkTo(c.taken + 1), STG_E_DOCFILECORRUPT);
    }
  }
}

TEST(ChainTest, ChainsOfOneTableMayNotShareSectorsButStreamsMay) {
  // 0 -> 1 -> 2 -> end, and 3 -> 1 joining it; 4 -> 5 -> 4 loops.
  MemoryTable table(6, {{0, 1}, {1, 2}, {2, kEndOfChain}, {3, 1}, {4, 5}, {5, 4}});
  Chain first(table, 0);
  ASSERT_EQ(first.WalkTo(10), S_OK);
  Chain joining(table, 3);
  EXPECT_EQ(FailureDetail(joining.WalkTo(10)), "chains loop or overlap at sector 1");

  // A stream's chain is followed over sectors other chains own, and a mini
  // chain may come back on itself; a regular one may not.
  MemoryTable mini(6, {{4, 5}, {5, 4}});
  StreamWalk walk(table, mini);
  const std::vector<uint32_t>* sectors = nullptr;
  ASSERT_EQ(walk.Walk(3, false, 3, &sectors), S_OK);
  EXPECT_EQ(*sectors, (std::vector<uint32_t>{3, 1, 2}));
  ASSERT_EQ(walk.Walk(4, true, 5, &sectors), S_OK);
  EXPECT_EQ(*sectors, (std::vector<uint32_t>{4, 5, 4, 5, 4}));
  EXPECT_EQ(FailureDetail(walk.Walk(4, false, 5, &sectors)), "chains loop or overlap at sector 4");
  // Walks left no ownership behind: a plain chain still takes those sectors.
  Chain after(table, 4);
  EXPECT_EQ(after.Reach(0), S_OK);
}

TEST(ChainTest, FailedLinkReadLeavesTheChainToBeWalkedAgain) {
  MemoryTable table(3, {{0, 1}, {1, 2}, {2, kEndOfChain}});
  Chain chain(table, 0);
  table.fail_reads = 1;
  EXPECT_EQ(chain.Reach(1), STG_E_READFAULT);
  EXPECT_TRUE(chain.sectors().empty());
  EXPECT_FALSE(table.Owned(0));
  // Not taken for a loop when walked again.
  EXPECT_EQ(chain.WalkTo(3), S_OK);
  EXPECT_EQ(chain.sectors(), (std::vector<uint32_t>{0, 1, 2}));
}

}  // namespace
}  // namespace cfb
