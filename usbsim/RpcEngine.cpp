/*
 * Plays the device side of the RPC protocol for one simulated device. receive takes each bulk OUT
 * transfer either as a new request or as one of the data blocks its header announced, and logs
 * each request in the journal. Once the last block arrives, execute builds the answer, queueReply
 * frames it, and send hands it out over one or more bulk IN reads. Program blocks land in
 * per-range memory starting at the ProgramBegin address, and ProgramEnd or ProgrammingDone dump
 * that range. Transaction, block and read counters decide when the configured faults fire.
 */
#include "RpcEngine.h"
#include "RangeDump.h"

#include "rpc/KavraRpcProtocol.h"

#include <algorithm>
#include <atomic>
#include <cstring>

using namespace KavraRpcProtocol;

namespace usbsim
{

namespace
{
// The most data words a short reply holds within one frame; any more, or the longStReplies fault,
// switch to the long header.
constexpr uint32_t maxShortReplyWords = (frameBytes - shortReplyHeaderBytes) / 2;
// A first read hit by shortReplyAt delivers at most this many bytes.
constexpr uint32_t shortReplyBytes = 6;

uint32_t rangeWordCount (const RangeConfig& range)
{
    // Ranges are given as high halves of word addresses, so startHigh 1 and endHigh 3 cover
    // 0x20000 words; an empty or reversed range has none.
    return range.endHigh > range.startHigh ? (uint32_t) (range.endHigh - range.startHigh) << 16 : 0;
}

void appendText (std::vector<uint16_t>& words, const std::string& text, size_t bytes)
{
    // The text is cut or zero-padded to exactly bytes, then packed two bytes per word with
    // readLE16.
    std::vector<uint8_t> padded (bytes, 0);
    std::memcpy (padded.data(), text.data(), std::min (bytes, text.size()));

    for (size_t i = 0; i < bytes; i += 2)
        words.push_back (readLE16 (padded.data() + i));
}

// Shared by all engines, so each device gets its own number, starting at 1, for its dump file
// names.
std::atomic<int> devicesMade { 0 };
} // namespace

RpcEngine::RpcEngine (const DeviceConfig& config)
    : attached (config.attached), cfg (config), deviceNumber (++devicesMade), dumpFolder (rangeDumpFolder()),
      memory (config.rpc.ranges.size())
{
}

bool RpcEngine::receive (const uint8_t* data, uint32_t length)
{
    if (! attached)
        return false;

    // A nonzero blocksLeft means the last request still expects data blocks, so this transfer is
    // taken as one of them.
    if (blocksLeft > 0)
    {
        ++block;

        // unplugAtBlock and failBlockWriteAt are compared with the running block count, not with a
        // position inside the current request.
        if (cfg.faults.unplugAtBlock == block)
            attached = false;

        // A lost block abandons the transaction; the device waits for a new request.
        if (! attached || cfg.faults.failBlockWriteAt == block)
        {
            blocksLeft = 0;
            return false;
        }

        receiveBlock (data, length);
        return true;
    }

    // Every request transfer, even one ignored below, starts a new transaction, resets the read
    // count and drops any unread reply.
    ++transaction;
    readsThisTransaction = 0;
    discardReply();

    if (cfg.faults.unplugAtTransaction == transaction)
        attached = false;

    if (! attached || cfg.faults.failRequestWriteAt == transaction)
        return false;

    // Bytes that are no request are taken and ignored: no reply follows.
    if (length < requestHeaderBytes)
        return true;

    const auto header = readRequestHeader (data);

    // Wrong magic, too many data words, or a length that does not match the header is also
    // swallowed with no journal entry; with dataWords 3 the transfer must be exactly
    // requestHeaderBytes + 6 bytes.
    if (header.magic != requestMagic || header.dataWords > maxRequestDataBytes / 2
        || length != requestHeaderBytes + 2u * header.dataWords)
        return true;

    JournalEntry entry;
    entry.command = header.command;
    entry.blockBytes = header.blockBytes;
    entry.blockCount = header.blockCount;

    for (uint32_t i = 0; i < header.dataWords; ++i)
        entry.data.push_back (readLE16 (data + requestHeaderBytes + 2 * i));

    journal.push_back (std::move (entry));

    // A request with both blockBytes and blockCount nonzero waits for that many block transfers;
    // any other request runs at once.
    if (header.blockBytes != 0 && header.blockCount != 0)
        blocksLeft = header.blockCount;
    else
        execute();

    return true;
}

void RpcEngine::receiveBlock (const uint8_t* data, uint32_t length)
{
    auto& entry = journal.back();
    ++entry.blocksReceived;

    // Only ProgramBlock data reaches memory; blocks of other commands are counted and dropped.
    // length / 2 ignores an odd trailing byte.
    if (entry.command == cmdProgramBlock)
        writeWords (data, length / 2);

    if (--blocksLeft == 0)
        execute();
}

void RpcEngine::writeWords (const uint8_t* data, uint32_t count)
{
    const auto& ranges = cfg.rpc.ranges;

    // writeAddress advances for every word, including dropped ones, so later words keep their
    // positions.
    for (uint32_t i = 0; i < count; ++i, ++writeAddress)
    {
        // Words outside every range are dropped, as a device would ignore them.
        for (size_t r = 0; r < ranges.size(); ++r)
        {
            const uint32_t start = (uint32_t) ranges[r].startHigh << 16;

            if (writeAddress < start || writeAddress - start >= rangeWordCount (ranges[r]))
                continue;

            if (memory[r].empty())
                memory[r].assign (rangeWordCount (ranges[r]), 0xFFFF);

            memory[r][writeAddress - start] = readLE16 (data + 2 * i);
            break;
        }
    }
}

std::vector<uint16_t> RpcEngine::rangeWords (int rangeIndex) const
{
    if (rangeIndex < 0 || (size_t) rangeIndex >= cfg.rpc.ranges.size())
        return {};

    // A range never written is reported as all 0xFFFF without allocating its memory.
    if (! memory[(size_t) rangeIndex].empty())
        return memory[(size_t) rangeIndex];

    return std::vector<uint16_t> (rangeWordCount (cfg.rpc.ranges[(size_t) rangeIndex]), 0xFFFF);
}

std::vector<uint16_t> RpcEngine::programmerInfo() const
{
    const auto& rpc = cfg.rpc;
    // Fragment size, range count, layout and a zero word; each range then adds its start and end
    // high halves, the kind and three zeros in layout 1, and its name padded to rangeNameBytes.
    std::vector<uint16_t> words { rpc.fragmentWordSize, (uint16_t) rpc.ranges.size(), rpc.layout, 0 };

    for (const auto& range : rpc.ranges)
    {
        words.push_back (range.startHigh);
        words.push_back (range.endHigh);

        // Layouts other than 0 and 1 go out in layout 1's form: the host must refuse them anyway.
        if (rpc.layout != 0)
            words.insert (words.end(), { range.kind, 0, 0, 0 });

        appendText (words, range.name, rangeNameBytes);
    }

    return words;
}

std::vector<uint16_t> RpcEngine::polledReply (const std::vector<PollReply>& script, size_t& position,
                                              uint16_t command, uint16_t& status) const
{
    static const PollReply nothingToReport { 0, 0xFFFF, 0, 0, {}, -1 };
    // Past the end of a script, position stops and the same fixed reply repeats.
    const auto& poll = position < script.size() ? script[position++] : nothingToReport;
    status = poll.status;

    std::vector<uint16_t> record { poll.progress, poll.delayMs };
    // Finalize sends progress and delay. Verify adds param high word first. Program state adds
    // param low word first and a 64-byte message.
    size_t expected = finalizeReplyWords;

    if (command == cmdProgrammingVerify)
    {
        record.insert (record.end(), { (uint16_t) (poll.param >> 16), (uint16_t) poll.param });
        expected = verifyReplyWords;
    }
    else if (command == cmdProgramState)
    {
        record.insert (record.end(), { (uint16_t) poll.param, (uint16_t) (poll.param >> 16) });
        appendText (record, poll.message, 64);
        expected = programStateReplyWords;
    }

    // dataWords -1 lets status decide: status 0 sends no data words, any other status the full
    // record for the command, cut or zero-padded by resize; a verify poll with status 2 sends
    // verifyReplyWords words.
    size_t count = poll.dataWords >= 0 ? (size_t) poll.dataWords : (poll.status == 0 ? 0 : expected);

    // wrongDataWordsAt adds one extra zero word to that transaction's reply.
    if (cfg.faults.wrongDataWordsAt == transaction)
        ++count;

    record.resize (count, 0);
    return record;
}

void RpcEngine::execute()
{
    const auto& request = journal.back();
    const auto& data = request.data;
    // Missing request words read as 0, so a short request never reads past its data.
    auto word = [&data] (size_t i) -> uint16_t { return i < data.size() ? data[i] : 0; };

    uint16_t status = 0;
    std::vector<uint16_t> words;

    switch (request.command)
    {
        case cmdProbe:
            // The probe reply is 1, 2, and so on up to probeDataWords.
            for (uint16_t i = 0; i < cfg.rpc.probeDataWords; ++i)
                words.push_back ((uint16_t) (i + 1));
            break;

        case cmdCommandList:
            words = { cmdProbe, cmdCommandList, cmdProgrammerInfo, cmdProgramBegin, cmdProgramEnd,
                      cmdProgramBlock, cmdProgrammingDone, cmdProgrammingFinalize, cmdProgrammingVerify,
                      cmdProgramState };
            // stReplyPadWords adds that many zero words after the command list.
            words.resize (words.size() + cfg.faults.stReplyPadWords, 0);
            break;

        case cmdProgrammerInfo:
            words = programmerInfo();
            break;

        case cmdProgramBegin:
            // The start address arrives low word first: words 0x0000 and 0x0002 give 0x20000. It
            // also restarts the finalize and verify scripts.
            beginAddress = writeAddress = word (0) | ((uint32_t) word (1) << 16);
            finalizePosition = 0;
            verifyPosition = 0;
            break;

        case cmdProgramEnd:
        case cmdProgrammingDone:
            dumpProgrammedRange();
            break;

        case cmdProgramBlock:
            break;

        case cmdProgrammingFinalize:
            words = polledReply (cfg.rpc.finalizeScript, finalizePosition, request.command, status);
            break;

        case cmdProgrammingVerify:
            words = polledReply (cfg.rpc.verifyScript, verifyPosition, request.command, status);
            break;

        case cmdProgramState:
        {
            const int state = word (0);
            states.push_back (state);
            // Word 3 is the high half and word 4 the low half of the logged parameter.
            stateParams.push_back ((uint32_t) word (3) << 16 | word (4));

            // Polls repeat their state; a different state starts its script from the top.
            if (state != lastState)
                statePosition = 0;

            lastState = state;
            // A state with no script gets the fixed reply for exhausted scripts.
            static const std::vector<PollReply> none;
            const auto script = cfg.rpc.programStateScripts.find (state);
            words = polledReply (script != cfg.rpc.programStateScripts.end() ? script->second : none,
                                 statePosition, request.command, status);
            break;
        }

        default:
            // Unknown commands still get a reply, with status 0xFFFF and no data.
            status = 0xFFFF;
            break;
    }

    queueReply (request.command, status, std::move (words));
}

void RpcEngine::dumpProgrammedRange() const
{
    if (dumpFolder.empty())
        return;

    const auto& ranges = cfg.rpc.ranges;

    for (size_t r = 0; r < ranges.size(); ++r)
    {
        const uint32_t start = (uint32_t) ranges[r].startHigh << 16;

        // Only the first range holding the ProgramBegin address is dumped, in full.
        if (beginAddress >= start && beginAddress - start < rangeWordCount (ranges[r]))
        {
            // A dump that cannot be written is the checker's to notice; the device answers as always.
            writeRangeDump (dumpFolder, deviceNumber, start, rangeWords ((int) r));
            return;
        }
    }
}

void RpcEngine::queueReply (uint16_t command, uint16_t status, std::vector<uint16_t> words)
{
    // The data word count is 16 bits, so any words beyond 65535 are dropped.
    words.resize (std::min<size_t> (words.size(), 0xFFFF));
    const bool isLong = cfg.faults.longStReplies || words.size() > maxShortReplyWords;
    const uint32_t headerBytes = isLong ? longReplyHeaderBytes : shortReplyHeaderBytes;

    pending.assign (headerBytes + 2 * words.size(), 0);
    writeLE16 (pending.data(), command);
    writeLE16 (pending.data() + replySignatureOffset, isLong ? signatureLong : signatureShort);
    // Bytes 4 and 5 carry the transaction number, cut to 16 bits.
    writeLE16 (pending.data() + 4, (uint16_t) transaction);
    writeLE16 (pending.data() + replyStatusOffset, status);

    if (isLong)
        writeLE16 (pending.data() + replyDataWordsOffset, (uint16_t) words.size());

    // badSignatureAt overwrites the signature after it is written, for that transaction only.
    if (cfg.faults.badSignatureAt == transaction)
        writeLE16 (pending.data() + replySignatureOffset, 0x7878);

    for (size_t i = 0; i < words.size(); ++i)
        writeLE16 (pending.data() + headerBytes + 2 * i, words[i]);

    readPosition = 0;
    // bulkIn sleeps until readyAt before it reads, so replyDelayMs holds back every reply.
    readyAt = Clock::now() + std::chrono::milliseconds (cfg.rpc.replyDelayMs);
}

void RpcEngine::discardReply()
{
    pending.clear();
    readPosition = 0;
}

bool RpcEngine::send (uint8_t* data, uint32_t length, uint32_t& received)
{
    received = 0;

    if (! attached)
        return false;

    ++readsThisTransaction;
    const bool firstRead = readsThisTransaction == 1;
    const auto& faults = cfg.faults;

    // The read faults fire on the first or second read of the faulted transaction; its request
    // reset readsThisTransaction.
    if ((firstRead && faults.failFirstReadAt == transaction)
        || (readsThisTransaction == 2 && faults.failSecondReadAt == transaction))
        return false;

    // Nothing to send: a real pipe would wait for ever; the simulation fails the transfer.
    if (readPosition >= pending.size())
        return false;

    // emptyReplyAt reports a zero-byte success without taking anything, so the next read gets the
    // reply from its start.
    if (firstRead && faults.emptyReplyAt == transaction)
        return true;

    // A reply longer than length is handed out over several reads: a 100-byte reply read 64 bytes
    // at a time gives 64 and then 36.
    uint32_t count = std::min<uint32_t> (length, (uint32_t) (pending.size() - readPosition));

    if (firstRead && faults.shortReplyAt == transaction)
        count = std::min (count, shortReplyBytes);

    std::memcpy (data, pending.data() + readPosition, count);
    readPosition += count;
    received = count;
    return true;
}

} // namespace usbsim
