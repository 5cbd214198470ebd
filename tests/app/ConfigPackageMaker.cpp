#include "ConfigPackageMaker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace kestro::test
{

namespace
{

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

bool makeConfigPackage(const QString& rccPath, const QMap<QString, QByteArray>& files, bool withIndex,
                       const QStringList& indexEntries)
{
    QTemporaryDir root;
    if (!root.isValid())
        return false;
    QByteArray qrc = "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n <qresource prefix=\"/\">\n";
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (!writeFile(root.filePath(it.key()), it.value()))
            return false;
        qrc += "  <file>" + it.key().toUtf8() + "</file>\n";
    }
    if (withIndex) {
        QByteArray index = "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n <qresource prefix=\"/\">\n";
        for (const QString& entry : indexEntries.isEmpty() ? files.keys() : indexEntries)
            index += "  <file>" + entry.toUtf8() + "</file>\n";
        index += " </qresource>\n</RCC>\n";
        if (!writeFile(root.filePath("KestroConfigResources.qrc"), index))
            return false;
        qrc += "  <file>KestroConfigResources.qrc</file>\n";
    }
    qrc += " </qresource>\n</RCC>\n";
    if (!writeFile(root.filePath("package.qrc"), qrc))
        return false;
    QDir().mkpath(QFileInfo(rccPath).absolutePath());
    QProcess rcc;
    rcc.setWorkingDirectory(root.path());
    rcc.start(QStringLiteral(KESTRO_RCC_PATH), {"--binary", "package.qrc", "-o", rccPath});
    return rcc.waitForFinished(30000) && rcc.exitStatus() == QProcess::NormalExit && rcc.exitCode() == 0;
}

QString projectConfigPackage()
{
    return QStringLiteral(KESTRO_CONFIG_PACKAGE);
}

} // namespace kestro::test
