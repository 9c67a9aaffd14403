/*
 * Tests the core programmer against a scripted device instead of USB: each test queues reply
 * frames, runs discovery or a command, and then checks the request bytes the device recorded and
 * the values parsed from the replies. Discovery writes a command-list request (0x0F01) and then an
 * info request (0x1000), and programmerInfo builds the data of that info reply in either record
 * layout. ProgrammerInfo checks which info replies are accepted, and StatusRule checks how polled
 * commands treat the reply status. ready() hides discovery, so later tests see only the transfers
 * they cause themselves.
 */
#include "tests/support/Released.h"
#include "ScriptedDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using frames::longReply;
using frames::shortReply;
using Programmer = KavraRpc::KavraProgrammer;

namespace
{
struct RangeSetup
{
    // The high 16 bits of the range's start address, so 0x0012 means 0x00120000.
    uint16_t startHigh;
    uint16_t endHigh;
    uint16_t kind;
    // Cut or padded to 12 bytes on the wire.
    std::string name;   // raw bytes, may hold NULs
};

// The data of a 0x1000 reply in the given record layout.
std::vector<uint16_t> programmerInfo (uint16_t fragment, uint16_t layout, const std::vector<RangeSetup>& ranges,
                                      uint16_t recordLayout)
{
    std::vector<uint8_t> bytes;
    // Bytes are built low byte first and then copied into words unchanged.
    auto put = [&bytes] (uint16_t v) { bytes.push_back ((uint8_t) v); bytes.push_back ((uint8_t) (v >> 8)); };
    // A four-word header: fragment size, range count, layout and a fixed 0xABCD word.
    put (fragment);
    put ((uint16_t) ranges.size());
    put (layout);
    put (0xABCD);

    for (const auto& r : ranges)
    {
        put (r.startHigh);
        put (r.endHigh);

        // A layout 1 record is 2 address words, the kind, 3 filler words and 6 name words, 12
        // words in all; a layout 0 record drops the kind and fillers, 8 words. Two layout 1 ranges
        // give 4 + 24 = 28 words, so lengths of 27 and 29 are each one word off.
        if (recordLayout == 1)
        {
            put (r.kind);
            put (0x1111), put (0x2222), put (0x3333);
        }

        std::string name = r.name;
        // Longer names are cut to 12 bytes and shorter ones are zero-filled, so each record stays
        // the same size.
        name.resize (12, '\0');
        bytes.insert (bytes.end(), name.begin(), name.end());
    }

    // Every part is a whole number of words, so the byte count is always even and no byte is lost.
    std::vector<uint16_t> words (bytes.size() / 2);
    std::memcpy (words.data(), bytes.data(), words.size() * 2);
    return words;
}

std::vector<uint16_t> resized (std::vector<uint16_t> words, size_t count)
{
    // Pads with zero words or truncates to exactly count words.
    words.resize (count, 0);
    return words;
}

const std::vector<RangeSetup> twoRanges { { 0x0012, 0x0013, 7, "Firmware" }, { 0x0100, 0x0180, 2, "Sounds" } };
// Three layout 0 records also take 4 + 24 = 28 words, the same as twoRanges in layout 1, so a
// length that only happens to match cannot pass.
const std::vector<RangeSetup> threeRanges { { 0, 1, 0, "A" }, { 1, 2, 0, "B" }, { 2, 4, 0, "C" } };

class ProgrammerTest : public ::testing::Test
{
protected:
    Released<ScriptedDevice> device { new ScriptedDevice };
    Released<CoreOnlyRpc> rpc { new CoreOnlyRpc };

    Released<Programmer> discover (std::vector<uint8_t> infoReply)
    {
        // Answers the command-list request with a short reply listing 0x0F00 and 0x0F01;
        // getProgrammer reads the two queued replies in this order.
        device->queueReply (shortReply (0, { 0x0F00, 0x0F01 }));
        device->queueReply (std::move (infoReply));
        return Released<Programmer> (rpc->getProgrammer (device.get()));
    }

