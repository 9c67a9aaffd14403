/*
 * Checks HuffConstruct against a table of code-length lists: its return value, the count of
 * symbols of each length (zero included) and the coded symbols in canonical order, by length and
 * then by symbol.
 */
#include "archive/MemUnZip.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct ConstructCase
{
    const char* name;
    std::vector<int16_t> lengths;
    int32_t result;
    std::vector<int16_t> symbols; // in code order; checked when result >= 0
};

TEST (HuffConstruct, CountsLengthsAndOrdersSymbolsCanonically)
{
    // Expected results match the code space left unused in units of 1/32768: one 1-bit code leaves
    // 16384, one 15-bit code 32767, a missing 3-bit code 4096; over-subscription gives -1.
    const ConstructCase cases[] = {
        { "complete", { 2, 1, 3, 3 }, 0, { 1, 0, 2, 3 } },
        { "complete with uncoded symbols", { 0, 3, 0, 2, 3, 1, 0 }, 0, { 5, 3, 1, 4 } },
        { "no symbol coded", { 0, 0, 0 }, 0, {} },
        { "single 1-bit code", { 0, 1 }, 16384, { 1 } },
        { "single 15-bit code", { 15 }, 32767, { 0 } },
        { "incomplete by one 3-bit code", { 1, 2, 3 }, 4096, { 0, 1, 2 } },
        { "over-subscribed at length 1", { 1, 1, 1 }, -1, {} },
        { "over-subscribed at length 2", { 2, 2, 2, 2, 2 }, -1, {} },
        { "over-subscribed late", { 1, 2, 3, 3, 3 }, -1, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int16_t count[16];
        // One slot more than there are symbols, all -7, so a slot left unwritten shows in the
        // comparison.
        std::vector<int16_t> symbol (c.lengths.size() + 1, -7);
        HuffTable table { count, symbol.data() };
        EXPECT_EQ (HuffConstruct (table, c.lengths.data(), (int) c.lengths.size()), c.result);

        std::vector<int16_t> expectedCount (16, 0);
        for (int16_t len : c.lengths)
            ++expectedCount[(size_t) len];
        EXPECT_EQ (std::vector<int16_t> (count, count + 16), expectedCount);

        if (c.result >= 0)
        {
            // Only the first entries, one per coded symbol, are compared.
            symbol.resize (c.symbols.size());
            EXPECT_EQ (symbol, c.symbols);
        }
    }
}
} // namespace
