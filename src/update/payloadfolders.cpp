#include "payloadfolders.h"

#include <QFileInfo>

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

namespace LegacyPreparation {

Copies copiesOf(const UpdatePaths &paths)
{
    Copies copies;
    copies.libraries = QFileInfo(paths.libDir()).isDir();
    copies.drivers = QFileInfo(paths.driverDir()).isDir();
    copies.systemSettings = copies.drivers;
    return copies;
}

} // namespace LegacyPreparation
