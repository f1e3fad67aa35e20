#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace ondara::app {

// The command line of the desktop entry `<name>.desktop`, as launching it by
// name runs it: the "Exec" key of its "[Desktop Entry]" group, split as the
// entry quotes it, with the field codes (%f, %U, ...) taken out. The entry is
// looked for in the XDG data directories ("applications/"), then among the
// entries that come with the programs: share/applications beside
// `programFolder` (the folder of this program; installed, bin/ beside
// share/; in the build tree, its top). None when no readable entry of that
// name exists, it is deleted (Hidden), or it has no command.
std::optional<QStringList> desktopEntryCommand(const QString& name,
                                               const QString& programFolder = QString());

// The program a command names: itself when it has a folder; a bare name
// beside this program (the installed programs share bin/), in the build
// tree in the folder of any program of that tree, else on the search path.
// Empty when there is none.
QString locateProgram(const QString& program, const QString& programFolder);

} // namespace ondara::app
