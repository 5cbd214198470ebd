/*
 * Answers file-info icon requests for directories with one icon built at construction and leaves
 * the rest, requests by IconType included, to the base class.
 */
#include "library/FileIconProvider.h"

#include <QFileInfo>

namespace sw::application
{

FileIconProvider::FileIconProvider()
    : folder_(QString::fromLatin1(kFolderIcon))
{}

FileIconProvider::~FileIconProvider() = default;

QIcon FileIconProvider::icon(IconType type) const
{
    return QAbstractFileIconProvider::icon(type);
}

QIcon FileIconProvider::icon(const QFileInfo& info) const
{
    // isDir also holds for a symbolic link to a folder.
    return info.isDir() ? folder_ : QAbstractFileIconProvider::icon(info);
}

QString FileIconProvider::type(const QFileInfo& info) const
{
    return QAbstractFileIconProvider::type(info);
}

} // namespace sw::application
