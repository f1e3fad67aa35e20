/*
 * Turns the name of a desktop entry into an argument list, and a program name into a path that can
 * be started. The two functions are independent of each other, and both take the folder of the
 * running program to find things installed or built beside it. Neither starts anything, and
 * failure shows as an empty optional or an empty string.
 */
#include "app/qt/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace ondara::app {

namespace {

// Desktop entries are a few kilobytes; a larger file is not one.
constexpr qint64 kLargestEntry = 64 * 1024;

// The "Exec" value of the "[Desktop Entry]" group, and whether it is deleted.
struct EntryKeys {
    QString exec;
    bool hidden = false;
};

// None means the file could not be opened or is too large. A file without the main group still
// gives keys, with an empty `exec`, which the caller rejects.
std::optional<EntryKeys> readEntryKeys(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestEntry) {
        return std::nullopt;
    }
    EntryKeys keys;
    bool inMainGroup = false;
    for (const QByteArray& rawLine : file.read(kLargestEntry).split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith('[')) {
            // Any other group header switches reading off again, so the Exec of a "[Desktop Action
            // ...]" group does not replace the main one.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup) {
            continue;
        }
        // Only the first '=' separates: "Exec=env A=b tool" gives the value "env A=b tool".
        const qsizetype equals = line.indexOf('=');
        if (equals < 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Exec")) {
            keys.exec = value;
        } else if (key == QLatin1String("Hidden")) {
            keys.hidden = value == QLatin1String("true"); // the entry counts as deleted
        }
    }
    return keys;
}

} // namespace

std::optional<QStringList> desktopEntryCommand(const QString& name, const QString& programFolder) {
    // A slash would let the name lead out of the applications folders.
    if (name.isEmpty() || name.contains('/')) {
        return std::nullopt;
    }
    const QString file = name + QLatin1String(".desktop");
    QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, file);
    if (path.isEmpty() && !programFolder.isEmpty()) {
        // With /opt/x/bin as the folder and "tool" as the name, this gives
        // /opt/x/share/applications/tool.desktop once cleaned.
        const QString beside = QDir(programFolder).filePath("../share/applications/" + file);
        path = QFileInfo(beside).isFile() ? QDir::cleanPath(beside) : QString();
    }
    if (path.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<EntryKeys> keys = readEntryKeys(path);
    // The first entry found decides: a hidden one ends the search and does not uncover another of
    // the same name further down.
    if (!keys || keys->hidden || keys->exec.isEmpty()) {
        return std::nullopt;
    }
    // Started without files or addresses, so every field code goes; "%%" is a
    // literal percent sign.
    QStringList command;
    // "tool %U --scale 50%%" becomes "tool", "--scale", "50%". An argument that is just "%%" has
    // the shape of a field code, hence its exception.
    for (const QString& argument : QProcess::splitCommand(keys->exec)) {
        if (argument.size() == 2 && argument.startsWith('%') && argument != QLatin1String("%%")) {
            continue;
        }
        command.push_back(QString(argument).replace(QLatin1String("%%"), QLatin1String("%")));
    }
    // An Exec of nothing but field codes leaves no program to run, so a returned list has at least
    // one element.
    if (command.isEmpty()) {
        return std::nullopt;
    }
    return command;
}

QString locateProgram(const QString& program, const QString& programFolder) {
    // A path is returned as given, without checking that it exists.
    if (program.contains('/')) {
        return program;
    }
    const auto runnable = [](const QString& path) {
        const QFileInfo file(path);
        // Folders usually have the executable bit too, so isFile() is needed to keep a folder
        // named like the program from matching.
        return file.isFile() && file.isExecutable();
    };
    if (!programFolder.isEmpty()) {
        const QDir folder(programFolder);
        if (runnable(folder.filePath(program))) {
            return folder.filePath(program);
        }
        // A build tree (CMake's cache at its top) keeps each program in the
        // folder of its sources.
        QDir top(folder);
        // For the folder /b/app this looks for /b/CMakeCache.txt and then tries
        // /b/<folder>/<program>, one level deep; the first match in listing order wins.
        if (top.cdUp() && top.exists(QStringLiteral("CMakeCache.txt"))) {
            for (const QString& sibling : top.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                const QString candidate = top.filePath(sibling + "/" + program);
                if (runnable(candidate)) {
                    return candidate;
                }
            }
        }
    }
    return QStandardPaths::findExecutable(program);
}

} // namespace ondara::app
