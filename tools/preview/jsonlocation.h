#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// Where things stand in a JSON file's text, for findings that name a line and a column. QJsonDocument
// keeps no positions, so the text is walked once more.
struct TextPosition
{
    int line = 0; // 1-based; 0: not found
    int column = 0;
};

// The position of the byte at `offset`; columns count characters, not bytes.
TextPosition positionOf(const QByteArray &text, qsizetype offset);

// The position of each member's key, by its JSON pointer ("/Kernel/NeedUpdate"), in a text that parses.
QHash<QString, TextPosition> keyPositions(const QByteArray &text);

// A key written twice in one object: the JSON readers of Qt and of most tools keep the last writing.
struct DuplicateKey
{
    QString pointer;    // "/Kernel/NeedUpdate"
    TextPosition first; // of each writing of the key
    TextPosition last;
    QString firstValue; // each writing's value as the text has it, on one line
    QString lastValue;
    bool sameValue = false;
};

// Every key written more than once in its object, in the order of their last writing, in a text that
// parses.
QList<DuplicateKey> duplicateKeys(const QByteArray &text);
