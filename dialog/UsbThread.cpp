#include "ProgramDialog.h"

#include "../archive/MemUnZip.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace
{
using Programmer = KavraRpc::KavraProgrammer;

const juce::String sourceError ("Can not access source data");
const juce::String inflateError ("Error decompressing block");

constexpr uint32_t maxBlockBytes = 0x20000;
constexpr uint16_t finished = 0xFFFF;
constexpr uint16_t firstPollDelayMs = 50;

// Copies [offset, offset + count) of a file. False when the file does not hold all of it:
// the mapping is clipped to the file, so a short mapping means the bytes are not there.
bool copyFromFile (const juce::File& file, uint64_t offset, uint32_t count, uint8_t* destination)
{
    const auto start = (juce::int64) offset;
    const auto end = start + (juce::int64) count;
    juce::MemoryMappedFile mapped (file, { start, end }, juce::MemoryMappedFile::readOnly);

    // The mapping starts on a page boundary at or before the bytes asked for.
    if (mapped.getData() == nullptr || mapped.getRange().getStart() > start || mapped.getRange().getEnd() < end)
        return false;

    std::memcpy (destination, static_cast<const uint8_t*> (mapped.getData()) + (start - mapped.getRange().getStart()), count);
    return true;
}

// Inflates a compressed image whole. Empty error: image holds file.size bytes.
juce::String inflateImage (const QelZip::ArchivedFile& file, uint64_t sourceOffset, std::unique_ptr<uint8_t[]>& image)
{
    const auto start = (juce::int64) sourceOffset;
    const auto end = start + (juce::int64) file.compressedSize;
    juce::MemoryMappedFile mapped (file.packageFile, { start, end }, juce::MemoryMappedFile::readOnly);

    if (mapped.getData() == nullptr || mapped.getRange().getStart() > start || mapped.getRange().getEnd() < end)
        return sourceError;

    const auto* block = static_cast<const uint8_t*> (mapped.getData()) + (start - mapped.getRange().getStart());

    // The header must agree with the directory before the inflater trusts it.
    if (! compressedBlockFits (block, file.compressedSize, file.size))
        return inflateError;

    image.reset (new (std::nothrow) uint8_t[std::max<uint32_t> (file.size, 1)]);

    if (image == nullptr || MemUnZip (block, image.get()) <= 0)
        return inflateError;

    return {};
}
} // namespace

ProgramDialog::UsbThread::UsbThread (ProgramDialog& ownerDialog)
    : juce::Thread ("UsbThread"), owner (&ownerDialog)
{
}

// A run uses the dialog and its archive, so it has to end before they go.
ProgramDialog::UsbThread::~UsbThread()
{
    stopThread (-1);
}

