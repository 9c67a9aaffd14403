// A test DXGI.DLL for the Wine prefix, not for the program's folder. The
// framework repaints a window only when the monitor's output reports a
// vertical blank, and Wine 8.0's IDXGIOutput::WaitForVBlank is a stub that
// fails at once: under Wine the window would keep its first picture. Every
// export is Wine's own dxgi (copied as wdxgi.dll); the outputs it makes wait
// one 60 Hz frame instead.

#define CINTERFACE
#include <windows.h>
#include <dxgi.h>

namespace
{
HRESULT STDMETHODCALLTYPE waitOneFrame (IDXGIOutput*)
{
    Sleep (16);
    return S_OK;
}

// All outputs of Wine's dxgi share one function table; its WaitForVBlank entry is replaced once.
void mendOutputs (IDXGIFactory* factory)
{
    IDXGIAdapter* adapter = nullptr;
    if (FAILED (factory->lpVtbl->EnumAdapters (factory, 0, &adapter)))
        return;
    IDXGIOutput* output = nullptr;
    if (SUCCEEDED (adapter->lpVtbl->EnumOutputs (adapter, 0, &output)))
    {
        auto** entry = const_cast<decltype (&waitOneFrame)*> (&output->lpVtbl->WaitForVBlank);
        DWORD protection = 0;
        if (*entry != &waitOneFrame && VirtualProtect (entry, sizeof (*entry), PAGE_READWRITE, &protection))
        {
            *entry = &waitOneFrame;
            VirtualProtect (entry, sizeof (*entry), protection, &protection);
        }
        output->lpVtbl->Release (output);
    }
    adapter->lpVtbl->Release (adapter);
}
} // namespace

extern "C" HRESULT WINAPI CreateDXGIFactory (REFIID riid, void** factory)
{
    using Create = HRESULT (WINAPI*) (REFIID, void**);
    static const auto wineCreate = reinterpret_cast<Create> (
        reinterpret_cast<void (*)()> (GetProcAddress (LoadLibraryA ("wdxgi.dll"), "CreateDXGIFactory")));
    if (wineCreate == nullptr)
        return E_FAIL;

    const HRESULT result = wineCreate (riid, factory);
    IDXGIFactory* created = nullptr;
    if (SUCCEEDED (result)
        && SUCCEEDED (static_cast<IUnknown*> (*factory)->lpVtbl->QueryInterface (
            static_cast<IUnknown*> (*factory), IID_IDXGIFactory, reinterpret_cast<void**> (&created))))
    {
        mendOutputs (created);
        created->lpVtbl->Release (created);
    }
    return result;
}
