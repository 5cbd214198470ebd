#pragma once

#include <QtGlobal>

// Chooses the pieces of a file whose digests identify it (PersistentIdProgressive).
class BlobStrategyIf
{
  public:
    // The next piece: its offset and size; false when none is left.
    virtual bool nextBlob(qint64& offset, qint64& size) = 0;
    virtual ~BlobStrategyIf() = default;
};
