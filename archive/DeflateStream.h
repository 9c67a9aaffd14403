#pragma once

#include <cstddef>
#include <cstdint>

struct DeflateState;

// Where the output buffer comes from. Blocks must be releasable with free();
// tests substitute functions that fail.
struct DeflateMemory
{
    void* (*allocate) (size_t bytes);
    void* (*reallocate) (void* block, size_t bytes);
};

extern const DeflateMemory systemDeflateMemory; // malloc and realloc

// One compression run as its caller sees it. Owns the output buffer.
struct DeflateStream
{
    DeflateStream() = default;
    ~DeflateStream();
    DeflateStream (const DeflateStream&) = delete;
    DeflateStream& operator= (const DeflateStream&) = delete;

    const uint8_t* nextIn = nullptr;
    uint32_t availIn = 0;
    uint32_t totalIn = 0;
    uint32_t sizeHint = 0; // half of it sizes the first output allocation
    uint8_t* nextOut = nullptr;
    uint32_t availOut = 0;
    uint32_t totalOut = 0;
    uint32_t capacity = 0;
    uint8_t* buffer = nullptr;
    DeflateState* state = nullptr;
    const DeflateMemory* memory = &systemDeflateMemory;
};

// Moves all pending output of the stream's state into the output buffer,
// allocating or growing it in whole 4096-byte steps. Returns false, with
// buffer and pending output untouched, when memory could not be had.
bool flushOutput (DeflateStream& stream);
