/*
 * Drives the programming worker against the recording bus and checks what reaches the device,
 * using three table-driven suites and a few single tests. Each test opens a package of images with
 * a device setup and runs the worker on one image. It then compares the logged device requests,
 * the bytes each range received, the recorded progress rows and the file's final progress state.
 * The block table checks how images are cut into fragments and blocks, and the poll table checks
 * how finalize and verify replies are followed. The failure table refuses one request, or stops
 * the thread at it, and checks that the run ends as failed with nothing sent afterwards.
 */
#include "ProgrammingFixture.h"

#include <gmock/gmock.h>

using namespace kavra::test;
using ::testing::ElementsAreArray;

namespace
{
// Replaces the default range with one from 0x10000 to 0x100000 of kind 1, using the fragment size
// under test; both poll scripts stay empty, so every poll finds nothing to report.
const DeviceSetup bigRange (uint32_t fragmentWords)
{
    DeviceSetup setup;
    setup.fragmentWordSize = fragmentWords;
    setup.ranges = { { 0x10000, 0x100000, 1 } };
    return setup;
}

std::vector<std::string> repeated (const std::string& request, size_t count)
{
    return std::vector<std::string> (count, request);
}

// Joins the parts in their given order, so an expected request list can be written as a head,
// repeated blocks and a tail.
std::vector<std::string> concat (std::vector<std::vector<std::string>> parts)
{
    std::vector<std::string> all;

    for (auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());

    return all;
}

// The requests that follow the last block when both poll scripts are empty: one finalize and one
// verify, each answered with nothing to report.
const std::vector<std::string> finishing { "end", "finalize ffff/32", "done", "verify ffff/32/0" };

//==============================================================================
struct BlockCase
{
    const char* name;
    uint32_t fragmentWords;
    uint32_t imageBytes;
    std::vector<std::string> blocks;   // the block requests of the run
};

// Googletest prints a parameter through this, so a failing case shows its name.
std::ostream& operator<< (std::ostream& out, const BlockCase& c) { return out << c.name; }

// In the expected requests a fragment is 2 * fragmentWords bytes, and "block N xK" carries K
// fragments of N words. With 256 words (512 bytes) a 1 MiB image is 2048 fragments, sent as
// sixteen blocks of 128. With one-word fragments, 100 bytes are 50 fragments: twelve blocks of
// four and one of two. Five bytes with two-word fragments become two 4-byte fragments, three bytes
// of them padding.
const BlockCase blockCases[] = {
    { "fragments256_1MiB_sixteen64KiBBlocks", 256, 1 << 20, repeated ("block 256 x128", 16) },
    { "fragments256_4KiB_two2KiBBlocks", 256, 4096, repeated ("block 256 x4", 2) },
    { "fragments1_100Bytes_halvedToFourWords", 1, 100, concat ({ repeated ("block 1 x4", 12), { "block 1 x2" } }) },
    { "fragments2_5Bytes_oddByteAndPadding", 2, 5, { "block 2 x2" } },
    { "fragments8000_10Bytes_oneFragment", 0x8000, 10, { "block 32768 x1" } },
    { "fragments8000_256KiB_whole128KiBBlocks", 0x8000, 0x40000, repeated ("block 32768 x2", 2) },
    { "fragmentsFFFF_128KiB_oneFragmentABlock", 0xFFFF, 0x20000, repeated ("block 65535 x1", 2) },
};

// Each block case runs twice, with the tuple's bool choosing a compressed or a plainly stored
// image.
class BlockSizes : public ProgrammingFixture,
                   public ::testing::WithParamInterface<std::tuple<BlockCase, bool>>
{
};

// The device gets every image byte once, in order, padded with 0xFF to whole fragments,
// whether the package stores the image plainly or compressed.
TEST_P (BlockSizes, SendsWholeFragmentsOfTheImage)
{
    const auto& [c, compressed] = GetParam();
    const auto bytes = image (c.imageBytes);
    open ({ compressed ? compressedImage (bytes) : storedImage (bytes) }, bigRange (c.fragmentWords));

    runWorker (0);

    EXPECT_TRUE (outcome().success);
    EXPECT_THAT (deviceRequests(), ElementsAreArray (concat ({ { "begin 10000" }, c.blocks, finishing })));
    // The range must receive a multiple of 2 * fragmentWords bytes, so 5 bytes with fragmentWords
    // 2 arrive as 8.
    EXPECT_EQ (bus.bytesSentTo (0x10000), padded (bytes, 2 * (size_t) c.fragmentWords));
    // Every successful run in this file expects 4 as the file's final progress state.
    EXPECT_EQ (zip.files[0].progressState, 4u);

    // The last block brought the row to 100 percent.
    const auto seen = rows();
    // The rows hold the row as it was at each request, so the row seen at "end" is the one left by
    // the last block.
    auto atEnd = std::find_if (seen.begin(), seen.end(), [] (auto& r) { return r.request == "end"; });
    ASSERT_NE (atEnd, seen.end());
    EXPECT_EQ (atEnd->state, 1u);
    EXPECT_EQ (atEnd->percent, 100);
    // bytesDone counts image bytes and not padding, so it equals imageBytes even when the last
    // fragment was padded.
    EXPECT_EQ (dialog->usbThread.bytesDone, c.imageBytes);
}

INSTANTIATE_TEST_SUITE_P (Worker, BlockSizes,
                          ::testing::Combine (::testing::ValuesIn (blockCases), ::testing::Bool()),
                          [] (const auto& info)
                          {
                              // Produces names such as
                              // fragments2_5Bytes_oddByteAndPadding_compressed, one for each case
                              // and storage choice.
                              return std::string (std::get<0> (info.param).name)
                                     + (std::get<1> (info.param) ? "_compressed" : "_stored");
                          });

class EmptyImage : public ProgrammingFixture {};

TEST_F (EmptyImage, RunsBeginToVerifyWithoutBlocks)
{
    open ({ storedImage ({}) });

    runWorker (0);

    EXPECT_TRUE (outcome().success);
    EXPECT_THAT (deviceRequests(), ElementsAreArray (concat ({ { "begin 10000" }, finishing })));
    ASSERT_GE (rows().size(), 2u);
    // No block was sent, so the row seen at "end" keeps state 1 at 0 percent, where a non-empty
    // image reaches 100.
    EXPECT_EQ (rows()[1].request, "end");
    EXPECT_EQ (rows()[1].state, 1u);
    EXPECT_EQ (rows()[1].percent, 0);
    EXPECT_EQ (zip.files[0].progressState, 4u);
}

//==============================================================================
struct PollCase
{
    const char* name;
    std::vector<PollReply> finalizeReplies;
    std::vector<PollReply> verifyReplies;
    // The expected requests after the two blocks that the 4096-byte image always produces here.
    std::vector<std::string> afterBlocks;
    std::string rowRequest;             // the row as it was when this request came
    uint32_t rowState;
    uint16_t rowPercent;
};

std::ostream& operator<< (std::ostream& out, const PollCase& c) { return out << c.name; }

// Reply fields are given in order: hasRecord, progress, delayMs, param. In the expected lists each
// repeated poll carries the previous reply's delay and param: a verify reply with delay 5 and
// param 7 leads to "verify ffff/5/7". A reply without a record ends finalize polling and moves on
// to "done", and a progress of 150 reaches the row unchanged.
const PollCase pollCases[] = {
    { "nothingToReport", {}, {}, finishing, "verify ffff/32/0", 1, 100 },
    { "finalizeProgressWithDelay0", { { true, 40, 0 }, { true, 0xFFFF, 0 } }, {},
      { "end", "finalize ffff/32", "finalize ffff/0", "done", "verify ffff/32/0" }, "finalize ffff/0", 2, 40 },
    { "finalizeStatus0EndsTheWait", { { true, 40, 3 }, { false } }, {},
      { "end", "finalize ffff/32", "finalize ffff/3", "done", "verify ffff/32/0" }, "done", 2, 40 },
    { "verifyParamEchoed", {}, { { true, 30, 5, 7 }, { true, 0xFFFF, 0, 0 } },
      { "end", "finalize ffff/32", "done", "verify ffff/32/0", "verify ffff/5/7" }, "verify ffff/5/7", 3, 30 },
    { "verifyProgressAbove100", {}, { { true, 150, 0, 0x12345678 }, { true, 0xFFFF, 0, 0 } },
      { "end", "finalize ffff/32", "done", "verify ffff/32/0", "verify ffff/0/12345678" }, "verify ffff/0/12345678", 3, 150 },
};

class Polls : public ProgrammingFixture, public ::testing::WithParamInterface<PollCase> {};

TEST_P (Polls, FollowTheDevice)
{
    const auto& c = GetParam();
    auto setup = bigRange (256);
    setup.finalizeReplies = c.finalizeReplies;
    setup.verifyReplies = c.verifyReplies;
    // A 4096-byte image with 256-word fragments gives exactly two blocks of four fragments, which
    // the expected list below relies on.
    open ({ storedImage (image (4096)) }, setup);

    runWorker (0);

    EXPECT_TRUE (outcome().success);
    EXPECT_THAT (deviceRequests(), ElementsAreArray (concat ({ { "begin 10000" }, repeated ("block 256 x4", 2), c.afterBlocks })));

    const auto seen = rows();
    // Finds the first row seen at the case's request; in this table state 2 appears during
    // finalize polls and state 3 during verify polls.
    auto at = std::find_if (seen.begin(), seen.end(), [&] (auto& r) { return r.request == c.rowRequest; });
    ASSERT_NE (at, seen.end());
    EXPECT_EQ (at->state, c.rowState);
    EXPECT_EQ (at->percent, c.rowPercent);
    EXPECT_EQ (zip.files[0].progressState, 4u);
}

INSTANTIATE_TEST_SUITE_P (Worker, Polls, ::testing::ValuesIn (pollCases),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
enum class Act { refuse, stop };

struct FailureCase
{
    const char* name;
    std::function<ImageSetup()> makeImage;
    std::function<void (QelZip::ArchivedFile&)> damage;   // applied after the range check
    std::string at;                                        // request prefix that triggers act
    // Counts from 1 among the requests that start with at; it is ignored when at is empty.
    int occurrence;
    // refuse makes the request fail; stop lets the request through after asking the thread to
    // exit.
    Act act;
    std::vector<PollReply> finalizeReplies;
    std::vector<PollReply> verifyReplies;
    uint32_t fragmentWords;
    // The expected outcome error text; it is empty for refused requests, for stops and for a
    // fragment size of 0.
    const char* error;
    // 0 when the run fails at begin or while unpacking a compressed image, 5 in every other case.
    uint32_t rowState;
    std::vector<std::string> requests;
};

std::ostream& operator<< (std::ostream& out, const FailureCase& c) { return out << c.name; }

ImageSetup stored4K() { return storedImage (image (4096)); }
ImageSetup compressed4K() { return compressedImage (image (4096)); }

// Rebuilds the compressed block from the image bytes, lets edit change it and keeps the result as
// the package's block, so a case can alter bytes inside the compressed data.
ImageSetup compressed4KWith (const std::function<void (std::vector<uint8_t>&)>& edit)
{
    auto setup = compressed4K();
    setup.block = compressedBlock (setup.bytes);
    edit (setup.block);
    return setup;
}

// Adds delta to the little-endian 32-bit value at byte at, wrapping modulo 2^32. For example,
// bytes 00 10 00 00 with delta -1 are read as 0x1000 and written back as FF 0F 00 00.
void add32 (std::vector<uint8_t>& block, size_t at, int32_t delta)
{
    uint32_t value = 0;

    for (int i = 3; i >= 0; --i)
        value = (value << 8) | block[at + (size_t) i];

    value += (uint32_t) delta;

    for (int i = 0; i < 4; ++i)
        block[at + (size_t) i] = (uint8_t) (value >> (8 * i));
}

const std::vector<std::string> twoBlocks { "begin 10000", "block 256 x4", "block 256 x4" };
// A single busy reply at 40 percent, so one more poll of that kind follows before its script runs
// out.
const std::vector<PollReply> busyOnce { { true, 40, 0, 0 } };
const std::vector<PollReply> busyTwice { { true, 40, 0, 0 }, { true, 50, 0, 0 } };

// The compressed cases fail before any request, so their expected list is empty. The other cases
// are placed by at and occurrence: blockRefused refuses the second block request, so its list ends
// at that block. storedPastFileEnd grows the entry past the file, so two blocks go out before the
// read fails.
const FailureCase failureCases[] = {
    { "compressedNotInFile", compressed4K, [] (auto& f) { f.dataOffset += 1 << 20; }, "", 0, Act::refuse, {}, {}, 256,
      "Can not access source data", 0, {} },
    { "compressedDamaged", [] { return compressed4KWith ([] (auto& b) { b[12] = (uint8_t) ((b[12] & ~6) | 2); }); }, {},
      "", 0, Act::refuse, {}, {}, 256, "Error decompressing block", 0, {} },
    { "compressedExpectsMore", [] { return compressed4KWith ([] (auto& b) { add32 (b, 4, 1); }); }, {},
      "", 0, Act::refuse, {}, {}, 256, "Error decompressing block", 0, {} },
    { "compressedExpectsLess", [] { return compressed4KWith ([] (auto& b) { add32 (b, 4, -1); }); }, {},
      "", 0, Act::refuse, {}, {}, 256, "Error decompressing block", 0, {} },
    { "compressedLongerThanEntry", [] { return compressed4KWith ([] (auto& b) { add32 (b, 8, 1); }); }, {},
      "", 0, Act::refuse, {}, {}, 256, "Error decompressing block", 0, {} },
    { "compressedEntryBelowHeader", compressed4K, [] (auto& f) { f.compressedSize = 11; }, "", 0, Act::refuse, {}, {}, 256,
      "Error decompressing block", 0, {} },
    { "compressedInflatesToNothing", [] { return compressedImage ({}); }, {}, "", 0, Act::refuse, {}, {}, 256,
      "Error decompressing block", 0, {} },
    { "fragmentSize0", stored4K, {}, "", 0, Act::refuse, {}, {}, 0, "", 5, {} },
    { "beginRefused", stored4K, {}, "begin", 1, Act::refuse, {}, {}, 256, "", 0, { "begin 10000" } },
    { "stopBeforeABlock", stored4K, {}, "block", 1, Act::stop, {}, {}, 256, "", 5, { "begin 10000", "block 256 x4" } },
    { "storedPastFileEnd", stored4K, [] (auto& f) { f.size += 3000; }, "", 0, Act::refuse, {}, {}, 256,
      "Can not access source data", 5, twoBlocks },
    { "blockRefused", stored4K, {}, "block", 2, Act::refuse, {}, {}, 256, "", 5, twoBlocks },
    { "endRefused", stored4K, {}, "end", 1, Act::refuse, {}, {}, 256, "", 5, concat ({ twoBlocks, { "end" } }) },
    { "firstFinalizeRefused", stored4K, {}, "finalize", 1, Act::refuse, {}, {}, 256, "", 5,
      concat ({ twoBlocks, { "end", "finalize ffff/32" } }) },
    { "laterFinalizeRefused", stored4K, {}, "finalize", 2, Act::refuse, busyOnce, {}, 256, "", 5,
      concat ({ twoBlocks, { "end", "finalize ffff/32", "finalize ffff/0" } }) },
    { "stopDuringFinalizePolls", stored4K, {}, "finalize", 2, Act::stop, busyTwice, {}, 256, "", 5,
      concat ({ twoBlocks, { "end", "finalize ffff/32", "finalize ffff/0" } }) },
    { "doneRefused", stored4K, {}, "done", 1, Act::refuse, {}, {}, 256, "", 5,
      concat ({ twoBlocks, { "end", "finalize ffff/32", "done" } }) },
    { "firstVerifyRefused", stored4K, {}, "verify", 1, Act::refuse, {}, {}, 256, "", 5, concat ({ twoBlocks, finishing }) },
    { "laterVerifyRefused", stored4K, {}, "verify", 2, Act::refuse, {}, busyOnce, 256, "", 5,
      concat ({ twoBlocks, finishing, { "verify ffff/0/0" } }) },
    { "stopDuringVerifyPolls", stored4K, {}, "verify", 1, Act::stop, {}, busyTwice, 256, "", 5,
      concat ({ twoBlocks, finishing }) },
};

class Failures : public ProgrammingFixture, public ::testing::WithParamInterface<FailureCase> {};

// Every failure ends the run with one done message that says so, and nothing after the failure reaches the device.
TEST_P (Failures, EndTheImageAsFailed)
{
    const auto& c = GetParam();
    auto setup = bigRange (c.fragmentWords);
    setup.finalizeReplies = c.finalizeReplies;
    setup.verifyReplies = c.verifyReplies;
    open ({ c.makeImage() }, setup);

    if (c.damage)
        c.damage (zip.files[0]);

    // The counter is shared, so every copy of the lambda counts the same matches, and atomic
    // because requests may arrive from the worker's thread.
    auto seen = std::make_shared<std::atomic<int>> (0);
    accept = [this, c, seen] (const std::string& request)
    {
        // Short-circuit order matters: seen only grows on requests with the prefix, so occurrence
        // 2 of "finalize" means the second finalize, whatever came before it.
        if (c.at.empty() || request.rfind (c.at, 0) != 0 || ++*seen != c.occurrence)
            return true;

        if (c.act == Act::stop)
            dialog->usbThread.signalThreadShouldExit();

        // stop returns true, so the triggering request still reaches the device and the log;
        // refuse returns false, which fails the request.
        return c.act == Act::stop;
    };

    runWorker (0);

    EXPECT_FALSE (outcome().success);
    EXPECT_EQ (outcome().error, c.error);
    // A failed run turns the start button into a retry.
    EXPECT_EQ (dialog->startButton->getButtonText(), "Retry Programming");
    EXPECT_EQ (zip.files[0].progressState, c.rowState);
    EXPECT_THAT (deviceRequests(), ElementsAreArray (c.requests));
}

INSTANTIATE_TEST_SUITE_P (Worker, Failures, ::testing::ValuesIn (failureCases),
                          [] (const auto& info) { return std::string (info.param.name); });

class NoRange : public ProgrammingFixture {};

TEST_F (NoRange, SendsNothingAndReportsFailure)
{
    open ({ stored4K() });
    // Sets the file by hand with no range and starts the thread directly rather than through
    // runWorker.
    dialog->usbThread.file = &zip.files[0];
    dialog->usbThread.range = nullptr;

    ASSERT_TRUE (dialog->usbThread.startThread());
    // The state 4 report is the sign that the thread has finished, so the outcome can be read once
    // it appears.
    ASSERT_TRUE (waitForRequest ("state 4"));

    EXPECT_FALSE (outcome().success);
    EXPECT_EQ (outcome().error, "");
    // Expects exactly one state 4 report, carrying 0, and no device request at all.
    EXPECT_EQ (bus.requestsStartingWith ("state 4"), std::vector<std::string> { "state 4 0" });
    EXPECT_TRUE (deviceRequests().empty());
    EXPECT_EQ (zip.files[0].progressState, 0u);
}

class Source : public ProgrammingFixture {};

// Images are read from wherever the archive lies inside its file.
TEST_F (Source, ArchiveBaseIsAddedToEveryOffset)
{
    // Different seeds give the two images different bytes, so reading from the wrong place cannot
    // match.
    const auto first = image (3000, 7), second = image (5000, 8);
    DeviceSetup setup;
    setup.ranges = { { 0x10000, 0x20000, 1 }, { 0x20000, 0x30000, 1 } };
    open ({ storedImage (first, 0x10000), compressedImage (second, 0x20000) }, setup, 4093);

    runWorker (0);   // the chain goes on with the second image
    // The second state 4 report marks the end of the second image, after the chain has moved on.
    ASSERT_TRUE (waitForRequest ("state 4", 2));

    // Both ranges use the default 256-word fragments, hence the padding to 512 bytes.
    EXPECT_EQ (bus.bytesSentTo (0x10000), padded (first, 512));
    EXPECT_EQ (bus.bytesSentTo (0x20000), padded (second, 512));
}
} // namespace
