#include "archive/DeflateLevels.h"

// Level 0 never stores: it compresses exactly as level 1.
const DeflateLevel deflateLevels[deflateMaxLevel + 1] = {
    { 4, 4, 8, 4, deflateFast },        { 4, 4, 8, 4, deflateFast },       { 4, 5, 16, 8, deflateFast },
    { 4, 6, 32, 32, deflateFast },      { 4, 4, 16, 16, deflateLazy },     { 8, 16, 32, 32, deflateLazy },
    { 8, 16, 128, 128, deflateLazy },   { 8, 32, 128, 256, deflateLazy },  { 32, 128, 258, 1024, deflateLazy },
    { 32, 258, 258, 4096, deflateLazy },
};
