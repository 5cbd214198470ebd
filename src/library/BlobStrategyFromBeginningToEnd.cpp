#include "library/BlobStrategyFromBeginningToEnd.h"

#include <algorithm>
#include <limits>

BlobStrategyFromBeginningToEnd::BlobStrategyFromBeginningToEnd(qint64 fileSize)
    : fileSize_(fileSize)
{}

bool BlobStrategyFromBeginningToEnd::nextBlob(qint64& offset, qint64& size)
{
    if (nextOffset_ >= fileSize_)
        return false;
    offset = nextOffset_;
    size = std::min(nextSize_, fileSize_ - nextOffset_);
    nextOffset_ += nextSize_;
    // Past 2^62 bytes the pieces stop growing (no file is that large; the sum must not overflow).
    if (doubling_ && nextSize_ <= std::numeric_limits<qint64>::max() / 4)
        nextSize_ *= 2;
    return true;
}
