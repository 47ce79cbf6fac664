#include "sectionjobs.h"

#include "aptgetjob.h"
#include "autorunjob.h"
#include "driverjob.h"
#include "kerneljob.h"
#include "libjob.h"

int plannedCommands(SectionId section, const UpdatePaths &paths)
{
    switch (section) {
    case SectionId::Kernel:
        return KernelJob::plannedCommands(paths);
    case SectionId::AutoRun:
        return AutoRunJob::plannedCommands(paths);
    case SectionId::AptGet:
        return AptGetJob::plannedCommands(paths);
    case SectionId::Driver:
        return DriverJob::plannedCommands(paths);
    case SectionId::Lib:
        return LibJob::plannedCommands(paths);
    }
    return 0;
}
