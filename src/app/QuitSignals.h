#pragma once

#include <QObject>

class QSocketNotifier;

// SIGINT and SIGTERM end the program cleanly: the signal handler only writes a byte to a pipe, whose reading end
// wakes the GUI thread, which emits quitRequested(). A second signal while the program is already quitting ends the
// process at once with 128 + the signal number. GUI thread; one object per process.
class QuitSignals : public QObject
{
    Q_OBJECT
  public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    [[nodiscard]] bool isInstalled() const { return notifier_ != nullptr; }

  signals:
    void quitRequested(int signal);

  private:
    void onReadable();

    QSocketNotifier* notifier_ = nullptr;
};
