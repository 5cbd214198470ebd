#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace kestro::test
{

// The signals of interest in the order they were emitted, each under the name the test gives it.
class EmissionLog
{
  public:
    template <typename Sender, typename Signal> void watch(Sender* sender, Signal signal, const QString& name)
    {
        QObject::connect(sender, signal, &context_, [this, name](auto&&...) { names.append(name); });
    }
    QStringList take()
    {
        QStringList taken = names;
        names.clear();
        return taken;
    }

    QStringList names;

  private:
    QObject context_;
};

} // namespace kestro::test
