/*
 * Maps a section to its payload folder; the switch has no default, so compilers can warn about an
 * unhandled section.
 */
#include "payloadfolders.h"

QString sectionDir(const UpdatePaths &paths, SectionId section)
{
    switch (section) {
    case SectionId::Kernel:
        return paths.kernelDir();
    case SectionId::AutoRun:
        return paths.autoRunDir();
    case SectionId::Driver:
        return paths.driverDir();
    case SectionId::Lib:
        return paths.libDir();
    case SectionId::AptGet:
        break;
    }
    return {};
}
