// The running executable's resources: a table of RT_RCDATA entries that tests
// (or the stand-in's process entry) fill in.

#include "Win32Standin.h"

#include <cctype>
#include <map>
#include <mutex>

namespace
{
struct ResourceTable
{
    std::mutex mutex;
    // Keys are upper-cased on the way in and on lookup, so names match without regard to ASCII
    // case.
    std::map<std::string, std::vector<uint8_t>> entries;   // upper-case names
};

ResourceTable& table()
{
    static ResourceTable resources;
    return resources;
}

std::string upperCase (std::string text)
{
    for (auto& c : text)
        c = (char) std::toupper ((unsigned char) c);
    return text;
}

std::string nameOf (LPCWSTR name)
{
    std::string text;
    // Characters outside ASCII become '?'. For example, L"Firmware" is looked up as "FIRMWARE".
    for (; *name != 0; ++name)
        text += (char) (*name < 0x80 ? *name : '?');
    return upperCase (text);
}
} // namespace

namespace win32standin
{
void setResource (const std::string& name, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock (table().mutex);
    // Storing a name again replaces its bytes.
    table().entries[upperCase (name)] = std::move (bytes);
}

void clearResources()
{
    std::lock_guard<std::mutex> lock (table().mutex);
    table().entries.clear();
}
} // namespace win32standin

// Only named RT_RCDATA resources of the executable itself exist here.
HRSRC WINAPI FindResourceExW (HMODULE module, LPCWSTR type, LPCWSTR name, WORD)
{
    // Only a null module (the executable), RT_RCDATA passed by the same value, and a string name
    // are accepted. Integer resource IDs find nothing, and the language is ignored.
    if (module != nullptr || type != RT_RCDATA || IS_INTRESOURCE (name))
        return nullptr;

    std::lock_guard<std::mutex> lock (table().mutex);
    const auto found = table().entries.find (nameOf (name));
    // The HRSRC points at the entry's byte vector inside the map, so it is usable only while that
    // entry stays in the table.
    return found == table().entries.end() ? nullptr : reinterpret_cast<HRSRC> (&found->second);
}

DWORD WINAPI SizeofResource (HMODULE, HRSRC resource)
{
    // A null resource reports size 0.
    return resource == nullptr ? 0 : (DWORD) reinterpret_cast<std::vector<uint8_t>*> (resource)->size();
}

HGLOBAL WINAPI LoadResource (HMODULE, HRSRC resource)
{
    // Loading needs no work: the HGLOBAL is the same vector pointer that LockResource turns into
    // the data pointer.
    return resource;
}

LPVOID WINAPI LockResource (HGLOBAL loaded)
{
    return loaded == nullptr ? nullptr : reinterpret_cast<std::vector<uint8_t>*> (loaded)->data();
}
