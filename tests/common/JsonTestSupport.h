/*
 * Walks two QVariant trees side by side and returns at the first difference, with a message that
 * names the place as a path. sameMap wraps both maps and hands them to sameValue, which calls
 * itself for each child and lengthens the path, so that element 0 of member a is reported at
 * /a/0/.
 */
#pragma once

// Strict comparison of the JSON dialect's values: the type counts (QVariant's own == takes 2 and 2.0 as equal, and a
// QStringList as unequal to the list of the same strings).

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace common::test
{

[[nodiscard]] inline testing::AssertionResult sameValue(const QVariant& actual, const QVariant& expected,
                                                        const QString& where = QStringLiteral("/"))
{
    if (actual.typeId() != expected.typeId() || actual.isValid() != expected.isValid())
        return testing::AssertionFailure() << where.toStdString() << ": type " << actual.typeName() << ", expected "
                                           << (expected.isValid() ? expected.typeName() : "invalid");
    // Maps and lists are opened here rather than compared with ==, which would apply QVariant's
    // own looser comparison to their children.
    if (expected.typeId() == QMetaType::QVariantMap) {
        const QVariantMap a = actual.toMap();
        const QVariantMap e = expected.toMap();
        // The keys must match first: value() returns an invalid QVariant for an absent key, which
        // would then pass as equal to an expected null.
        if (a.keys() != e.keys())
            return testing::AssertionFailure() << where.toStdString() << ": keys " << a.keys().join(u',').toStdString()
                                               << ", expected " << e.keys().join(u',').toStdString();
        for (auto it = e.cbegin(); it != e.cend(); ++it) {
            if (auto result = sameValue(a.value(it.key()), it.value(), where + it.key() + u'/'); !result)
                return result;
        }
        return testing::AssertionSuccess();
    }
    if (expected.typeId() == QMetaType::QVariantList) {
        const QVariantList a = actual.toList();
        const QVariantList e = expected.toList();
        // Checked before the loop, which indexes both lists up to the expected size.
        if (a.size() != e.size())
            return testing::AssertionFailure()
                   << where.toStdString() << ": " << a.size() << " elements, expected " << e.size();
        for (qsizetype i = 0; i < e.size(); ++i) {
            if (auto result = sameValue(a[i], e[i], where + QString::number(i) + u'/'); !result)
                return result;
        }
        return testing::AssertionSuccess();
    }
    // The types are known to be equal here, so == compares the values without converting.
    if (actual != expected)
        return testing::AssertionFailure() << where.toStdString() << ": " << actual.toString().toStdString()
                                           << ", expected " << expected.toString().toStdString();
    return testing::AssertionSuccess();
}

[[nodiscard]] inline testing::AssertionResult sameMap(const QVariantMap& actual, const QVariantMap& expected)
{
    return sameValue(QVariant(actual), QVariant(expected));
}

} // namespace common::test
