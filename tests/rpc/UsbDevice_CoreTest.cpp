/*
 * Tests the device base of the RPC core through ScriptedDevice: reference counting, identity
 * defaults, how a request is laid out on the pipe, which arguments are refused, how short and long
 * reply frames are read and sized, and how a transport error leaves the device failed for good.
 * DeviceTest wraps UsbTransact with defaults and exposes the reply both as words and as an offset
 * into the device's buffer. Most cases first run one good transaction, so later checks can tell
 * whether a value was kept or cleared.
 */
#include "tests/support/Released.h"
#include "ScriptedDevice.h"

#include <gtest/gtest.h>

#include <cstring>

using frames::longReply;
using frames::shortReply;
using frames::slice;

namespace
{
// Consecutive values starting at first, so a misplaced or dropped word shows in comparisons.
std::vector<uint16_t> countingWords (size_t count, uint16_t first = 0x100)
{
    std::vector<uint16_t> words (count);

    for (size_t i = 0; i < count; ++i)
        words[i] = (uint16_t) (first + i);

    return words;
}

class DeviceTest : public ::testing::Test
{
protected:
    Released<ScriptedDevice> device { new ScriptedDevice };

    bool transact (uint16_t command = 0x1234, const uint16_t* data = nullptr, uint32_t dataBytes = 0,
                   const void* blocks = nullptr, uint32_t bytesPerBlock = 0, uint32_t blockCount = 0)
    {
        return device->UsbTransact (command, data, dataBytes, blocks, bytesPerBlock, blockCount);
    }

    std::vector<uint16_t> replyWords() const
    {
        const auto count = device->getReplyWordCount();
        const auto* reply = device->getReply();
        // A fresh device reports a null reply, so a count of zero must not touch the pointer.
        return count == 0 ? std::vector<uint16_t>() : std::vector<uint16_t> (reply, reply + count);
    }

    long replyOffset() const
    {
        // Offset of the data within the reply buffer: 8 for short frames and 10 for long ones in
        // the cases below.
        return (long) (reinterpret_cast<const uint8_t*> (device->getReply()) - device->buffer());
    }
};
} // namespace

TEST (ReferenceCount, ReleaseEndsTheObjectOnlyAtZero)
{
    bool destroyed = false;
    auto* device = new ScriptedDevice;
    device->destroyed = &destroyed;
    // A new object starts with one reference, held by its creator.
    EXPECT_EQ (device->getReferenceCount(), 1);

    device->Reference();
    // A balanced pair: the count returns to 1 and the object lives on.
    device->Release();
    EXPECT_FALSE (destroyed);
    EXPECT_EQ (device->getReferenceCount(), 1);

    device->Release();
    EXPECT_TRUE (destroyed);
}

TEST_F (DeviceTest, NewDeviceHasNoIdentityNoStringsAndNoReply)
{
    EXPECT_EQ (device->getVendorID(), 0);
    EXPECT_EQ (device->getProductID(), 0);
    EXPECT_EQ (device->getDeviceReleaseNumber(), 0);
    EXPECT_EQ (device->getManufacturerName(), nullptr);
    EXPECT_EQ (device->getProductName(), nullptr);
    EXPECT_EQ (device->getSerialNumber(), nullptr);
    EXPECT_TRUE (device->isValid());
    EXPECT_EQ (device->getReplyStatus(), 0);
    EXPECT_EQ (device->getReplyWordCount(), 0u);
    // No reply buffer exists until the first transaction.
    EXPECT_EQ (device->getReply(), nullptr);
    EXPECT_EQ (device->capacity(), 0u);
}

TEST_F (DeviceTest, StringsBelongToTheDevice)
{
    // A null string stays null while the others are reported.
    device->setStrings ("Maker", nullptr, "42");
    EXPECT_STREQ (device->getManufacturerName(), "Maker");
    EXPECT_EQ (device->getProductName(), nullptr);
    EXPECT_STREQ (device->getSerialNumber(), "42");
}

// What getReplyWordCount and getReply report for a frame as it arrived.
struct ReplyCase
{
    const char* name;
    std::vector<uint8_t> firstRead;
    // Queued only when hasSecondRead is set; an empty one still lets the second read succeed with
    // no bytes.
    std::vector<uint8_t> secondRead;
    bool hasSecondRead;
    uint32_t dataWords;
    long dataOffset;
};

class ReplyAccess : public DeviceTest, public ::testing::WithParamInterface<ReplyCase>
{
};

