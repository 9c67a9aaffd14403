#include "KavraRpcMac.h"

// On macOS the service can always be made.
KavraRpc* createRpc()
{
    return new KavraRpcMac;
}
