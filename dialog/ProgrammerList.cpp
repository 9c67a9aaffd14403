/*
 * Holds the device-programmer pairs in a growable array. add doubles the capacity, starting at 8,
 * while clear releases both references of each item from last to first but keeps the storage. The
 * destructor releases the items and then frees the array.
 */
#include "ProgramDialog.h"

#include <algorithm>

ProgramDialog::ProgrammerList::~ProgrammerList()
{
    clear();
    delete[] items;
}

void ProgramDialog::ProgrammerList::add (KavraRpc::UsbDevice* device, KavraRpc::KavraProgrammer* programmer)
{
    if (count == capacity)
    {
        const int newCapacity = capacity == 0 ? 8 : capacity * 2;
        // Items are copied into the new array before the old one is freed, so earlier pointers
        // into the list no longer hold.
        auto* grown = new Item[(size_t) newCapacity];
        std::copy (items, items + count, grown);
        delete[] items;
        items = grown;
        capacity = newCapacity;
    }

    items[count].device = device;
    items[count].programmer = programmer;
    ++count;
}

void ProgramDialog::ProgrammerList::clear()
{
    // The programmer leaves its borrowed device alone when it goes, so the device may go first.
    while (count > 0)
    {
        --count;
        auto& item = items[count];
        item.device->Release();
        item.programmer->Release();
        item = {};
    }
}
