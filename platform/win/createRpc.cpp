/*
 * Builds the Windows service, or null when the platform libraries cannot load.
 */
#include "KavraRpcWin.h"
#include "WinIf.h"

KavraRpc* createRpc()
{
    WinIf* const token = WinIf::acquire();
    if (token == nullptr)
        return nullptr;
    return new KavraRpcWin (token);
}
