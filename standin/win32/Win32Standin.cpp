#include "StandinState.h"

namespace win32standin
{

namespace
{
Library* findLibrary (StandinState& state, const std::string& name)
{
    // The map keys are canonical names, so the lookup name must be canonical too. Returns null for
    // a library the state never registered.
    const auto found = state.libraries.find (canonicalLibraryName (name));
    return found != state.libraries.end() ? &found->second : nullptr;
}
} // namespace

void reset()
{
    auto& state = StandinState::get();
    std::lock_guard<std::mutex> lock (state.mutex);
    // loaded is not reset, so modules that are still loaded stay counted as loaded.
    for (auto& [name, library] : state.libraries)
    {
        library.present = true;
        library.loads = 0;
        library.frees = 0;
    }
    state.missingEntryPoints.clear();
    state.failingCalls.clear();
    state.transfersPending = false;
    state.descriptorOverrides.clear();
    state.handleCalls.clear();
    state.pipeCalls.clear();
    // Only the flag is cleared. The stored frequency and count stay until setPerformanceCounter
    // replaces them.
    state.fixedClock = false;
}

void setLibraryPresent (const std::string& library, bool present)
{
    auto& state = StandinState::get();
    std::lock_guard<std::mutex> lock (state.mutex);
    if (auto* found = findLibrary (state, library))
        found->present = present;
}

void setEntryPointMissing (const std::string& name, bool missing)
{
    auto& state = StandinState::get();
    std::lock_guard<std::mutex> lock (state.mutex);
    // Entry point names are stored exactly as given, with no case folding, unlike library names.
    if (missing)
        state.missingEntryPoints.insert (name);
    else
        state.missingEntryPoints.erase (name);
}

void setCallFailing (const std::string& name, bool failing)
{
    auto& state = StandinState::get();
    std::lock_guard<std::mutex> lock (state.mutex);
    if (failing)
        state.failingCalls.insert (name);
    else
        state.failingCalls.erase (name);
}

int loadCount (const std::string& library)
{
    auto& state = StandinState::get();
    std::lock_guard<std::mutex> lock (state.mutex);
    const auto* found = findLibrary (state, library);
    return found != nullptr ? found->loads : 0;
}

int freeCount (const std::string& library)
{
    auto& state = StandinState::get();
    std::lock_guard<std::mutex> lock (state.mutex);
    const auto* found = findLibrary (state, library);
    return found != nullptr ? found->frees : 0;
}

int loadedCount (const std::string& library)
{
    auto& state = StandinState::get();
    std::lock_guard<std::mutex> lock (state.mutex);
    const auto* found = findLibrary (state, library);
    return found != nullptr ? found->loaded : 0;
}

void setTransfersPending (bool pending)
{
    auto& state = StandinState::get();
    std::lock_guard<std::mutex> lock (state.mutex);
    state.transfersPending = pending;
}

void setDescriptorOverride (uint8_t type, uint8_t index, const std::vector<uint8_t>& bytes)
{
    auto& state = StandinState::get();
    std::lock_guard<std::mutex> lock (state.mutex);
    // The key is (type, index) and leaves out the language ID, so one override answers every
    // language. A second call for the same pair replaces the bytes.
    state.descriptorOverrides[{ type, index }] = bytes;
}

std::vector<HandleCall> handleCalls()
{
    auto& state = StandinState::get();
    std::lock_guard<std::mutex> lock (state.mutex);
    // Returns a copy, so the caller can look at it after the lock is released.
    return state.handleCalls;
}

int openHandleCount()
{
    auto& state = StandinState::get();
    std::lock_guard<std::mutex> lock (state.mutex);
    // Sums four tables. Pending transfers and loaded libraries are not counted.
    return (int) (state.files.size() + state.events.size() + state.interfaces.size() + state.infoSets.size());
}

std::vector<PipeCall> pipeCalls()
{
    auto& state = StandinState::get();
    std::lock_guard<std::mutex> lock (state.mutex);
    return state.pipeCalls;
}

void setPerformanceCounter (LONGLONG frequency, LONGLONG count)
{
    auto& state = StandinState::get();
    std::lock_guard<std::mutex> lock (state.mutex);
    state.fixedClock = true;
    state.clockFrequency = frequency;
    state.clockCount = count;
}

} // namespace win32standin
