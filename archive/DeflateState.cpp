#include "archive/DeflateState.h"

#include "archive/DeflateLevels.h"

// Sets up a compression state for one stream: it copies the chosen level's search limits from
// deflateLevels, links the stream to the state and empties the block statistics. compressionLevel
// must be 0 to deflateMaxLevel, because it indexes the table directly.
DeflateState::DeflateState (DeflateStream& owner, int compressionLevel)
    : stream (&owner),
      level (compressionLevel),
      goodLength (deflateLevels[compressionLevel].goodLength),
      lazyLimit (deflateLevels[compressionLevel].lazyLimit),
      niceLength (deflateLevels[compressionLevel].niceLength),
      chainLimit (deflateLevels[compressionLevel].chainLimit)
{
    owner.state = this;
    resetBlock (*this);
}