void ProgramDialog::UsbThread::run()
{
    bytesDone = 0;

    const auto finish = [this] (const juce::String& error, bool success)
    {
        (new ThreadDoneMessage (*this, error, success))->post();
    };

    const auto showRow = [this] (uint32_t state, double fraction)
    {
        file->progressState = state;
        file->progressPercent = (uint16_t) (uint32_t) (fraction * 100.0);
        (new FileRedrawRowMessage (*owner, (int) fileIndex))->post();
    };

    const auto endRow = [this] (bool success)
    {
        file->progressState = success ? 4u : 5u;
        (new FileRedrawRowMessage (*owner, (int) fileIndex))->post();
    };

    if (range == nullptr || file == nullptr)
        return finish ({}, false);

    // A fragment of 0 words, or one larger than a block, gives no block size at all:
    // the image fails before anything reaches the device.
    const uint32_t fragmentWords = range->getFragmentWordSize();
    uint32_t fragmentsPerBlock = fragmentWords == 0 ? 0 : maxBlockBytes / (2 * fragmentWords);

    if (fragmentsPerBlock == 0)
    {
        endRow (false);
        return finish ({}, false);
    }

    // Keep at least ten progress steps on large images, but no fewer than five fragments a block.
    while (fragmentsPerBlock >= 5 && 10 * fragmentsPerBlock * fragmentWords > file->size / 2)
        fragmentsPerBlock /= 2;

    const uint32_t blockWords = fragmentsPerBlock * fragmentWords;
    const uint64_t imageWords = ((uint64_t) file->size + 1) / 2;
    const uint64_t endAddress = std::min<uint64_t> (range->endAddress, (uint64_t) range->startAddress + imageWords);
    const uint64_t sourceOffset = (uint64_t) file->archiveBase + file->dataOffset;

    std::unique_ptr<uint8_t[]> image;

    if (file->compressedSize != 0)
    {
        const auto error = inflateImage (*file, sourceOffset, image);

        if (error.isNotEmpty())
            return finish (error, false);
    }

    std::vector<uint8_t> block (2 * (size_t) blockWords);
    const double t0 = rpc != nullptr ? rpc->getTimeStamp() : 0.0;
    elapsedSeconds = 0.0;
    bytesDone = 0;

    if (! range->programBegin (range->startAddress))
        return finish ({}, false);

    showRow (1, 0.0);

    juce::String error;
    bool ok = true;
    uint64_t address = range->startAddress;
    uint32_t imageOffset = 0;

    while (ok && address < endAddress)
    {
        const auto words = (uint32_t) std::min<uint64_t> (blockWords, endAddress - address);

        if (threadShouldExit())
        {
            ok = false;
            break;
        }

        const uint32_t count = std::min (2 * words, file->size - imageOffset);
        std::fill (block.begin(), block.end(), (uint8_t) 0xFF);

        if (image != nullptr)
            std::memcpy (block.data(), image.get() + imageOffset, count);
        else if (! copyFromFile (file->packageFile, sourceOffset + imageOffset, count, block.data()))
        {
            error = sourceError;
            ok = false;
            break;
        }

        const uint32_t fragments = (2 * words + 2 * fragmentWords - 1) / (2 * fragmentWords);

        if (! range->programBlock (block.data(), fragmentWords, fragments))
        {
            ok = false;
            break;
        }

        bytesDone += count;
        elapsedSeconds = (rpc != nullptr ? rpc->getTimeStamp() : 0.0) - t0;
        showRow (1, (double) bytesDone / (double) file->size);

        address += words;
        imageOffset += 2 * words;
    }

    block = {};

    if (ok)
    {
        Programmer::Finalize finalize { finished, firstPollDelayMs };
        ok = range->programEnd() && range->programmingFinalize (finalize);

        while (ok)
        {
            if (finalize.progress == finished)
            {
                ok = range->programmingDone();
                break;
            }

            if (threadShouldExit())
            {
                ok = false;
                break;
            }

            showRow (2, finalize.progress / 100.0);
            sleep (finalize.delayMs);
            finalize.progress = finished;
            ok = range->programmingFinalize (finalize);
        }
    }

    if (ok)
    {
        // Every later poll hands the device its own delay and param back.
        Programmer::Verify verify { finished, firstPollDelayMs, 0 };
        ok = range->programmingVerify (verify);

        while (ok && verify.progress != finished)
        {
            if (threadShouldExit())
            {
                ok = false;
                break;
            }

            showRow (3, verify.progress / 100.0);
            sleep (verify.delayMs);
            verify.progress = finished;
            ok = range->programmingVerify (verify);
        }
    }

    endRow (ok);
    image.reset();
    finish (error, ok);
}

ProgramDialog::FileRedrawRowMessage::FileRedrawRowMessage (ProgramDialog& ownerDialog, int rowToRedraw)
    : owner (ownerDialog), row (rowToRedraw)
{
}

ProgramDialog::FileRedrawRowMessage::~FileRedrawRowMessage() = default;

// The row is painted from the record as it is now, not from values the worker had.
void ProgramDialog::FileRedrawRowMessage::messageCallback()
{
    if (owner.fileTable != nullptr)
        owner.fileTable->repaintRow (row);
}
