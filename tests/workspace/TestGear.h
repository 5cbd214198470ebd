#pragma once

// Gears for the workspace tests: a concrete gear of any type that writes what is done to it into a journal the test
// owns, and a factory whose makers build such gears.

#include "workspace/Gear.h"
#include "workspace/GearFactory.h"

#include <QStringList>

namespace kestro::test
{

class TestGear : public Gear
{
  public:
    TestGear(GearType type, int typeIndex, GearFactory* factory, QStringList* journal = nullptr)
        : Gear(typeIndex, factory)
        , type_(type)
        , journal_(journal)
    {}
    ~TestGear() override { note(QStringLiteral("delete")); }

    [[nodiscard]] GearType gearType() const override { return type_; }
    void saveSettings() override;
    void initialize() override;
    void setRoutingText(const QString& text) override { routingTexts.append(text); }
    [[nodiscard]] QString routingText() const override { return routing; }
    void setOutputChannel(int row, int column, bool right, int channel) override
    {
        outputChannels.append(
            QStringLiteral("%1,%2,%3,%4").arg(row).arg(column).arg(static_cast<int>(right)).arg(channel));
    }
    void prepareForRemoval() override { note(QStringLiteral("prepare")); }
    void onMidiLearnButton(QString action) override { learnCommands.append(QStringLiteral("learn ") + action); }
    void onMidiLearnButtonCancel(QString action) override { learnCommands.append(QStringLiteral("cancel ") + action); }
    void onMidiLearnButtonClear(QString action) override { learnCommands.append(QStringLiteral("clear ") + action); }
    void endMidiLearn() override
    {
        learnCommands.append(QStringLiteral("end all"));
        Gear::endMidiLearn();
    }

    // "<what> <settings group>", such as "save GearTypePlayer_0".
    void note(const QString& what);

    int initializeCount = 0;
    int rowAtInitialize = -1; // the gear's row in its factory's model when initialize() ran
    QStringList routingTexts;
    QStringList learnCommands;
    QString routing;            // what routingText() answers
    QStringList outputChannels; // "row,column,right,channel" of each setOutputChannel

  private:
    GearType type_;
    QStringList* journal_;
};

// Registers makers of TestGear for the gear types 1 to 4; the gears write into `journal`.
void addTestGearMakers(GearFactory& factory, QStringList* journal = nullptr);

} // namespace kestro::test
