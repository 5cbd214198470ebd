#pragma once

#include <QSplashScreen>

// The start-up screen: the splash image with the current stage ("Loading UI", ...) in white, centred 35 px above
// the bottom edge, and the version text in dark grey 14 px above it. The image keeps a calm band at its bottom for
// the two lines. GUI thread.
class SplashScreen : public QSplashScreen
{
    Q_OBJECT
  public:
    explicit SplashScreen(const QPixmap& pixmap);
    ~SplashScreen() override;

    [[nodiscard]] const QString& message() const { return message_; }

  public slots:
    void updateMessage(const QString& message);

  protected:
    void drawContents(QPainter* painter) override;

  private:
    QString message_;
};
