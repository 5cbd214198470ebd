#pragma once

#include <QAbstractFileIconProvider>

namespace sw::application
{

// The icons of the track table's local-folder view: a folder gets the skin's folder icon, everything else the
// toolkit's own icon.
class FileIconProvider : public QAbstractFileIconProvider
{
  public:
    static constexpr const char* kFolderIcon = ":/data/materials/textures/skin/placeholder_icon_folder.xpm";

    FileIconProvider();
    ~FileIconProvider() override;

    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;

  private:
    QIcon folder_;
};

} // namespace sw::application
