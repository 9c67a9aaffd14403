/*
 * Tests the simulated USB device through its own control, bulk and interface calls, with no host
 * stack in between. Each test edits the fixture's DeviceConfig and then calls make() to build a
 * device from it. Tests cover descriptors, claiming interfaces, unplugging, the request and reply
 * exchange on the bulk endpoints, the request journal, blocks written into ranges, scripted
 * replies and each configured fault. Replies are checked with word(), which reads little-endian
 * 16-bit values at byte offsets.
 */
#include "RawRequests.h"
#include "usbsim/SimDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace usbsim;

namespace
{
// at() throws on an offset past the reply instead of reading beyond it.
uint16_t word (const std::vector<uint8_t>& bytes, size_t offset)
{
    return (uint16_t) (bytes.at (offset) | bytes.at (offset + 1) << 8);
}

class SimDeviceTest : public ::testing::Test
{
protected:
    DeviceConfig config;

    std::unique_ptr<Device> make() { return std::make_unique<Device> (config); }

    static bool send (Device& device, const std::vector<uint8_t>& bytes)
    {
        return device.bulkOut (outEndpoint, bytes.data(), (uint32_t) bytes.size());
    }

    // One read; empty optional-like result when the transfer failed.
    static bool read (Device& device, uint32_t length, std::vector<uint8_t>& bytes)
    {
        // The buffer is sized to the length asked for and cut to the bytes received, so a short or
        // failed read shows as a shorter vector.
        bytes.assign (length, 0);
        uint32_t received = 0;
        const bool ok = device.bulkIn (inEndpoint, bytes.data(), length, received);
        bytes.resize (received);
        return ok;
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT cannot return a value. A failure is
    // recorded and the reply, possibly empty, is still returned.
    static std::vector<uint8_t> transact (Device& device, const std::vector<uint8_t>& bytes)
    {
        std::vector<uint8_t> reply;
        EXPECT_TRUE (send (device, bytes));
        EXPECT_TRUE (read (device, 4096, reply));
        return reply;
    }
};
} // namespace

TEST_F (SimDeviceTest, DeviceDescriptorHasTheStandardLayout)
{
    config.vendorID = 0x1234;
    config.productID = 0xABCD;
    config.releaseNumber = 0x0207;
    config.iSerialNumber = 0;
    auto device = make();

    uint8_t buffer[64] = {};
    uint32_t done = 0;
    // Request type 0x80, request 6 and value 0x0100 form the standard GET_DESCRIPTOR for the
    // device descriptor. Expected bytes follow USB's field order, with the IDs and release
    // little-endian and string indexes 1, 2 and 0.
    ASSERT_TRUE (device->controlIn (0x80, 6, 0x0100, 0, buffer, sizeof (buffer), done));
    const std::vector<uint8_t> expected { 18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x34, 0x12, 0xCD, 0xAB, 0x07, 0x02, 1, 2, 0, 1 };
    EXPECT_EQ (std::vector<uint8_t> (buffer, buffer + done), expected);

    // Asking for 8 bytes gets exactly 8; the reply is cut to the requested length.
    ASSERT_TRUE (device->controlIn (0x80, 6, 0x0100, 0, buffer, 8, done));
    EXPECT_EQ (done, 8u);
}

TEST_F (SimDeviceTest, DeviceDescriptorCanArriveShort)
{
    config.faults.deviceDescriptorLength = 17;
    auto device = make();
    uint8_t buffer[18] = {};
    uint32_t done = 0;
    // The fault shortens the reply to 17 even though 18 bytes fit.
    ASSERT_TRUE (device->controlIn (0x80, 6, 0x0100, 0, buffer, sizeof (buffer), done));
    EXPECT_EQ (done, 17u);
}

TEST_F (SimDeviceTest, StringDescriptorsAreUtf16LittleEndian)
{
    config.strings = { { 1, u"A\u0141" }, { 5, u"Pad (RPC)" } };
    auto device = make();
    uint8_t buffer[256] = {};
    uint32_t done = 0;

    // U+0141 is one UTF-16 unit, so string 1 is 2 + 2 * 2 = 6 bytes.
    ASSERT_TRUE (device->controlIn (0x80, 6, 0x0301, 0, buffer, sizeof (buffer), done));
    EXPECT_EQ (std::vector<uint8_t> (buffer, buffer + done), (std::vector<uint8_t> { 6, 3, 'A', 0, 0x41, 0x01 }));

    // Only 7 bytes are returned, but the first byte still gives the full length: 2 header bytes
    // plus 9 units of "Pad (RPC)" is 20.
    ASSERT_TRUE (device->controlIn (0x80, 6, 0x0305, 0, buffer, 7, done));
    EXPECT_EQ (done, 7u);
    EXPECT_EQ (buffer[0], 2 + 2 * 9);

    // Index 0 returns the language list, here 0x0409.
    ASSERT_TRUE (device->controlIn (0x80, 6, 0x0300, 0, buffer, sizeof (buffer), done));
    EXPECT_EQ (std::vector<uint8_t> (buffer, buffer + done), (std::vector<uint8_t> { 4, 3, 0x09, 0x04 }));

    EXPECT_FALSE (device->controlIn (0x80, 6, 0x0302, 0, buffer, sizeof (buffer), done)) << "no such string";
    EXPECT_FALSE (device->controlIn (0x00, 6, 0x0301, 0, buffer, sizeof (buffer), done)) << "host to device";
    EXPECT_FALSE (device->controlIn (0x80, 6, 0x0200, 0, buffer, sizeof (buffer), done)) << "configuration";
}

// Interface 0 can be held once until closeInterface releases it; opening interface 1 fails as
// well.
TEST_F (SimDeviceTest, InterfaceOpensForOneHolderAtATime)
{
    auto device = make();
    EXPECT_TRUE (device->openInterface (0));
    EXPECT_TRUE (device->isInterfaceOpen (0));
    EXPECT_FALSE (device->openInterface (0));
    device->closeInterface (0);
    EXPECT_FALSE (device->isInterfaceOpen (0));
    EXPECT_TRUE (device->openInterface (0));
    EXPECT_FALSE (device->openInterface (1));
}

TEST_F (SimDeviceTest, UnpluggedDeviceAnswersNothing)
{
    auto device = make();
    // After unplug, control reads, interface opens and bulk writes all fail.
    device->unplug();
    EXPECT_FALSE (device->isAttached());
    uint8_t buffer[18] = {};
    uint32_t done = 0;
    EXPECT_FALSE (device->controlIn (0x80, 6, 0x0100, 0, buffer, sizeof (buffer), done));
    EXPECT_FALSE (device->openInterface (0));
    EXPECT_FALSE (send (*device, request (0x0F00)));
}

TEST_F (SimDeviceTest, DeviceCanStartDetached)
{
    config.attached = false;
    EXPECT_FALSE (make()->isAttached());
}

TEST_F (SimDeviceTest, TransfersNeedABulkEndpointOfTheirDirection)
{
    // The only OUT address, 0x02, is an interrupt endpoint, and 0x81 is an IN address, so both
    // writes are refused before anything is journaled.
    config.interfaces[0].endpoints = { { 0x81, EndpointType::bulk, 512 }, { 0x02, EndpointType::interrupt, 64 } };
    auto device = make();
    const auto bytes = request (0x0F00);
    EXPECT_FALSE (device->bulkOut (0x02, bytes.data(), (uint32_t) bytes.size()));
    EXPECT_FALSE (device->bulkOut (0x81, bytes.data(), (uint32_t) bytes.size()));
    EXPECT_TRUE (device->journal().empty());
}

TEST_F (SimDeviceTest, RequestIsJournaledAndAnsweredInShortForm)
{
    config.rpc.probeDataWords = 3;
    auto device = make();
    const auto reply = transact (*device, request (0x0F00, { 7, 8 }));

    // 8 header bytes plus probeDataWords 3 words is 14. Byte 6 holds the status (0 here), and the
    // data words start at byte 8.
    ASSERT_EQ (reply.size(), 8u + 6u);
    EXPECT_EQ (word (reply, 2), 0x7473);
    EXPECT_EQ (word (reply, 6), 0);
    EXPECT_EQ (word (reply, 8), 1);
    EXPECT_EQ (word (reply, 12), 3);

    const auto journal = device->journal();
    ASSERT_EQ (journal.size(), 1u);
    EXPECT_EQ (journal[0].command, 0x0F00);
    EXPECT_EQ (journal[0].data, (std::vector<uint16_t> { 7, 8 }));
}

TEST_F (SimDeviceTest, ReadsTakeThePendingReplyPieceByPiece)
{
    auto device = make();
    // The 0x0F01 reply is 8 + 20 bytes. A 10-byte read takes the front, the next read gets the
    // other 18, and then nothing is pending.
    ASSERT_TRUE (send (*device, request (0x0F01)));

    std::vector<uint8_t> first, second, third;
    ASSERT_TRUE (read (*device, 10, first));
    ASSERT_TRUE (read (*device, 512, second));
    EXPECT_EQ (first.size(), 10u);
    EXPECT_EQ (second.size(), 8u + 20u - 10u);
    EXPECT_FALSE (read (*device, 512, third)) << "nothing left to read";
}

TEST_F (SimDeviceTest, FlushAndNewRequestsDropAnUnreadReply)
{
    auto device = make();
    std::vector<uint8_t> reply;

    ASSERT_TRUE (send (*device, request (0x0F00)));
    // flushIn drops the pending reply. Later, writing 0x0F00 while the 0x0F01 reply is unread
    // replaces it, so the single read gets the 10-byte probe reply.
    device->flushIn (inEndpoint);
    EXPECT_FALSE (read (*device, 512, reply));

    ASSERT_TRUE (send (*device, request (0x0F01)));
    ASSERT_TRUE (send (*device, request (0x0F00)));
    ASSERT_TRUE (read (*device, 512, reply));
    EXPECT_EQ (reply.size(), 10u) << "only the probe's reply is left";
}

TEST_F (SimDeviceTest, MalformedRequestsGetNoReply)
{
    auto device = make();
    // Four bad writes: a changed magic byte, one byte short of the declared word count, 65 data
    // words, and 8 zero bytes. Each write is still accepted, but none gets a reply or a journal
    // entry.
    auto badMagic = request (0x0F00);
    badMagic[0] = 'b';
    auto wrongLength = request (0x0F00, { 1 });
    wrongLength.pop_back();
    auto tooManyWords = request (0x0F00, std::vector<uint16_t> (65, 0));

    for (const auto& bytes : { badMagic, wrongLength, tooManyWords, std::vector<uint8_t> (8, 0) })
    {
        std::vector<uint8_t> reply;
        EXPECT_TRUE (send (*device, bytes));
        EXPECT_FALSE (read (*device, 512, reply));
    }

    EXPECT_TRUE (device->journal().empty());
}

TEST_F (SimDeviceTest, LongRepliesUseTheLongForm)
{
    // Padding the 0x0F01 reply from 10 to 310 words forces the long form: signature at byte 2,
    // word count at byte 8, data from byte 10. That makes 10 + 2 * 310 bytes.
    config.faults.stReplyPadWords = 300;
    auto device = make();
    const auto list = transact (*device, request (0x0F01));
    ASSERT_EQ (list.size(), 10u + 2u * 310u);
    EXPECT_EQ (word (list, 2), 0x7453);
    EXPECT_EQ (word (list, 8), 310);
    EXPECT_EQ (word (list, 10), 0x0F00);
    EXPECT_EQ (word (list, 28), 0x1007);

    const auto probe = transact (*device, request (0x0F00));
    EXPECT_EQ (word (probe, 2), 0x7473) << "short replies keep the short form";
}

TEST_F (SimDeviceTest, EveryReplyCanBeLong)
{
    config.faults.longStReplies = true;
    auto device = make();
    // With longStReplies, even the one-word probe reply takes the long form: 10 header bytes + 2 =
    // 12.
    const auto probe = transact (*device, request (0x0F00));
    ASSERT_EQ (probe.size(), 12u);
    EXPECT_EQ (word (probe, 2), 0x7453);
    EXPECT_EQ (word (probe, 8), 1);
}

TEST_F (SimDeviceTest, ProgrammerInfoInBothLayouts)
{
    config.rpc.fragmentWordSize = 0x80;
    config.rpc.ranges = { { 0x0010, 0x0012, 3, "Firmware" }, { 0x0100, 0x0101, 9, "NameLongerThan12" } };

    // A fresh device for each layout. The reply holds 8 header bytes, 8 info bytes (fragment size
    // at 8, range count at 10, layout at 12), then one record per range of 16 or 24 bytes. Each
    // record starts with startHigh and endHigh. The name is cut to 12 bytes, at record offset 4 in
    // layout 0 or 12 in layout 1, and layout 1 also holds kind at offset 4.
    for (uint16_t layout : { 0, 1 })
    {
        config.rpc.layout = layout;
        auto device = make();
        const auto reply = transact (*device, request (0x1000, { 1 }));
        const size_t recordBytes = layout == 0 ? 16 : 24;
        ASSERT_EQ (reply.size(), 8u + 8u + 2 * recordBytes) << layout;
        EXPECT_EQ (word (reply, 8), 0x80);
        EXPECT_EQ (word (reply, 10), 2);
        EXPECT_EQ (word (reply, 12), layout);

        const size_t second = 16 + recordBytes;
        const size_t name = layout == 0 ? 4 : 12;
        EXPECT_EQ (word (reply, second), 0x0100);
        EXPECT_EQ (word (reply, second + 2), 0x0101);

        if (layout == 1)
        {
            EXPECT_EQ (word (reply, 16 + 4), 3);
        }

        EXPECT_EQ (std::string (reply.begin() + (long) (second + name), reply.begin() + (long) (second + name + 12)),
                   "NameLongerTh");
    }
}

TEST_F (SimDeviceTest, BlocksLandAtTheBeginAddress)
{
    config.rpc.ranges = { { 0x0001, 0x0002, 0, "A" }, { 0x0003, 0x0004, 0, "B" } };
    auto device = make();
    // Begins at word 0x0010 of high word 0x0003, which is range B, read back as rangeWords(1).
    transact (*device, request (0x1001, { 0x0010, 0x0003 }));

    // Two 4-byte blocks of two words each fill words 0x10 to 0x13. The words on each side stay
    // 0xFFFF, range A stays blank, and index 2 does not exist, so it gives an empty vector.
    ASSERT_TRUE (send (*device, request (0x1003, {}, 4, 2)));
    const std::vector<uint8_t> first { 1, 0, 2, 0 }, second { 3, 0, 4, 0 };
    std::vector<uint8_t> reply;
    EXPECT_FALSE (read (*device, 512, reply)) << "no reply before the last block";
    ASSERT_TRUE (send (*device, first));
    ASSERT_TRUE (send (*device, second));
    ASSERT_TRUE (read (*device, 512, reply));

    const auto words = device->rangeWords (1);
    ASSERT_EQ (words.size(), 0x10000u);
    EXPECT_EQ (words[0x0F], 0xFFFF);
    EXPECT_EQ (std::vector<uint16_t> (words.begin() + 0x10, words.begin() + 0x14), (std::vector<uint16_t> { 1, 2, 3, 4 }));
    EXPECT_EQ (words[0x14], 0xFFFF);
    EXPECT_EQ (device->rangeWords (0), std::vector<uint16_t> (0x10000, 0xFFFF));
    EXPECT_TRUE (device->rangeWords (2).empty());
    EXPECT_EQ (device->journal().back().blocksReceived, 2u);
}

TEST_F (SimDeviceTest, ScriptsPlayInOrderThenReportNothing)
{
    config.rpc.finalizeScript = { { 1, 30, 5, 0, "", -1 }, { 1, 0xFFFF, 0, 0, "", -1 } };
    config.rpc.programStateScripts[6] = { { 1, 0xFFFF, 0, 0x00010002, "Restart", -1 } };
    auto device = make();

    // Each 0x1001 restarts the finalize script. The 0x1005 replies carry progress 30, then 0xFFFF
    // at byte 8, and once the script is used up a bare 8-byte reply with status 0.
    for (int image = 0; image < 2; ++image)
    {
        transact (*device, request (0x1001, { 0, 0 }));
        EXPECT_EQ (word (transact (*device, request (0x1005, { 0xFFFF, 50 })), 8), 30);
        EXPECT_EQ (word (transact (*device, request (0x1005, { 0xFFFF, 50 })), 8), 0xFFFF);
        const auto done = transact (*device, request (0x1005, { 0xFFFF, 50 }));
        EXPECT_EQ (done.size(), 8u);
        EXPECT_EQ (word (done, 6), 0);
    }

    const auto state = transact (*device, request (0x1007, std::vector<uint16_t> (37, 0)));
    EXPECT_EQ (word (state, 6), 0) << "no script for state 0";

    // 0x1007 takes 37 words: word 0 is the state, and words 3 and 4 form the parameter high half
    // first, giving 0xAAAABBBB. State 6's reply is 8 + 72 bytes, with the script's message from
    // byte 16.
    std::vector<uint16_t> restart (37, 0);
    restart[0] = 6;
    restart[3] = 0xAAAA;
    restart[4] = 0xBBBB;
    const auto reply = transact (*device, request (0x1007, restart));
    ASSERT_EQ (reply.size(), 8u + 72u);
    EXPECT_EQ (word (reply, 6), 1);
    EXPECT_EQ (word (reply, 12), 0x0002) << "low word of the parameter first";
    EXPECT_EQ (word (reply, 14), 0x0001);
    EXPECT_EQ (std::string ((const char*) reply.data() + 16), "Restart");
    EXPECT_EQ (device->programStates(), (std::vector<int> { 0, 6 }));
    EXPECT_EQ (device->programStateParams(), (std::vector<uint32_t> { 0, 0xAAAABBBB }));
}

TEST_F (SimDeviceTest, PollRepliesCanCarryAnyWordCount)
{
    config.rpc.verifyScript = { { 1, 1, 2, 0x00030004, "", 3 }, { 2, 1, 2, 0, "", -1 } };
    config.faults.wrongDataWordsAt = 3;
    auto device = make();
    // The first step asks for 3 data words, giving 8 + 6 bytes. The second gives -1 and falls back
    // to 4 words, giving 8 + 8. The third finds the script used up.
    EXPECT_EQ (transact (*device, request (0x1006, { 0, 0, 0, 0 })).size(), 8u + 6u);
    EXPECT_EQ (transact (*device, request (0x1006, { 0, 0, 0, 0 })).size(), 8u + 8u);
    EXPECT_EQ (transact (*device, request (0x1006, { 0, 0, 0, 0 })).size(), 8u + 2u) << "status 0, one word too many";
}

// Faults at the pipe level, each striking transaction 2 or block 2.
TEST_F (SimDeviceTest, FaultsStrikeTheirTransferOnly)
{
    std::vector<uint8_t> reply;

    // shortReplyAt cuts transaction 2's reply to 6 bytes, less than a whole 8-byte header.
    config.faults = {};
    config.faults.shortReplyAt = 2;
    auto device = make();
    transact (*device, request (0x0F00));
    ASSERT_TRUE (send (*device, request (0x0F01)));
    ASSERT_TRUE (read (*device, 512, reply));
    EXPECT_EQ (reply.size(), 6u);

    config.faults = {};
    config.faults.emptyReplyAt = 2;
    device = make();
    transact (*device, request (0x0F00));
    ASSERT_TRUE (send (*device, request (0x0F00)));
    ASSERT_TRUE (read (*device, 512, reply));
    EXPECT_TRUE (reply.empty());

    config.faults = {};
    // The bad signature strikes transaction 2 only; transaction 3 is normal again.
    config.faults.badSignatureAt = 2;
    device = make();
    transact (*device, request (0x0F00));
    EXPECT_EQ (word (transact (*device, request (0x0F00)), 2), 0x7878);
    EXPECT_EQ (word (transact (*device, request (0x0F00)), 2), 0x7473);

    config.faults = {};
    // The failed write is transaction 2. The next request still gets the full 10-byte probe reply.
    config.faults.failRequestWriteAt = 2;
    device = make();
    transact (*device, request (0x0F00));
    EXPECT_FALSE (send (*device, request (0x0F00)));
    EXPECT_EQ (transact (*device, request (0x0F00)).size(), 10u);

    config.faults = {};
    // Transaction 1 loses its only read. Transaction 2's padded reply is 10 + 2 * 310 = 630 bytes,
    // so the first 512-byte read succeeds and the read for the rest fails.
    config.faults.failFirstReadAt = 1;
    config.faults.failSecondReadAt = 2;
    config.faults.stReplyPadWords = 300;
    device = make();
    ASSERT_TRUE (send (*device, request (0x0F00)));
    EXPECT_FALSE (read (*device, 512, reply));
    ASSERT_TRUE (send (*device, request (0x0F01)));
    EXPECT_TRUE (read (*device, 512, reply));
    EXPECT_FALSE (read (*device, 512, reply));

    config.faults = {};
    config.faults.inPipeStalled = true;
    EXPECT_TRUE (make()->isInPipeStalled());
}

TEST_F (SimDeviceTest, UnplugFaultsEndEveryLaterTransfer)
{
    const std::vector<uint8_t> block (4, 0);

    // From transaction 2 on, every write fails and the device stays detached.
    config.faults.unplugAtTransaction = 2;
    auto device = make();
    transact (*device, request (0x0F00));
    EXPECT_FALSE (send (*device, request (0x0F00)));
    EXPECT_FALSE (device->isAttached());
    EXPECT_FALSE (send (*device, request (0x0F00)));

    config.faults = {};
    // Of the three announced blocks, block 1 arrives and block 2 unplugs the device, so the
    // journal records one block and no reply comes.
    config.faults.unplugAtBlock = 2;
    device = make();
    ASSERT_TRUE (send (*device, request (0x1003, {}, 4, 3)));
    EXPECT_TRUE (send (*device, block));
    EXPECT_FALSE (send (*device, block));
    EXPECT_FALSE (device->isAttached());
    std::vector<uint8_t> reply;
    EXPECT_FALSE (read (*device, 512, reply));
    EXPECT_EQ (device->journal().back().blocksReceived, 1u);
}

TEST_F (SimDeviceTest, FailedBlockAbandonsTheTransaction)
{
    // Block 1 fails, the 0x1003 transaction is dropped, and the device reads the next write as a
    // new request.
    config.faults.failBlockWriteAt = 1;
    auto device = make();
    const std::vector<uint8_t> block (4, 0);
    ASSERT_TRUE (send (*device, request (0x1003, {}, 4, 2)));
    EXPECT_FALSE (send (*device, block));
    EXPECT_EQ (transact (*device, request (0x0F00)).size(), 10u) << "the next write is a request again";
}

TEST_F (SimDeviceTest, ReplyDelayHoldsTheReplyBack)
{
    config.rpc.replyDelayMs = 30;
    auto device = make();
    // The delay is measured from after the write, so the read must take at least 30 ms.
    ASSERT_TRUE (send (*device, request (0x0F00)));
    const auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> reply;
    ASSERT_TRUE (read (*device, 512, reply));
    EXPECT_GE (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (30));
}

TEST_F (SimDeviceTest, OneDeviceServesTwoThreads)
{
    // An observer thread reads descriptors and the journal in a loop while this thread runs 500
    // transactions. The observer's results are ignored; all 500 requests must still be journaled.
    auto device = make();
    std::atomic<bool> stop { false };
    std::thread observer ([&] {
        while (! stop)
        {
            uint8_t buffer[18];
            uint32_t done = 0;
            device->controlIn (0x80, 6, 0x0100, 0, buffer, sizeof (buffer), done);
            (void) device->journal().size();
        }
    });

    for (int i = 0; i < 500; ++i)
        transact (*device, request (0x0F00));

    stop = true;
    observer.join();
    EXPECT_EQ (device->journal().size(), 500u);
}
