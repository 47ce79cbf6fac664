/*
 * Works out whether the dynamic linker will find what a payload's libraries and programs ask for.
 * checkDynamicLinking follows the links to learn the names each library can be opened by, holds
 * its SONAME against those names, then holds the NEEDED entries against those names joined with
 * the board's. A missing library makes one finding, however many files need it. parseLibraryList
 * reads the text list that can supply the board's side.
 */
#include "librarychecks.h"

#include "steps.h"

#include <QStringList>

namespace {

// Links of links end after a few steps; a loop of links ends nowhere.
constexpr int kMaxLinkSteps = 16;

// The file a name leads to through the links, or the name itself when it is no link.
QString resolved(QString name, const QHash<QString, QString> &links)
{
    // In a loop such as a to b to a, the count ends the walk after 16 steps, and a name inside the
    // loop comes back.
    for (int step = 0; step < kMaxLinkSteps && links.contains(name); ++step)
        name = links.value(name);
    return name;
}

// The file's own name comes first, then the links whose chain ends at it, in the hash's order.
QStringList namesOf(const QString &file, const QHash<QString, QString> &links)
{
    QStringList names{file};
    for (auto link = links.begin(); link != links.end(); ++link) {
        if (resolved(link.key(), links) == file)
            names << link.key();
    }
    return names;
}

Finding sonameMismatch(const LinkedFile &library, const QStringList &names, bool onTheBoard)
{
    // Hash order can differ from run to run; sorting keeps the message the same for the same
    // payload.
    QStringList sorted = names;
    sorted.sort();
    return error(
        QStringLiteral("lib-soname-mismatch"), library.file,
        QStringLiteral("its SONAME is %1, but it is installed as %2: programs linked against it look for "
                       "%1 and %3; name the file %1 or add a link of that name")
            .arg(library.elf.soname, sorted.join(QStringLiteral(", ")),
                 onTheBoard ? QStringLiteral("load the board's own %1 instead").arg(library.elf.soname)
                            : QStringLiteral("do not find it (\"cannot open shared object file\")")));
}

} // namespace

Findings checkDynamicLinking(const QList<LinkedFile> &libraries, const QList<LinkedFile> &programs,
                             const LibraryNames &names)
{
    // Keyed by installed name, so a SONAME can be followed through the links to the file there and
    // that file's own SONAME compared.
    QHash<QString, QString> sonameOfFile;
    for (const LinkedFile &library : libraries)
        sonameOfFile.insert(library.name, library.elf.soname);
    QSet<QString> provided = names.board;
    for (const LinkedFile &library : libraries) {
        for (const QString &name : namesOf(library.name, names.links))
            provided << name;
    }

    Findings findings;
    for (const LinkedFile &library : libraries) {
        const QString &soname = library.elf.soname;
        if (soname.isEmpty())
            continue;
        const QStringList installedAs = namesOf(library.name, names.links);
        // A copy under the SONAME's own name, with that SONAME, serves as well as a link would.
        const bool copyUnderSoname = sonameOfFile.value(resolved(soname, names.links)) == soname;
        // With SONAME libx.so.1 on the file libx.so.1.2, a link libx.so.1 to it passes, and so
        // does a second file libx.so.1 with the same SONAME. When no such file exists the lookup
        // gives an empty string, which cannot equal the SONAME, as empty ones were skipped above.
        if (!installedAs.contains(soname) && !copyUnderSoname)
            findings << sonameMismatch(library, installedAs, names.board.contains(soname));
    }

    // Keeps the order in which missing names were first met, which the hash beside it does not.
    QStringList missingOrder;
    QHash<QString, QStringList> neededBy;
    for (const QList<LinkedFile> *group : {&libraries, &programs}) {
        for (const LinkedFile &file : *group) {
            for (const QString &needed : file.elf.needed) {
                // The dynamic linker opens a name with a slash as a path and does not search for
                // it, so the set of names says nothing about it.
                if (needed.contains(QLatin1Char('/')) || provided.contains(needed))
                    continue;
                if (!neededBy.contains(needed))
                    missingOrder << needed;
                neededBy[needed] << file.file;
            }
        }
    }
    for (const QString &needed : std::as_const(missingOrder)) {
        const QStringList users = neededBy.value(needed);
        // The finding lies on the first user; libraries are walked before programs, so a library
        // comes first if one is among the users.
        findings << error(QStringLiteral("lib-needed-missing"), users.first(),
                          QStringLiteral("needs %1, which neither Lib/ nor the board has: %2 on the board "
                                         "(\"cannot open shared object file\"); ship %1 in Lib/")
                              .arg(needed, users.size() == 1 ? QStringLiteral("it fails to load")
                                                             : QStringLiteral("%1 fail to load")
                                                                   .arg(users.join(QStringLiteral(", ")))))
                        .at(needed);
    }
    return findings;
}

QSet<QString> parseLibraryList(const QByteArray &text)
{
    QSet<QString> names;
    // Trimming also takes the carriage return of a CRLF line, and a line holding just a comment
    // ends up empty and is skipped.
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype comment = line.indexOf('#');
        const QByteArray name = (comment < 0 ? line : line.left(comment)).trimmed();
        if (!name.isEmpty())
            names << QString::fromUtf8(name);
    }
    return names;
}
