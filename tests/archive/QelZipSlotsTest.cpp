// The slot array: exact-name lookup, growth by doubling, moves and clearing.

#include "archive/QelZip.h"

#include <gtest/gtest.h>

namespace
{
// Gives every field of a slot a value derived from n, so moves can be checked field by field.
void fill (QelZip::ArchivedFile& slot, uint32_t n)
{
    slot.title = "title" + juce::String (n);
    slot.typeLabel = "label" + juce::String (n);
    slot.packageFile = juce::File ("/tmp/package" + juce::String (n));
    slot.archiveBase = 100 + n;
    slot.dataOffset = 200 + n;
    slot.size = 300 + n;
    slot.compressedSize = 400 + n;
    slot.loadAddress = 500 + n;
    slot.timestamp = 600 + n;
    slot.signatureWord = (uint16_t)(700 + n);
    slot.rangeKind = (uint16_t)(800 + n);
    slot.rangeIndex = (uint16_t)(900 + n);
    slot.progressPercent = (uint16_t)(n % 100);
    slot.progressState = n % 6;
    slot.imageType = n % 18;
}

void expectFilled (const QelZip::ArchivedFile& slot, uint32_t n)
{
    SCOPED_TRACE (n);
    EXPECT_EQ (slot.title, "title" + juce::String (n));
    EXPECT_EQ (slot.typeLabel, "label" + juce::String (n));
    EXPECT_EQ (slot.packageFile, juce::File ("/tmp/package" + juce::String (n)));
    EXPECT_EQ (slot.archiveBase, 100 + n);
    EXPECT_EQ (slot.dataOffset, 200 + n);
    EXPECT_EQ (slot.size, 300 + n);
    EXPECT_EQ (slot.compressedSize, 400 + n);
    EXPECT_EQ (slot.loadAddress, 500 + n);
    EXPECT_EQ (slot.timestamp, 600 + n);
    EXPECT_EQ (slot.signatureWord, 700 + n);
    EXPECT_EQ (slot.rangeKind, 800 + n);
    EXPECT_EQ (slot.rangeIndex, 900 + n);
    EXPECT_EQ (slot.progressPercent, n % 100);
    EXPECT_EQ (slot.progressState, n % 6);
    EXPECT_EQ (slot.imageType, n % 18);
}

void expectEmpty (const QelZip::ArchivedFile& slot)
{
    EXPECT_TRUE (slot.name.isEmpty());
    EXPECT_TRUE (slot.title.isEmpty());
    EXPECT_TRUE (slot.typeLabel.isEmpty());
    EXPECT_EQ (slot.packageFile, juce::File());
    EXPECT_EQ (slot.archiveBase + slot.dataOffset + slot.size + slot.compressedSize + slot.loadAddress +
                   slot.timestamp + slot.signatureWord + slot.rangeKind + slot.rangeIndex + slot.progressPercent +
                   slot.progressState + slot.imageType,
               0u);
}

// Each name differs from another only by case, a trailing space, emptiness or one non-ASCII
// character, so an exact match must give each its own slot. The size written (length + 1) is never
// checked here; it only proves the returned reference can be written to.
TEST (QelZipSlots, NamesAreComparedExactly)
{
    QelZip zip;
    const juce::String names[] = {"a", "A", "", "a ", juce::String::charToString (0xE9)};
    for (auto& name : names)
        zip.getFileSlot (name).size = (uint32_t)name.length() + 1;

    // Five distinct names make five slots, and the first allocation already holds eight.
    ASSERT_EQ (zip.numFiles, 5u);
    EXPECT_EQ (zip.capacity, 8u);
    for (uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (zip.files[i].name, names[i]);
        // A second lookup of a known name returns the same address and adds nothing, as the
        // unchanged count of 5 below confirms.
        EXPECT_EQ (&zip.getFileSlot (names[i]), &zip.files[i]);
    }
    EXPECT_EQ (zip.numFiles, 5u);
}

TEST (QelZipSlots, GrowthFromEightToSixteenMovesEveryField)
{
    QelZip zip;
    // Eight names fill the initial capacity exactly, so nothing has grown yet.
    for (uint32_t n = 0; n < 8; ++n)
        fill (zip.getFileSlot ("slot" + juce::String (n)), n);
    EXPECT_EQ (zip.capacity, 8u);
    // The old pointer is kept so the ninth lookup can be shown to reallocate rather than extend in
    // place.
    const auto* before = zip.files;

    fill (zip.getFileSlot ("slot8"), 8);

    EXPECT_NE (zip.files, before);
    EXPECT_EQ (zip.capacity, 16u);
    ASSERT_EQ (zip.numFiles, 9u);
    for (uint32_t n = 0; n < 9; ++n)
    {
        EXPECT_EQ (zip.files[n].name, "slot" + juce::String (n));
        expectFilled (zip.files[n], n);
    }
    // Slots between numFiles and the new capacity must come out empty, not with leftover or
    // uninitialised fields.
    for (uint32_t n = 9; n < 16; ++n)
        expectEmpty (zip.files[n]);

    // slot9 to slot16 add eight more names, for 17 in all; that passes 16 and doubles the capacity
    // to 32.
    for (uint32_t n = 9; n < 17; ++n)
        zip.getFileSlot ("slot" + juce::String (n));
    EXPECT_EQ (zip.capacity, 32u);
}

TEST (QelZipSlots, MoveTakesEveryFieldAndClearsTheSource)
{
    QelZip::ArchivedFile a;
    a.name = "moved";
    fill (a, 7);

    QelZip::ArchivedFile b (std::move (a));
    EXPECT_EQ (b.name, "moved");
    expectFilled (b, 7);
    // A moved-from slot must end up fully empty, not merely valid, because expectEmpty checks
    // every field.
    expectEmpty (a);

    QelZip::ArchivedFile c;
    fill (c, 3);
    // Move assignment must overwrite everything c held from fill (c, 3), not merge with it.
    c = std::move (b);
    EXPECT_EQ (c.name, "moved");
    expectFilled (c, 7);
    expectEmpty (b);

    // The dialog reorders slots by swapping them.
    fill (b, 5);
    // std::swap goes through move construction and move assignment, so it uses the same paths
    // tested above.
    std::swap (b, c);
    expectFilled (b, 7);
    expectFilled (c, 5);
}

TEST (QelZipSlots, ClearEmptiesSlotsAndReleasesStorageOnlyWhenAsked)
{
    QelZip zip;
    for (uint32_t n = 0; n < 3; ++n)
        fill (zip.getFileSlot ("slot" + juce::String (n)), n + 1);
    const auto* storage = zip.files;

    // clear (false) empties the slots and resets the count but keeps the allocation and its
    // capacity of 8.
    zip.clear (false);
    EXPECT_EQ (zip.numFiles, 0u);
    EXPECT_EQ (zip.capacity, 8u);
    EXPECT_EQ (zip.files, storage);
    for (uint32_t n = 0; n < 3; ++n)
        expectEmpty (zip.files[n]);

    // A reused slot starts empty: nothing of the earlier record shows through.
    expectEmpty (zip.getFileSlot (""));
    EXPECT_EQ (zip.files, storage);

    // clear (true) frees the storage, leaving a null pointer and zero capacity.
    zip.clear (true);
    EXPECT_EQ (zip.numFiles, 0u);
    EXPECT_EQ (zip.capacity, 0u);
    EXPECT_EQ (zip.files, nullptr);
}
} // namespace
