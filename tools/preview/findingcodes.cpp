/*
 * Keeps the fixed table that pairs the code of a finding with its usual severity and a sentence on
 * what follows for the board, and looks descriptions up in it. The table is built on the first
 * call of findingCodes() and then shared read-only, and describeCode() walks that same table, so
 * both give the same wording. The codes are plain strings: code that makes findings, such as
 * fleet.cpp with "file-unused", spells them out again, and the compiler does not check that the
 * two spellings agree.
 */
#include "findingcodes.h"

namespace {

// Builds one row of the table from literals. The name is read as Latin-1, so it has to stay plain
// ASCII to come out as typed; the description is read as UTF-8 and may hold other characters.
FindingCode code(const char *name, Finding::Severity severity, const char *description)
{
    // The braces fill FindingCode by position: code, severity, description. Two of the three are
    // QStrings, so if those fields changed places in the struct this would still compile and put
    // descriptions where codes belong. Both strings are copied out of the arguments, so a row
    // keeps no pointer to them.
    return {QString::fromLatin1(name), severity, QString::fromUtf8(description)};
}

} // namespace

// Hands out a reference to the one table instead of a copy. The reference stays good until the
// program destroys its static objects, so a caller may keep it, or a pointer to an entry, while it
// works; a destructor of another static object cannot count on it.
const QList<FindingCode> &findingCodes()
{
    using S = Finding::Severity;
    // A function's static is built when control first comes here, and C++ makes other threads wait
    // until it is complete, so the table needs no lock and no start-up call. Callers see the rows
    // in the order written here. A code belongs in one row: describeCode() stops at the first
    // match, so the description of a second row with the same code would not be found. The
    // severity is a default that a check may lower: fleet.cpp turns "update-does-nothing", a
    // Warning here, into Info for the version made up at the highest BeforeVersion.
    static const QList<FindingCode> codes{
        code("kernel-package-missing", S::Error,
             "Kernel is due but Kernel/ holds no package named after the board's kernel: the kernel update "
             "fails at every start."),
        code("kernel-package-unusable", S::Error,
             "Kernel is due and no package there is usable (another architecture, an archive cut short, no "
             "package at all): the old kernel stays."),
        code("kernel-package-no-image", S::Error,
             "The kernel package installs no kernel image under /boot: after the reboot the board runs its "
             "old kernel."),
        code("kernel-several-packages", S::Warning,
             "Several kernel packages would do; the board installs the highest version."),
        code("kernel-not-a-package", S::Warning,
             "A file in Kernel/ that is not the kernel package; it is ignored."),
        code("lib-link-target-missing", S::Error,
             "A library that the link table points at is missing from Lib/: the links dangle and the camera "
             "application does not start."),
        code("lib-soname-mismatch", S::Error,
             "A library's SONAME is neither the name it is installed under nor a link to it: programs linked "
             "against it look for that name and do not find it."),
        code("lib-needed-missing", S::Error,
             "A library or program needs a library that neither the payload nor the board has: it fails to "
             "load on the board."),
        code("lib-not-a-library", S::Warning,
             "A file in Lib/ that is no shared library: the tool copies it into /usr/lib/aarch64-linux-gnu "
             "all "
             "the same."),
        code("folder-missing", S::Error,
             "Lib or Driver is due but its folder is missing: the section stays due."),
        code("uvc-gadget-missing", S::Error, "The drivers are copied but Driver/uvc-gadget is missing."),
        code("driver-no-modules", S::Warning, "The drivers are copied but Driver/ holds no .ko file."),
        code("driver-module-name", S::Warning, "A module file whose name gives no module name for rmmod."),
        code("autorun-file-missing", S::Error,
             "A start-up file or the desktop entry is missing while a due step "
             "copies it."),
        code("desktop-entry-not-auto-mode", S::Error,
             "The desktop entry does not start update_check in auto mode: after a reboot the tool does not "
             "hand "
             "over by itself."),
        code(
            "desktop-entry-skipped", S::Error,
            "The session's autostart skips the desktop entry (hidden, disabled, not of type Application, not "
            "shown in the board's desktop, its TryExec not found): nothing starts at log-in."),
        code("desktop-entry-program-not-found", S::Error,
             "The program of the desktop entry's Exec is not where the session looks for it: nothing starts "
             "at "
             "log-in."),
        code("desktop-entry-invalid", S::Warning, "desktop-file-validate complains about the desktop entry."),
        code("legacy-variant-missing", S::Error,
             "The legacy preparation runs but OTA_UpdateConfig_From107.json is missing."),
        code("version-not-comparable", S::Error,
             "A FromVersion or BeforeVersion that is no version as the tool reads versions: nothing, or that "
             "section, runs."),
        code("config-unknown-section", S::Error, "A key of the configuration that is no section."),
        code("config-section-missing", S::Error, "A section the configuration lacks: it is never due."),
        code("config-unknown-key", S::Error, "A key of a section that the tool does not read."),
        code("config-wrong-type", S::Error, "A section, NeedUpdate or BeforeVersion of the wrong JSON type."),
        code("config-duplicate-key", S::Error,
             "A key written twice in one object of a configuration: the tool takes the last one."),
        code("config-duplicate-section", S::Error,
             "A section written twice in a configuration: the tool takes the last one whole."),
        code("result-not-json", S::Error,
             "The result file is not a JSON object: the tool runs nothing but the "
             "camera application."),
        code("section-not-due", S::Warning, "A section marked due does not run from this version."),
        code("config-missing", S::Warning, "No configuration: no section runs."),
        code("config-unreadable", S::Error, "The configuration is not a JSON object: no section runs."),
        code("file-unused", S::Info,
             "With --from all or several --from: a file of a section's folder that no version installs; "
             "the tool passes it over on every board."),
        code("name-not-utf8", S::Error, "A file name in the payload is not valid UTF-8."),
        code("name-starts-with-dash", S::Warning, "A file name that commands may take for an option."),
        code("name-holds-newline", S::Warning, "A file name that breaks line-based tools."),
        code("link-absolute", S::Error,
             "A symbolic link to an absolute path: on the board it points at what the "
             "payload does not fill."),
        code("link-escapes", S::Error, "A relative link that leads out of its own folder."),
        code("link-dangles", S::Error, "A link to nothing: the tool refuses it and its section fails."),
        code("not-a-regular-file", S::Error,
             "A FIFO, socket, device or folder where the tool copies or reads a file: the tool refuses it, "
             "and "
             "what it was for does not happen."),
        code("file-too-large", S::Error,
             "A module, library, program or text file far larger than such a file can be: not the file "
             "meant."),
        code("start-limit-reached", S::Error,
             "The tool rebooted at every start up to the limit: a reboot loop."),
        code("stays-open", S::Error,
             "The tool was still running long after its last sign of life: the board stays "
             "on the dialog."),
        code("tool-did-not-start", S::Error, "The tool showed no sign of life within the start limit."),
        code("ends-without-handover", S::Error,
             "The tool ended without a reboot and without starting the camera application."),
        code("section-failed", S::Error, "A section that a start's journal names as failed."),
        code("step-failed", S::Error, "A step outside the sections (the legacy preparation) that failed."),
        code("command-repeated", S::Warning, "A command that ran more than once across the starts."),
        code("update-does-nothing", S::Warning,
             "Sections are marked due but none runs from the board's version: the update does nothing."),
        code("line-endings-crlf", S::Error,
             "A script the board runs or the desktop entry has Windows line endings."),
        code("script-no-interpreter", S::Error,
             "A script the board runs has no #! line first (or a byte-order mark before it): the kernel "
             "cannot "
             "run it (\"Exec format error\")."),
        code("script-not-judged", S::Warning,
             "A script for an interpreter other than sh or bash, which the preview does not read."),
        code("script-syntax-error", S::Error,
             "A script the board runs that its shell cannot parse (dash -n for /bin/sh, bash -n for bash)."),
        code("sysctl-line-invalid", S::Error,
             "A line of sysctl.conf that sysctl -p rejects or that sets nothing."),
        code("sysctl-empty", S::Error,
             "An empty sysctl.conf: copied over /etc/sysctl.conf, it takes the board's settings away."),
        code("driver-module-empty", S::Error,
             "A .ko of no bytes: the driver does not load after the reboot."),
        code("not-executable", S::Error,
             "uvc-gadget or rc.local without its execute bit: it cannot be run on the board."),
        code("lib-not-readable", S::Error,
             "A library that others may not read: the camera application, not root, cannot load it."),
        code("not-elf", S::Error, "A .so in Lib/ or a .ko in Driver/ that is no ELF file."),
        code("elf-wrong-machine", S::Error,
             "An ELF file built for another machine than the board's AArch64."),
        code("driver-module-not-relocatable", S::Error,
             "A .ko that is no relocatable object, as a module is."),
        code("driver-module-other-kernel", S::Error,
             "A module built for another kernel release than the kernel package installs."),
        code("baseline-entry-unmatched", S::Info,
             "A finding accepted in the baseline that this run no longer makes: the entry can go."),
    };
    // From the second call on, this return is all that is left to do, so calling the function in a
    // loop or for a single lookup costs next to nothing.
    return codes;
}

// Finds the sentence by comparing the whole code, upper and lower case included:
// "lib-not-readable" gives the sentence about a library that others may not read, while
// "Lib-Not-Readable" matches no row and comes back as it is. An empty name matches no row either
// and comes back empty.
QString describeCode(const QString &name)
{
    // A walk from the top is enough for a table this short. The list is const, so the loop neither
    // detaches nor copies it, and the reference spares a copy of the two strings in each row.
    for (const FindingCode &entry : findingCodes()) {
        if (entry.code == name)
            return entry.description;
    }
    // An unknown code is no error: the caller still gets a text that it can show. The result does
    // not tell whether the code was found, so a caller that has to know must search findingCodes()
    // itself.
    return name;
}
