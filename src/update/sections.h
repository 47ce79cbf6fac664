#pragma once

#include <QString>

#include <array>
#include <memory>
#include <optional>

class Job;
class UpdateConfig;
struct UpdatePaths;

// The five sections of the update configuration, in the order the update runs them.
enum class SectionId
{
    Kernel,
    AutoRun,
    AptGet,
    Driver,
    Lib
};

constexpr std::array<SectionId, 5> kSectionsInRunOrder{SectionId::Kernel, SectionId::AutoRun,
                                                       SectionId::AptGet, SectionId::Driver, SectionId::Lib};

// What the update knows of each section: the one place a section is added, beside its job's own files.
struct SectionKind
{
    SectionId id;
    // Its key in the configuration, which is also its name in the log view and the journal: "Lib".
    const char *name;
    // The name of its step as the window shows it, translated in the context "ProgressTracker": "Libraries".
    const char *stepName;
    // The folder of the payload its files come from; none for Apt_Get, whose packages come from the
    // distribution's package sources.
    const char *payloadFolder;
    // With the switch, the board restarts after these sections, before the others run: the kernel and the
    // start-up files take effect only at a boot.
    bool restartsFirst;
    // Its job, with the steps that the payload and the configuration give it.
    std::shared_ptr<Job> (*planJob)(const UpdatePaths &paths, const UpdateConfig &config);
};

const SectionKind &sectionKind(SectionId section);

QString sectionName(SectionId section);
// The section of that name, exactly as the configuration writes it ("Apt_Get"); nothing for another name.
std::optional<SectionId> sectionNamed(const QString &name);
// The name of the section's step as the window shows it, in the language installed: "Libraries".
QString stepName(SectionId section);
// The payload folder whose files `section` installs; empty for Apt_Get.
QString sectionDir(const UpdatePaths &paths, SectionId section);
