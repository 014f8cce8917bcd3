#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "diskio/Transfer.h"

namespace k2f {
namespace {

struct TransferCase {
    const char* name;
    TransferDirection direction;
    TransferExtent extent;
    std::size_t count;
    std::vector<TransferStep> calls;  // what each system call does, in turn
    std::size_t bytes;                // then the result
    int error;
    std::size_t callsMade;
};

// Interrupted calls are made again, short ones go on from where they stopped, a read of
// nothing is the end, a write of nothing fails, an error ends it with what moved before;
// one-call transfers stop after the first call that moved something.
TEST(RunTransfer, RetriesInterruptedAndShortCallsAndStopsAtTheEndOrAnError) {
    constexpr int kStalled = 99;
    const TransferCase cases[] = {
        {"ShortReadsGoOn", TransferDirection::Read, TransferExtent::Whole, 10, {{4}, {6}}, 10, 0, 2},
        {"InterruptedIsMadeAgain",
         TransferDirection::Read,
         TransferExtent::Whole,
         10,
         {{0, 0, true}, {3}, {0, 0, true}, {7}},
         10,
         0,
         4},
        {"AReadOfNothingIsTheEnd", TransferDirection::Read, TransferExtent::Whole, 10, {{4}, {0}}, 4, 0, 2},
        {"AWriteOfNothingFails", TransferDirection::Write, TransferExtent::Whole, 10, {{4}, {0}}, 4, kStalled, 2},
        {"AnErrorKeepsWhatMovedBefore",
         TransferDirection::Write,
         TransferExtent::Whole,
         10,
         {{4}, {0, EIO}},
         4,
         EIO,
         2},
        {"AnInterruptedCallWithAnErrorIsAnError",
         TransferDirection::Read,
         TransferExtent::Whole,
         10,
         {{0, EIO, true}},
         0,
         EIO,
         1},
        {"OneCallMayBringFewer", TransferDirection::Read, TransferExtent::One, 10, {{0, 0, true}, {4}, {6}}, 4, 0, 2},
        {"OneCallThatMetTheEnd", TransferDirection::Read, TransferExtent::One, 10, {{0}}, 0, 0, 1},
        {"NothingAskedMakesNoCall", TransferDirection::Read, TransferExtent::Whole, 0, {}, 0, 0, 0},
    };
    for (const TransferCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t made = 0;
        std::vector<std::size_t> from;
        const TransferResult result = RunTransfer(c.direction, c.extent, c.count, kStalled, [&](std::size_t done) {
            from.push_back(done);
            return made < c.calls.size() ? c.calls[made++] : TransferStep{0, 12345};
        });
        EXPECT_EQ(result.bytes, c.bytes);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(made, c.callsMade);
        // Each call goes on from what moved before it.
        std::size_t moved = 0;
        for (std::size_t k = 0; k < from.size(); ++k) {
            EXPECT_EQ(from[k], moved);
            if (c.calls[k].error == 0) moved += c.calls[k].moved;
        }
    }
}

}  // namespace
}  // namespace k2f
