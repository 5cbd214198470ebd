#include "ConfigPackageMaker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <string>
#include <vector>

#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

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

// Runs the program to its end; true when it exits with 0. Started through the C library rather than QProcess: the
// toolkit's child runs library calls in this process's memory until it replaces itself, which leaves the calling
// thread's ThreadSanitizer state wrong (its later locks go unseen and look like races).
bool runToSuccess(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    return runToSuccess({KESTRO_RCC_PATH, "--binary", root.filePath("package.qrc").toStdString(), "-o",
                         rccPath.toStdString()});
}

QString projectConfigPackage()
{
    return QStringLiteral(KESTRO_CONFIG_PACKAGE);
}

} // namespace kestro::test