TEST_P (ReplyAccess, ReportsOnlyDataThatArrived)
{
    const auto& c = GetParam();
    // Scripted reads are consumed in order, the second only if the core asks for it.
    device->queueReply (c.firstRead);

    if (c.hasSecondRead)
        device->queueReply (c.secondRead);

    ASSERT_TRUE (transact());
    EXPECT_EQ (device->getReplyWordCount(), c.dataWords);
    EXPECT_EQ (replyOffset(), c.dataOffset);
}

namespace
{
std::vector<uint8_t> withSignature (std::vector<uint8_t> frame, uint16_t signature)
{
    frames::put16 (frame, 2, signature);
    return frame;
}

// The long frames used below: 16, 510 and 610 bytes.
const auto longThree = longReply (0, { 1, 2, 3 });
const auto longTwoHundredFifty = longReply (0, countingWords (250));
const auto longThreeHundred = longReply (0, countingWords (300));
} // namespace

// Worked cases: 6 bytes lack a status word, so there is no data; a 13-byte short frame drops its
// odd byte and keeps 2 words; 8 or 9 bytes of a long frame lack a whole count word; 512 plus 20
// bytes of the 610-byte frame give (532 - 10) / 2 = 261 words; 500 bytes of the 510-byte frame
// with an empty second read give 245; an unknown signature gives no data.
INSTANTIATE_TEST_SUITE_P (
    Frames, ReplyAccess,
    ::testing::Values (
        ReplyCase { "ThreeWordsWhateverSignature", slice (shortReply (0, { 7 }), 0, 6), {}, false, 0, 8 },
        ReplyCase { "ShortTwentyWords", shortReply (0, countingWords (16)), {}, false, 16, 8 },
        ReplyCase { "ShortHeaderOnly", shortReply (0, {}), {}, false, 0, 8 },
        ReplyCase { "ShortOddLength", [] { auto f = shortReply (0, { 1, 2 }); f.push_back (9); return f; }(), {}, false, 2, 8 },
        ReplyCase { "LongCountThree", longThree, {}, false, 3, 10 },
        ReplyCase { "LongEightBytes", slice (longThree, 0, 8), {}, false, 0, 10 },
        ReplyCase { "LongNineBytes", slice (longThree, 0, 9), {}, false, 0, 10 },
        ReplyCase { "LongCompletedBySecondRead", slice (longThree, 0, 12), slice (longThree, 12, 4), true, 3, 10 },
        ReplyCase { "LongSecondReadShort", slice (longThreeHundred, 0, 512), slice (longThreeHundred, 512, 20), true, 261, 10 },
        ReplyCase { "LongSecondReadEmpty", slice (longTwoHundredFifty, 0, 500), {}, true, 245, 10 },
        ReplyCase { "OtherSignature", withSignature (shortReply (0, { 1, 2, 3 }), 0x7878), {}, false, 0, 8 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (DeviceTest, StatusComesFromByteSixAndSurvivesLaterFailures)
{
    device->queueReply (shortReply (0x0102, { 5 }));
    ASSERT_TRUE (transact());
    EXPECT_EQ (device->getReplyStatus(), 0x0102);
    EXPECT_EQ (replyWords(), std::vector<uint16_t> { 5 });

    device->queueFailedRead();
    EXPECT_FALSE (transact());
    // A failed read clears the word count but keeps the last status.
    EXPECT_EQ (device->getReplyStatus(), 0x0102);
    EXPECT_EQ (device->getReplyWordCount(), 0u);
}

TEST_F (DeviceTest, ReplyWithoutStatusWordGetsNoStatus)
{
    device->queueReply (shortReply (0, { 1 }));
    ASSERT_TRUE (transact());
    // Seven bytes: the status word at bytes 6 and 7 is incomplete, so the status becomes noStatus
    // rather than keeping the previous one.
    device->queueReply ({ 0x00, 0x00, 0x73, 0x74, 0x00, 0x00, 0x00 });
    ASSERT_TRUE (transact());
    EXPECT_EQ (device->getReplyStatus(), KavraRpcCore::UsbDevice_Core::noStatus);
    EXPECT_EQ (device->getReplyWordCount(), 0u);
}

TEST_F (DeviceTest, ZeroLengthReplySucceedsWithoutData)
{
    // An empty read succeeds, so a device that sends nothing is not failed.
    device->queueReply ({});
    EXPECT_TRUE (transact());
    EXPECT_EQ (device->getReplyWordCount(), 0u);
    EXPECT_EQ (device->rawWordCount(), 0u);
    EXPECT_TRUE (device->isValid());
}

TEST_F (DeviceTest, RequestIsOneTransferOfHeaderAndLittleEndianData)
{
    const uint16_t data[] = { 0x0201, 0xBEEF, 0x0000 };
    device->queueReply (shortReply (0, {}));
    ASSERT_TRUE (transact (0x1007, data, sizeof (data)));

    ASSERT_EQ (device->writes.size(), 1u);
    // A 16-byte header, then the data: bytes 4 to 7 hold block size and count, zero here; the
    // command 0x1007 sits at byte 8, low byte first; the data word count 3 sits at byte 10; bytes
    // 12 to 15 are zero.
    const std::vector<uint8_t> expected { 'B', 'U', 'b', 'u', 0, 0, 0, 0, 0x07, 0x10, 3, 0, 0, 0, 0, 0,
                                          0x01, 0x02, 0xEF, 0xBE, 0x00, 0x00 };
    EXPECT_EQ (device->writes[0].bytes, expected);
    EXPECT_EQ (device->prepareCalls, 1);
    ASSERT_EQ (device->readCalls.size(), 1u);
    // The first read asks for 512 bytes.
    EXPECT_EQ (device->readCalls[0].asked, 512u);
}

TEST_F (DeviceTest, BlocksGoOutStraightFromTheCallersMemory)
{
    std::vector<uint8_t> blocks (3 * 6);

    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = (uint8_t) i;

    device->queueReply (shortReply (0, {}));
    ASSERT_TRUE (transact (0x1003, nullptr, 0, blocks.data(), 6, 3));

    ASSERT_EQ (device->writes.size(), 4u);
    // Header bytes 4 to 7 carry block size 6 and count 3, each low byte first.
    EXPECT_EQ (frames::slice (device->writes[0].bytes, 4, 4), (std::vector<uint8_t> { 6, 0, 3, 0 }));

    for (size_t i = 0; i < 3; ++i)
    {
        // Each block is its own write, taken straight from the caller's buffer.
        EXPECT_EQ (device->writes[i + 1].address, blocks.data() + 6 * i);
        EXPECT_EQ (device->writes[i + 1].bytes, frames::slice (blocks, 6 * i, 6));
    }
}

// Calls whose arguments are refused send nothing, keep the device valid and clear the word count.
struct ArgumentCase
{
    const char* name;
    bool hasData;
    uint32_t dataBytes;
    bool hasBlocks;
    uint32_t bytesPerBlock;
    uint32_t blockCount;
    bool accepted;
    uint32_t headerBlockBytes;
    uint32_t headerBlockCount;
};

class Arguments : public DeviceTest, public ::testing::WithParamInterface<ArgumentCase>
{
};

TEST_P (Arguments, AreCheckedBeforeAnyTransfer)
{
    const auto& c = GetParam();
    std::vector<uint16_t> data (70, 0x5555);
    std::vector<uint8_t> blocks (16, 0xAA);

    // A prior two-word reply makes it visible whether a refused call clears the word count.
    device->queueReply (shortReply (0, { 1, 2 }));
    ASSERT_TRUE (transact());
    ASSERT_EQ (device->getReplyWordCount(), 2u);
    device->writes.clear();
    device->readCalls.clear();
    device->prepareCalls = 0;
    device->queueReply (shortReply (0, { 3 }));

    const bool result = transact (0x1000, c.hasData ? data.data() : nullptr, c.dataBytes,
                                  c.hasBlocks ? blocks.data() : nullptr, c.bytesPerBlock, c.blockCount);

    EXPECT_EQ (result, c.accepted);
    EXPECT_TRUE (device->isValid());

    if (! c.accepted)
    {
        EXPECT_EQ (device->transferCount(), 0);
        EXPECT_EQ (device->prepareCalls, 0);
        EXPECT_EQ (device->getReplyWordCount(), 0u);
        return;
    }

    ASSERT_FALSE (device->writes.empty());
    const auto& request = device->writes[0].bytes;
    EXPECT_EQ (request.size(), 16u + c.dataBytes);
    EXPECT_EQ (request[4] | request[5] << 8, (int) c.headerBlockBytes);
    EXPECT_EQ (request[6] | request[7] << 8, (int) c.headerBlockCount);
    EXPECT_EQ (device->writes.size(), 1u + (c.headerBlockBytes != 0 ? c.headerBlockCount : 0));
}

// Data must come with a pointer and an even length of at most 64 words, and the other way round.
// Blocks are sent only when pointer, size and count are all given; otherwise the header shows zero
// and the block fields go unchecked, as the accepted 0x10000 with null blocks shows. With blocks,
// a size or count of 0x10000 does not fit the header and is refused.
INSTANTIATE_TEST_SUITE_P (
    Table, Arguments,
    ::testing::Values (
        ArgumentCase { "NullDataWithLength", false, 2, false, 0, 0, false, 0, 0 },
        ArgumentCase { "DataWithoutLength", true, 0, false, 0, 0, false, 0, 0 },
        ArgumentCase { "OddLength", true, 3, false, 0, 0, false, 0, 0 },
        ArgumentCase { "LengthAboveSixtyFourWords", true, 130, false, 0, 0, false, 0, 0 },
        ArgumentCase { "SixtyFourWords", true, 128, false, 0, 0, true, 0, 0 },
        ArgumentCase { "NoData", false, 0, false, 0, 0, true, 0, 0 },
        ArgumentCase { "BlocksWithoutCount", false, 0, true, 8, 0, true, 0, 0 },
        ArgumentCase { "BlocksWithoutSize", false, 0, true, 0, 2, true, 0, 0 },
        ArgumentCase { "NullBlocksWithHugeSize", false, 0, false, 0x10000, 2, true, 0, 0 },
        ArgumentCase { "TwoBlocks", false, 0, true, 8, 2, true, 8, 2 },
        ArgumentCase { "BlockBytesBeyondHeader", false, 0, true, 0x10000, 1, false, 0, 0 },
        ArgumentCase { "BlockCountBeyondHeader", false, 0, true, 2, 0x10000, false, 0, 0 }),
    [] (const auto& info) { return std::string (info.param.name); });

// One row per step that can fail: what the call returns and what the device keeps.
struct FailureCase
{
    const char* name;
    int failWriteFrom;      // 1: request, 2: first block, 3: second block
    int readThatFails;      // 1: first read, 2: second read
    bool statusFromThisReply;
};

class FailureTable : public DeviceTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P (FailureTable, TransportErrorFailsTheDeviceForGood)
{
    const auto& c = GetParam();
    device->queueReply (shortReply (0x0011, { 1 }));
    ASSERT_TRUE (transact());

    const auto reply = longReply (0x0022, countingWords (300));
    // Turns the case's 1-based step into an absolute write number, since the earlier transaction
    // made one write. Example: FirstBlockWrite gives 1 + 2 = 3, failing the request's first block.
    device->failWriteFrom = c.failWriteFrom == 0 ? 0 : (int) device->writes.size() + c.failWriteFrom;

    // Otherwise the first read gets 512 of the 610 bytes, so the core must make a second read.
    if (c.readThatFails == 1)
        device->queueFailedRead();
    else
        device->queueReply (slice (reply, 0, 512));

    if (c.readThatFails == 2)
        device->queueFailedRead();

    const uint8_t blocks[8] = {};
    EXPECT_FALSE (transact (0x1003, nullptr, 0, blocks, 4, 2));
    EXPECT_FALSE (device->isValid());
    EXPECT_EQ (device->getReplyWordCount(), 0u);
    // Only a failing second read has already seen this reply's status word; every earlier failure
    // keeps the previous 0x0011.
    EXPECT_EQ (device->getReplyStatus(), c.statusFromThisReply ? 0x0022 : 0x0011);

    if (c.failWriteFrom == 2)
    {
        // One earlier write, the request, and the failed block.
        EXPECT_EQ (device->writes.size(), 3u) << "blocks after the failed one are not sent";
    }

    // Sticky: nothing touches the pipes any more, and nothing changes.
    device->failWriteFrom = 0;
    // Clearing the scripted faults shows that the failure is kept by the device, not by the
    // script.
    device->reads.clear();
    device->queueReply (shortReply (0, { 9 }));
    const int transfers = device->transferCount();
    const int prepares = device->prepareCalls;
    EXPECT_FALSE (transact());
    EXPECT_EQ (device->transferCount(), transfers);
    EXPECT_EQ (device->prepareCalls, prepares);
    EXPECT_EQ (device->getReplyStatus(), c.statusFromThisReply ? 0x0022 : 0x0011);
}

INSTANTIATE_TEST_SUITE_P (
    Steps, FailureTable,
    ::testing::Values (FailureCase { "RequestWrite", 1, 0, false },
                       FailureCase { "FirstBlockWrite", 2, 0, false },
                       FailureCase { "SecondBlockWrite", 3, 0, false },
                       FailureCase { "FirstRead", 0, 1, false },
                       FailureCase { "SecondRead", 0, 2, true }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (DeviceTest, ReplyBufferGrowsOnlyForLongerReplies)
{
    device->queueReply (shortReply (0, countingWords (3)));
    ASSERT_TRUE (transact());
    // The first transaction allocates 512 bytes, the size of the first read.
    EXPECT_EQ (device->capacity(), 512u);
    const auto* first = device->buffer();

    // 252 words plus the 8-byte header fill the 512 bytes exactly.
    const auto full = shortReply (0, countingWords (252));
    ASSERT_EQ (full.size(), 512u);
    device->queueReply (full);
    ASSERT_TRUE (transact());
    EXPECT_EQ (device->capacity(), 512u);
    EXPECT_EQ (device->buffer(), first);
    // The raw count covers the whole frame, 256 words; the reported count leaves out the 4 header
    // words.
    EXPECT_EQ (device->rawWordCount(), 256u);
    EXPECT_EQ (device->getReplyWordCount(), 252u);
    EXPECT_EQ (device->readCalls.size(), 2u) << "an st reply takes one read";

    // 1000 words: 2010 bytes, so 512 doubles twice.
    const auto words = countingWords (1000);
    const auto longFrame = longReply (0x0001, words);
    device->queueReply (slice (longFrame, 0, 512));
    device->queueReply (slice (longFrame, 512, 1498));
    ASSERT_TRUE (transact());
    EXPECT_EQ (device->capacity(), 2048u);
    ASSERT_EQ (device->readCalls.size(), 4u);
    EXPECT_EQ (device->readCalls[2].bufferOffset, -1) << "the first read lands in the call's frame memory";
    // The second read asks for exactly the bytes still missing, 2010 - 512 = 1498, and lands after
    // the first 512 bytes.
    EXPECT_EQ (device->readCalls[3].asked, 1498u);
    EXPECT_EQ (device->readCalls[3].bufferOffset, 512);
    // 1005 words: the 10-byte header plus 1000 data words.
    EXPECT_EQ (device->rawWordCount(), 1005u);
    EXPECT_EQ (replyWords(), words);

    device->queueReply (shortReply (0, { 1 }));
    ASSERT_TRUE (transact());
    // A smaller reply leaves the capacity at 2048.
    EXPECT_EQ (device->capacity(), 2048u);
}

TEST_F (DeviceTest, SecondReadStartsAtAnEvenOffset)
{
    const auto words = countingWords (400);
    const auto longFrame = longReply (0, words);
    // The frame is 810 bytes; the first read stops at an odd 511 bytes, and the second is scripted
    // to resend from byte 510.
    device->queueReply (slice (longFrame, 0, 511));
    device->queueReply (slice (longFrame, 510, longFrame.size() - 511));
    ASSERT_TRUE (transact());

    ASSERT_EQ (device->readCalls.size(), 2u);
    // The core rounds 511 down to 510 and asks for 810 - 511 = 299 bytes, so the buffer ends one
    // byte short of the frame.
    EXPECT_EQ (device->readCalls[1].bufferOffset, 510);
    EXPECT_EQ (device->readCalls[1].asked, (uint32_t) longFrame.size() - 511);
    EXPECT_EQ (device->rawWordCount(), (uint32_t) longFrame.size() / 2);
    // The last byte the device sent has no room: the final word is not reported.
    EXPECT_EQ (device->getReplyWordCount(), 399u);
    EXPECT_EQ (replyWords(), std::vector<uint16_t> (words.begin(), words.end() - 1));
}

TEST_F (DeviceTest, LongReplyEndsAtItsAnnouncedLength)
{
    auto frame = longReply (0, { 4, 5 });
    // Pads the 14-byte frame to 40 bytes, past the length it announces.
    frame.resize (40, 0xEE);
    device->queueReply (frame);
    ASSERT_TRUE (transact());
    EXPECT_EQ (device->readCalls.size(), 1u);
    // The raw count follows the announced 7 words, not the 20 that arrived.
    EXPECT_EQ (device->rawWordCount(), 7u);
    EXPECT_EQ (replyWords(), (std::vector<uint16_t> { 4, 5 }));
    EXPECT_EQ (std::memcmp (device->buffer(), frame.data(), frame.size()), 0) << "every received byte is kept";
}

TEST_F (DeviceTest, LongHeaderWithoutWholeCountTakesNoSecondRead)
{
    // 9 bytes: the count word at bytes 8 and 9 is incomplete, so no second read is made and the
    // raw count is 9 / 2 = 4.
    device->queueReply (slice (longReply (0, countingWords (100)), 0, 9));
    ASSERT_TRUE (transact());
    EXPECT_EQ (device->readCalls.size(), 1u);
    EXPECT_EQ (device->rawWordCount(), 4u);
    EXPECT_EQ (device->getReplyWordCount(), 0u);
}
