#pragma once

#include <QString>

// Which files would run as programs when handed to the desktop: desktop
// entries, AppImages, Windows programs and installers, native executables
// (ELF) and scripts marked executable. The application never opens these
// itself; the user starts them from the file manager, under its trust rules.
class ProgramFiles {
public:
    ProgramFiles() = delete;

    // Reads at most the file's first four bytes. A file that cannot be read
    // is judged by its name and mode alone.
    static bool isProgram(const QString& path);
};
