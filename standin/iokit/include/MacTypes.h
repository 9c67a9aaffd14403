#pragma once

// The fixed-size integer names of the macOS headers.
typedef unsigned char UInt8;
typedef unsigned short UInt16;
typedef unsigned int UInt32;
typedef signed int SInt32;
typedef unsigned long long UInt64;
typedef unsigned char Boolean;