    // A programmer with one range and the given fragment size, its discovery transfers forgotten.
    Released<Programmer> ready (uint16_t fragment = 4)
    {
        // Layout 1 with one range from 0x00010000 to 0x00020000, kind 3, named "R".
        auto programmer = discover (shortReply (0, programmerInfo (fragment, 1, { { 1, 2, 3, "R" } }, 1)));
        device->writes.clear();
        device->readCalls.clear();
        return programmer;
    }

    // Throws std::out_of_range when nothing was written, because size() - 1 wraps to the largest
    // value.
    std::vector<uint8_t> lastRequest() const { return device->writes.at (device->writes.size() - 1).bytes; }

    // The command sits low byte first at bytes 8 and 9 of a request frame; 0x00, 0x10 gives
    // 0x1000.
    static uint16_t commandOf (const std::vector<uint8_t>& request) { return (uint16_t) (request[8] | request[9] << 8); }
};
} // namespace

struct InfoCase
{
    const char* name;
    std::vector<uint8_t> reply;
    bool found;
    uint32_t ranges;
};

class ProgrammerInfo : public ProgrammerTest, public ::testing::WithParamInterface<InfoCase>
{
};

TEST_P (ProgrammerInfo, LayoutAndLengthMustMatchExactly)
{
    const auto& c = GetParam();
    auto programmer = discover (c.reply);

    // A rejected reply gives no programmer but still leaves the device valid.
    ASSERT_EQ (programmer != nullptr, c.found);
    EXPECT_TRUE (device->isValid());

    if (programmer != nullptr)
    {
        EXPECT_EQ (programmer->getReferenceCount(), 1);
        EXPECT_EQ (programmer->getNumRanges(), c.ranges);
        // Every case is built with fragment size 0x40.
        EXPECT_EQ (programmer->getFragmentWordSize(), 0x40u);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Replies, ProgrammerInfo,
    ::testing::Values (
        InfoCase { "Layout1TwoRanges", shortReply (0, programmerInfo (0x40, 1, twoRanges, 1)), true, 2 },
        InfoCase { "Layout1OneWordShort", shortReply (0, resized (programmerInfo (0x40, 1, twoRanges, 1), 27)), false, 0 },
        InfoCase { "Layout1OneWordLong", shortReply (0, resized (programmerInfo (0x40, 1, twoRanges, 1), 29)), false, 0 },
        InfoCase { "Layout0ThreeRanges", shortReply (0, programmerInfo (0x40, 0, threeRanges, 0)), true, 3 },
        InfoCase { "Layout1WithLayout0Length", shortReply (0, programmerInfo (0x40, 1, threeRanges, 0)), false, 0 },
        InfoCase { "Layout0WithLayout1Length", shortReply (0, programmerInfo (0x40, 0, twoRanges, 1)), false, 0 },
        InfoCase { "Layout2", shortReply (0, programmerInfo (0x40, 2, {}, 1)), false, 0 },
        InfoCase { "NoRanges", shortReply (0, programmerInfo (0x40, 1, {}, 1)), true, 0 },
        InfoCase { "NoRangesOneWordLong", shortReply (0, resized (programmerInfo (0x40, 1, {}, 1), 5)), false, 0 },
        InfoCase { "ThreeWords", shortReply (0, resized (programmerInfo (0x40, 1, {}, 1), 3)), false, 0 },
        InfoCase { "NonZeroStatus", shortReply (0x0BAD, programmerInfo (0x40, 1, twoRanges, 1)), true, 2 },
        InfoCase { "LongForm", longReply (0, programmerInfo (0x40, 0, threeRanges, 0)), true, 3 },
        InfoCase { "OtherSignature", [] { auto f = shortReply (0, programmerInfo (0x40, 1, twoRanges, 1));
                                          // Changes byte 3 of the reply frame, and the reply must
                                          // then be rejected.
                                          f[3] = 'x'; return f; }(), false, 0 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (ProgrammerTest, DiscoveryAsksForTheCommandListFirst)
{
    auto programmer = discover (shortReply (0, programmerInfo (0x40, 1, twoRanges, 1)));
    ASSERT_NE (programmer, nullptr);
    ASSERT_EQ (device->writes.size(), 2u);
    // The command-list request is a bare 16-byte header.
    EXPECT_EQ (device->writes[0].bytes.size(), 16u);
    EXPECT_EQ (commandOf (device->writes[0].bytes), 0x0F01);
    // A 16-byte header followed by one payload word. Bytes 10–11 hold the payload word count, 1
    // here, just as the verify request's 8-byte payload gives 4 further down.
    EXPECT_EQ (device->writes[1].bytes,
               (std::vector<uint8_t> { 'B', 'U', 'b', 'u', 0, 0, 0, 0, 0x00, 0x10, 1, 0, 0, 0, 0, 0, 1, 0 }));
}

TEST_F (ProgrammerTest, RangesComeFromTheRecordsInOrder)
{
    auto programmer = discover (shortReply (0, programmerInfo (0x40, 1, twoRanges, 1)));
    ASSERT_NE (programmer, nullptr);

    const auto* first = programmer->getRange (0);
    EXPECT_EQ (first->startAddress, 0x00120000u);
    EXPECT_EQ (first->endAddress, 0x00130000u);
    EXPECT_EQ (first->kind, 7u);
    EXPECT_STREQ (first->name, "Firmware");
    EXPECT_EQ (first->getFragmentWordSize(), 0x40u);

    const auto* second = programmer->getRange (1);
    EXPECT_EQ (second->startAddress, 0x01000000u);
    EXPECT_EQ (second->endAddress, 0x01800000u);
    EXPECT_EQ (second->kind, 2u);
    EXPECT_STREQ (second->name, "Sounds");
}

TEST_F (ProgrammerTest, Layout0RangesHaveKindZero)
{
    auto programmer = discover (shortReply (0, programmerInfo (0x40, 0, threeRanges, 0)));
    ASSERT_NE (programmer, nullptr);

    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (programmer->getRange ((int) i)->kind, 0u);
        EXPECT_EQ (programmer->getRange ((int) i)->startAddress, threeRanges[i].startHigh * 0x10000u);
        EXPECT_STREQ (programmer->getRange ((int) i)->name, threeRanges[i].name.c_str());
    }
}

TEST_F (ProgrammerTest, NamesStopAtNulAndTwelveBytesAndAreZeroFilled)
{
    const std::vector<std::pair<std::string, std::string>> names {
        { "ABCDEFGHIJKL", "ABCDEFGHIJKL" },
        { std::string ("\0BCD", 4), "" },
        { std::string ("AB\0DEF", 6), "AB" },
    };

    for (const auto& [wire, expected] : names)
    {
        auto programmer = discover (shortReply (0, programmerInfo (0x40, 1, { { 0, 1, 0, wire } }, 1)));
        ASSERT_NE (programmer, nullptr);
        const auto* range = programmer->getRange (0);
        char padded[16] = {};
        std::memcpy (padded, expected.data(), expected.size());
        // Sixteen bytes of the name field are compared, so everything after the text must be zero
        // up to that size.
        EXPECT_EQ (std::memcmp (range->name, padded, sizeof (padded)), 0) << expected;
    }
}

TEST_F (ProgrammerTest, FailedInfoTransactionGivesNull)
{
    device->queueReply (shortReply (0, {}));
    // The command-list step succeeds, and the read of the info reply fails.
    device->queueFailedRead();
    EXPECT_EQ (rpc->getProgrammer (device.get()), nullptr);
    // A failed transaction marks the device as failed, unlike a rejected reply.
    EXPECT_FALSE (device->isValid());
}

TEST_F (ProgrammerTest, ProgrammerBorrowsItsDevice)
{
    auto programmer = discover (shortReply (0, programmerInfo (0x40, 1, twoRanges, 1)));
    ASSERT_NE (programmer, nullptr);
    // The programmer takes no reference of its own on the device: the count is 1 both while it
    // exists and after it is released.
    EXPECT_EQ (device->getReferenceCount(), 1);
    programmer.reset();
    EXPECT_EQ (device->getReferenceCount(), 1);
}

TEST_F (ProgrammerTest, RangeCommandsSendTheirRequests)
{
    auto programmer = ready();
    const auto* range = programmer->getRange (0);

    struct Step
    {
        const char* name;
        bool (*run) (const Programmer::RangeInfo&, const Programmer&);
        std::vector<uint8_t> expectedData;
        uint16_t command;
    };

    const Step steps[] = {
        { "begin", [] (const auto& r, const auto&) { return r.programBegin (0x00123456); }, { 0x56, 0x34, 0x12, 0x00 }, 0x1001 },
        { "end", [] (const auto& r, const auto&) { return r.programEnd(); }, {}, 0x1002 },
        { "range done", [] (const auto& r, const auto&) { return r.programmingDone(); }, {}, 0x1004 },
        { "programmer done", [] (const auto&, const auto& p) { return p.programmingDone(); }, {}, 0x1004 },
    };

    for (const auto& step : steps)
    {
        // A non-zero status still counts as success for these commands, which are not polled.
        device->queueReply (shortReply (0x0BAD, {}));
        EXPECT_TRUE (step.run (*range, *programmer)) << step.name;
        const auto request = lastRequest();
        EXPECT_EQ (commandOf (request), step.command) << step.name;
        // The payload is whatever follows the 16-byte header.
        EXPECT_EQ (frames::slice (request, 16, 64), step.expectedData) << step.name;
    }
}

TEST_F (ProgrammerTest, BlocksAreWholeFragments)
{
    auto programmer = ready (4);
    const auto* range = programmer->getRange (0);
    std::vector<uint16_t> data (12);

    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (uint16_t) (0x1000 + i);

    // A block whose size differs from the fragment size of 4 words is refused before any transfer.
    EXPECT_FALSE (range->programBlock (data.data(), 3, 4));
    EXPECT_FALSE (range->programBlock (data.data(), 5, 2));
    EXPECT_EQ (device->transferCount(), 0);
    EXPECT_TRUE (device->isValid());

    device->queueReply (shortReply (0, {}));
    // One 16-byte 0x1003 header is written, then three 8-byte fragments taken directly from the
    // caller's buffer at 4-word steps, as the address checks show.
    ASSERT_TRUE (range->programBlock (data.data(), 4, 3));
    ASSERT_EQ (device->writes.size(), 4u);
    EXPECT_EQ (commandOf (device->writes[0].bytes), 0x1003);
    EXPECT_EQ (device->writes[0].bytes.size(), 16u);

    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (device->writes[i + 1].address, data.data() + 4 * i);
        EXPECT_EQ (device->writes[i + 1].bytes.size(), 8u);
    }
}

TEST_F (ProgrammerTest, FailedOperationFailsEveryLaterOne)
{
    auto programmer = ready (4);
    const auto* range = programmer->getRange (0);
    const uint16_t data[8] = {};
    // The header goes out and the first fragment write fails; both attempts are recorded.
    device->failWriteFrom = 2;
    EXPECT_FALSE (range->programBlock (data, 4, 2));
    EXPECT_FALSE (device->isValid());
    EXPECT_EQ (device->writes.size(), 2u);

    // Even with the fault cleared and a reply queued, every later call returns false without
    // writing anything.
    device->failWriteFrom = 0;
    device->queueReply (shortReply (0, {}));
    Programmer::Finalize finalize { 0xFFFF, 50 };
    Programmer::ProgramState state {};
    EXPECT_FALSE (range->programBegin (0x10000));
    EXPECT_FALSE (range->programEnd());
    EXPECT_FALSE (range->programmingFinalize (finalize));
    EXPECT_FALSE (programmer->programState (Programmer::DeviceSelected, state));
    EXPECT_EQ (device->writes.size(), 2u);
}

TEST_F (ProgrammerTest, VerifyAndStateRequestsCarryTheParameterHighWordFirst)
{
    auto programmer = ready();
    const auto* range = programmer->getRange (0);

    device->queueReply (shortReply (0, {}));
    Programmer::Verify verify { 0x0102, 0x0304, 0xAABBCCDD };
    ASSERT_TRUE (range->programmingVerify (verify));
    EXPECT_EQ (commandOf (lastRequest()), 0x1006);
    EXPECT_EQ (frames::slice (lastRequest(), 10, 2), (std::vector<uint8_t> { 4, 0 }));
    // Each 16-bit value goes out low byte first, and the 32-bit param sends its high word first:
    // 0xAABBCCDD becomes BB AA DD CC.
    EXPECT_EQ (frames::slice (lastRequest(), 16, 100),
               (std::vector<uint8_t> { 0x02, 0x01, 0x04, 0x03, 0xBB, 0xAA, 0xDD, 0xCC }));

    device->queueReply (shortReply (0, {}));
    Programmer::Finalize finalize { 0x0506, 0x0708 };
    ASSERT_TRUE (range->programmingFinalize (finalize));
    EXPECT_EQ (commandOf (lastRequest()), 0x1005);
    EXPECT_EQ (frames::slice (lastRequest(), 16, 100), (std::vector<uint8_t> { 0x06, 0x05, 0x08, 0x07 }));

    device->queueReply (shortReply (0, {}));
    Programmer::ProgramState state { 0x1122, 0x3344, 0x55667788, {} };
    std::strcpy (state.message, "hello");
    state.message[63] = 'Z';
    ASSERT_TRUE (programmer->programState (Programmer::FileStart, state));
    const auto request = lastRequest();
    EXPECT_EQ (commandOf (request), 0x1007);
    // The 10-byte payload holds the selector word (FileStart is sent as 3), progress, delay and
    // the param high word first, followed by all 64 message bytes.
    ASSERT_EQ (request.size(), 16u + 74u);
    EXPECT_EQ (frames::slice (request, 16, 10),
               (std::vector<uint8_t> { 3, 0, 0x22, 0x11, 0x44, 0x33, 0x66, 0x55, 0x88, 0x77 }));
    // The message is copied as it is, including the 'Z' in its last byte, with no terminator
    // added.
    EXPECT_EQ (std::memcmp (request.data() + 26, state.message, 64), 0);
}

TEST_F (ProgrammerTest, ReplyParameterWordOrderDiffersBetweenVerifyAndState)
{
    auto programmer = ready();

    // In the verify reply the param is read first word high: 0xAAAA, 0xBBBB gives 0xAAAABBBB.
    device->queueReply (shortReply (1, { 5, 6, 0xAAAA, 0xBBBB }));
    Programmer::Verify verify { 0xFFFF, 50, 0 };
    ASSERT_TRUE (programmer->getRange (0)->programmingVerify (verify));
    EXPECT_EQ (verify.progress, 5);
    EXPECT_EQ (verify.delayMs, 6);
    EXPECT_EQ (verify.param, 0xAAAABBBBu);

    std::vector<uint16_t> words (36, 0);
    words[0] = 40;
    words[1] = 250;
    words[2] = 0xAAAA;
    words[3] = 0xBBBB;
    std::memcpy (&words[4], "Please wait", 12);
    words[35] = 'Q' | 'R' << 8;
    device->queueReply (shortReply (1, words));
    Programmer::ProgramState state { 0xFFFF, 50, 0, {} };
    ASSERT_TRUE (programmer->programState (Programmer::RestartQuery, state));
    EXPECT_EQ (state.progress, 40);
    EXPECT_EQ (state.delayMs, 250);
    // The state reply reads the same two words first word low, which gives 0xBBBBAAAA.
    EXPECT_EQ (state.param, 0xBBBBAAAAu);
    EXPECT_STREQ (state.message, "Please wait");
    EXPECT_EQ (state.message[62], 'Q');
    // Words 4 to 35 fill the 64-byte message whole, so word 35 lands in bytes 62 and 63 and no
    // terminator is forced.
    EXPECT_EQ (state.message[63], 'R');
}

// The status rule of the polled commands: status 0 leaves the record, status 1
// with exactly the record's word count overwrites it, everything else fails.
enum class Poll { finalize, verify, state };

struct PollCase
{
    std::string name;
    Poll poll;
    uint16_t status;
    size_t words;
    bool result;
    bool overwritten;
};

class StatusRule : public ProgrammerTest, public ::testing::WithParamInterface<PollCase>
{
};

TEST_P (StatusRule, DecidesResultAndRecord)
{
    const auto& c = GetParam();
    auto programmer = ready();
    const auto* range = programmer->getRange (0);

    std::vector<uint16_t> words (c.words);

    for (size_t i = 0; i < words.size(); ++i)
        words[i] = (uint16_t) (i + 1);

    device->queueReply (shortReply (c.status, words));

    bool result = false;
    bool overwritten = false;

    switch (c.poll)
    {
        case Poll::finalize:
        {
            Programmer::Finalize record { 0xFFFF, 50 };
            result = range->programmingFinalize (record);
            overwritten = record.progress != 0xFFFF || record.delayMs != 50;
            break;
        }
        case Poll::verify:
        {
            Programmer::Verify record { 0xFFFF, 50, 0 };
            result = range->programmingVerify (record);
            overwritten = record.progress != 0xFFFF || record.delayMs != 50 || record.param != 0;
            break;
        }
        case Poll::state:
        {
            Programmer::ProgramState record { 0xFFFF, 50, 0, {} };
            result = programmer->programState (Programmer::DeviceSelected, record);
            overwritten = record.progress != 0xFFFF || record.delayMs != 50 || record.param != 0;
            break;
        }
    }

    EXPECT_EQ (result, c.result);
    EXPECT_EQ (overwritten, c.overwritten);
    EXPECT_TRUE (device->isValid());
}

namespace
{
std::vector<PollCase> statusRuleCases()
{
    // Record sizes in words: Finalize 2, Verify 4, and State 4 plus 32 message words, 36 in all.
    const std::pair<Poll, size_t> polls[] = { { Poll::finalize, 2 }, { Poll::verify, 4 }, { Poll::state, 36 } };
    const char* names[] = { "Finalize", "Verify", "State" };
    std::vector<PollCase> cases;

    for (size_t i = 0; i < 3; ++i)
    {
        const auto [poll, n] = polls[i];
        const std::string name = names[i];
        // Six cases for each poll, eighteen in all: status 0 with and without data, status 1 with
        // exactly n, n − 1 and n + 1 words, and status 2.
        cases.push_back ({ name + "NothingToReport", poll, 0, 0, true, false });
        cases.push_back ({ name + "NothingToReportDespiteData", poll, 0, n, true, false });
        cases.push_back ({ name + "Record", poll, 1, n, true, true });
        cases.push_back ({ name + "RecordOneWordShort", poll, 1, n - 1, false, false });
        cases.push_back ({ name + "RecordOneWordLong", poll, 1, n + 1, false, false });
        cases.push_back ({ name + "StatusTwo", poll, 2, n, false, false });
    }

    return cases;
}
} // namespace

INSTANTIATE_TEST_SUITE_P (Polls, StatusRule, ::testing::ValuesIn (statusRuleCases()),
                          [] (const auto& info) { return info.param.name; });

TEST_F (ProgrammerTest, ReplyWithoutStatusWordIsNoSuccessForPolls)
{
    auto programmer = ready();
    // An empty reply has no status word. The poll fails, but the device stays valid.
    device->queueReply ({});
    Programmer::Finalize record { 0xFFFF, 50 };
    EXPECT_FALSE (programmer->getRange (0)->programmingFinalize (record));
    EXPECT_TRUE (device->isValid());
}
