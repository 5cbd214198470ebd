#pragma once

#include <QMimeData>

#include <functional>

// The drag data of a browser tree item. Its URL list may be given as a function that is called only when a receiver
// asks for the URLs, and then once: a folder's audio files are not gathered for a drag that is dropped nowhere.
class BrowserMimeData : public QMimeData
{
    Q_OBJECT
  public:
    BrowserMimeData();
    ~BrowserMimeData() override;

    void setUrlSource(std::function<QList<QUrl>()> source);

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

  protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

  private:
    void resolveUrls() const;

    mutable std::function<QList<QUrl>()> urlSource_;
};
