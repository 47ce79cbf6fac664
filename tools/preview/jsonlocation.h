#pragma once

#include <QByteArray>
#include <QHash>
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
