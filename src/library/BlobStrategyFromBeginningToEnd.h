#pragma once

#include "library/BlobStrategyIf.h"

// Pieces of growing size from the start of a file to its end: [0, 256), [256, 768), [768, 1792), ...: piece k starts
// at 256 * (2^k - 1) and is 256 * 2^k bytes long, the last one cut at the end of the file. A file of 300 bytes gives
// 256 and 44 bytes; an empty file gives none.
class BlobStrategyFromBeginningToEnd : public BlobStrategyIf
{
  public:
    static constexpr qint64 kFirstBlobSize = 256;

    explicit BlobStrategyFromBeginningToEnd(qint64 fileSize);

    bool nextBlob(qint64& offset, qint64& size) override;

  private:
    qint64 fileSize_;
    qint64 nextSize_ = kFirstBlobSize;
    qint64 nextOffset_ = 0;
    bool doubling_ = true;
};
