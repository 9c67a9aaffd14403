/*
 * Moves an archive entry's fields one by one and then clears the source, so a moved-from entry
 * reads as empty and can be reused by a later load.
 */
#include "archive/QelZip.h"

// Delegates to move assignment, which also empties other.
QelZip::ArchivedFile::ArchivedFile (ArchivedFile&& other) noexcept
{
    *this = std::move (other);
}

QelZip::ArchivedFile& QelZip::ArchivedFile::operator= (ArchivedFile&& other) noexcept
{
    // A self-move would otherwise clear the very entry it just kept.
    if (this == &other)
        return *this;

    name = std::move (other.name);
    title = std::move (other.title);
    typeLabel = std::move (other.typeLabel);
    packageFile = std::move (other.packageFile);
    archiveBase = other.archiveBase;
    dataOffset = other.dataOffset;
    size = other.size;
    compressedSize = other.compressedSize;
    loadAddress = other.loadAddress;
    timestamp = other.timestamp;
    signatureWord = other.signatureWord;
    rangeKind = other.rangeKind;
    rangeIndex = other.rangeIndex;
    // The progress values are atomics, which cannot be moved, so their current values are loaded
    // and stored across.
    progressPercent.store (other.progressPercent.load());
    progressState.store (other.progressState.load());
    imageType = other.imageType;

    other.clear();
    return *this;
}

void QelZip::ArchivedFile::clear()
{
    // The title and the archive base go too: a slot reused by a later load must not
    // show an earlier package's title.
    name = {};
    title = {};
    typeLabel = {};
    packageFile = juce::File();
    archiveBase = 0;
    dataOffset = 0;
    size = 0;
    compressedSize = 0;
    loadAddress = 0;
    timestamp = 0;
    signatureWord = 0;
    rangeKind = 0;
    rangeIndex = 0;
    progressPercent = 0;
    progressState = 0;
    imageType = 0;
}
