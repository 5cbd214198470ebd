#pragma once

#include <QByteArray>
#include <QString>

// Gives files their lasting ids.
class PersistentIdIf
{
  public:
    // The id of the file at `path`; empty when none could be given. `minDepth` is the least depth in the maker's
    // tree at which the file may be found (0 from callers).
    virtual QByteArray makeId(const QString& path, int minDepth) = 0;
    virtual ~PersistentIdIf() = default;
};
