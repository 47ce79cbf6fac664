#pragma once

#include "elffile.h"
#include "finding.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

// A library or program of the payload with its dynamic section, as the board's dynamic linker meets it.
struct LinkedFile
{
    QString file; // relative to the payload
    QString name; // the name it is installed under
    ElfFile elf;
};

// What the camera application finds once Lib is copied: each library under its own name, the names of the
// links beside it (Lib's own links and the link table's) and the board's libraries.
struct LibraryNames
{
    QHash<QString, QString> links; // a link's name to the name it points at, in the system library folder
    QSet<QString> board;
};

// The SONAME of each library against the names it is installed and linked under; the NEEDED libraries of
// each library and program against the payload's and the board's. Each library that nothing provides is
// named once, at the first file that needs it.
Findings checkDynamicLinking(const QList<LinkedFile> &libraries, const QList<LinkedFile> &programs,
                             const LibraryNames &names);

// The board's libraries from a list of file names, one a line, "#" beginning a comment.
QSet<QString> parseLibraryList(const QByteArray &text);
