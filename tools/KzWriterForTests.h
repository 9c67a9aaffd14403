#pragma once

// The package writer and the image builders, for test suites that work in kavra::test.

#include "tools/ImageContents.h"
#include "tools/KzDescription.h"
#include "tools/KzWriter.h"

namespace kavra::test
{
using namespace kavra::kz;
}
